// SPDX-License-Identifier: MIT
// The window's own frame where the toolkit would otherwise draw one on Wayland. Qt's frames
// (its own on Qt 6.4, Adwaita's on 6.8) show minimize and maximize buttons whatever the window
// allows, and their maximize only moves a window of fixed size. This title bar offers what the
// window's flags and size allow: its title, moving it by a drag, and the buttons it asks for.
#pragma once

#include <QFlags>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace glowdance {

enum class TitleButton { Minimize, Maximize, Close };

/// The buttons a title bar shows for a window with `flags`, left to right. A window that
/// customizes its title bar has only those it names; a window of fixed size is never maximized.
std::vector<TitleButton> TitleBarButtons(Qt::WindowFlags flags, bool fixedSize);

/// Where each button stands in a title bar `width` pixels wide: right-aligned, close outermost.
struct PlacedTitleButton {
    TitleButton Button;
    QRect Place;
};
std::vector<PlacedTitleButton> PlaceTitleButtons(const std::vector<TitleButton>& buttons,
                                                 int width);

class TitleBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int Height = 30;

    /// A bar across the top of `window` for the flags it has now.
    TitleBar(QWidget* window, Qt::WindowFlags flags);

    /// The buttons as they stand in the bar.
    const std::vector<PlacedTitleButton>& Buttons() const { return buttons_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    /// The index of the button at `point`, or -1.
    int ButtonAt(QPoint point) const;
    void Press(TitleButton button);
    bool Offers(TitleButton button) const;

    std::vector<PlacedTitleButton> buttons_;
    int pressed_ = -1;
    int hovered_ = -1;
    /// Where the left button went down on the bare bar, until it is let go or a drag begins.
    std::optional<QPoint> dragFrom_;
};

/// Whether the toolkit, left to itself, would draw the frame of a window on this platform: on
/// Wayland where the compositor offers no frames of its own (no xdg-decoration, as under GNOME)
/// and the user's environment neither turns the toolkit's frames off nor names one of them.
bool ToolkitWouldDrawFrame();

/// Gives `window` (top-level, not yet shown) the frame of its own: the toolkit draws none, the
/// title bar goes across its top and what it held moves down below it (or, in a window with a
/// layout, is laid out below it).
void FrameWindowItself(QWidget& window);

} // namespace glowdance
