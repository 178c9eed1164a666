#pragma once

#include "Platform/KeyRemapService.h"

#include <QObject>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <vector>

class QSocketNotifier;
struct xcb_connection_t;

// Key remaps on X11, as xmodmap makes them: each source key gets the keysyms and the
// modifier-map place of its destination through core keymap requests, so every client on the
// display sees them. Remembers what it changed so that it can give exactly that back, and sets
// its remaps again when another client replaces the keymap (a layout switch). What it changed
// is kept on the display's root window too, so that a later process (after a crash or a kill)
// still gives the user's own keys back: the keymap lives as long as the server, and so does that.
class X11KeyRemap : public QObject, public KeyRemapService {
    Q_OBJECT
public:
    // `display` null means $DISPLAY; the connection opens on first use.
    explicit X11KeyRemap(const char* display = nullptr);
    ~X11KeyRemap() override;

    QString apply(const std::vector<Remap>& remaps) override;

    // The keycodes of each of the eight modifiers.
    using ModifierRows = std::array<std::set<quint8>, 8>;

    // The X keycode of a HID keyboard usage on an evdev server, if the key has one.
    static std::optional<quint8> xKeycode(quint64 usage);
    // How many times the remaps were set again after another client's change.
    int reapplied() const { return m_reapplied; }

private:
    bool connectToServer();
    void readEvents();
    QString restore();
    QString set();
    // The changes a process before this one left on the display, when this one has none.
    void takeKept();
    // Writes what is changed now to the display, or clears it when nothing is.
    void keep();

    struct Snapshot {
        std::vector<quint32> keysyms; // keysyms_per_keycode entries
    };

    QByteArray m_display;
    xcb_connection_t* m_connection = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    std::vector<Remap> m_remaps;
    // Per changed keycode: what it held before and what we set.
    std::map<quint8, std::pair<Snapshot, Snapshot>> m_changed;
    // The modifier map before and after our change, when we changed it.
    std::optional<std::pair<ModifierRows, ModifierRows>> m_modifierRows;
    int m_reapplied = 0;
    bool m_applying = false;
};
