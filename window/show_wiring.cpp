// SPDX-License-Identifier: MIT
#include "window/show_wiring.h"

#include "keyboard/keyboard_platform.h"
#include "window/application_end.h"

#include <utility>

namespace glowdance {

ShowWiring::ShowWiring(Toolkit Toolkit) : toolkit_(std::move(Toolkit)) {}

KeyboardIO& ShowWiring::KeyIO() {
    if (!keyIO_) {
        keyIO_ = std::make_unique<KeyboardIO>();
    }
    return *keyIO_;
}

void ShowWiring::SetKeyIO(std::unique_ptr<KeyboardIO> NewKeyIO) {
    keyIO_ = std::move(NewKeyIO);
}

void ShowWiring::SetPause(LockLightShow::Pause Pause) {
    toolkit_.Pause = std::move(Pause);
}

void ShowWiring::Click() {
    // After an error report the application only ends.
    if (ApplicationIsEnding()) {
        return;
    }
    // Clicks wait in the queue during a show. One that reaches the button some other way while
    // the show plays (an accessibility action, say) is held the same way, so that the show it
    // asks for still starts only after this one has ended.
    if (ShowIsPlaying()) {
        ++clicksHeld_;
        return;
    }
    {
        ++showsRunning_;
        struct Leave {
            int& running;
            ~Leave() { --running; }
        } leave{showsRunning_};
        try {
            Play();
        } catch (const AppError&) {
            // The read that the user walked away from failed, as it was withdrawn: nobody is
            // left to tell.
            if (!firstReadWithdrawn_) {
                throw;
            }
        }
    }
    for (; clicksHeld_ > 0; --clicksHeld_) {
        toolkit_.RepeatClick();
    }
    if (endAfterShow_) {
        std::exchange(endAfterShow_, {})();
    } else if (showsRunning_ == 0 && std::exchange(closeHeld_, false)) {
        toolkit_.Close();
    }
}

void ShowWiring::Play() {
    LockLightShow show([this]() -> KeyboardIO& { return KeyIO(); },
                       [this] {
                           handlingQueuedEvents_ = true;
                           toolkit_.ProcessPendingEvents();
                           handlingQueuedEvents_ = false;
                           // A show run by a queued click may have failed and ended the
                           // application: this one then stops before it touches a light.
                           StopIfApplicationEnding();
                       },
                       [this, &show](std::uint32_t Milliseconds) {
                           if (!show.EndRequested()) {
                               toolkit_.Pause(Milliseconds);
                           }
                       });
    // A show started from the first step of another one is the current show until it ends;
    // the other one is then still handling its queued events.
    struct Current {
        ShowWiring& wiring;
        LockLightShow* outer;
        bool outerHandling;
        ~Current() {
            wiring.currentShow_ = outer;
            wiring.handlingQueuedEvents_ = outerHandling;
        }
    } current{*this, std::exchange(currentShow_, &show),
              std::exchange(handlingQueuedEvents_, false)};
    show.Run();
}

bool ShowWiring::ShowIsPlaying() const {
    return currentShow_ != nullptr && !handlingQueuedEvents_;
}

bool ShowWiring::ShowIsWaitingForItsFirstRead() const {
    return ShowIsPlaying() && !currentShow_->NotedLights();
}

void ShowWiring::WithdrawFirstRead() {
    firstReadWithdrawn_ = true;
    currentShow_->RequestEnd();
    InstalledKeyboardBackend().WithdrawQuestion();
}

bool ShowWiring::MayCloseNow() {
    if (showsRunning_ > 0) {
        if (ShowIsWaitingForItsFirstRead() && !firstReadWithdrawn_) {
            WithdrawFirstRead();
        }
        closeHeld_ = true;
        return false;
    }
    return true;
}

void ShowWiring::EndShowThen(std::function<void()> End) {
    // Before a show has handled its queued events it has changed no light.
    if (!ShowIsPlaying()) {
        End();
        return;
    }
    if (currentShow_->EndRequested()) {
        return;
    }
    if (ShowIsWaitingForItsFirstRead()) {
        endAfterShow_ = std::move(End);
        WithdrawFirstRead();
        return;
    }
    endAfterShow_ = std::move(End);
    currentShow_->RequestEnd();
    if (toolkit_.InterruptPause) {
        toolkit_.InterruptPause();
    }
}

} // namespace glowdance
