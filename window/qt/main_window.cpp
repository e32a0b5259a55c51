// SPDX-License-Identifier: MIT
#include "window/qt/main_window.h"

#include "window/frontend_texts.h"
#include "window/lock_light_show.h"
#include "window/qt/application.h"
#include "window/qt/embedded_pictures.h"
#include "window/qt/last_frame.h"
#include "window/qt/message_box.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QSize>
#include <QStringList>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

#include <utility>

namespace glowdance {
namespace {

// The layout is kept in twips, 15 to a pixel at 96 dpi.
constexpr int Twips(int twips) {
    return twips / 15;
}

// A picture as QIcon loads it: with its NAME@2x file beside it, which it then hands out where
// the screen has twice the density.
QIcon Picture(const QString& name) {
    return EmbeddedIcon(name);
}

// The pictures in dark ink are drawn for a light window colour; a dark one gets their variants
// in light ink. A window colour lighter or darker than its text tells which.
bool HasDarkWindowColour(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

QIcon KeyboardIcon(bool dark) {
    return Picture(dark ? QStringLiteral("keyboard-dark.ico") : QStringLiteral("keyboard.ico"));
}

QCursor InformationBalloonPointer(qreal ratio) {
    // The balloon's tail points to the upper left, where the hot spot is.
    return QCursor(Picture(QStringLiteral("info_balloon.ico")).pixmap(QSize(32, 32), ratio), 0, 0);
}

} // namespace

ClickablePicture::ClickablePicture(QWidget* parent) : QLabel(parent) {}

void ClickablePicture::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
    QLabel::mouseReleaseEvent(event);
}

void ClickablePicture::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) &&
        !event->isAutoRepeat()) {
        event->accept();
        emit clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

void ClickablePicture::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (!hasFocus()) {
        return;
    }
    QStylePainter painter(this);
    QStyleOptionFocusRect mark;
    mark.initFrom(this);
    mark.backgroundColor = palette().color(backgroundRole());
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, mark);
}

frmKeys::frmKeys(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      picBanner(new ClickablePicture(this)), cmdKeyLights(new QPushButton(this)),
      imgKeys(new QLabel(this)),
      show_({.ProcessPendingEvents = [] { QCoreApplication::processEvents(); },
             .Pause = [this](std::uint32_t Milliseconds) { answeringPause_.Wait(Milliseconds); },
             .InterruptPause = [this] { answeringPause_.Interrupt(); },
             .RepeatClick =
                 [this] {
                     QMetaObject::invokeMethod(
                         cmdKeyLights, [button = cmdKeyLights] { button->click(); },
                         Qt::QueuedConnection);
                 },
             .Close = [this] { close(); }}) {
    setWindowTitle(tr("Keyboard"));
    setFixedSize(ClientWidth, ClientHeight);

    picBanner->setObjectName(QStringLiteral("picBanner"));
    picBanner->setGeometry(0, 0, ClientWidth, Twips(615));
    picBanner->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    picBanner->setBackgroundRole(QPalette::Window);
    picBanner->setForegroundRole(QPalette::WindowText);
    picBanner->setAutoFillBackground(true);
    picBanner->setFocusPolicy(Qt::TabFocus);
    picBanner->setAccessibleName(tr("About Glowdance"));
    picBanner->setToolTip(tr("About Glowdance"));
    picBanner->setAccessibleDescription(tr("Shows who made Glowdance and its web address"));

    cmdKeyLights->setObjectName(QStringLiteral("cmdKeyLights"));
    cmdKeyLights->setText(tr("Glowdance"));
    cmdKeyLights->setGeometry(Twips(120), Twips(720), Twips(3495), Twips(375));
    // The spoken name keeps the visible caption, so that voice control finds the button by it.
    cmdKeyLights->setAccessibleName(tr("Glowdance"));
    cmdKeyLights->setAccessibleDescription(
        tr("Plays a light show on the Num, Caps and Scroll Lock lights, then puts them back"));

    imgKeys->setObjectName(QStringLiteral("imgKeys"));
    imgKeys->setGeometry(Twips(3840), Twips(600), Twips(480), Twips(480));
    imgKeys->setFocusPolicy(Qt::NoFocus);
    ShowPictures();

    setTabOrder(cmdKeyLights, picBanner);
    cmdKeyLights->setFocus();

    connect(cmdKeyLights, &QPushButton::clicked, this, Guarded([this] { cmdKeyLights_Click(); }));
    connect(picBanner, &ClickablePicture::clicked, this, Guarded([this] { picBanner_Click(); }));
}

frmKeys::~frmKeys() = default;

void frmKeys::ShowPictures() {
    const bool dark = HasDarkWindowColour(palette());
    const qreal ratio = devicePixelRatioF();
    const QIcon keyboard = KeyboardIcon(dark);
    setWindowIcon(keyboard);
    imgKeys->setPixmap(keyboard.pixmap(QSize(32, 32), ratio));
    picBanner->setPixmap(
        Picture(dark ? QStringLiteral("banner-dark.gif") : QStringLiteral("banner.gif"))
            .pixmap(QSize(260, 40), ratio));
    picBanner->setCursor(InformationBalloonPointer(ratio));
}

void frmKeys::changeEvent(QEvent* event) {
    // A theme switched while the program runs changes the palette of a window that is already
    // shown.
    if (event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::ApplicationPaletteChange) {
        ShowPictures();
    }
    QWidget::changeEvent(event);
}

KeyboardIO& frmKeys::KeyIO() {
    return show_.KeyIO();
}

void frmKeys::SetKeyIO(std::unique_ptr<KeyboardIO> NewKeyIO) {
    show_.SetKeyIO(std::move(NewKeyIO));
}

QString frmKeys::AboutMessage() {
    QStringList lines = QString::fromStdString(AboutText()).split(QStringLiteral("\r\n"));
    // The permission notice is prose; the copyright line and the web address stay as they are.
    for (const qsizetype notice : {2, 3}) {
        if (notice < lines.size()) {
            lines[notice] = tr(lines[notice].toUtf8().constData());
        }
    }
    return lines.join(QStringLiteral("\r\n"));
}

void frmKeys::cmdKeyLights_Click() {
    show_.Click();
}

void frmKeys::EndShowThen(std::function<void()> End) {
    show_.EndShowThen(std::move(End));
}

void frmKeys::SetShowPause(LockLightShow::Pause Pause) {
    show_.SetPause(std::move(Pause));
}

void frmKeys::picBanner_Click() {
    // Qt breaks lines at LF only; a CR left in would show as a stray glyph.
    QString text = AboutMessage();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    ProgramMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(AppTitle), text, QMessageBox::Ok,
                          this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void frmKeys::keyPressEvent(QKeyEvent* event) {
    // A push button outside a dialog answers Space only; Enter should start the show too.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && cmdKeyLights->hasFocus()) {
        cmdKeyLights->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void frmKeys::closeEvent(QCloseEvent* event) {
    if (!show_.MayCloseNow()) {
        event->ignore();
        return;
    }
    // The window is hidden right after, with no event handled in between.
    const LastFrameAnswered answered(*this);
    QWidget::closeEvent(event);
}

} // namespace glowdance
