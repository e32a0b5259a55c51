// SPDX-License-Identifier: MIT
// SIGTERM (logout, kill), SIGINT (Ctrl+C) and SIGHUP (the terminal closed), brought into the
// event loop so that the program can put the lock lights back before it ends.
#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace glowdance {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    /// Catches the three signals, each unless it was ignored when the program started (as
    /// `nohup` does with SIGHUP): such a signal stays ignored. One instance at a time.
    explicit TerminationSignals(QObject* parent = nullptr);
    /// Gives the signals their default disposition back.
    ~TerminationSignals() override;

    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    /// Ends the process the way `Signal` ends it when nothing catches it, so that whoever sent
    /// it sees the usual status for it.
    [[noreturn]] static void EndProcessBy(int Signal);

signals:
    /// On the event loop's thread, once for each signal caught.
    void Received(int Signal);

private:
    void ReadPending();

    int readEnd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace glowdance
