/*
 * Recomputes each child's geometry from its recorded design rectangle whenever the parent is
 * resized. An event filter on the parent triggers this, and the parent owns the object.
 */
#include "ui/widgets/Anchors.h"

#include <algorithm>

#include <QEvent>
#include <QWidget>

namespace rennox::ui {

Anchors::Anchors(QWidget& parent, QSize designSize) : QObject(&parent), parent_(parent), designSize_(designSize)
{
    parent_.installEventFilter(this);
}

// Records the geometry of this moment, so the child must still be where the design puts it.
void Anchors::Add(QWidget& child, Edges edges) { anchored_.push_back({&child, child.geometry(), edges}); }

bool Anchors::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &parent_ && event->type() == QEvent::Resize)
        Apply();
    return QObject::eventFilter(watched, event);
}

void Anchors::Apply()
{
    const int dx = parent_.width() - designSize_.width();
    const int dy = parent_.height() - designSize_.height();
    // Starting from the design rectangle keeps repeated resizes from adding up. With dx 50, a
    // child at left 300, width 80, moves to 350 if anchored Right only, or widens to 130 if
    // anchored Left and Right.
    for (const Anchored& a : anchored_) {
        QRect r = a.design;
        if (a.edges.testFlag(Right)) {
            if (a.edges.testFlag(Left))
                r.setWidth(r.width() + dx);
            else
                r.moveLeft(r.left() + dx);
        }
        if (a.edges.testFlag(Bottom)) {
            if (a.edges.testFlag(Top))
                r.setHeight(r.height() + dy);
            else
                r.moveTop(r.top() + dy);
        }
        r.setWidth(std::max(r.width(), 0));
        r.setHeight(std::max(r.height(), 0));
        a.child->setGeometry(r);
    }
}

}  // namespace rennox::ui
