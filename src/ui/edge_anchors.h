// A template dialog that the user may resize: each named control keeps its
// distances to the edges it is anchored to, the others keep their places.
// A control anchored to both opposite edges grows with the window; one
// anchored to the right (or bottom) edge alone moves with it and keeps its
// size, whatever size the dialog's code has given it since.
#pragma once

#include <QRect>
#include <QSize>
#include <vector>

namespace ui {

class Dialog;

enum Edge : unsigned {
    kLeftEdge = 1u << 0,
    kTopEdge = 1u << 1,
    kRightEdge = 1u << 2,
    kBottomEdge = 1u << 3,
    kAllEdges = kLeftEdge | kTopEdge | kRightEdge | kBottomEdge,
};
using Edges = unsigned;

struct ControlAnchor {
    int id;  // the first control of the dialog with this id
    Edges edges;
};

// Where a control goes when its window of `templateSize` (where the control
// had `templatePlace`) is `size` now; `current` is the control's geometry
// now, whose size is kept on an axis the control does not stretch along.
QRect AnchoredGeometry(const QRect& templatePlace, const QSize& templateSize, const QRect& current,
                       const QSize& size, Edges edges);

// Lets the user resize `dialog`, no smaller than its size now (its template
// size), and moves the anchored controls along. Their places now are their
// template places. Controls are looked up by id at every change, so that a
// control replaced later (ReplaceControl) follows too.
void MakeResizable(Dialog& dialog, const std::vector<ControlAnchor>& anchors);

}  // namespace ui
