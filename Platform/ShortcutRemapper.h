#pragma once

#include "KettlewingKit/Core/Shortcut.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Turns key combinations into others as they are pressed, in every application of the
// session: each `from` combination is taken from the desktop, and at each press `decide` says
// what to deliver instead, or that the press goes to the front application unchanged. Main
// thread; `decide` runs there too, while the keyboard waits, so it must be a quick lookup.
class ShortcutRemapper {
public:
    // The pressed key code and Carbon modifier mask, and the desktop id of the front app (none
    // when there is none); answers the combination to deliver, or none to pass the press on.
    using Decide = std::function<std::optional<Shortcut>(quint32 keyCode, quint32 modifiers,
                                                         const std::optional<QString>& app)>;

    virtual ~ShortcutRemapper() = default;

    // Stops any earlier run, then takes the combinations. Empty on success; else the problem in
    // words (a combination another program holds is named, and the others still work).
    virtual QString start(const std::vector<Shortcut>& from, Decide decide) = 0;
    // Gives every combination back and lets go of every key it is holding down for a press.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // Types one combination into the focused window, as pressing and letting go of it would:
    // the modifiers it needs that aren't held are pressed for it and let go after, and those
    // held that it doesn't need are let go (not pressed again, so no key can stay down). Works
    // whether remaps run or not. False when this session can't send keys. Where the desktop
    // answers for the keys later (the portal's), true says they went out, not that they were
    // taken: `sendThen` says that.
    virtual bool send(const Shortcut& combination)
    {
        (void)combination;
        return false;
    }
    // Types as `send` does and runs `done` on the main thread once it is known whether the keys
    // were taken: false when they can't be sent or the desktop didn't take them. `done` may run
    // before this returns, and never once this object is gone. The UI never waits on it.
    virtual void sendThen(const Shortcut& combination, std::function<void(bool sent)> done)
    {
        done(send(combination));
    }

    // Whether the desktop itself decides if `send` may type, asking the user in its own dialog
    // (the remote desktop portal's), so no trust of the app's is needed.
    virtual bool desktopDecides() const { return false; }
    // Runs `done` on the main thread once `send` can type, or can't. Where the desktop asks, its
    // question comes at the first call and its answer holds for the rest of the run; elsewhere
    // `done` runs at once with true.
    virtual void whenReady(std::function<void(bool ready)> done) { done(true); }

    // Takes nothing and says why.
    static std::shared_ptr<ShortcutRemapper> unavailable();
};
