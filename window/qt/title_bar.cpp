// SPDX-License-Identifier: MIT
#include "window/qt/title_bar.h"

#include "window/qt/toolkit_wayland.h"
#include "window/qt/toolkit_wayland_calls.h"

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLayout>
#include <QList>
#include <QMargins>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QPoint>
#include <QSize>
#include <QWindow>

#include <algorithm>

namespace glowdance {
namespace {

constexpr int ButtonSize = 22;
constexpr int ButtonSpacing = 4;
constexpr int TitleMargin = 8;

// The window's colours, the bar a shade towards the text so that it stands apart from the
// window's own background.
QColor Blend(const QColor& from, const QColor& to, int percent) {
    return QColor((from.red() * (100 - percent) + to.red() * percent) / 100,
                  (from.green() * (100 - percent) + to.green() * percent) / 100,
                  (from.blue() * (100 - percent) + to.blue() * percent) / 100);
}

void DrawSymbol(QPainter& painter, TitleButton button, const QRectF& place) {
    const QRectF mark = place.adjusted(7, 7, -7, -7);
    switch (button) {
    case TitleButton::Close:
        painter.drawLine(mark.topLeft(), mark.bottomRight());
        painter.drawLine(mark.bottomLeft(), mark.topRight());
        break;
    case TitleButton::Maximize:
        painter.drawRect(mark);
        break;
    case TitleButton::Minimize:
        painter.drawLine(QPointF(mark.left(), mark.bottom()), mark.bottomRight());
        break;
    }
}

// Keeps the bar across the window's top and its title the window's.
class FollowsWindow : public QObject {
public:
    FollowsWindow(QWidget* window, TitleBar* bar) : QObject(bar), bar_(bar) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            bar_->resize(static_cast<QWidget*>(watched)->width(), TitleBar::Height);
        } else if (event->type() == QEvent::WindowTitleChange) {
            bar_->update();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TitleBar* bar_;
};

bool HasFixedSize(const QWidget& window) {
    // A message box fixes its size only as it is shown, and says so beforehand by this hint.
    return window.minimumSize() == window.maximumSize() ||
           window.windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint);
}

void DropToolkitFrame(QWidget& window, Qt::WindowFlags flags) {
    // Qt takes a close button's hint for a frame's and would drop FramelessWindowHint beside
    // it; the buttons are the bar's now.
    window.setWindowFlags((flags & ~(Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                                     Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint)) |
                          Qt::FramelessWindowHint);
}

} // namespace

std::vector<TitleButton> TitleBarButtons(Qt::WindowFlags flags, bool fixedSize) {
    // Without CustomizeWindowHint a window gets the usual set, as Qt gives it: a dialog, which
    // goes with the window it belongs to, is neither minimized nor maximized on its own.
    if (!flags.testFlag(Qt::CustomizeWindowHint)) {
        const auto type = static_cast<Qt::WindowType>(flags.toInt() & Qt::WindowType_Mask);
        if (type != Qt::Dialog && type != Qt::Sheet && type != Qt::Tool) {
            flags |= Qt::WindowMinMaxButtonsHint;
        }
        flags |= Qt::WindowCloseButtonHint;
    }
    std::vector<TitleButton> buttons;
    if (flags.testFlag(Qt::WindowMinimizeButtonHint)) {
        buttons.push_back(TitleButton::Minimize);
    }
    if (flags.testFlag(Qt::WindowMaximizeButtonHint) && !fixedSize) {
        buttons.push_back(TitleButton::Maximize);
    }
    if (flags.testFlag(Qt::WindowCloseButtonHint)) {
        buttons.push_back(TitleButton::Close);
    }
    return buttons;
}

std::vector<PlacedTitleButton> PlaceTitleButtons(const std::vector<TitleButton>& buttons,
                                                 int width) {
    std::vector<PlacedTitleButton> placed;
    const int top = (TitleBar::Height - ButtonSize) / 2;
    int right = width - top;
    for (auto button = buttons.rbegin(); button != buttons.rend(); ++button) {
        placed.insert(placed.begin(),
                      {*button, QRect(right - ButtonSize, top, ButtonSize, ButtonSize)});
        right -= ButtonSize + ButtonSpacing;
    }
    return placed;
}

TitleBar::TitleBar(QWidget* window, Qt::WindowFlags flags) : QWidget(window) {
    setObjectName(QStringLiteral("titleBar"));
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    const std::vector<TitleButton> buttons = TitleBarButtons(flags, HasFixedSize(*window));
    setGeometry(0, 0, window->width(), Height);
    buttons_ = PlaceTitleButtons(buttons, width());
    new FollowsWindow(window, this);
}

void TitleBar::resizeEvent(QResizeEvent* event) {
    // A box takes its size only as it is shown; the buttons stay at the right edge.
    std::vector<TitleButton> buttons;
    for (const PlacedTitleButton& placed : buttons_) {
        buttons.push_back(placed.Button);
    }
    buttons_ = PlaceTitleButtons(buttons, width());
    QWidget::resizeEvent(event);
}

void TitleBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& colours = palette();
    const bool active = window()->isActiveWindow();
    const QColor text =
        colours.color(active ? QPalette::Active : QPalette::Inactive, QPalette::WindowText);
    const QColor background = colours.color(QPalette::Window);
    painter.fillRect(rect(), Blend(background, colours.color(QPalette::WindowText), 8));
    painter.setPen(colours.color(QPalette::Mid));
    painter.drawLine(0, height() - 1, width() - 1, height() - 1);

    // The title is centred on the bar, shortened where the buttons would cover it.
    const int buttonsLeft = buttons_.empty() ? width() : buttons_.front().Place.left();
    const int room = 2 * std::min(width() / 2 - TitleMargin, buttonsLeft - width() / 2);
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    const QString title =
        QFontMetrics(font).elidedText(window()->windowTitle(), Qt::ElideRight, std::max(room, 0));
    painter.setPen(active ? text : Blend(text, background, 40));
    painter.drawText(QRect((width() - room) / 2, 0, room, height()), Qt::AlignCenter, title);

    painter.setRenderHint(QPainter::Antialiasing);
    for (int index = 0; index < static_cast<int>(buttons_.size()); ++index) {
        const QRectF place = buttons_[static_cast<std::size_t>(index)].Place;
        if (index == pressed_ || index == hovered_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Blend(background, text, index == pressed_ ? 30 : 16));
            painter.drawEllipse(place);
        }
        painter.setPen(QPen(text, 1.5));
        painter.setBrush(Qt::NoBrush);
        DrawSymbol(painter, buttons_[static_cast<std::size_t>(index)].Button, place);
    }
}

int TitleBar::ButtonAt(QPoint point) const {
    for (int index = 0; index < static_cast<int>(buttons_.size()); ++index) {
        if (buttons_[static_cast<std::size_t>(index)].Place.contains(point)) {
            return index;
        }
    }
    return -1;
}

bool TitleBar::Offers(TitleButton button) const {
    for (const PlacedTitleButton& placed : buttons_) {
        if (placed.Button == button) {
            return true;
        }
    }
    return false;
}

void TitleBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressed_ = ButtonAt(event->position().toPoint());
    update();
    if (pressed_ < 0) {
        dragFrom_ = event->position().toPoint();
    }
}

void TitleBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragFrom_.reset();
    }
    if (event->button() != Qt::LeftButton || pressed_ < 0) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const int pressed = pressed_;
    pressed_ = -1;
    update();
    // A press taken off the button before it is let go does nothing, as on a push button.
    if (ButtonAt(event->position().toPoint()) == pressed) {
        Press(buttons_[static_cast<std::size_t>(pressed)].Button);
    }
}

void TitleBar::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && ButtonAt(event->position().toPoint()) < 0) {
        // Only a window that may be maximized is maximized by a double click on its title.
        if (Offers(TitleButton::Maximize)) {
            Press(TitleButton::Maximize);
        }
        return;
    }
    mousePressEvent(event);
}

void TitleBar::mouseMoveEvent(QMouseEvent* event) {
    // A drag of the bare bar hands the window to the compositor to move, for as long as the
    // button is held; a plain click does not, so that it never leaves a move behind.
    if (dragFrom_ && event->buttons().testFlag(Qt::LeftButton) &&
        (event->position().toPoint() - *dragFrom_).manhattanLength() >=
            QApplication::startDragDistance()) {
        dragFrom_.reset();
        if (window()->windowHandle() != nullptr) {
            window()->windowHandle()->startSystemMove();
        }
    }
    const int hovered = ButtonAt(event->position().toPoint());
    if (hovered != hovered_) {
        hovered_ = hovered;
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void TitleBar::leaveEvent(QEvent* event) {
    hovered_ = -1;
    update();
    QWidget::leaveEvent(event);
}

void TitleBar::Press(TitleButton button) {
    QWidget* shown = window();
    switch (button) {
    case TitleButton::Close:
        shown->close();
        break;
    case TitleButton::Minimize:
        shown->showMinimized();
        break;
    case TitleButton::Maximize:
        if (shown->isMaximized()) {
            shown->showNormal();
        } else {
            shown->showMaximized();
        }
        break;
    }
}

bool ToolkitWouldDrawFrame() {
    // Every flavour of Qt's Wayland platform ("wayland-egl", ...) draws the same frames.
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ||
        qEnvironmentVariableIntValue("QT_WAYLAND_DISABLE_WINDOWDECORATION") != 0 ||
        !qEnvironmentVariableIsEmpty("QT_WAYLAND_DECORATION")) {
        return false;
    }
    auto* display = static_cast<wl_display*>(ToolkitWaylandConnection().Display);
    const ToolkitWaylandCalls* wayland = LoadToolkitWaylandCalls();
    if (display == nullptr || wayland == nullptr) {
        return false;
    }
    // Where the compositor draws frames, Qt asks it to through xdg-decoration.
    return wayland->CompositorOffers(display, "zxdg_decoration_manager_v1") == 0;
}

void FrameWindowItself(QWidget& window) {
    const Qt::WindowFlags flags = window.windowFlags();
    if (window.layout() != nullptr) {
        // A laid-out window, such as a message box, takes its size from its layout, which keeps
        // clear of the window's own margins: the bar's room is one of them, so that it stays
        // when the window makes its layout anew (as a message box does for more text).
        QMargins margins = window.contentsMargins();
        margins.setTop(margins.top() + TitleBar::Height);
        window.setContentsMargins(margins);
        auto* bar = new TitleBar(&window, flags);
        bar->raise();
        DropToolkitFrame(window, flags);
        return;
    }
    for (QWidget* held : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!held->isWindow()) {
            held->move(held->pos() + QPoint(0, TitleBar::Height));
        }
    }
    const QSize below(0, TitleBar::Height);
    const bool fixed = HasFixedSize(window);
    // The bar reads the window's size before it grows by the bar.
    new TitleBar(&window, flags);
    if (fixed) {
        window.setFixedSize(window.minimumSize() + below);
    } else {
        window.setMinimumSize(window.minimumSize() + below);
        window.resize(window.size() + below);
    }
    DropToolkitFrame(window, flags);
}

} // namespace glowdance
