#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// The accessible face of a window that is a plain QWidget, such as the clock and the options window: a
// window, where Qt would give it the role of a filler, which screen readers pass over. Other objects,
// message boxes among them, keep the face that Qt gives them. For QAccessible::installFactory().
QAccessibleInterface *windowAccessible(const QString &className, QObject *object);
