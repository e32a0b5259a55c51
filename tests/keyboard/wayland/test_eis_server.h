// SPDX-License-Identifier: MIT
// An EIS server of the tests' own, as a compositor runs one, on a thread of its own: it hands
// out client sockets, offers each client a seat and, once bound, a keyboard device, and records
// the key events it is sent. It can be told to misbehave as a compositor might.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct eis;
struct eis_client;
struct eis_seat;
struct eis_device;
struct eis_event;

namespace glowdance::test {

class TestEisServer {
public:
    struct Script {
        /// The seat offers a keyboard; without it only a pointer.
        bool KeyboardSeat = true;
        /// The keyboard is resumed once added; without it it stays paused.
        bool ResumeDevice = true;
        /// Every client is turned away at once.
        bool RefuseClients = false;
    };

    struct Key {
        std::uint32_t Code;
        bool Pressed;
        /// A frame followed it before the next key or round trip.
        bool Framed;
        bool operator==(const Key&) const = default;
    };

    struct Record {
        std::vector<std::string> ClientNames;
        std::vector<bool> ClientsAreSenders;
        std::vector<Key> Keys;
        int StartedEmulating = 0;
        int RoundTrips = 0;
        bool ClientGone = false;
    };

    TestEisServer();
    explicit TestEisServer(Script Plan);
    ~TestEisServer();
    TestEisServer(const TestEisServer&) = delete;
    TestEisServer& operator=(const TestEisServer&) = delete;

    /// A socket for a new client, as ConnectToEIS hands out; -1 on failure.
    int AddClient();

    /// From now on nothing the client sends is read, so round trips go unanswered, as from a
    /// compositor that hangs; until Thaw.
    void Freeze();
    void Thaw();
    void RemoveDevice();
    void DisconnectClient();

    [[nodiscard]] Record Seen() const;
    /// Waits until the record satisfies `Condition`, for a few seconds at most.
    bool WaitFor(const std::function<bool(const Record&)>& Condition) const;

private:
    void Run();
    void Handle(eis_event* Event);
    void Do(const std::function<void()>& Action);
    void Wake() const;

    Script script_;
    mutable std::mutex mutex_; // guards the context and the record
    mutable std::condition_variable changed_;
    Record record_;
    eis* context_ = nullptr;
    eis_client* client_ = nullptr;
    eis_seat* seat_ = nullptr;
    eis_device* device_ = nullptr;
    bool frozen_ = false;
    int wake_[2] = {-1, -1};
    bool stop_ = false;
    std::thread thread_;
};

} // namespace glowdance::test
