// SPDX-License-Identifier: MIT
#include "window/win32/application.h"

// Hands the arguments over; RunApplication's status becomes the process exit code.
int main(int argc, char** argv) {
    return glowdance::RunApplication(argc, argv);
}
