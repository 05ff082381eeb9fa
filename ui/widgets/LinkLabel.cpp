/*
 * Turns a left-button release inside the label into `clicked`, and a press by an assistive tool
 * into the same signal. The first label built registers a factory with Qt, which returns an
 * interface for labels of this class and null for other objects.
 */
#include "ui/widgets/LinkLabel.h"

#include <QAccessibleWidget>
#include <QMouseEvent>

namespace rennox::ui {
namespace {

class AccessibleLink final : public QAccessibleWidget {
public:
    explicit AccessibleLink(LinkLabel& link) : QAccessibleWidget(&link, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override
    {
        const auto& link = static_cast<const LinkLabel&>(*widget());
        switch (t) {
        // An accessible name set on the label wins; otherwise the text shown serves as the name
        // too.
        case QAccessible::Name:
            return link.accessibleName().isEmpty() ? link.text() : link.accessibleName();
        case QAccessible::Value:
        case QAccessible::Description:
            return link.text();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    void doAction(const QString& action) override
    {
        if (action == pressAction())
            emit static_cast<LinkLabel*>(widget())->clicked();
        else
            QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface* MakeAccessibleLink(const QString&, QObject* object)
{
    auto* link = qobject_cast<LinkLabel*>(object);
    return link ? new AccessibleLink(*link) : nullptr;
}

}  // namespace

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent)
{
    static const bool installed = (QAccessible::installFactory(&MakeAccessibleLink), true);
    Q_UNUSED(installed)
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // The label that took the press also gets the release, wherever the pointer is by then:
    // dragging off before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

}  // namespace rennox::ui
