#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

class QSocketNotifier;
struct xcb_connection_t;

// System-wide hot keys on X11: passive key grabs on the root window of every screen,
// on a connection of its own. Lives on the main thread; presses are reported there.
class X11HotKeyGrabber : public QObject {
    Q_OBJECT
public:
    enum class Result {
        Grabbed,
        Taken,      // another client (or another id of ours) holds the combination
        Unmappable, // the key has no X keycode
        Failed,     // the server refused for another reason, or the connection is gone
    };

    // nullptr when the display cannot be opened. `display` null means $DISPLAY.
    static std::unique_ptr<X11HotKeyGrabber> open(const char* display = nullptr);
    ~X11HotKeyGrabber() override;

    // Grabs the key (stored key code and modifier mask) under `id`, with every
    // Caps Lock / Num Lock variant. A grab that fails for any variant is undone whole.
    // An id that is already grabbed is released first.
    Result grab(std::uint32_t id, std::uint32_t keyCode, std::uint32_t modifiers);
    // grab() for each key in one exchange with the server; the results in the keys' order. Of
    // two keys of one combination, the later one is Taken.
    struct Key {
        std::uint32_t id, keyCode, modifiers;
    };
    std::vector<Result> grabAll(const std::vector<Key>& keys);
    // Of the X modifier bits in `modifiers`, those with a key that another client grabs on its
    // own (IceWM takes Super_L and Super_R for its menus): a chord with such a modifier never
    // arrives, since pressing the modifier's key hands the keyboard to that client first.
    // Asked by trying the grab and letting go at once; one exchange with the server.
    std::uint16_t modifiersHeldAlone(std::uint16_t modifiers);
    // Releases exactly the grabs made for `id`; unknown ids are ignored. Returns once the
    // server has let go of them.
    void ungrab(std::uint32_t id);
    bool isGrabbed(std::uint32_t id) const { return m_grabs.contains(id); }

    // Called on the main thread once per press; a held key's autorepeat is not reported.
    std::function<void(std::uint32_t id)> onPressed;

    // Autorepeat presses swallowed so far; tests watch it to know a key was held.
    std::uint64_t suppressedRepeats() const { return m_suppressedRepeats; }

    // The X modifier bit of Num Lock on this server (0 when no key carries it).
    std::uint16_t numLockMask() const { return m_numLock; }

private:
    X11HotKeyGrabber(xcb_connection_t* connection);
    void readEvents();
    void scheduleRead();
    void sync();
    void handle(void* event);

    struct Grab {
        std::uint8_t keycode;
        std::uint16_t modifiers;
        std::vector<std::pair<std::uint32_t, std::uint16_t>> made; // root window, modifiers
    };

    xcb_connection_t* m_connection = nullptr;
    std::vector<std::uint32_t> m_roots;
    std::uint16_t m_numLock = 0;
    bool m_detectableRepeat = false;
    QSocketNotifier* m_notifier = nullptr;
    std::map<std::uint32_t, Grab> m_grabs;
    std::set<std::uint8_t> m_held;
    bool m_readScheduled = false;
    std::uint64_t m_suppressedRepeats = 0;
};
