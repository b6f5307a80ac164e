#include "ui/edge_anchors.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

#include "ui/dialog.h"

namespace ui {

namespace {

struct Axis {
    int position;
    int length;
};

// One axis: `near` and `far` are the anchors to the start and end edges.
Axis Anchored(int templatePosition, int templateLength, int templateExtent, int currentPosition,
              int currentLength, int extent, bool near, bool far) {
    const int farGap = templateExtent - (templatePosition + templateLength);
    if (near && far) return {templatePosition, extent - farGap - templatePosition};
    // Kept at its distance from the far edge, measured from its start: a
    // control whose size the code changed stays where its start was.
    if (far) return {extent - (templateExtent - templatePosition), currentLength};
    return {currentPosition, currentLength};
}

class AnchorLayout : public QObject {
public:
    AnchorLayout(Dialog& dialog, const std::vector<ControlAnchor>& anchors)
        : QObject(&dialog), dialog_(dialog), templateSize_(dialog.size()) {
        for (const ControlAnchor& anchor : anchors) {
            if (const QWidget* control = dialog.Control(anchor.id))
                placed_.push_back({anchor, control->geometry()});
        }
        dialog.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &dialog_ && event->type() == QEvent::Resize) Relayout();
        return QObject::eventFilter(watched, event);
    }

private:
    struct Placed {
        ControlAnchor anchor;
        QRect templatePlace;
    };

    void Relayout() {
        for (const Placed& placed : placed_) {
            QWidget* control = dialog_.Control(placed.anchor.id);
            if (control == nullptr) continue;
            const QRect place = AnchoredGeometry(placed.templatePlace, templateSize_, control->geometry(),
                                                 dialog_.size(), placed.anchor.edges);
            if (place != control->geometry()) control->setGeometry(place);
        }
    }

    Dialog& dialog_;
    QSize templateSize_;
    std::vector<Placed> placed_;
};

}  // namespace

QRect AnchoredGeometry(const QRect& templatePlace, const QSize& templateSize, const QRect& current,
                       const QSize& size, Edges edges) {
    const Axis x = Anchored(templatePlace.x(), templatePlace.width(), templateSize.width(), current.x(),
                            current.width(), size.width(), edges & kLeftEdge, edges & kRightEdge);
    const Axis y = Anchored(templatePlace.y(), templatePlace.height(), templateSize.height(), current.y(),
                            current.height(), size.height(), edges & kTopEdge, edges & kBottomEdge);
    return QRect(x.position, y.position, x.length, y.length);
}

void MakeResizable(Dialog& dialog, const std::vector<ControlAnchor>& anchors) {
    new AnchorLayout(dialog, anchors);
    dialog.setMinimumSize(dialog.size());
    dialog.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

}  // namespace ui
