#pragma once

#include <QObject>
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace rennox::ui {

// Keeps children at fixed distances from the edges of their parent as the
// parent changes size, the way the forms were designed: an edge that is
// anchored keeps its gap, a control anchored on both opposite edges grows.
// Layout managers redistribute space instead, which moves controls the
// design means to stay put.
class Anchors final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Anchors)

public:
    enum Edge { Left = 1, Top = 2, Right = 4, Bottom = 8 };
    Q_DECLARE_FLAGS(Edges, Edge)

    // designSize is the parent's size that the children's current geometry
    // was laid out for; the children move when the parent next changes size.
    Anchors(QWidget& parent, QSize designSize);

    void Add(QWidget& child, Edges edges);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Anchored {
        QWidget* child;
        QRect design;
        Edges edges;
    };

    void Apply();

    QWidget& parent_;
    QSize designSize_;
    std::vector<Anchored> anchored_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(Anchors::Edges)

}  // namespace rennox::ui
