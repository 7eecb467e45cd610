#pragma once

#include <QGroupBox>
#include <QPixmap>

// A group box drawn as Fusion draws one, its frame from the same picture, read by Qt's own PNG reader.
// Fusion reads that picture through QPixmap(path), which first asks every image plugin whether it reads
// the file, and so loads them all with their libraries at the first window that shows a group box (2 ms,
// and 1.2 MB more memory from then on, on a desktop here). Under another style it is a plain QGroupBox.
class FrameGroupBox : public QGroupBox
{
    Q_OBJECT

public:
    FrameGroupBox(const QString &title, QWidget *parent);

    // Asks Qt's PNG reader whether it reads the frame's picture, without reading it: the list of image
    // plugins that Qt reads from their files (without loading them) at its first picture is then ready.
    static void readFrameAhead();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Whether the frame's picture has been read, once, at the first drawing.
    bool frameRead();

    QPixmap m_frame;
};
