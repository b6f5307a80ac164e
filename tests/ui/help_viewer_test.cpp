// The help viewer: opening our help file at a dialog's topic, reusing and
// closing its window, and what it refuses to open.
#include "ui/help_viewer.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QWindow>
#include <optional>

#include "shell_recorder.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

QString OurHelpFile() {
    return QString::fromStdString(testing_support::BuildBinFolder()) + "/DiscoveryHelp.html";
}

// Only visible viewers count. A closed one can still be among the top level widgets until its
// deferred deletion is carried out.
QList<ui::HelpViewer*> ShownViewers() {
    QList<ui::HelpViewer*> viewers;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* viewer = qobject_cast<ui::HelpViewer*>(widget);
        if (viewer != nullptr && viewer->isVisible()) viewers.append(viewer);
    }
    return viewers;
}

// The top of the text that carries anchor `name`, in document coordinates.
std::optional<qreal> AnchorTop(const QTextDocument& document, const QString& name) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            if (fragment.fragment().charFormat().anchorNames().contains(name)) {
                // The position is that of the whole block, so an anchor in the middle of a
                // paragraph gives the paragraph's top.
                return document.documentLayout()->blockBoundingRect(block).top();
            }
        }
    }
    return std::nullopt;
}

// Every test ends with no viewer left, closed ones deleted.
class HelpViewerTest : public ::testing::Test {
protected:
    // Also cleans up after a test that an assertion ended early, so its window cannot be counted
    // by the next one. Deletions that wait for the event loop are sent by hand, as no loop runs
    // between the tests.
    void TearDown() override {
        for (ui::HelpViewer* viewer : ShownViewers()) viewer->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A small help file of our own, with a link inside it and one out.
    QString WriteHelpFile(const std::string& map = "7 = first\n8 = second\n") {
        // The order of the two links matters: the keyboard test reaches the inner one with one Tab
        // and the outer one with two.
        testing_support::WriteFile(folder_.File("Small.html"),
                                   "<html><head><title>Small Help</title></head><body>"
                                   "<h2 id=\"first\">First</h2><p><a href=\"#second\">to the second</a></p>"
                                   "<p><a href=\"https://printer.example/status\">the device</a></p>"
                                   "<h2 id=\"second\">Second</h2><p>The end.</p></body></html>");
        testing_support::WriteFile(folder_.File("Small.map"), map);
        return QString::fromStdString(folder_.File("Small.html"));
    }

    // A member of the fixture, so the folder is still there when TearDown closes the viewers that
    // show its files.
    testing_support::TempDir folder_;
};

TEST_F(HelpViewerTest, TheMappedTopicOfOurHelpFileIsOpenAtTheTopOfTheWindow) {
    struct Row {
        int contextId;
        QString topic;
        // Whether the topic lies so far down that the viewer must scroll by more than the height
        // of its viewport to reach it.
        bool belowTheFirstPage;
    };
    // One topic near the top and one further down: a viewer that ignored the context id and stayed
    // at the start would fail the second row.
    const Row rows[] = {
        {1002, "discovery-dialog", false},
        {1003, "discovery-settings", true},
    };
    for (const Row& row : rows) {
        void* handle = ui::ShowHelp(nullptr, OurHelpFile(), row.contextId);
        ASSERT_NE(handle, nullptr) << row.contextId;
        ui::HelpViewer* viewer = ui::HelpViewer::FromHandle(handle);
        ASSERT_NE(viewer, nullptr);
        EXPECT_TRUE(viewer->isVisible());
        EXPECT_TRUE(viewer->isWindow());
        EXPECT_EQ(viewer->windowTitle(), "Device Discovery Help");
        EXPECT_EQ(viewer->source().fragment(), row.topic);
        // The source is the canonical path, so the expected one is resolved the same way. A build
        // folder reached through a symbolic link would otherwise not match.
        EXPECT_EQ(viewer->source().toLocalFile(), QFileInfo(OurHelpFile()).canonicalFilePath());

        const std::optional<qreal> top = AnchorTop(*viewer->document(), row.topic);
        ASSERT_TRUE(top.has_value()) << row.topic.toStdString();
        // The scroll position and the anchor's top are both in document coordinates. The heading
        // must lie in the upper quarter of the viewport: with a height of 400 and a scroll
        // position of 900, a top from 900 up to just below 1000 passes.
        const int scrolled = viewer->verticalScrollBar()->value();
        EXPECT_GE(*top, scrolled) << row.topic.toStdString();
        EXPECT_LT(*top, scrolled + viewer->viewport()->height() / 4) << row.topic.toStdString();
        EXPECT_EQ(scrolled > viewer->viewport()->height(), row.belowTheFirstPage) << scrolled;
        // The window is closed before the next row, which would otherwise be shown in the same,
        // already scrolled viewer.
        ui::CloseHelp(handle);
    }
}

TEST_F(HelpViewerTest, ARepeatedCallReusesTheWindowOfThatFile) {
    void* first = ui::ShowHelp(nullptr, OurHelpFile(), 1002);
    // The same file spelled another way, with "/./" in its path. Reuse must go by the file and not
    // by the text of the path.
    const QString sameFile =
        QString::fromStdString(testing_support::BuildBinFolder()) + "/./DiscoveryHelp.html";
    void* second = ui::ShowHelp(nullptr, sameFile, 1003);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(ShownViewers().size(), 1);
    // The reused window has also moved on, from the topic of 1002 to that of 1003.
    EXPECT_EQ(ui::HelpViewer::FromHandle(first)->source().fragment(), "discovery-settings");

    // Another file gets a window of its own while the first stays open, so both are counted below.
    void* other = ui::ShowHelp(nullptr, WriteHelpFile(), 7);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
    EXPECT_EQ(ShownViewers().size(), 2);
}

TEST_F(HelpViewerTest, WhatCannotBeShownShowsNothingAndSaysNothing) {
    const QString helpFile = WriteHelpFile();
    // The page has the topic, so the missing map is the one thing that keeps it from being shown.
    testing_support::WriteFile(folder_.File("NoMap.html"),
                               "<html><body><h2 id=\"first\">x</h2></body></html>");
    QDir(QString::fromStdString(folder_.path())).mkdir("Folder.html");
    // The folder gets a valid map beside it, so that the row tests the refusal of a folder and not
    // that of a missing map.
    testing_support::WriteFile(folder_.File("Folder.map"), "7 = first\n");
    struct Row {
        const char* why;
        QString path;
        int contextId;
    };
    const Row rows[] = {
        {"missing file", QString::fromStdString(folder_.File("Missing.html")), 7},
        {"a folder, not a file", QString::fromStdString(folder_.File("Folder.html")), 7},
        {"no map beside it", QString::fromStdString(folder_.File("NoMap.html")), 7},
        {"context id not in the map", helpFile, 9},
        {"empty path", QString(), 7},
    };
    // Stands before the loop so that it covers all the calls. A refusal is told by the null handle
    // alone, never by a message box.
    testing_support::MessageBoxRecorder messages;
    for (const Row& row : rows) {
        EXPECT_EQ(ui::ShowHelp(nullptr, row.path, row.contextId), nullptr) << row.why;
        EXPECT_TRUE(ShownViewers().isEmpty()) << row.why;
    }
    EXPECT_TRUE(messages.shown().empty());
}

TEST_F(HelpViewerTest, CloseHelpAndEscapeCloseTheWindowAndItsHandleDies) {
    const QString helpFile = WriteHelpFile();
    // The second round also shows that a new window can be opened for the file after the first one
    // was closed and deleted.
    for (const bool byEscape : {false, true}) {
        void* handle = ui::ShowHelp(nullptr, helpFile, 7);
        ASSERT_TRUE(ui::HelpWindowIsLive(handle));
        // A QPointer turns null when its object is deleted, which a plain pointer could not show.
        const QPointer<ui::HelpViewer> viewer = ui::HelpViewer::FromHandle(handle);
        if (byEscape) {
            QTest::keyClick(viewer.data(), Qt::Key_Escape);
        } else {
            ui::CloseHelp(handle);
        }
        // The handle is dead as soon as the window closes, before the viewer object itself is
        // deleted by the event sent below.
        EXPECT_FALSE(ui::HelpWindowIsLive(handle)) << byEscape;
        EXPECT_TRUE(ShownViewers().isEmpty()) << byEscape;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(viewer.isNull()) << byEscape;
        ui::CloseHelp(handle);  // a dead handle is no fault
    }
    EXPECT_FALSE(ui::HelpWindowIsLive(nullptr));
    // After a close the next call opens a new window.
    EXPECT_TRUE(ui::HelpWindowIsLive(ui::ShowHelp(nullptr, helpFile, 8)));
}

TEST_F(HelpViewerTest, LinksInsideTheFileMoveTheViewerAndOthersOpenWithTheDesktop) {
    ShellRecorder shell;
    void* handle = ui::ShowHelp(nullptr, WriteHelpFile(), 7);
    ui::HelpViewer* viewer = ui::HelpViewer::FromHandle(handle);
    ASSERT_NE(viewer, nullptr);
    // The keys below go to the viewer, which needs the focus to move between its links.
    viewer->setFocus();
    // The keyboard picks the first link and follows it.
    QTest::keyClick(viewer, Qt::Key_Tab);
    QTest::keyClick(viewer, Qt::Key_Return);
    EXPECT_EQ(viewer->source().fragment(), "second");
    // A link inside the file is followed by the viewer itself and is not handed to the desktop.
    EXPECT_TRUE(shell.opened.isEmpty());

    // The same window goes back to the first topic. The first Tab then picks the inner link again
    // and the second Tab the outer one.
    ui::ShowHelp(nullptr, viewer->helpFilePath(), 7);
    QTest::keyClick(viewer, Qt::Key_Tab);
    QTest::keyClick(viewer, Qt::Key_Tab);
    QTest::keyClick(viewer, Qt::Key_Return);
    EXPECT_EQ(shell.opened, QStringList{"https://printer.example/status"});
    // An outer link leaves the viewer where it was, at the topic shown before the key was pressed.
    EXPECT_EQ(viewer->source().fragment(), "first");
    EXPECT_EQ(viewer->windowTitle(), "Small Help");
}

TEST_F(HelpViewerTest, TheViewerTakesInputWhileItsCallerIsAModalDialog) {
    QDialog caller;
    caller.setWindowModality(Qt::ApplicationModal);
    // show() returns at once, where exec() would hold the test in the dialog's own event loop.
    caller.show();
    // The rest proves something only if the dialog really blocks other windows by now.
    ASSERT_EQ(QApplication::activeModalWidget(), &caller);
    void* handle = ui::ShowHelp(&caller, WriteHelpFile(), 7);
    ui::HelpViewer* viewer = ui::HelpViewer::FromHandle(handle);
    ASSERT_NE(viewer, nullptr);
    // A key from the window system reaches a window the modal dialog does
    // not block.
    QTest::keyClick(viewer->windowHandle(), Qt::Key_Escape);
    // The window is closed only if Escape got through to it, so a dead handle proves that the
    // input arrived.
    EXPECT_FALSE(ui::HelpWindowIsLive(handle));
}

}  // namespace
