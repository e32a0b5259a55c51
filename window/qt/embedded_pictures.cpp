// SPDX-License-Identifier: MIT
#include "window/qt/embedded_pictures.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

namespace glowdance {
namespace {

const EmbeddedPicture* Find(const QString& Name) {
    const QByteArray name = Name.toUtf8();
    for (const EmbeddedPicture& picture : EmbeddedPictures()) {
        if (picture.Name == std::string_view(name.constData(), name.size())) {
            return &picture;
        }
    }
    return nullptr;
}

void AddImages(QIcon& Icon, const EmbeddedPicture& Picture) {
    for (const EmbeddedImage& image : Picture.Images) {
        // The pixels stay where they are; the pixmap takes its own copy.
        const QImage pixels(reinterpret_cast<const uchar*>(image.Pixels), image.Width, image.Height,
                            image.Width * 4,
                            image.Alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        Icon.addPixmap(QPixmap::fromImage(pixels));
    }
}

} // namespace

QIcon EmbeddedIcon(const QString& Name) {
    QIcon icon;
    const EmbeddedPicture* picture = Find(Name);
    if (picture == nullptr) {
        return icon;
    }
    AddImages(icon, *picture);
    // As QIcon takes NAME@2x beside a file: for any ratio above 1, unless switched off.
    const qsizetype dot = Name.lastIndexOf(u'.');
    if (dot >= 0 && qGuiApp->devicePixelRatio() > 1.0 &&
        qEnvironmentVariableIsEmpty("QT_HIGHDPI_DISABLE_2X_IMAGE_LOADING")) {
        QString doubled = Name;
        doubled.insert(dot, QStringLiteral("@2x"));
        if (const EmbeddedPicture* sharper = Find(doubled)) {
            AddImages(icon, *sharper);
        }
    }
    return icon;
}

} // namespace glowdance
