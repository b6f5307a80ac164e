// The main of the window tests: one application object for the whole
// process, on the offscreen platform unless QT_QPA_PLATFORM says otherwise
// (the end-to-end tests start an X server of their own and set it).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
