// Where an anchored control goes as its window changes size.
#include "ui/edge_anchors.h"

#include <gtest/gtest.h>

namespace {

TEST(EdgeAnchors, AControlKeepsItsDistancesToTheEdgesItIsAnchoredTo) {
    const QSize templateSize(400, 300);
    const QSize larger(500, 360);
    const QRect place(300, 250, 80, 20);  // 20 from the right edge, 30 from the bottom
    struct Case {
        const char* what;
        ui::Edges edges;
        QRect current;  // as the dialog's code left it
        QRect expected;
    };
    const Case cases[] = {
        {"left and top: stays", ui::kLeftEdge | ui::kTopEdge, place, place},
        {"right and bottom: moves, keeps its size", ui::kRightEdge | ui::kBottomEdge, place,
         QRect(400, 310, 80, 20)},
        {"all four: grows", ui::kAllEdges, place, QRect(300, 250, 180, 80)},
        {"left, right and bottom: wider and lower", ui::kLeftEdge | ui::kRightEdge | ui::kBottomEdge, place,
         QRect(300, 310, 180, 20)},
        {"a size the code gave it is kept while it moves", ui::kLeftEdge | ui::kBottomEdge,
         QRect(300, 250, 0, 24), QRect(300, 310, 0, 24)},
        {"moving with the right edge starts from its template place", ui::kRightEdge | ui::kTopEdge,
         QRect(300, 250, 140, 20), QRect(400, 250, 140, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ui::AnchoredGeometry(place, templateSize, c.current, larger, c.edges), c.expected);
        // Back at the template size every control is at its template place
        // again (with the size the code gave it).
        const QRect back = ui::AnchoredGeometry(place, templateSize, c.expected, templateSize, c.edges);
        EXPECT_EQ(back.topLeft(), c.current.topLeft());
    }
}

}  // namespace
