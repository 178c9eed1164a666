#pragma once

// What the benches that time a user's view share: the program started as a user has it (a home
// of its own), input given through XTest as a keyboard and a mouse would, windows found by class
// from outside their process, the damage the server reports on the root (what reached the
// screen), and the min / median / max table with per-round ratios. The X session itself comes
// from tests/support/XSession.h; nothing here runs inside the app.
#include "tests/support/XSession.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>
#include <xcb/damage.h>
#include <xcb/xcb.h>

namespace xbench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0);
void sleepMs(int ms);
// Polls `condition` every 2 ms for up to `ms`; its last answer.
bool waitUntil(const std::function<bool()>& condition, int ms);

// SIGTERM, then SIGKILL after 3 s; reaps the child.
void stop(pid_t pid);
bool exited(pid_t pid);
// Wake-ups of a process's main thread so far (voluntary and forced context switches), and per
// second over the next `seconds`.
long mainThreadSwitches(pid_t pid);
double wakeUpsPerSecond(pid_t pid, int seconds);

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool intersects(const Rect& o) const
    {
        return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
    }
    Rect intersected(const Rect& o) const;
    bool empty() const { return w <= 0 || h <= 0; }
};

// Keys by keysym, looked up in the server's own map, pressed with XTest.
class Keys {
public:
    static constexpr std::uint32_t control = 0xffe3, shift = 0xffe1, alt = 0xffe9, super = 0xffeb,
                                   escape = 0xff1b, backSpace = 0xff08, enter = 0xff0d;

    explicit Keys(xcb_connection_t* c);

    // The keycode and whether Shift is needed; 0 when the map has no such key.
    std::pair<std::uint8_t, bool> code(std::uint32_t keysym) const;
    // A key pressed or let go alone, to hold a modifier over other input.
    void key(std::uint32_t keysym, bool down) const;
    // Presses the keys in order and lets them go in reverse, as a combination is typed.
    void tap(std::initializer_list<std::uint32_t> keysyms) const;
    // Ctrl + Alt + Super + `keysym`, the suggested keys' modifiers.
    void hotKey(std::uint32_t keysym) const { tap({control, alt, super, keysym}); }
    // One printable ASCII character (its keysym is its code).
    void type(char ch) const { tap({std::uint32_t(static_cast<unsigned char>(ch))}); }

private:
    xcb_connection_t* m_c;
    int m_min = 8;
    int m_perCode = 0;
    std::vector<xcb_keysym_t> m_syms;
};

// True once another client holds Ctrl + Alt + Super + `key` (a keycode) on the root: our grab of
// it fails.
bool held(xcb_connection_t* c, xcb_window_t root, std::uint8_t key);

// WM_CLASS lower-cased, its parts separated by spaces.
std::string windowClass(xcb_connection_t* c, xcb_window_t w);
std::vector<xcb_window_t> children(xcb_connection_t* c, xcb_window_t w);
bool viewable(xcb_connection_t* c, xcb_window_t w);
// The window's area in root coordinates.
Rect frameOf(xcb_connection_t* c, xcb_window_t root, xcb_window_t w);
// The screen's pixels in `r` (root coordinates), as the server has them: 4 bytes each, blue first.
std::vector<std::uint8_t> pixels(xcb_connection_t* c, xcb_window_t root, const Rect& r);

struct Found {
    xcb_window_t window = XCB_NONE;
    Rect area; // root coordinates
};

// Viewable windows whose instance name (the first of WM_CLASS, lower-cased; the title for a
// program that sets no class) is `cls`, with a side at least `minSide` long: top-level ones, or
// the clients inside the window manager's frames. Topmost first.
std::vector<Found> windows(xcb_connection_t* c, xcb_window_t root, const std::string& cls, int minSide);
// The topmost such window with both sides longer than 100 pixels (no icon).
std::optional<Found> findWindow(xcb_connection_t* c, xcb_window_t root, const std::string& cls);

// Whether the keyboard's focus is `w` or inside it.
bool focused(xcb_connection_t* c, xcb_window_t w);
void focus(xcb_connection_t* c, xcb_window_t w);

// What one input led to on the screen: the damage rectangles the server reported after it.
struct Painting {
    struct Event {
        double ms;
        Rect area;
    };
    std::vector<Event> events;

    // Times within `area` (all when empty): the first damage, the end of the first frame (the
    // burst of rectangles one repaint sends) and the last damage. -1 when there was none.
    struct Times {
        double first = -1, firstFrame = -1, last = -1;
    };
    Times within(std::optional<Rect> area = std::nullopt, double frameGapMs = 8) const;
};

// The bench's own connection to the session: the XTest input a user gives, the windows from
// outside, and the damage of everything drawn on the screen.
class Screen {
public:
    explicit Screen(const std::string& display);
    explicit Screen(const XSession& session) : Screen(session.display().toStdString()) {}
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    bool ok() const { return m_ok; }
    xcb_connection_t* const c;
    xcb_window_t root = XCB_NONE;
    int width = 0, height = 0;
    Rect whole() const { return {0, 0, width, height}; }

    const Keys& keys() const { return *m_keys; }
    void tap(std::initializer_list<std::uint32_t> keysyms) const { m_keys->tap(keysyms); }
    void hotKey(std::uint32_t keysym) const { m_keys->hotKey(keysym); }
    // Whether another client holds Ctrl + Alt + Super + `keysym`.
    bool held(std::uint32_t keysym) const { return xbench::held(c, root, m_keys->code(keysym).first); }
    // Waits up to `ms` until another client holds it. Asking takes the key for a moment, and a
    // program grabbing it just then is refused: asked every 100 ms, not every 2, the program
    // under test is all but never the one refused.
    bool waitHeld(std::uint32_t keysym, int ms) const;
    void motion(int x, int y);
    void button(bool down);
    void key(std::uint32_t keysym, bool down) const { m_keys->key(keysym, down); }
    void click(int x, int y);
    // A round trip: what was sent has reached the server.
    void sync();

    std::vector<Found> windows(const std::string& cls, int minSide = 200) const
    {
        return xbench::windows(c, root, cls, minSide);
    }
    std::optional<Found> findWindow(const std::string& cls) const { return xbench::findWindow(c, root, cls); }
    // Whether a compositing manager owns the screen's selection.
    bool composited() const;

    // The screen's pixels in `r`, as the server has them.
    std::vector<std::uint8_t> pixels(const Rect& r) const;

    // Waits until nothing was drawn for `quietMs` (at most `maxMs`), then forgets what was: what
    // an earlier step painted late is not taken for this step's answer.
    void settle(int quietMs, int maxMs = 5000);

    // Everything drawn from `t0` until `quietMs` passed without a drawing after the first one
    // (at most `ms`). A text cursor blinking is left out: rectangles no wider or taller than
    // `thin` pixels, narrow ones (a cursor with its margin) half a second after the key, when
    // a blink restarted by the key falls, and narrow ones drawn alone. `thin` 0: the area shows
    // no text cursor, and nothing is left out (a small change on a shaped window comes as rows
    // of single pixels and a narrow repaint).
    // After snapshot(), only drawings that changed a pixel of its area count (the area's
    // pixels are read back at each one, after its time was taken).
    Painting collect(Clock::time_point t0, int quietMs, int ms = 5000, int thin = 3);
    // The pixels of `area` now, for the next collect() to tell a repaint of the same pixels
    // from a change.
    void snapshot(const Rect& area);

    // Milliseconds from `act` to the first damage whose pixels differ from before it, for each
    // area watched (-1 where none changed within `timeoutMs`). Areas are screen rectangles; the
    // time is when the server told of the damage.
    std::vector<double> firstChanges(const std::function<void()>& act, const std::vector<Rect>& areas,
                                     int timeoutMs = 2000);
    double firstChange(const std::function<void()>& act, const Rect& area, int timeoutMs = 2000)
    {
        return firstChanges(act, {area}, timeoutMs)[0];
    }

private:
    // The next damaged rectangle, waiting up to `ms` for one.
    std::optional<Rect> next(int ms);
    bool changes(const Rect& r);

    bool m_ok = false;
    std::optional<Keys> m_keys;
    xcb_damage_damage_t m_damage = 0;
    std::uint8_t m_event = 0;
    std::optional<Rect> m_snapshot;
    std::vector<std::uint8_t> m_pixels;
};

// A desktop that differs under every move and stroke: the root's background in cells of 12 px,
// each in a colour from its place.
void paintBusyDesktop(Screen& s);

// A program on `display` with `env` ("NAME=value") in place of this process's variables of the
// same names; it dies with the bench.
pid_t spawn(const std::string& display, const std::vector<std::string>& argv,
            const std::vector<std::string>& env = {});
inline pid_t spawn(const XSession& session, const std::vector<std::string>& argv,
                   const std::vector<std::string>& env = {})
{
    return spawn(session.display().toStdString(), argv, env);
}

// A home of its own for kettlewing: its settings and data folders and a private runtime folder.
class Home {
public:
    explicit Home(fs::path dir);
    const fs::path dir;
    fs::path config() const { return dir / ".config" / "Kettlewing"; }
    fs::path data() const { return dir / ".local" / "share" / "Kettlewing"; }
    // HOME, the XDG folders in it, and the X11 session without a session bus.
    std::vector<std::string> env() const;
    // preferences.json: the welcome done, `tools` on, the given keys (tool, virtual key code as
    // the preferences keep them; held with Ctrl + Alt + Super) and `more` ("name":value pairs).
    void preferences(const std::vector<std::string>& tools,
                     const std::vector<std::pair<std::string, int>>& keys,
                     const std::string& more = {}) const;
};

// kettlewing as a user runs it, in a temporary home of its own that goes with it.
class App {
public:
    App(const XSession& session, const fs::path& binary, const std::vector<std::string>& tools,
        const std::vector<std::pair<std::string, int>>& keys, const std::string& moreSettings = {});
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    pid_t pid = -1;

private:
    Home m_home;
};

// xcompmgr on the session, up once it owns the compositing selection; 0 when it did not come.
pid_t startCompositor(const XSession& session, const Screen& screen);

// The session started, or a message why not.
bool startSession(XSession& session);

// A private session and this bench's screen on it; with the second form also xcompmgr when
// asked, then kettlewing as a user runs it with `tool` on and its key (`keyCode` as the
// preferences keep it, `keysym` on the keyboard). ok() once all came up and the app holds its
// key; a message says what did not.
class Desk {
public:
    explicit Desk(const XSession::Options& options);
    Desk(const XSession::Options& options, bool compositor, const fs::path& binary, const std::string& tool,
         int keyCode, std::uint32_t keysym, const char* keyName);
    ~Desk();
    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;

    bool ok() const { return m_ok; }
    XSession session;
    Screen& screen() { return *m_screen; }
    pid_t app() const { return m_app ? m_app->pid : -1; }
    // Presses the app's hot key `keysym` and waits for a window of it; a message names `what`
    // when none came.
    bool show(std::uint32_t keysym, const char* what);

private:
    std::optional<Screen> m_screen;
    pid_t m_compositor = 0;
    std::optional<App> m_app;
    bool m_ok = false;
};

// mtpaint, a light paint program on X (GTK 2, one window, its freehand brush the tool it starts
// with), running on the desk's session with a fresh home of its own, as an anchor for drawing.
// ok() once its window shows; it stops, and its home goes, with the object.
class Mtpaint {
public:
    explicit Mtpaint(Desk& desk);
    ~Mtpaint();
    Mtpaint(const Mtpaint&) = delete;
    Mtpaint& operator=(const Mtpaint&) = delete;

    bool ok() const { return !window.empty(); }
    pid_t pid = -1;
    Rect window;
    // Its canvas's lower middle, clear of the settings toolbar that covers the upper left: where
    // the anchor's drags stay.
    Rect canvas;
    // Where a drag inside `canvas` paints, its brush's width around it: a step's ink is timed
    // here, not over the window, whose status bar writes the pointer's place at every motion.
    Rect ink() const { return {canvas.x - 8, canvas.y - 8, canvas.w + 16, canvas.h + 16}; }

private:
    fs::path m_home;
};

// A session with openbox, trayer when asked, on `screens`.
XSession::Options openbox(bool tray, std::vector<QSize> screens = {QSize(1280, 800)});

// The bin folder, the first argument, made absolute; empty, with the usage printed (`more`: the
// other arguments), when it is missing.
fs::path binFolder(int argc, char** argv, const char* more);
// Argument `i` as a number of at least `least`, `fallback` when it is not given.
int argument(int argc, char** argv, int i, int fallback, int least = 1);

// The table: negative figures are failed measurements and are left out.
struct Stats {
    double min = 0, median = 0, max = 0;
    size_t n = 0;
};
Stats stats(std::vector<double> v);

void header(const char* ours, const char* anchor);
// One table row; the ratio pairs round i of ours with round i of the anchor. No anchor figures
// leave its cell empty.
void row(const std::string& what, const std::vector<double>& ours, const std::vector<double>& anchor,
         const char* unit = "ms");

} // namespace xbench
