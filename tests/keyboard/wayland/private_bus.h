// SPDX-License-Identifier: MIT
// A D-Bus daemon of the test's own, with no services to start on demand: only what the test
// puts on it is there.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace glowdance::test {

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    /// The address to connect to; empty when the daemon did not start.
    [[nodiscard]] const std::string& Address() const { return address_; }

private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    std::string address_;
};

} // namespace glowdance::test
