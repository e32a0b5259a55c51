// SPDX-License-Identifier: MIT
#include "window/qt/main_window.h"

#include "keyboard/keyboard_platform.h"
#include "keyboard/simulated/simulated_keyboard.h"
#include "tests/support/simulated_keyboard_fixture.h"
#include "window/frontend_texts.h"
#include "window/qt/application.h"

#include <QAccessible>
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <utility>

namespace glowdance {
namespace {

// While it lives, hands every modal message box that opens to `inspect` and then presses its OK
// button. It polls from the event loop, so it also works while a handler blocks in exec().
class MessageBoxCloser {
public:
    // The timer is a member and the sender of the connection, so the handler that uses `this` goes
    // with it and cannot run after the closer is destroyed.
    explicit MessageBoxCloser(std::function<void(QMessageBox&)> inspect) {
        QObject::connect(&poll_, &QTimer::timeout, [this, inspect] {
            // With no modal widget open, or one that is not a message box, the cast yields null
            // and this tick does nothing.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box == last_) {
                return;
            }
            last_ = box;
            ++opened_;
            // The box is inspected before the click, while it is still open. Callers copy out what
            // they need, since the box may be gone once their own click or key press returns.
            inspect(*box);
            // This needs a box with an OK button, as button() returns null for a standard button
            // that the box does not have.
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        poll_.start(10);
    }

    [[nodiscard]] int Opened() const { return opened_; }

private:
    QTimer poll_;
    // Keeps one box from being counted and clicked again on a later tick. A QPointer turns null
    // when its box is destroyed, so a new box at the same address still counts as new.
    QPointer<QMessageBox> last_;
    int opened_ = 0;
};

class WindowTest : public test::SimulatedKeyboardTest {
protected:
    // The simulated keyboard's clock: a show's pauses take no real time.
    WindowTest() {
        window.SetShowPause([](std::uint32_t Milliseconds) { Sleep(Milliseconds); });
    }

    // Compares all three lights at once, so a light that a test did not mean to change makes the
    // check fail too.
    bool AllLightsAre(bool num, bool caps, bool scroll) {
        return Keyboard().Light(VK_NUMLOCK) == num && Keyboard().Light(VK_CAPITAL) == caps &&
               Keyboard().Light(VK_SCROLL) == scroll;
    }

    // GoogleTest builds a new fixture for each test, so every test starts with its own window. As
    // a member of the derived class, it is built after the base fixture's constructor and
    // destroyed before the base's destructor.
    frmKeys window;
};

TEST_F(WindowTest, LayoutCaptionAndFrame) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_EQ(window.windowTitle(), "Keyboard");
    // The height follows from the parts below: the push button starts at row 48 and is 25 high, so
    // it ends before row 73 and leaves 5 rows under it.
    EXPECT_EQ(window.size(), QSize(292, 78));
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "not resizable";
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(window.windowIcon().isNull());

    EXPECT_EQ(window.picBanner->geometry(), QRect(0, 0, 292, 41));
    EXPECT_EQ(window.cmdKeyLights->geometry(), QRect(8, 48, 233, 25));
    EXPECT_EQ(window.cmdKeyLights->text(), "Glowdance");
    // The banner covers rows 0 to 40 and the icon starts at row 40, so the two share one row.
    // Across, the push button ends before column 241, which leaves 15 columns before the icon.
    EXPECT_EQ(window.imgKeys->geometry(), QRect(256, 40, 32, 32));
    EXPECT_EQ(window.imgKeys->pixmap().size(), QSize(32, 32));
}

TEST_F(WindowTest, TheBannerShowsItsPictureUnscaledOnTheWindowColour) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The picture is 32 columns narrower and one row lower than its 292 by 41 label, which leaves
    // the strip and the row that are probed further down.
    EXPECT_EQ(window.picBanner->pixmap().size(), QSize(260, 40));
    EXPECT_FALSE(window.picBanner->hasScaledContents());

    // What a person should see: the picture at the top left, unscaled, on the window colour.
    const QColor background = window.palette().color(QPalette::Window);
    QImage expected(292, 41, QImage::Format_ARGB32_Premultiplied);
    expected.fill(background);
    QPainter painter(&expected);
    painter.drawPixmap(0, 0, window.picBanner->pixmap());
    // The painter has to let go of the image before the image is read for the comparison.
    painter.end();
    // grab() renders the widget as it would be painted. Both images need the same format, since
    // QImage compares images of different formats as unequal.
    const QImage shown =
        window.picBanner->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(shown, expected);
    // Column 275 lies past the picture's last column, 259, and in the next check row 40 lies below
    // its last row, 39. Both points would miss the background if the picture were stretched.
    EXPECT_EQ(shown.pixelColor(275, 20), background) << "the strip at the right";
    EXPECT_EQ(shown.pixelColor(100, 40), background) << "the row at the bottom";

    // Qt reports this shape for a cursor that is made from a picture rather than one of its
    // standard shapes.
    EXPECT_EQ(window.picBanner->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(window.picBanner->cursor().pixmap().size(), QSize(32, 32));
}

// The pixels of a picture as the window shows it, in one format for comparing.
QImage Pixels(const QPixmap& picture) {
    return picture.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Reads the resource directly instead of through the window, so the expected pixels do not depend
// on the code under test. A resource that cannot be loaded gives a null image.
QImage Pixels(const char* resource) {
    return QImage(QString::fromUtf8(resource)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The palette of a dark theme: light text on a dark window.
QPalette DarkPalette() {
    QPalette dark;
    // Given without a colour group, a colour applies to the active, inactive and disabled groups
    // alike, so the palette is dark whether or not the window is active.
    dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xec));
    return dark;
}

TEST_F(WindowTest, ThePicturesFollowThePaletteAlsoWhenItChangesWhileTheWindowIsShown) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Taken before the first change, because the last case puts it back. That also leaves the
    // shared application with its first palette for the tests that follow.
    const QPalette light = QApplication::palette();
    struct Case {
        const char* theme;
        QPalette palette;
        const char* banner;
        const char* keyboard;
    };
    // Back to the light palette at the end: the switch goes both ways.
    for (const Case& c : {Case{"dark", DarkPalette(), ":/banner-dark.gif", ":/keyboard-dark.ico"},
                          Case{"light", light, ":/banner.gif", ":/keyboard.ico"}}) {
        SCOPED_TRACE(c.theme);
        QApplication::setPalette(c.palette);
        QCoreApplication::processEvents(); // the change reaches the windows as posted events
        EXPECT_EQ(Pixels(window.picBanner->pixmap()), Pixels(c.banner));
        EXPECT_EQ(Pixels(window.imgKeys->pixmap()), Pixels(c.keyboard));
        // The ratio of 1.0 asks for exactly 32 by 32 pixels, whatever the scale of the screen.
        EXPECT_EQ(Pixels(window.windowIcon().pixmap(QSize(32, 32), 1.0)), Pixels(c.keyboard));
    }
    // Without a real difference between the two sets of pictures, the loop above would pass even
    // if the window never switched them.
    EXPECT_NE(Pixels(":/banner-dark.gif"), Pixels(":/banner.gif"));
    EXPECT_NE(Pixels(":/keyboard-dark.ico"), Pixels(":/keyboard.ico"));
}

TEST_F(WindowTest, ThePushButtonHoldsTheFocusAndComesFirstInTheTabOrder) {
    window.show();
    // Being exposed is not enough here: the application has no focus widget until one of its
    // windows is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(QApplication::focusWidget(), window.cmdKeyLights);
    // Tab moves from the push button to the banner.
    QTest::keyClick(window.cmdKeyLights, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window.picBanner);
    // The icon takes no focus, so it is no stop on the way when Tab moves between the push button
    // and the banner.
    EXPECT_EQ(window.imgKeys->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(window.picBanner->accessibleName().isEmpty());
    EXPECT_FALSE(window.cmdKeyLights->accessibleName().isEmpty());
}

TEST_F(WindowTest, AClickSpaceOrEnterOnThePushButtonPlaysTheWholeShow) {
    // One light is on beforehand, so that the check after each show tells lights put back as they
    // were from lights merely switched off.
    Keyboard().SetLight(VK_CAPITAL, true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Qt has two Enter keys: Key_Return is the one on the main keyboard, and Key_Enter with the
    // keypad modifier is the one on the number pad.
    const std::function<void()> activations[] = {
        [&] { QTest::mouseClick(window.cmdKeyLights, Qt::LeftButton); },
        [&] { QTest::keyClick(window.cmdKeyLights, Qt::Key_Space); },
        [&] { QTest::keyClick(window.cmdKeyLights, Qt::Key_Return); },
        [&] { QTest::keyClick(window.cmdKeyLights, Qt::Key_Enter, Qt::KeypadModifier); },
    };
    std::size_t shows = 0;
    for (const auto& activate : activations) {
        SCOPED_TRACE(shows);
        activate();
        ++shows;
        // The simulated keyboard keeps its records across the loop, so the totals grow: 148 events
        // and 32 pauses after the first show, 296 and 64 after the second. They are read right
        // after activate(), which therefore has to return only when the show is over.
        EXPECT_EQ(Keyboard().Events().size(), 148 * shows);
        EXPECT_EQ(Keyboard().Pauses().size(), 32 * shows);
        EXPECT_TRUE(AllLightsAre(false, true, false));
    }
}

TEST_F(WindowTest, AClickOnTheBannerOpensTheAboutBoxWithSixLines) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    // Starts with a value that the box must not have, so the check for NoIcon cannot pass unless a
    // box was really inspected.
    QMessageBox::Icon icon = QMessageBox::Critical;
    MessageBoxCloser closer([&](QMessageBox& box) {
        title = box.windowTitle();
        text = box.text();
        buttons = box.standardButtons();
        icon = box.icon();
    });

    // The click returns only when the box has closed, so the closer has to exist before it;
    // otherwise nothing would press OK.
    QTest::mouseClick(window.picBanner, Qt::LeftButton);

    EXPECT_EQ(title, "Glowdance");
    EXPECT_EQ(buttons, QMessageBox::Ok);
    EXPECT_EQ(icon, QMessageBox::NoIcon);
    const QStringList lines = text.split('\n');
    // An ASSERT, because the checks below index the lines up to number 5.
    ASSERT_EQ(lines.size(), 6) << text.toStdString();
    EXPECT_FALSE(text.contains('\r')) << "no stray carriage return on screen";
    EXPECT_TRUE(lines[0].contains("2001") && lines[0].contains("The Glowdance developers"));
    EXPECT_TRUE(lines[1].isEmpty());
    EXPECT_FALSE(lines[2].isEmpty());
    EXPECT_FALSE(lines[3].isEmpty());
    EXPECT_TRUE(lines[4].isEmpty());
    EXPECT_TRUE(lines[5].contains("example"));
    EXPECT_TRUE(Keyboard().Events().empty());

    // The message is built with CR LF while the box shows plain line feeds. Splitting the one at
    // CR LF has to give the same six lines as splitting the other at LF, and joining them with CR
    // LF has to give the shared text again.
    EXPECT_EQ(frmKeys::AboutMessage().split("\r\n"), lines) << "built with CR LF";
    EXPECT_EQ(text.split('\n').join("\r\n").toStdString(), AboutText()) << "the shared text";
}

TEST_F(WindowTest, TheBannerReachedByTabShowsAFocusMarkAndSpaceOrEnterOpenTheAboutBox) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Taken while the push button has the focus. It serves twice: the focused banner must differ
    // from it, and the banner must match it again at the end.
    const QImage unfocused = window.picBanner->grab().toImage();
    QTest::keyClick(window.cmdKeyLights, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), window.picBanner);
    const QImage focused = window.picBanner->grab().toImage();
    EXPECT_NE(focused, unfocused) << "the banner shows that it has the focus";

    MessageBoxCloser closer([](QMessageBox&) {});
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
        {Qt::Key_Space, Qt::NoModifier},
        {Qt::Key_Return, Qt::NoModifier},
        {Qt::Key_Enter, Qt::KeypadModifier},
    };
    int opened = 0;
    for (const auto& [key, modifiers] : keys) {
        SCOPED_TRACE(key);
        QTest::keyClick(window.picBanner, key, modifiers);
        // EXPECT_EQ evaluates each argument once, so the expected count goes 1, 2, 3 over the
        // three keys. An extra box or a missing one shows at the key that caused it.
        EXPECT_EQ(closer.Opened(), ++opened) << "the about box opened and was closed";
        // A desktop activates the window again once the box has gone; the offscreen platform,
        // without a window manager, leaves that to the program.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        EXPECT_EQ(QApplication::focusWidget(), window.picBanner) << "back on the banner";
    }
    // Run after the loop, so the count must stay at 3.
    QTest::keyClick(window.picBanner, Qt::Key_A);
    EXPECT_EQ(closer.Opened(), opened) << "another key opens nothing";
    EXPECT_TRUE(Keyboard().Events().empty()) << "and plays no show";

    QTest::keyClick(window.picBanner, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window.cmdKeyLights);
    EXPECT_EQ(window.picBanner->grab().toImage(), unfocused) << "the mark goes with the focus";
}

TEST_F(WindowTest, KeyIOIsCreatedOnceAndCanBeReplaced) {
    KeyboardIO& first = window.KeyIO();
    EXPECT_EQ(&window.KeyIO(), &first);
    QTest::mouseClick(window.cmdKeyLights, Qt::LeftButton);
    EXPECT_EQ(&window.KeyIO(), &first) << "the show uses the same instance";

    auto replacement = std::make_unique<KeyboardIO>();
    // The address is noted before the move, which leaves `replacement` empty and hands the object
    // to the window.
    KeyboardIO* const expected = replacement.get();
    window.SetKeyIO(std::move(replacement));
    EXPECT_EQ(&window.KeyIO(), expected);
}

// A backend whose read throws something other than an AppError.
class ThrowingKeyboard final : public KeyboardBackend {
public:
    // Throws a plain standard exception, so the test reaches the handling of errors that are not
    // the program's own type.
    std::int32_t GetKeyboardState(std::span<std::uint8_t, 256>) override {
        throw std::runtime_error("the keyboard went away");
    }
    std::int32_t SetKeyboardState(std::span<const std::uint8_t, 256>) override { return 0; }
    void keybd_event(std::uint8_t, std::uint8_t, std::uint32_t, std::uint32_t) override {}
    void Sleep(std::uint32_t) override {}
    [[nodiscard]] std::string Name() const override { return "throwing"; }
};

// What the frame shows and returns when the show raises inside the running application.
struct Ending {
    QString title;
    QString text;
    // The number of message boxes that opened, so a second report of the same error would show as
    // 2.
    int reports = 0;
    int status = -1;
};

// Clicks the push button `clicks` times in a row from the running event loop: every click after
// the first waits in the queue and is taken by the first show's start, as a nested show.
Ending ClickIntoAnError(frmKeys& window, int clicks = 1) {
    Ending ending;
    window.show();
    // Queued so that it runs inside the loop started below, where an exception from the show meets
    // the application's own handling. The captured locals outlive it, because this function waits
    // for that loop to end.
    QTimer::singleShot(0, &window, [&] {
        // Counting starts at 1 because the last click is made directly: one click posts nothing
        // here, two clicks post one press and one release.
        for (int i = 1; i < clicks; ++i) {
            const QPointF centre = window.cmdKeyLights->rect().center();
            for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                // postEvent() takes ownership of the event, which is why it is created with new
                // and not deleted here. The held buttons include the left one during the press and
                // no longer during the release, as with a real mouse.
                QCoreApplication::postEvent(
                    window.cmdKeyLights,
                    new QMouseEvent(
                        type, centre, window.cmdKeyLights->mapToGlobal(centre), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                        Qt::NoModifier));
            }
        }
        // This click is delivered at once and starts the outer show while the posted ones still
        // wait.
        QTest::mouseClick(window.cmdKeyLights, Qt::LeftButton);
    });
    MessageBoxCloser closer([&](QMessageBox& box) {
        ending.title = box.windowTitle();
        ending.text = box.text();
    });
    ending.status = Application::exec();
    ending.reports = closer.Opened();
    return ending;
}

TEST_F(WindowTest, AnAppErrorFromTheShowIsReportedAndEndsTheApplication) {
    // One light is on, so the last check can tell untouched lights from lights that were all
    // switched off.
    Keyboard().SetLight(VK_NUMLOCK, true);
    Keyboard().FailNextGet();

    const Ending ending = ClickIntoAnError(window);

    EXPECT_EQ(ending.reports, 1);
    EXPECT_EQ(ending.title, "Glowdance");
    EXPECT_EQ(ending.text, "Error 12345: Could not read key states!");
    EXPECT_NE(ending.status, 0);
    // The tests in this program share one application object, so an ending state left behind would
    // carry over into the next test that runs the loop.
    EXPECT_FALSE(ApplicationIsEnding()) << "the loop's end clears the state for the next one";
    EXPECT_TRUE(Keyboard().Events().empty());
    EXPECT_TRUE(AllLightsAre(true, false, false));
}

TEST(FrameTest, AnyOtherExceptionFromAHandlerIsReportedTheSameWay) {
    // The installed backend is shared by the whole process, so the previous one is kept and put
    // back once the loop has ended.
    auto previous = InstallKeyboardBackend(std::make_shared<ThrowingKeyboard>());
    frmKeys window;
    const Ending ending = ClickIntoAnError(window);
    InstallKeyboardBackend(previous);

    EXPECT_EQ(ending.title, "Glowdance");
    // The text is a fixed prefix followed by the exception's own what().
    EXPECT_EQ(ending.text, "Unexpected error: the keyboard went away");
    EXPECT_NE(ending.status, 0);
}

// The queued click's show fails first and its error is reported. The show it was nested in then
// stops at once: it reads nothing, toggles nothing, and makes no second report.
TEST_F(WindowTest, AFailingNestedShowEndsTheApplicationBeforeTheOuterShowGoesOn) {
    Keyboard().SetLight(VK_SCROLL, true);
    Keyboard().FailNextGet();

    const Ending ending = ClickIntoAnError(window, 2);

    EXPECT_EQ(ending.reports, 1);
    EXPECT_TRUE(ending.text.contains("12345")) << ending.text.toStdString();
    EXPECT_NE(ending.status, 0);
    // A single read proves the order: the nested show made it and failed, and the outer show
    // stopped before making its own.
    EXPECT_EQ(Keyboard().GetCalls(), 1U) << "only the nested show's failed read";
    EXPECT_TRUE(Keyboard().Events().empty());
    EXPECT_TRUE(Keyboard().Pauses().empty());
    EXPECT_TRUE(AllLightsAre(false, false, true));
}

TEST(FrameTest, ClosingTheWindowEndsTheApplicationWithStatusZero) {
    frmKeys window;
    window.show();
    // The close has to come from inside the loop, since a request to quit made before exec()
    // starts would be lost.
    QTimer::singleShot(0, &window, [&] { window.close(); });
    EXPECT_EQ(QApplication::exec(), 0);
}

TEST_F(WindowTest, AScreenReaderLearnsWhatThePushButtonAndTheBannerAre) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Qt's accessibility cache owns the returned interface, so the test must not delete it.
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(window.cmdKeyLights);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_TRUE(button->text(QAccessible::Name).contains(window.cmdKeyLights->text()))
        << "the spoken name holds the caption: " << button->text(QAccessible::Name).toStdString();
    EXPECT_TRUE(button->text(QAccessible::Description).contains("Lock"));

    QAccessibleInterface* banner = QAccessible::queryAccessibleInterface(window.picBanner);
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->text(QAccessible::Name), "About Glowdance");
    EXPECT_FALSE(banner->text(QAccessible::Description).isEmpty());
}

// Marks every text that asks for a translation, so that a test sees which ones do.
class MarkingTranslator : public QTranslator {
public:
    // The base class counts as empty when no translation file is loaded, and installTranslator()
    // returns false for an empty translator.
    [[nodiscard]] bool isEmpty() const override { return false; }
    [[nodiscard]] QString translate(const char*, const char* sourceText, const char* = nullptr,
                                    int = -1) const override {
        // Ignores context and plural and only adds brackets: "Keyboard" becomes "[Keyboard]". A
        // text that never asks for a translation stays without them.
        return QStringLiteral("[%1]").arg(QString::fromUtf8(sourceText));
    }
};

TEST(TranslationTest, TheWindowsTextsGoThroughTheTranslation) {
    MarkingTranslator translator;
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    // Built while the translator is installed, as is the message below, because the texts are
    // looked up at that moment. The checks run after its removal on what was stored.
    const frmKeys window;
    const QString about = frmKeys::AboutMessage();
    QCoreApplication::removeTranslator(&translator);

    EXPECT_EQ(window.windowTitle(), "[Keyboard]");
    EXPECT_EQ(window.cmdKeyLights->text(), "[Glowdance]");
    EXPECT_EQ(window.cmdKeyLights->accessibleName(), "[Glowdance]");
    EXPECT_EQ(window.picBanner->accessibleName(), "[About Glowdance]");
    // The brackets close around this one sentence, so it is translated as a text of its own and
    // not as part of the whole message.
    EXPECT_TRUE(about.contains("[This program may be used, copied and shared freely.]"));
    EXPECT_TRUE(about.contains("[It comes without any warranty.]"));
}

} // namespace
} // namespace glowdance
