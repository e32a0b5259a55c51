// SPDX-License-Identifier: MIT
// The round trip that settles the reads of a Wayland display before it goes, against a small
// compositor of libwayland-server's in this process, which answers only what libwayland itself
// answers (the display's sync) and can be made to answer nothing.
#include "window/qt/display_reads.h"

#include <gtest/gtest.h>
#include <wayland-client.h>
#include <wayland-server.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace glowdance {
namespace {

constexpr auto Patience = std::chrono::seconds(10);
// How long the slow reader below holds its prepared read when nothing ends the wait before.
constexpr auto HoldLimit = std::chrono::milliseconds(500);
constexpr int LongTimeoutMs = 10000;
constexpr int ShortTimeoutMs = 200;

// A compositor in a thread of its own, with one client connected through a socket pair. All of
// libwayland-server's calls but its creation come from that thread.
class Compositor {
public:
    Compositor() {
        int ends[2] = {-1, -1};
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            ADD_FAILURE() << "no socket pair";
            return;
        }
        server_ = wl_display_create();
        client_ = wl_client_create(server_, ends[0]);
        resourceCreated_.notify = [](wl_listener* Listener, void* /*Resource*/) {
            Compositor* self = wl_container_of(Listener, self, resourceCreated_);
            const std::lock_guard lock(self->mutex_);
            ++self->resourcesCreated_;
            self->changed_.notify_all();
        };
        wl_client_add_resource_created_listener(client_, &resourceCreated_);
        display_ = wl_display_connect_to_fd(ends[1]);
        thread_ = std::thread([this] { Run(); });
    }

    ~Compositor() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        thread_.join();
        if (display_ != nullptr) {
            wl_display_disconnect(display_);
        }
        if (server_ != nullptr) {
            wl_display_destroy_clients(server_);
            wl_display_destroy(server_);
        }
    }

    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    [[nodiscard]] wl_display* Client() const { return display_; }

    /// From now on requests are neither read nor answered.
    /// Returns once the compositor's thread has stopped dispatching: a request that comes in
    /// while it still dispatches would be answered.
    void StopAnswering() {
        std::unique_lock lock(mutex_);
        answering_ = false;
        changed_.wait_for(lock, Patience, [this] { return stoppedAnswering_; });
    }

    void AnswerAgain() {
        const std::lock_guard lock(mutex_);
        answering_ = true;
        stoppedAnswering_ = false;
    }

    /// Closes the client's connection from the compositor's side.
    void Disconnect() {
        std::unique_lock lock(mutex_);
        disconnect_ = true;
        changed_.wait_for(lock, Patience, [this] { return client_ == nullptr; });
    }

    /// Waits until the client's requests have made `Count` objects on the compositor's side
    /// (a sync's callback is one); false if they did not come.
    bool WaitForResources(int Count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, Patience, [&] { return resourcesCreated_ >= Count; });
    }

private:
    void Run() {
        wl_event_loop* loop = wl_display_get_event_loop(server_);
        for (;;) {
            bool answering = false;
            {
                const std::lock_guard lock(mutex_);
                if (stopping_) {
                    return;
                }
                if (disconnect_ && client_ != nullptr) {
                    wl_list_remove(&resourceCreated_.link);
                    wl_client_destroy(client_);
                    client_ = nullptr;
                    changed_.notify_all();
                }
                answering = answering_;
                if (!answering && !stoppedAnswering_) {
                    stoppedAnswering_ = true;
                    changed_.notify_all();
                }
            }
            if (answering) {
                wl_event_loop_dispatch(loop, 10);
                wl_display_flush_clients(server_);
            } else {
                std::this_thread::yield();
            }
        }
    }

    wl_display* server_ = nullptr;
    wl_client* client_ = nullptr;
    wl_display* display_ = nullptr;
    wl_listener resourceCreated_{};
    std::mutex mutex_;
    std::condition_variable changed_;
    int resourcesCreated_ = 0;
    bool answering_ = true;
    bool stoppedAnswering_ = false; // the thread saw answering_ false and dispatches no more
    bool disconnect_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// A thread that prepares a read of the default queue, as Qt's GUI thread prepares one for its
// event thread, and carries it out only once the round trip has been asked for and then either
// the round trip has returned (too early: the reader is not done) or the hold limit has passed.
class SlowReader {
public:
    SlowReader(Compositor& Server, const std::atomic<bool>& Returned)
        : thread_([this, &Server, &Returned] {
              wl_display* display = Server.Client();
              if (wl_display_prepare_read(display) != 0) {
                  SetState(State::NotPrepared);
                  return;
              }
              SetState(State::Prepared);
              // The round trip's sync made its callback on the compositor: it has been sent.
              if (!Server.WaitForResources(1)) {
                  wl_display_cancel_read(display);
                  SetState(State::NoSyncSeen);
                  return;
              }
              const auto until = std::chrono::steady_clock::now() + HoldLimit;
              while (!Returned.load() && std::chrono::steady_clock::now() < until) {
                  std::this_thread::yield();
              }
              returnedBeforeRead_ = Returned.load();
              pollfd connection{wl_display_get_fd(display), POLLIN, 0};
              poll(&connection, 1, static_cast<int>(std::chrono::milliseconds(Patience).count()));
              read_ = wl_display_read_events(display) == 0;
              SetState(State::Done);
          }) {}

    ~SlowReader() { thread_.join(); }
    SlowReader(const SlowReader&) = delete;
    SlowReader& operator=(const SlowReader&) = delete;

    enum class State { Starting, NotPrepared, Prepared, NoSyncSeen, Done };

    State WaitPast(State Past) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, Patience,
                          [&] { return state_ != State::Starting && state_ != Past; });
        return state_;
    }

    State WaitForPrepared() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, Patience, [&] { return state_ != State::Starting; });
        return state_;
    }

    [[nodiscard]] bool ReturnedBeforeRead() const { return returnedBeforeRead_; }
    [[nodiscard]] bool Read() const { return read_; }

private:
    void SetState(State Now) {
        const std::lock_guard lock(mutex_);
        state_ = Now;
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Starting;
    std::atomic<bool> returnedBeforeRead_{false};
    std::atomic<bool> read_{false};
    std::thread thread_;
};

TEST(DisplayReadsTest, ReturnsOnlyOnceAReadPreparedBeforeItHasBeenCarriedOut) {
    Compositor server;
    ASSERT_NE(server.Client(), nullptr);
    std::atomic<bool> returned{false};
    bool settled = false;
    {
        SlowReader reader(server, returned);
        ASSERT_EQ(reader.WaitForPrepared(), SlowReader::State::Prepared);
        settled = SettleDisplayReads(server.Client(), LongTimeoutMs);
        returned = true;
        EXPECT_EQ(reader.WaitPast(SlowReader::State::Prepared), SlowReader::State::Done);
        EXPECT_FALSE(reader.ReturnedBeforeRead())
            << "the round trip returned while a read prepared before it was still open";
        EXPECT_TRUE(reader.Read());
    }
    EXPECT_TRUE(settled);
}

TEST(DisplayReadsTest, ACompositorThatDoesNotAnswerEndsTheWaitAndLeavesNoReadOpen) {
    Compositor server;
    ASSERT_NE(server.Client(), nullptr);
    server.StopAnswering();
    EXPECT_FALSE(SettleDisplayReads(server.Client(), ShortTimeoutMs));
    // A read left open by the wait would hold every later read (and so this round trip) for
    // good.
    server.AnswerAgain();
    EXPECT_TRUE(SettleDisplayReads(server.Client(), LongTimeoutMs));
}

TEST(DisplayReadsTest, ALostConnectionEndsTheWaitWithFalse) {
    Compositor server;
    ASSERT_NE(server.Client(), nullptr);
    server.Disconnect();
    EXPECT_FALSE(SettleDisplayReads(server.Client(), LongTimeoutMs));
    EXPECT_NE(wl_display_get_error(server.Client()), 0);
}

} // namespace
} // namespace glowdance
