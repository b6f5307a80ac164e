// The link control: what a click and the keyboard open, how it looks, what
// screen readers see, and a label of a dialog turned into a link.
#include "ui/hyperlink.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <algorithm>
#include <vector>

#include "shell_recorder.h"

namespace {

// Presses and releases in the middle of the widget, so the tests give a link that is in no window
// a size first.
void Click(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// A window of a known background colour, so that what the link paints
// itself can be told apart from what shows through it.
struct LinkWindow {
    // A colour that neither the link's text nor the white and red used below can be mistaken for.
    static constexpr QRgb kBackground = qRgb(255, 255, 160);

    LinkWindow() {
        // Without this a child widget could be grabbed over a background that the window never
        // painted.
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, QColor(kBackground));
        window.setPalette(palette);
        window.resize(320, 80);
    }

    // What the window shows where `child` stands.
    QImage Shot(const QWidget* child) { return window.grab(child->geometry()).toImage(); }

    QWidget window;
};

// Only the red, green and blue bits are compared. The mask drops alpha, which may differ between a
// grabbed image and a colour constant.
int CountPixels(const QImage& image, QRgb colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    }
    return count;
}

// The longest horizontal run of `colour`: the underline of a link.
int LongestRun(const QImage& image, QRgb colour) {
    int longest = 0;
    for (int y = 0; y < image.height(); ++y) {
        int run = 0;
        for (int x = 0; x < image.width(); ++x) {
            // Any other colour sets the run back to 0. In a row with 2 matching pixels, 1 other
            // and 3 matching ones, the run goes 1, 2, 0, 1, 2, 3 and the longest is 3. Runs do not
            // carry over from one row to the next.
            run = (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

TEST(StaticLink, AClickOpensTheTextWithEachDoubledAmpersandReadAsOne) {
    struct Row {
        QString text;
        QString opened;
    };
    // Label text writes a plain ampersand as two. They are read in pairs from the left, so "&&&&"
    // becomes "&&" and not a single one.
    const Row rows[] = {
        {"http://printer.example/status", "http://printer.example/status"},
        {"http://printer.example/?page=1&&lang=en", "http://printer.example/?page=1&lang=en"},
        {"R&&D &&&& more", "R&D && more"},
    };
    for (const Row& row : rows) {
        // A new recorder for each row, so that its list holds just what this row opened.
        ShellRecorder shell;
        ui::StaticLink link(row.text);
        link.resize(300, 30);
        Click(&link);
        EXPECT_EQ(shell.opened, QStringList{row.opened}) << row.text.toStdString();
        // The click leaves what it opened in the link's target, already with single ampersands.
        EXPECT_EQ(link.target, row.opened);
        EXPECT_EQ(shell.beeps, 0);
    }
}

TEST(StaticLink, EachClickTakesTheTargetFromTheTextOfThatMoment) {
    ShellRecorder shell;
    ui::StaticLink link("http://first.example/");
    link.resize(300, 30);
    // A target set by hand does not survive the click, which fills it anew from the text. The same
    // holds after setText: the second click opens the second address.
    link.target = "http://stale.example/";
    Click(&link);
    link.setText("http://second.example/");
    Click(&link);
    EXPECT_EQ(shell.opened, (QStringList{"http://first.example/", "http://second.example/"}));
}

TEST(StaticLink, AnEmptyLinkOpensNothingAndStaysQuiet) {
    ShellRecorder shell;
    ui::StaticLink link;
    link.resize(300, 30);
    // With no text there is nothing to open, and the old target must not be used in its place.
    link.target = "http://stale.example/";
    Click(&link);
    EXPECT_TRUE(shell.opened.isEmpty());
    EXPECT_EQ(shell.beeps, 0);
    // The result tells a caller that nothing was opened, though no beep was heard.
    EXPECT_FALSE(link.Activate());
}

TEST(StaticLink, ATargetThatDoesNotOpenBeepsOnce) {
    // The recorder answers that opening failed. The address is still noted as tried, once, and the
    // beep comes from that answer.
    ShellRecorder shell(/*answer=*/false);
    ui::StaticLink link("http://unreachable.example/");
    link.resize(300, 30);
    Click(&link);
    EXPECT_EQ(shell.opened, QStringList{"http://unreachable.example/"});
    EXPECT_EQ(shell.beeps, 1);
}

TEST(StaticLink, APressReleasedOutsideTheLinkOrAnotherButtonIsNoClick) {
    ShellRecorder shell;
    ui::StaticLink link("http://printer.example/");
    link.resize(300, 30);
    QTest::mousePress(&link, Qt::LeftButton, {}, link.rect().center());
    // The link is 300 by 30, so this point lies outside it. Letting go there takes the press back.
    QTest::mouseRelease(&link, Qt::LeftButton, {}, QPoint(400, 100));
    QTest::mouseClick(&link, Qt::RightButton, {}, link.rect().center());
    EXPECT_TRUE(shell.opened.isEmpty());
}

TEST(StaticLink, EnterAndSpaceActivateTheLinkOtherKeysDoNot) {
    struct Row {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool opens;
    };
    // Enter on the number pad always comes with the keypad modifier, so a link that accepted only
    // keys without modifiers would miss it. Control with Return must still do nothing.
    const Row rows[] = {
        {Qt::Key_Return, Qt::NoModifier, true}, {Qt::Key_Enter, Qt::KeypadModifier, true},
        {Qt::Key_Space, Qt::NoModifier, true},  {Qt::Key_Return, Qt::ControlModifier, false},
        {Qt::Key_A, Qt::NoModifier, false},     {Qt::Key_Escape, Qt::NoModifier, false},
    };
    for (const Row& row : rows) {
        ShellRecorder shell;
        ui::StaticLink link("http://printer.example/");
        QTest::keyClick(&link, row.key, row.modifiers);
        EXPECT_EQ(shell.opened.size(), row.opens ? 1 : 0) << row.key;
    }
}

TEST(StaticLink, TabReachesTheLinkBetweenTheControlsAroundIt) {
    QWidget window;
    // The tab order follows the order in which the children are created, so the link is made
    // between the two edits.
    auto* before = new QLineEdit(&window);
    auto* link = new ui::StaticLink("http://printer.example/", &window);
    auto* after = new QLineEdit(&window);
    link->move(0, 40);
    after->move(0, 80);
    window.show();
    window.activateWindow();
    // Only the active window has a focus widget, so the Tab keys would lead nowhere before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), link);
    ShellRecorder shell;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(shell.opened, QStringList{"http://printer.example/"});
    // Tab must also lead out of the link again, so that the keyboard user is not caught in it.
    QTest::keyClick(link, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
}

TEST(StaticLink, TextIsBlueAndUnderlinedOnTheParentsBackgroundWithTheHandCursor) {
    LinkWindow shown;
    auto* link = new ui::StaticLink("http://printer.example/status", &shown.window);
    auto* plain = new QLabel("http://printer.example/status", &shown.window);
    // A palette of its own, so that a background the link filled would not
    // be the window's colour.
    QPalette own = link->palette();
    own.setColor(QPalette::Window, Qt::white);
    link->setPalette(own);
    link->setGeometry(4, 4, 300, 30);
    plain->setGeometry(4, 40, 300, 30);
    shown.window.show();

    // The shot is taken from the window and not from the link alone, so it includes the background
    // that shows through.
    const QImage linkShot = shown.Shot(link);
    const int textWidth = link->fontMetrics().horizontalAdvance(link->text());
    // The underline: one run of pure blue nearly as wide as the text.
    EXPECT_GE(LongestRun(linkShot, ui::StaticLink::kLinkColour), textWidth * 9 / 10);
    // More than half of the picture is the window's yellow, which holds only if the link does not
    // fill its area with the white of its own palette.
    EXPECT_GT(CountPixels(linkShot, LinkWindow::kBackground), linkShot.width() * linkShot.height() / 2);
    // A plain label with the same text has none of the blue, so the colour comes from the link and
    // not from the platform's style.
    EXPECT_EQ(CountPixels(shown.Shot(plain), ui::StaticLink::kLinkColour), 0);

    EXPECT_TRUE(link->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(link->focusPolicy() & Qt::TabFocus);
}

TEST(StaticLink, APictureIsDrawnAsItIsWithoutTheLookOfALink) {
    LinkWindow shown;
    QPixmap picture(24, 24);
    picture.fill(Qt::red);
    auto* link = new ui::StaticLink(&shown.window);
    link->setPixmap(picture);
    link->setGeometry(4, 4, 60, 30);
    shown.window.show();

    const QImage shot = shown.Shot(link);
    // All 576 pixels of the picture are there, so it is neither scaled nor cut, and no line is
    // drawn across it.
    EXPECT_EQ(CountPixels(shot, qRgb(255, 0, 0)), 24 * 24);
    EXPECT_EQ(CountPixels(shot, ui::StaticLink::kLinkColour), 0);
    EXPECT_NE(link->cursor().shape(), Qt::PointingHandCursor);
    // With a picture there is nothing to open, so Tab must not stop at it either.
    EXPECT_EQ(link->focusPolicy(), Qt::NoFocus);

    ShellRecorder shell;
    Click(link);
    EXPECT_TRUE(shell.opened.isEmpty());
    EXPECT_EQ(shell.beeps, 0);
}

TEST(StaticLink, ScreenReadersSeeALinkNamedByItsTargetThatTheirPressOpens) {
    ShellRecorder shell;
    // The name read out is the target with its ampersand single, not the label text with the
    // doubled one.
    ui::StaticLink link("http://printer.example/?a=1&&b=2");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&link);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Link);
    EXPECT_EQ(accessible->text(QAccessible::Name), "http://printer.example/?a=1&b=2");
    EXPECT_TRUE(accessible->state().focusable);
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // A press by a screen reader opens the target as a click does, and no window needs to be shown
    // for it.
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(shell.opened, QStringList{"http://printer.example/?a=1&b=2"});

    link.setPixmap(QPixmap(8, 8));
    // The interface is the one fetched before the picture was set, so the role must follow what
    // the link holds now.
    EXPECT_EQ(accessible->role(), QAccessible::Graphic);
}

// The dialog a label stands in: a row of an edit, the label and an edit, in
// a layout or placed by hand, with the label first or in the middle.
struct SubclassCase {
    // Also becomes the last part of the test's name, so only letters, digits and underscores may
    // be used.
    const char* name;
    bool labelFirst;
    bool inLayout;
};

// GoogleTest finds this by the type of its argument, which is why it stands in the same namespace
// as SubclassCase. It makes a failure show the case's name in place of its raw bytes.
void PrintTo(const SubclassCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class SubclassTest : public ::testing::TestWithParam<SubclassCase> {};

TEST_P(SubclassTest, TheLinkTakesTheLabelsPlaceNameAndProperties) {
    const SubclassCase row = GetParam();
    QWidget window;
    auto* layout = row.inLayout ? new QHBoxLayout(&window) : nullptr;
    std::vector<QWidget*> controls;
    QLabel* label = nullptr;
    for (int index = 0; index < 3; ++index) {
        QWidget* control = nullptr;
        // Of the three controls, the label is number 0 or number 1 and the other two are edits.
        if (index == (row.labelFirst ? 0 : 1)) {
            label = new QLabel("http://printer.example/?a&&b", &window);
            control = label;
        } else {
            control = new QLineEdit(&window);
        }
        if (layout != nullptr) {
            layout->addWidget(control);
        } else {
            // Each control is 100 wide with a gap of 10: number 0 starts at 10, number 1 at 120
            // and number 2 at 230.
            control->setGeometry(10 + 110 * index, 10, 100, 24);
        }
        controls.push_back(control);
    }
    label->setObjectName("IDC_DEVICE_LINK");
    label->setProperty("controlId", 1010);
    label->setToolTip("The device's web page");
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Shown before the label is replaced. The layout has then placed its controls, and the link
    // has to make itself visible, since a child added to a shown window starts out hidden.
    window.show();
    // What the link must match is noted now, because the label no longer exists after the call.
    const QRect geometry = label->geometry();
    const int layoutIndex = layout != nullptr ? layout->indexOf(label) : -1;
    const QPointer<QLabel> old(label);

    ui::StaticLink* link = ui::StaticLink::Subclass(label);

    ASSERT_NE(link, nullptr);
    // The label is deleted within the call, not later by the event loop, so its pointer must not
    // be used after Subclass returns.
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(link->parentWidget(), &window);
    // The search by name finds the link, so code that looks up the label by its object name gets
    // the link instead.
    EXPECT_EQ(window.findChild<QLabel*>("IDC_DEVICE_LINK"), link);
    EXPECT_EQ(link->property("controlId").toInt(), 1010);
    EXPECT_EQ(link->text(), "http://printer.example/?a&&b");
    EXPECT_EQ(link->toolTip(), "The device's web page");
    EXPECT_EQ(link->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(link->geometry(), geometry);
    EXPECT_TRUE(link->isVisible());
    if (layout != nullptr) {
        EXPECT_EQ(layout->indexOf(link), layoutIndex);
    }

    // The tab order is the order of the controls, the link where the label was.
    std::replace(controls.begin(), controls.end(), static_cast<QWidget*>(label), static_cast<QWidget*>(link));
    std::vector<QWidget*> tabOrder;
    // The focus chain is a ring through the window itself, so the walk ends when it comes back to
    // the window. It also holds widgets that Tab skips, which the focus policy filters out.
    for (QWidget* widget = window.nextInFocusChain(); widget != &window;
         widget = widget->nextInFocusChain()) {
        if (widget->focusPolicy() & Qt::TabFocus) tabOrder.push_back(widget);
    }
    EXPECT_EQ(tabOrder, controls);

    ShellRecorder shell;
    Click(link);
    EXPECT_EQ(shell.opened, QStringList{"http://printer.example/?a&b"});
}

INSTANTIATE_TEST_SUITE_P(Dialogs, SubclassTest,
                         ::testing::Values(SubclassCase{"LabelBetweenEdits", false, false},
                                           SubclassCase{"LabelFirst", true, false},
                                           SubclassCase{"LabelInALayout", false, true}),
                         [](const ::testing::TestParamInfo<SubclassCase>& testCase) {
                             // Gives tests that end in, for example, "/LabelFirst" in place of a
                             // running number.
                             return std::string(testCase.param.name);
                         });

TEST(StaticLink, SubclassLeavesALinkAsItIsAndNullAsNull) {
    // The link lives on the stack. Subclass must return it as it is, since deleting it as it does
    // a plain label would be fatal here.
    ui::StaticLink link("http://printer.example/");
    EXPECT_EQ(ui::StaticLink::Subclass(&link), &link);
    EXPECT_EQ(ui::StaticLink::Subclass(nullptr), nullptr);
}

TEST(Hyperlink, NavigateOpensTheTargetAndAnEmptyOneNothing) {
    ShellRecorder shell;
    ui::Hyperlink link("http://printer.example/");
    EXPECT_TRUE(link.Navigate());
    // The target is read at each call, so once it is emptied, Navigate returns false and the
    // recorder still holds just the first address.
    link.target.clear();
    EXPECT_FALSE(link.Navigate());
    EXPECT_EQ(shell.opened, QStringList{"http://printer.example/"});
}

}  // namespace
