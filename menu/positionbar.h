#pragma once

#include <QScrollBar>
#include <QTimer>

class HeldKeys;

// A scroll bar of the options window. Its keys (PageDown to the right or down) and its wheel go the way of
// every other scroll bar on the desktop, and it shows when it has the keyboard focus. A caller that must tell
// the user something about the step just taken ends the input with endInput(), so that the bar takes no
// further step of it.
class PositionBar : public QScrollBar
{
    Q_OBJECT

public:
    PositionBar(Qt::Orientation orientation, QWidget *parent);

    // The step just taken is the last one of the present press, held key or wheel turn: the bar stops
    // repeating and ignores the rest of that input, until no button or key is held any more.
    void endInput();

protected:
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    // Ends the input once nothing is held any more, unless a press comes first.
    void endWhenLetGo();
    void letGo();

    HeldKeys *const m_keys;
    bool m_ended = false;
    QTimer m_letGo;
};
