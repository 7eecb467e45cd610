#pragma once

#include <QDateTime>
#include <QString>

class QImage;
class QSize;
class QWidget;

// What the windows need of the system, gathered in one place so that tests can replace it: the clock,
// the program's folder, the picture loader and the message box.
class Services
{
public:
    virtual ~Services() = default;

    virtual QDateTime currentDateTime() const = 0;

    // The folder that holds the program, and so options.txt.
    virtual QString programFolder() const = 0;

    // See readPicture().
    virtual bool loadPicture(const QString &path, const QSize &visibleSize, QImage &picture,
                             QString *errorString) const = 0;

    // A modal box titled with the program's name, with the text and one OK button. Its wait still
    // delivers timer events, so the clock keeps running behind it.
    virtual void showMessage(QWidget *parent, const QString &text) = 0;
};
