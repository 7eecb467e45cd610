#pragma once

class QAccessibleInterface;
class QLabel;
class QObject;
class QString;
class QWidget;

// Screen readers pass over an object with the role of a filler, which is what Qt gives a window that is
// a plain QWidget, such as the clock and the options window. Such a window marks itself with
// markAccessibleAsWindow(), before it is first shown, and windowAccessible(), installed with
// QAccessible::installFactory(), then gives it the role of a window. Every other object, message boxes
// and dialogs among them, keeps the face that Qt gives it.
void markAccessibleAsWindow(QWidget &window);

// A label whose text changes every second, such as the clock's time, would announce each new text to
// screen readers as a change of its name, as QLabel::setText() does wherever a label has no accessible
// name of its own. markAccessibleAsQuietLabel() gives it one, which stops that, and windowAccessible()
// then gives it a face that still answers with its text, the time of the moment, when asked for its name.
void markAccessibleAsQuietLabel(QLabel &label);

QAccessibleInterface *windowAccessible(const QString &className, QObject *object);
