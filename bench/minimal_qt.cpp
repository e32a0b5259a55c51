// SPDX-License-Identifier: MIT
// The smallest Qt Widgets program with one push button, in a window of the same fixed size as
// the program's, with the button where the program has it: what start-up time and memory of
// such a window cost before the program adds anything of its own.
#include <QApplication>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Keyboard"));
    window.setFixedSize(292, 78);
    QPushButton button(QStringLiteral("Glowdance"), &window);
    button.setGeometry(8, 48, 233, 25);
    window.show();
    return QApplication::exec();
}
