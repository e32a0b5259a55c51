// SPDX-License-Identifier: MIT
#include "window/qt/display_reads.h"

#include <wayland-client.h>

#include <cerrno>
#include <chrono>
#include <poll.h>

namespace glowdance {
namespace {

void Answered(void* Data, wl_callback* /*Callback*/, uint32_t /*Serial*/) {
    *static_cast<bool*>(Data) = true;
}

const wl_callback_listener AnswerListener = {Answered};

} // namespace

bool SettleDisplayReads(wl_display* Display, int TimeoutMs) {
    wl_event_queue* queue = wl_display_create_queue(Display);
    if (queue == nullptr) {
        return false;
    }
    // The answer comes on this queue alone, so that no event of the toolkit's is handled here.
    auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(Display));
    if (wrapped == nullptr) {
        wl_event_queue_destroy(queue);
        return false;
    }
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
    wl_callback* callback = wl_display_sync(wrapped);
    wl_proxy_wrapper_destroy(wrapped);
    bool answered = false;
    bool failed = callback == nullptr;
    if (!failed) {
        wl_callback_add_listener(callback, &AnswerListener, &answered);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    // The answer is read only by a read that every reader prepared before it has joined, the
    // toolkit's open one among them.
    while (!answered && !failed) {
        if (wl_display_prepare_read_queue(Display, queue) != 0) {
            failed = wl_display_dispatch_queue_pending(Display, queue) < 0;
            continue;
        }
        // A broken pipe is read next, as libwayland's own dispatch does: what the compositor said
        // before it closed the connection becomes the display's error.
        if (wl_display_flush(Display) < 0 && errno != EAGAIN && errno != EPIPE) {
            wl_display_cancel_read(Display);
            failed = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd connection{wl_display_get_fd(Display), POLLIN, 0};
        const int ready =
            left.count() > 0 ? poll(&connection, 1, static_cast<int>(left.count())) : 0;
        const bool interrupted = ready < 0 && errno == EINTR;
        if (ready <= 0) {
            wl_display_cancel_read(Display);
            if (!interrupted) {
                break;
            }
            continue;
        }
        failed = wl_display_read_events(Display) < 0 ||
                 wl_display_dispatch_queue_pending(Display, queue) < 0;
    }
    if (callback != nullptr) {
        wl_callback_destroy(callback);
    }
    wl_event_queue_destroy(queue);
    return answered;
}

} // namespace glowdance
