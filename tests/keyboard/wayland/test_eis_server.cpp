// SPDX-License-Identifier: MIT
#include "test_eis_server.h"

#include <fcntl.h>
#include <libeis.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

namespace glowdance::test {

// A libeis server runs on its own thread, gives tests client connections through AddClient and
// records what the client does. The thread sleeps in poll until libeis has something to read or a
// byte arrives in the wake pipe. One mutex guards the libeis objects, the flags and the record, so
// calls from the test and the event loop take turns. Requests go through Do(), which wakes the
// thread afterwards, and WaitFor sleeps until a pass of the loop has handled its events.
TestEisServer::TestEisServer() : TestEisServer(Script{}) {}

// The thread starts last, when all it uses is set up. If a step fails there is no thread, which
// AddClient reports as -1.
TestEisServer::TestEisServer(Script Plan) : script_(Plan) {
    context_ = eis_new(this);
    if (context_ == nullptr || eis_setup_backend_fd(context_) < 0 ||
        pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    thread_ = std::thread([this] { Run(); });
}

// The thread must be joined before anything is released, since it uses these objects. They then go
// from the device up to the context.
TestEisServer::~TestEisServer() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    Wake();
    if (thread_.joinable()) {
        thread_.join();
    }
    if (device_ != nullptr) {
        eis_device_unref(device_);
    }
    if (seat_ != nullptr) {
        eis_seat_unref(seat_);
    }
    if (client_ != nullptr) {
        eis_client_unref(client_);
    }
    if (context_ != nullptr) {
        eis_unref(context_);
    }
    for (const int fd : wake_) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void TestEisServer::Wake() const {
    if (wake_[1] >= 0) {
        const char byte = 0;
        // The result may be ignored: when the pipe is full, it already holds bytes that wake the
        // thread.
        [[maybe_unused]] const auto written = write(wake_[1], &byte, 1);
    }
}

int TestEisServer::AddClient() {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) {
        return -1;
    }
    return eis_backend_fd_add_client(context_);
}

void TestEisServer::Do(const std::function<void()>& Action) {
    {
        std::lock_guard lock(mutex_);
        Action();
    }
    Wake();
}

// Once this returns, no client event is handled until Thaw(), though the connection stays open.
void TestEisServer::Freeze() {
    Do([this] { frozen_ = true; });
}

void TestEisServer::Thaw() {
    Do([this] { frozen_ = false; });
}

// device_ keeps its value after the removal, so a later bind does not make a new device.
void TestEisServer::RemoveDevice() {
    Do([this] {
        if (device_ != nullptr) {
            eis_device_remove(device_);
        }
    });
}

void TestEisServer::DisconnectClient() {
    Do([this] {
        if (client_ != nullptr) {
            eis_client_disconnect(client_);
        }
    });
}

void TestEisServer::Run() {
    const int fd = eis_get_fd(context_);
    bool frozen = false;
    while (true) {
        pollfd watched[2] = {{wake_[0], POLLIN, 0}, {fd, POLLIN, 0}};
        // While frozen only the pipe is watched; unread client data would otherwise make every
        // poll return at once.
        poll(watched, frozen ? 1 : 2, 100);
        char drained[64];
        // The pipe does not block, so reading ends when it is empty, and several wakes become one
        // pass.
        while (read(wake_[0], drained, sizeof drained) > 0) {
        }
        std::lock_guard lock(mutex_);
        if (stop_) {
            return;
        }
        frozen = frozen_;
        if (frozen) {
            continue;
        }
        eis_dispatch(context_);
        while (eis_event* event = eis_get_event(context_)) {
            Handle(event);
        }
        changed_.notify_all();
    }
}

// Called with the mutex held.
void TestEisServer::Handle(eis_event* Event) {
    switch (eis_event_get_type(Event)) {
    case EIS_EVENT_CLIENT_CONNECT: {
        eis_client* client = eis_event_get_client(Event);
        const char* name = eis_client_get_name(client);
        record_.ClientNames.emplace_back(name != nullptr ? name : "");
        record_.ClientsAreSenders.push_back(eis_client_is_sender(client));
        // One client is served in the server's lifetime: client_ is never cleared, so a second is
        // refused even after the first has gone. Refused clients are still in the record.
        if (script_.RefuseClients || client_ != nullptr) {
            eis_client_disconnect(client);
            break;
        }
        // The event's own reference ends with the unref below, so a separate one is kept for the
        // destructor to drop.
        client_ = eis_client_ref(client);
        eis_client_connect(client);
        seat_ = eis_client_new_seat(client, "seat0");
        eis_seat_configure_capability(seat_, script_.KeyboardSeat ? EIS_DEVICE_CAP_KEYBOARD
                                                                  : EIS_DEVICE_CAP_POINTER);
        eis_seat_add(seat_);
        break;
    }
    case EIS_EVENT_CLIENT_DISCONNECT:
        if (eis_event_get_client(Event) == client_) {
            record_.ClientGone = true;
        }
        break;
    case EIS_EVENT_SEAT_BIND:
        if (device_ == nullptr && eis_event_seat_has_capability(Event, EIS_DEVICE_CAP_KEYBOARD)) {
            device_ = eis_seat_new_device(seat_);
            eis_device_configure_name(device_, "test keyboard");
            eis_device_configure_capability(device_, EIS_DEVICE_CAP_KEYBOARD);
            eis_device_add(device_);
            // A device that is not resumed stays paused, and the client may not send keys through
            // it.
            if (script_.ResumeDevice) {
                eis_device_resume(device_);
            }
        }
        break;
    case EIS_EVENT_DEVICE_START_EMULATING:
        ++record_.StartedEmulating;
        break;
    case EIS_EVENT_KEYBOARD_KEY:
        record_.Keys.push_back(
            {eis_event_keyboard_get_key(Event), eis_event_keyboard_get_key_is_press(Event), false});
        break;
    case EIS_EVENT_FRAME:
        if (!record_.Keys.empty()) {
            // Only the latest key is marked: with two keys before one frame, the first keeps
            // Framed false.
            record_.Keys.back().Framed = true;
        }
        break;
    case EIS_EVENT_SYNC:
        ++record_.RoundTrips;
        break;
    default:
        break;
    }
    eis_event_unref(Event);
}

TestEisServer::Record TestEisServer::Seen() const {
    std::lock_guard lock(mutex_);
    return record_;
}

// Condition runs with the mutex held, so it must use the record it is given and not call Seen().
// After five seconds the result is whatever it says then.
bool TestEisServer::WaitFor(const std::function<bool(const Record&)>& Condition) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return Condition(record_); });
}

} // namespace glowdance::test
