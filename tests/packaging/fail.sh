# SPDX-License-Identifier: MIT
# Sourced by the checks written in shell: how a check that does not hold ends the script.

# Prints "FAIL: MESSAGE" on standard error and ends the script with status 1.
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
