// Shows a window as the active one, as the user would have it, so that
// keyboard focus and mnemonics work in a test.
#pragma once

#include <gtest/gtest.h>
#include <qtestsupport_widgets.h>

#include <QWidget>

namespace sample {

inline void ShowActive(QWidget& window) {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

}  // namespace sample
