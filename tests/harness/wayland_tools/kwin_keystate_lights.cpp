// SPDX-License-Identifier: MIT
// kwin-keystate-lights: prints the lock lights as KWin reports them through its keystate
// protocol, which tells the session's lock state to a program that has no window and no
// keyboard focus. One JSON line at the start, then one for every change:
// {"ms":1234,"num":true,"caps":false,"scroll":false}. Ends on SIGINT or SIGTERM.
//
// KWin offers the protocol only to a program named in a desktop entry whose
// X-KDE-Wayland-Interfaces lists org_kde_kwin_keystate.
#include "tests/harness/wayland_tools/wayland_tool.h"
#include "watcher/lights_record.h"

#include "keystate-client-protocol.h"

#include <array>
#include <cstdio>
#include <optional>

namespace glowdance::wayland_test {
namespace {

struct Lights {
    // Indexed by the protocol's key: caps lock, num lock, scroll lock.
    std::array<std::optional<bool>, 3> On;
    std::optional<LightsLine> Printed;

    [[nodiscard]] bool Known() const { return On[0] && On[1] && On[2]; }

    void PrintIfChanged() {
        if (!Known()) {
            return;
        }
        const LightsLine line{ElapsedMs(), *On[ORG_KDE_KWIN_KEYSTATE_KEY_NUMLOCK],
                              *On[ORG_KDE_KWIN_KEYSTATE_KEY_CAPSLOCK],
                              *On[ORG_KDE_KWIN_KEYSTATE_KEY_SCROLLLOCK]};
        if (Printed && Printed->Num == line.Num && Printed->Caps == line.Caps &&
            Printed->Scroll == line.Scroll) {
            return;
        }
        Printed = line;
        PrintLine(FormatJson(line));
    }
};

void OnStateChanged(void* Data, org_kde_kwin_keystate*, std::uint32_t Key, std::uint32_t State) {
    auto& lights = *static_cast<Lights*>(Data);
    if (Key < lights.On.size()) {
        // A latched lock lasts for one key only; the lights show only a locked one.
        lights.On[Key] = State == ORG_KDE_KWIN_KEYSTATE_STATE_LOCKED;
    }
    lights.PrintIfChanged();
}

const org_kde_kwin_keystate_listener keystateListener{.stateChanged = OnStateChanged};

} // namespace
} // namespace glowdance::wayland_test

int main() {
    using namespace glowdance::wayland_test;
    StopOnSignals();
    Connection connection("kwin-keystate-lights");
    auto* keystate =
        static_cast<org_kde_kwin_keystate*>(connection.Bind(org_kde_kwin_keystate_interface, 4));
    if (keystate == nullptr) {
        std::fprintf(stderr, "kwin-keystate-lights: the compositor does not offer "
                             "org_kde_kwin_keystate to this program\n");
        return 1;
    }
    Lights lights;
    org_kde_kwin_keystate_add_listener(keystate, &keystateListener, &lights);
    org_kde_kwin_keystate_fetchStates(keystate);
    if (!connection.Roundtrip() || !lights.Known()) {
        std::fprintf(stderr, "kwin-keystate-lights: the compositor did not tell the states\n");
        return 1;
    }
    return connection.Run();
}
