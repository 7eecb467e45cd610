#pragma once

#include <QGroupBox>
#include <QPixmap>

// A group box drawn as Fusion draws one, its frame from the same picture, read by Qt's own PNG reader.
// Fusion reads that picture through QPixmap(path), which first asks every image plugin whether it reads
// the file, and so loads them all with their libraries (some milliseconds, and about 2.5 MB for the rest of
// the program) at the first window that shows a group box. Under another style it is a plain QGroupBox.
class FrameGroupBox : public QGroupBox
{
    Q_OBJECT

public:
    FrameGroupBox(const QString &title, QWidget *parent);

    // Reads the frame's picture and drops it: what Qt sets up at its first picture (the list of image
    // plugins, read from their files without loading them) is then ready.
    static void readFrameAhead();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Whether the frame's picture has been read, once, at the first drawing.
    bool frameRead();

    QPixmap m_frame;
};
