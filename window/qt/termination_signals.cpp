// SPDX-License-Identifier: MIT
#include "window/qt/termination_signals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <stdexcept>
#include <unistd.h>

namespace glowdance {
namespace {

constexpr std::array<int, 3> Caught{SIGTERM, SIGINT, SIGHUP};

// The handler may only do what is async-signal-safe: it writes the signal's number to a pipe,
// which the event loop reads.
volatile std::sig_atomic_t writeEnd = -1;

extern "C" void OnSignal(int Signal) {
    const int savedErrno = errno;
    const auto number = static_cast<unsigned char>(Signal);
    // A full pipe already holds a signal that will be seen; this one may then be dropped.
    [[maybe_unused]] const ssize_t written = write(writeEnd, &number, 1);
    errno = savedErrno;
}

bool IgnoredAtStart(int Signal) {
    struct sigaction current{};
    sigaction(Signal, nullptr, &current);
    return current.sa_handler == SIG_IGN;
}

void SetDisposition(int Signal, void (*Handler)(int)) {
    struct sigaction action{};
    action.sa_handler = Handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(Signal, &action, nullptr);
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    if (writeEnd != -1) {
        throw std::logic_error("termination signals are caught already");
    }
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("could not make a pipe for the termination signals");
    }
    readEnd_ = ends[0];
    writeEnd = ends[1];
    notifier_ = std::make_unique<QSocketNotifier>(readEnd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &TerminationSignals::ReadPending);
    for (const int signal : Caught) {
        if (!IgnoredAtStart(signal)) {
            SetDisposition(signal, OnSignal);
        }
    }
}

TerminationSignals::~TerminationSignals() {
    for (const int signal : Caught) {
        if (!IgnoredAtStart(signal)) {
            SetDisposition(signal, SIG_DFL);
        }
    }
    notifier_.reset();
    close(writeEnd);
    writeEnd = -1;
    close(readEnd_);
}

void TerminationSignals::ReadPending() {
    std::array<unsigned char, 16> numbers{};
    ssize_t count = 0;
    while ((count = read(readEnd_, numbers.data(), numbers.size())) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            emit Received(numbers[static_cast<std::size_t>(i)]);
        }
    }
}

void TerminationSignals::EndProcessBy(int Signal) {
    SetDisposition(Signal, SIG_DFL);
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, Signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(Signal);
    // Only a signal whose default is to be ignored gets here; none of the caught ones is.
    std::_Exit(128 + Signal);
}

} // namespace glowdance
