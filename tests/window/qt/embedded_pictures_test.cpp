// SPDX-License-Identifier: MIT
#include "window/qt/embedded_pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QList>
#include <QSize>

#include <gtest/gtest.h>

#include <algorithm>

namespace glowdance {
namespace {

// Compares the pictures built into the program with what Qt makes of the same files in the test's
// resources. One test goes image by image through the raw pixels, the other through the icons
// built from them. Both bring each side to one premultiplied format here first, so that equality
// judges pixels and not the way they were stored.
QImage Comparable(const QImage& image) {
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Every image of a picture file, as Qt's readers decode it when the program runs.
QList<QImage> ImagesOfFile(const QString& path) {
    QImageReader reader(path);
    QList<QImage> images;
    // A reader that cannot tell its count gives 0 or less; one read is still tried then. An
    // unreadable file leaves the list empty, which the caller asserts against.
    const int count = std::max(reader.imageCount(), 1);
    for (int number = 0; number < count; ++number) {
        // The first image is read without a jump, so a format that cannot jump still yields that
        // one.
        if (number > 0 && !reader.jumpToImage(number)) {
            break;
        }
        QImage image;
        if (!reader.read(&image)) {
            break;
        }
        images.append(Comparable(image));
    }
    return images;
}

// This QImage constructor only borrows the pixels, and the conversion makes the copy that is
// returned. Rows are packed at four bytes a pixel: a width of 16 gives 64 bytes a line.
QImage ImageOf(const EmbeddedImage& image) {
    return Comparable(QImage(reinterpret_cast<const uchar*>(image.Pixels), image.Width,
                             image.Height, image.Width * 4,
                             image.Alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32));
}

TEST(EmbeddedPictures, HoldEveryPictureFileWithTheImagesAndPixelsItsReaderGives) {
    const QStringList files = QDir(QStringLiteral(":/")).entryList(QDir::Files);
    ASSERT_FALSE(files.isEmpty()) << "the picture files of the test's resources";
    // With equal counts and every file found by name below, no embedded picture can be left
    // without a file.
    ASSERT_EQ(EmbeddedPictures().size(), static_cast<std::size_t>(files.size()));
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const QList<QImage> expected = ImagesOfFile(QStringLiteral(":/") + file);
        ASSERT_FALSE(expected.isEmpty());
        const auto found = std::find_if(
            EmbeddedPictures().begin(), EmbeddedPictures().end(),
            [&](const EmbeddedPicture& picture) { return picture.Name == file.toStdString(); });
        ASSERT_NE(found, EmbeddedPictures().end());
        // Must stop the test on a mismatch, since the loop indexes Images by the expected count.
        ASSERT_EQ(found->Images.size(), static_cast<std::size_t>(expected.size()));
        for (qsizetype i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(ImageOf(found->Images[i]), expected[i]) << "image " << i;
        }
    }
}

TEST(EmbeddedPictures, AnIconHasTheSizesThatQIconGivesTheFileAndAnUnknownNameNone) {
    // The tests run at a device pixel ratio of 1, where QIcon leaves the @2x file aside.
    ASSERT_EQ(qGuiApp->devicePixelRatio(), 1.0);
    for (const char* name : {"keyboard.ico", "keyboard-dark.ico", "banner.gif", "banner-dark.gif",
                             "info_balloon.ico"}) {
        SCOPED_TRACE(name);
        const QIcon fromFile(QStringLiteral(":/") + QString::fromUtf8(name));
        const QIcon embedded = EmbeddedIcon(QString::fromUtf8(name));
        EXPECT_EQ(embedded.availableSizes(), fromFile.availableSizes());
        for (const QSize& size : fromFile.availableSizes()) {
            EXPECT_EQ(Comparable(embedded.pixmap(size, 1.0).toImage()),
                      Comparable(fromFile.pixmap(size, 1.0).toImage()));
        }
    }
    // The name has to match whole: keyboard.ico exists, but neither another extension nor the bare
    // stem finds it.
    EXPECT_TRUE(EmbeddedIcon(QStringLiteral("keyboard.png")).isNull());
    EXPECT_TRUE(EmbeddedIcon(QStringLiteral("keyboard")).isNull());
}

} // namespace
} // namespace glowdance
