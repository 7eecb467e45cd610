#include "windowaccessible.h"

#include <QAccessibleWidget>
#include <QLabel>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

constexpr char windowRole[] = "quorvaneWindowRole";
constexpr char quietLabel[] = "quorvaneQuietLabel";

class QuietLabelAccessible : public QAccessibleWidget
{
public:
    explicit QuietLabelAccessible(QLabel *label)
        : QAccessibleWidget(label, QAccessible::StaticText)
    {}

    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name ? static_cast<const QLabel *>(widget())->text()
                                         : QAccessibleWidget::text(kind);
    }
};

} // namespace

void markAccessibleAsWindow(QWidget &window)
{
    window.setProperty(windowRole, true);
}

void markAccessibleAsQuietLabel(QLabel &label)
{
    label.setProperty(quietLabel, true);
    // Only so that it is not empty: the face below answers with the text.
    label.setAccessibleName(u"time"_s);
    // Under a screen reader Qt made the label its usual face as soon as it had a text, and keeps it: that
    // one goes, and the next question gets the quiet one.
    QAccessible::deleteAccessibleInterface(
        QAccessible::uniqueId(QAccessible::queryAccessibleInterface(&label)));
}

QAccessibleInterface *windowAccessible(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (auto *const label = qobject_cast<QLabel *>(object); label && label->property(quietLabel).toBool())
        return new QuietLabelAccessible(label);
    auto *const widget = static_cast<QWidget *>(object);
    return widget->property(windowRole).toBool() && widget->isWindow()
               ? new QAccessibleWidget(widget, QAccessible::Window)
               : nullptr;
}
