#include "windowaccessible.h"

#include <QAccessibleWidget>
#include <QWidget>

QAccessibleInterface *windowAccessible(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *const widget = static_cast<QWidget *>(object);
    // Asked for the object's own class first: a window whose class comes straight from QWidget.
    const QMetaObject *const meta = object->metaObject();
    if (!widget->isWindow() || className != QLatin1StringView(meta->className()) ||
        meta->superClass() != &QWidget::staticMetaObject)
        return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Window);
}
