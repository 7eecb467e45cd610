#pragma once

class QAccessibleInterface;
class QObject;
class QString;
class QWidget;

// Screen readers pass over an object with the role of a filler, which is what Qt gives a window that is
// a plain QWidget, such as the clock and the options window. Such a window marks itself with
// markAccessibleAsWindow(), before it is first shown, and windowAccessible(), installed with
// QAccessible::installFactory(), then gives it the role of a window. Every other object, message boxes
// and dialogs among them, keeps the face that Qt gives it.
void markAccessibleAsWindow(QWidget &window);
QAccessibleInterface *windowAccessible(const QString &className, QObject *object);
