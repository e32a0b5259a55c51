// SPDX-License-Identifier: MIT
#include "window/application.h"

// Hands the arguments to RunApplication, whose result becomes the exit status.
int main(int argc, char** argv) {
    return glowdance::RunApplication(argc, argv);
}
