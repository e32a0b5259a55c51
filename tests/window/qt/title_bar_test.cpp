// SPDX-License-Identifier: MIT
// The title bar that the window draws itself where the toolkit would draw a frame on Wayland:
// its buttons follow the window's flags and size, and do what they show.
#include "window/qt/main_window.h"
#include "window/qt/title_bar.h"

#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace glowdance {

// Lets GoogleTest and the failure messages print a button by name. It stands outside the unnamed
// namespace, next to the enumeration, so that argument-dependent lookup finds it from GoogleTest's
// templates.
std::ostream& operator<<(std::ostream& out, TitleButton button) {
    switch (button) {
    case TitleButton::Minimize:
        return out << "minimize";
    case TitleButton::Maximize:
        return out << "maximize";
    case TitleButton::Close:
        return out << "close";
    }
    // Reached only by a value outside the three enumerators. With no default case above, a
    // compiler can warn when an enumerator is added and not handled.
    return out << "?";
}

namespace {

using enum TitleButton;

struct LayoutCase {
    const char* Name;
    Qt::WindowFlags Flags;
    bool FixedSize;
    // The buttons from left to right; comparing vectors checks their order as well as their
    // presence.
    std::vector<TitleButton> Expected;
};

TEST(TitleBarButtons, FollowTheWindowsFlagsAndNeverMaximizeAFixedWindow) {
    // With CustomizeWindowHint set, Qt adds no default title bar buttons, so only the hints named
    // in a case count. The plain Qt::Window cases leave it out and get the defaults.
    const Qt::WindowFlags customized = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    const std::vector<LayoutCase> cases = {
        {"the program's window",
         customized | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint,
         true,
         {Close}},
        {"the same, resizable",
         customized | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint,
         false,
         {Close}},
        {"a plain window", Qt::Window, false, {Minimize, Maximize, Close}},
        {"a plain window of fixed size", Qt::Window, true, {Minimize, Close}},
        {"a dialog", Qt::Dialog, false, {Close}},
        {"a tool window", Qt::Tool, false, {Close}},
        {"minimize and close asked",
         customized | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint,
         false,
         {Minimize, Close}},
        {"all three asked, fixed",
         customized | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint,
         true,
         {Minimize, Close}},
        {"maximize alone asked", customized | Qt::WindowMaximizeButtonHint, false, {Maximize}},
        {"no button asked", customized, false, {}},
    };
    for (const LayoutCase& c : cases) {
        EXPECT_EQ(TitleBarButtons(c.Flags, c.FixedSize), c.Expected) << c.Name;
    }
}

TEST(TitleBarButtons, StandRightAlignedInOrderWithoutOverlapping) {
    const std::vector<PlacedTitleButton> placed =
        PlaceTitleButtons({Minimize, Maximize, Close}, 292);
    ASSERT_EQ(placed.size(), 3U);
    EXPECT_EQ(placed[0].Button, Minimize);
    EXPECT_EQ(placed[2].Button, Close);
    // Close outermost, as far from the right edge as from the bar's top.
    EXPECT_EQ(292 - 1 - placed[2].Place.right(), placed[2].Place.top());
    // right() and bottom() of a QRect name the last column and row inside it. The lowest row
    // allowed is therefore Height - 1, and the bar's last column, used above, is 292 - 1.
    for (std::size_t i = 0; i < placed.size(); ++i) {
        EXPECT_GE(placed[i].Place.top(), 0);
        EXPECT_LE(placed[i].Place.bottom(), TitleBar::Height - 1);
        if (i > 0) {
            // Strictly less, because right() still belongs to the button: one that ends at column
            // 29 allows the next to start at 30, so touching is allowed and sharing a column is
            // not.
            EXPECT_LT(placed[i - 1].Place.right(), placed[i].Place.left());
        }
    }
}

QPoint CentreOf(const TitleBar& bar, TitleButton button) {
    for (const PlacedTitleButton& placed : bar.Buttons()) {
        if (placed.Button == button) {
            return placed.Place.center();
        }
    }
    // Records a failure without stopping the test; the caller then goes on with the point (0, 0).
    ADD_FAILURE() << "no " << button << " button";
    return {};
}

// Looks the bar up by type and object name among all descendants, and returns null when there is
// none, so callers assert on the result first.
TitleBar* BarOf(QWidget& window) {
    return window.findChild<TitleBar*>(QStringLiteral("titleBar"));
}

TEST(FrameWindowItself, TheProgramsWindowGetsABarAboveWhatItHeldAndNoFrameFromTheToolkit) {
    frmKeys window;
    // Read before the frame is added, since the check below expects the button to move down by
    // exactly the height of the bar.
    const QPoint button = window.cmdKeyLights->pos();
    FrameWindowItself(window);
    TitleBar* bar = BarOf(window);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->geometry(), QRect(0, 0, frmKeys::ClientWidth, TitleBar::Height));
    EXPECT_EQ(window.cmdKeyLights->pos(), button + QPoint(0, TitleBar::Height));
    // The bar adds to the height instead of taking from it, so the program's content keeps its
    // full client size.
    EXPECT_EQ(window.minimumSize(),
              QSize(frmKeys::ClientWidth, frmKeys::ClientHeight + TitleBar::Height));
    EXPECT_EQ(window.maximumSize(), window.minimumSize());
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    ASSERT_EQ(bar->Buttons().size(), 1U);
    EXPECT_EQ(bar->Buttons()[0].Button, Close);
}

TEST(FrameWindowItself, TheCloseButtonClosesTheWindowAndADoubleClickOnTheTitleLeavesItsSize) {
    frmKeys window;
    FrameWindowItself(window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    TitleBar* bar = BarOf(window);
    ASSERT_NE(bar, nullptr);
    const QSize size = window.size();
    // Column 40 is on the title, well to the left of the only button, which stands at the right
    // edge.
    QTest::mouseDClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(40, TitleBar::Height / 2));
    EXPECT_FALSE(window.isMaximized());
    EXPECT_EQ(window.size(), size);
    EXPECT_TRUE(window.isVisible());
    // Pressed on the button but let go elsewhere, it does nothing.
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, CentreOf(*bar, Close));
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(40, TitleBar::Height / 2));
    EXPECT_TRUE(window.isVisible());
    // Pressed and released on the same button, in contrast to the pair above, so this time the
    // window closes.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, CentreOf(*bar, Close));
    EXPECT_FALSE(window.isVisible());
}

TEST(FrameWindowItself, AMessageBoxLaysItsTextOutBelowTheBarWhichOffersOnlyItsClose) {
    QWidget window;
    QMessageBox box(QMessageBox::Information, QStringLiteral("Glowdance"),
                    QStringLiteral("A message long enough to widen the box beyond its title"),
                    QMessageBox::Ok, &window);
    // Framed before the informative text is set, so that the new layout which the text causes has
    // to leave room for the bar too.
    FrameWindowItself(box);
    // The box makes its layout anew for this.
    box.setInformativeText(QStringLiteral("More below"));
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    TitleBar* bar = BarOf(box);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->geometry(), QRect(0, 0, box.width(), TitleBar::Height));
    ASSERT_EQ(bar->Buttons().size(), 1U);
    EXPECT_EQ(bar->Buttons()[0].Button, Close);
    // At the right edge of the box as it was laid out, not of the box before it was shown.
    EXPECT_EQ(box.width() - 1 - bar->Buttons()[0].Place.right(), bar->Buttons()[0].Place.top());
    // Only direct children are checked, as their y() is relative to the box itself. Hidden ones
    // are skipped because the layout gives them no place.
    for (const QWidget* held : box.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (held != bar && held->isVisible()) {
            EXPECT_GE(held->y(), TitleBar::Height) << held->metaObject()->className();
        }
    }
    EXPECT_EQ(box.minimumSize(), box.maximumSize());
    EXPECT_TRUE(box.windowFlags().testFlag(Qt::FramelessWindowHint));
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, CentreOf(*bar, Close));
    // Waits for the box to disappear instead of expecting it to be hidden as soon as the click
    // returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !box.isVisible(); }));
}

TEST(FrameWindowItself, AResizableWindowIsMaximizedByItsButtonAndByADoubleClickOnTheTitle) {
    // Each way gets a new window, so the second pass does not start from one that is already
    // maximized.
    for (const bool byButton : {true, false}) {
        QWidget window;
        window.resize(300, 200);
        FrameWindowItself(window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        TitleBar* bar = BarOf(window);
        ASSERT_NE(bar, nullptr);
        // A plain window without a fixed size offers all three buttons, so there is a Maximize
        // button for CentreOf() to find.
        ASSERT_EQ(bar->Buttons().size(), 3U);
        if (byButton) {
            QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, CentreOf(*bar, Maximize));
        } else {
            QTest::mouseDClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
        }
        // The window system may carry out the change later, so both the state and the bar's new
        // width are polled for.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.isMaximized(); })) << byButton;
        // The bar stays across the window's whole top.
        EXPECT_TRUE(QTest::qWaitFor([&] { return bar->width() == window.width(); }))
            << bar->width() << " " << window.width();
    }
}

} // namespace
} // namespace glowdance
