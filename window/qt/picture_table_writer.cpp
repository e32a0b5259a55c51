// SPDX-License-Identifier: MIT
// glowdance-picture-table: decodes the window's pictures when the program is built and writes
// their pixels as C++ tables (see embedded_pictures.h), so that the program needs no image
// reader to show them.
//
//     glowdance-picture-table OUTPUT.cpp PICTURE...
//
// Every image of each file is written in the order Qt's readers give it (an ICO file holds
// several sizes), under the file's name, with an alpha channel where the decoded image had one.
#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace {

int Fail(const QString& message) {
    std::fprintf(stderr, "glowdance-picture-table: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 3) {
        return Fail(QStringLiteral("usage: glowdance-picture-table OUTPUT.cpp PICTURE..."));
    }
    QString pixels;
    QString images;
    QString pictures;
    QTextStream pixelsOut(&pixels);
    QTextStream imagesOut(&images);
    QTextStream picturesOut(&pictures);
    int count = 0;
    for (const QString& path : arguments.mid(2)) {
        QImageReader reader(path);
        // Readers do not all move on to the next image by themselves, and some hand out their
        // one image again and again: each image is asked for by its number.
        const int inFile = std::max(reader.imageCount(), 1);
        const int first = count;
        QImage image;
        for (int number = 0;
             number < inFile && (number == 0 || reader.jumpToImage(number)) && reader.read(&image);
             ++number) {
            const bool alpha = image.hasAlphaChannel();
            const QImage argb =
                image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
            pixelsOut << "const std::uint32_t Pixels" << count << "[] = {";
            int column = 0;
            for (int y = 0; y < argb.height(); ++y) {
                const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
                for (int x = 0; x < argb.width(); ++x, ++column) {
                    pixelsOut << (column % 8 == 0 ? "\n    " : " ") << "0x"
                              << QString::number(line[x], 16).rightJustified(8, u'0') << "u,";
                }
            }
            pixelsOut << "\n};\n";
            imagesOut << "    {" << argb.width() << ", " << argb.height() << ", "
                      << (alpha ? "true" : "false") << ", Pixels" << count << "},\n";
            ++count;
        }
        if (count == first) {
            return Fail(QStringLiteral("cannot read %1: %2").arg(path, reader.errorString()));
        }
        picturesOut << "    {\"" << QFileInfo(path).fileName()
                    << "\", std::span<const EmbeddedImage>(Images + " << first << ", "
                    << count - first << ")},\n";
    }

    QSaveFile file(arguments.at(1));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        return Fail(QStringLiteral("cannot write %1: %2").arg(arguments.at(1), file.errorString()));
    }
    QTextStream out(&file);
    out << "// Written by glowdance-picture-table from the window's pictures.\n"
        << "#include \"window/qt/embedded_pictures.h\"\n\n"
        << "namespace glowdance {\nnamespace {\n\n"
        << pixels << "\nconst EmbeddedImage Images[] = {\n"
        << images << "};\n\nconst EmbeddedPicture Pictures[] = {\n"
        << pictures << "};\n\n} // namespace\n\n"
        << "std::span<const EmbeddedPicture> EmbeddedPictures() {\n    return Pictures;\n}\n\n"
        << "} // namespace glowdance\n";
    out.flush();
    if (!file.commit()) {
        return Fail(QStringLiteral("cannot write %1: %2").arg(arguments.at(1), file.errorString()));
    }
    return 0;
}
