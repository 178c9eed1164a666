#pragma once

#include "Platform/ShortcutRemapper.h"

#include <QObject>
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <vector>

class QSocketNotifier;
struct xcb_connection_t;

// Shortcut remaps on X11, which has no way to rewrite a key press in flight. Each `from`
// combination is grabbed on the root window (every lock variant) with the keyboard frozen at
// each press, on a connection of its own. At a press the front application and `decide` choose:
// nothing, and the press is replayed to the focused window; a combination, and the press is
// consumed, the grab let go, and XTest sends the new combination, changing the held modifiers
// to fit. The physical release of the key, seen as a raw XInput2 event, ends it: the new key and
// the modifiers it pressed are let go and the modifiers it let go are pressed again if they are
// still held.
class X11ShortcutRemapper : public QObject, public ShortcutRemapper {
    Q_OBJECT
public:
    // `display` null means $DISPLAY; `frontApp` gives the id of the active window's application
    // and is asked only when the active window changes.
    X11ShortcutRemapper(const char* display, std::function<std::optional<QString>()> frontApp);
    ~X11ShortcutRemapper() override;

    QString start(const std::vector<Shortcut>& from, Decide decide) override;
    void stop() override;
    bool isRunning() const override { return !m_grabs.empty(); }
    bool send(const Shortcut& combination) override;

    // Keys held down for a rewritten press; tests watch it.
    size_t pendingCount() const { return m_pending.size(); }

private:
    bool open();
    void readEvents();
    void handle(void* event);
    void pressed(quint8 keycode, quint16 state, quint32 time);
    void released(quint8 keycode);
    void fake(bool press, quint8 keycode);
    // While a remapped key is held the keyboard is ours, so that its release never reaches the
    // focused window, which saw no press of it; let go before any key is sent there.
    void holdKeyboard();
    void letGoOfKeyboard();
    void readModifierMap();
    void refreshFrontApp();
    // The keys whose physical release the server has reported but we have not handled yet.
    std::set<quint8> releasedSince();

    struct Pending {
        quint8 to = 0;
        std::vector<quint8> pressedModifiers;
        std::vector<quint8> releasedModifiers;
    };

    QByteArray m_display;
    std::function<std::optional<QString>()> m_frontAppSource;
    std::optional<QString> m_frontApp;
    xcb_connection_t* m_connection = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    quint32 m_root = 0;
    quint8 m_xinputOpcode = 0;
    // The master keyboard, held while a remapped key is down.
    quint16 m_keyboard = 0;
    quint32 m_activeWindowAtom = 0;
    quint16 m_numLock = 0;
    std::array<std::vector<quint8>, 8> m_modifierKeys;
    Decide m_decide;
    // Grabbed keycode and X modifiers.
    std::vector<std::pair<quint8, quint16>> m_grabs;
    std::map<quint8, Pending> m_pending;
    bool m_holding = false;
    // Keys physically down, from raw events, less the ones we faked.
    std::set<quint8> m_down;
    std::map<quint8, int> m_fakedReleases;
    std::map<quint8, int> m_fakedPresses;
    // Events taken off the connection early, handled before any newer one.
    std::deque<void*> m_backlog;
};
