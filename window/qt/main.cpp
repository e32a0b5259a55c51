// SPDX-License-Identifier: MIT
#include "window/qt/application.h"

// Hands the command line to RunApplication, whose result becomes the exit status.
int main(int argc, char** argv) {
    return glowdance::RunApplication(argc, argv);
}
