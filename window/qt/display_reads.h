// SPDX-License-Identifier: MIT
// Qt's Wayland client (6.4 and 6.8 alike) hangs now and then at the end of the program. Its
// display's destructor stops its two event threads in turn. The GUI thread prepares the reads of
// the first one (for the main queue) as it handles events; a read it prepared in its last pass that
// the thread has not yet taken to its poll is, once the thread is told to quit, neither read nor
// cancelled. The second thread (for frames), reading just then, waits for that read for good,
// and the destructor for the second thread. A round trip of the GUI thread's own, once it
// handles events no more, completes only after every read prepared before it has been done, so
// the display then goes with no read left open.
#pragma once

struct wl_display;

namespace glowdance {

/// Makes a round trip to the compositor on a queue of its own and waits for it, at most
/// `TimeoutMs`: every read of `Display` prepared before the call has then been carried out.
/// False when the compositor did not answer in time or the connection failed.
bool SettleDisplayReads(wl_display* Display, int TimeoutMs);

/// Where Qt runs on Wayland, settles its display's reads; elsewhere it does nothing. The
/// application object does it as it goes, once nothing handles events any more.
void SettleToolkitDisplayReads();

} // namespace glowdance
