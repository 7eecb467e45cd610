/*
 * A dynamic property set on the window carries the mark from one function to the other.
 */
#include "windowaccessible.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace {

constexpr char windowRole[] = "quorvaneWindowRole";

} // namespace

void markAccessibleAsWindow(QWidget &window)
{
    window.setProperty(windowRole, true);
}

QAccessibleInterface *windowAccessible(const QString &, QObject *object)
{
    // Null leaves the object to Qt's other factories; the widget check makes the cast below valid.
    if (!object || !object->isWidgetType() || !object->property(windowRole).toBool())
        return nullptr;
    auto *const widget = static_cast<QWidget *>(object);
    // A marked widget embedded in a parent gets null too.
    return widget->isWindow() ? new QAccessibleWidget(widget, QAccessible::Window) : nullptr;
}
