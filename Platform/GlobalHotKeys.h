#pragma once

#include "KettlewingKit/Core/Shortcut.h"

#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// System-wide hot keys: a shortcut taken from the whole desktop under a number the caller
// chooses (tool keys 1-23, extra keys from 1001), reported by that number when pressed.
// Every call is made on the main thread. Create the backend after the application object.
class GlobalHotKeys {
public:
    using PressHandler = std::function<void(quint32 id)>;

    virtual ~GlobalHotKeys() = default;

    // False when this session offers no system-wide keys (no display; a Wayland desktop with
    // neither the portal's global shortcuts nor key bindings the app can make); then every
    // registerKey() is refused.
    virtual bool isAvailable() const = 0;

    // Why !isAvailable(), in one sentence naming the desktop and what it lacks, where the backend
    // can tell; empty otherwise.
    virtual QString whyUnavailable() const { return {}; }

    // Takes the shortcut (Shortcut::keyCode and its Carbon modifier mask) under `id`. True when
    // the key is now held. False, with nothing held under `id`, when the desktop or another
    // program already holds the combination, when it is already registered here under another
    // id, when the key code has no key on this keyboard, or when !isAvailable().
    // An id that is already registered is released first. A held key fires whatever the state
    // of Caps Lock and Num Lock.
    virtual bool registerKey(quint32 id, const Shortcut& shortcut) = 0;
    // registerKey() for each (id, shortcut), answered in that order; a backend may ask the
    // desktop for all of them at once.
    virtual std::vector<bool> registerKeys(const std::vector<std::pair<quint32, Shortcut>>& keys)
    {
        std::vector<bool> taken;
        for (const auto& [id, shortcut] : keys)
            taken.push_back(registerKey(id, shortcut));
        return taken;
    }

    // Of the modifiers in `modifiers` (Carbon mask, as in Shortcut), those whose keys another
    // program takes on their own, so that no shortcut with them reaches the app although its
    // registration succeeds (IceWM takes Super). 0 when none is or the desktop cannot be asked.
    virtual quint32 modifiersHeldElsewhere(quint32 modifiers)
    {
        (void)modifiers;
        return 0;
    }

    // Releases the key held under `id`; does nothing when none is.
    virtual void unregisterKey(quint32 id) = 0;

    // The handler told the id of every press of a registered key: on the main thread, once
    // per press (a held key's auto-repeat is no press), in the order of the presses, never
    // from inside registerKey() or unregisterKey(). A press that arrives after its id was
    // released is dropped. Replaces the previous handler; an empty handler drops presses.
    virtual void setPressHandler(PressHandler handler) = 0;

    // A press the desktop reported by running the app's command for a binding (desktops whose key
    // bindings run a command): handed over by a later start through the instance channel. Passed
    // to the handler as any press, once registered under `id`; dropped otherwise, and by backends
    // that take the keys themselves.
    virtual void commandPressed(quint32 id) { (void)id; }

    // Holds nothing and refuses every registration.
    static std::shared_ptr<GlobalHotKeys> unavailable();

    // A combination in a desktop's own words: the modifiers held in `modifiers` (Carbon mask) in
    // the order Super, Control, Alt, Shift, each as `names` spells it with its separator, then the key.
    static QString written(const QString& keysym, quint32 modifiers, const std::array<const char*, 4>& names);
};
