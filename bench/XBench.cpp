/*
 * Tools for benches that drive an X server from outside with XTest input and time the answer
 * through XDamage on the root window. A Desk brings up the session, the Screen that watches it,
 * the compositor if asked for and the app under test, in that order, and reports ok once the app
 * holds its key. Input is sent on the Screen's own connection, and its waits and measurements all
 * draw damage from that one event queue through next(), so what one of them reads is gone for the
 * next. Times are in milliseconds and a negative one means nothing was seen; stats() drops those
 * before row() prints a Markdown table line.
 */
#include "bench/XBench.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <xcb/xtest.h>

namespace xbench {

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Polls about every 2 ms. The condition is tried once more after the deadline, so it runs at least
// once even with `ms` at 0, and a success during the last sleep still counts.
bool waitUntil(const std::function<bool()>& condition, int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
        if (condition()) return true;
        sleepMs(2);
    }
    return condition();
}

void stop(pid_t pid)
{
    // A pid of 0 would make kill() signal our own process group, and -1 every process we may
    // signal. Callers pass 0 for a child that was not started.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    // Three seconds (300 × 10 ms) to leave by itself, then SIGKILL and a blocking wait, so no
    // zombie stays behind.
    for (int i = 0; i < 300; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        sleepMs(10);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Reaps the child as it answers: true comes once, and a later call for the same pid gets an error
// from waitpid and says false.
bool exited(pid_t pid)
{
    return ::waitpid(pid, nullptr, WNOHANG) == pid;
}

long mainThreadSwitches(pid_t pid)
{
    // The main thread's id equals the process id, so this folder holds its counters alone; the
    // plain /proc/<pid>/status names the same thread, other threads have their own folder. An
    // unreadable file leaves the total at 0.
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
    std::string line;
    long total = 0;
    while (std::getline(in, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
            line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            total += std::atol(line.c_str() + line.find(':') + 1);
    return total;
}

// Blocks for the whole span and averages: 1200 switches before and 1230 after 3 seconds give 10
// per second. `seconds` must not be 0.
double wakeUpsPerSecond(pid_t pid, int seconds)
{
    const long before = mainThreadSwitches(pid);
    sleepMs(seconds * 1000);
    return double(mainThreadSwitches(pid) - before) / seconds;
}

// Right and bottom edges are exclusive, so rectangles that only touch give an empty one:
// {0,0,10,10} and {10,0,5,5} have l = 10 and r = 10.
Rect Rect::intersected(const Rect& o) const
{
    const int l = std::max(x, o.x), t = std::max(y, o.y);
    const int r = std::min(x + w, o.x + o.w), b = std::min(y + h, o.y + o.h);
    return r > l && b > t ? Rect{l, t, r - l, b - t} : Rect{};
}

// The keyboard mapping is read once, here; a layout changed later is not noticed. Without a reply
// m_syms stays empty and code() finds nothing.
Keys::Keys(xcb_connection_t* c) : m_c(c)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    m_min = setup->min_keycode;
    auto* map = xcb_get_keyboard_mapping_reply(
        c,
        xcb_get_keyboard_mapping(c, setup->min_keycode,
                                 std::uint8_t(setup->max_keycode - setup->min_keycode + 1)),
        nullptr);
    if (!map) return;
    m_perCode = map->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    m_syms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map));
    std::free(map);
}

// The table is flat, m_perCode keysyms for each keycode: column 0 is the plain key, column 1 the
// one with Shift. Column 0 is searched to its end first, so a keysym that needs no Shift is found
// that way. With m_min 8 and 7 per code, index 210 is keycode 38 plain and index 211 is keycode 38
// with Shift. Keycode 0 means not found, as X keycodes start at 8.
std::pair<std::uint8_t, bool> Keys::code(std::uint32_t keysym) const
{
    for (int column = 0; column < 2 && column < m_perCode; ++column)
        for (size_t i = size_t(column); i < m_syms.size(); i += size_t(m_perCode))
            if (m_syms[i] == keysym) return {std::uint8_t(m_min + int(i) / m_perCode), column == 1};
    return {0, false};
}

// Sends the bare key: a keysym of the shifted column gets no Shift here, unlike in tap(). One that
// is not on the keyboard sends nothing.
void Keys::key(std::uint32_t keysym, bool down) const
{
    const std::uint8_t code = this->code(keysym).first;
    if (!code) return;
    xcb_test_fake_input(m_c, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                        0);
    xcb_flush(m_c);
}

// Presses in the order given and releases in reverse, so modifiers named first are held around the
// keys after them. A Shift added for one keysym also stays down for those that follow it, until
// the releases.
void Keys::tap(std::initializer_list<std::uint32_t> keysyms) const
{
    std::vector<std::uint8_t> codes;
    for (auto k : keysyms) {
        const auto [code, shifted] = this->code(k);
        if (shifted) codes.push_back(this->code(shift).first);
        codes.push_back(code);
    }
    for (auto k : codes)
        xcb_test_fake_input(m_c, XCB_KEY_PRESS, k, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        xcb_test_fake_input(m_c, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(m_c);
}

bool Screen::waitHeld(std::uint32_t keysym, int ms) const
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!held(keysym)) {
        if (Clock::now() >= deadline) return false;
        sleepMs(100);
    }
    return true;
}

// Asks by trying: a grab of Control+Mod1+Mod4 with this key is refused when another client already
// has it, and any error is read as held. The checked request waits for the server's answer.
bool held(xcb_connection_t* c, xcb_window_t root, std::uint8_t key)
{
    const std::uint16_t mods = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
    auto* err = xcb_request_check(
        c, xcb_grab_key_checked(c, 0, root, mods, key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    if (err) {
        std::free(err);
        return true;
    }
    // The trial grab succeeded, so the key is ours now; it must be given back at once or the app
    // could not take it.
    xcb_ungrab_key(c, key, root, mods);
    xcb_flush(c);
    return false;
}

namespace {

std::string property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t atom)
{
    // The length counts 4-byte units, so up to 256 bytes are read. A property that is absent or
    // not of type STRING comes back as empty text.
    auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, w, atom, XCB_ATOM_STRING, 0, 64), nullptr);
    std::string text;
    if (reply) {
        text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                    size_t(xcb_get_property_value_length(reply)));
        std::free(reply);
    }
    // WM_CLASS holds two strings, each ended by a NUL; as spaces they give "mtpaint mtpaint ", the
    // form windows() matches against.
    std::replace(text.begin(), text.end(), '\0', ' ');
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return char(std::tolower(ch)); });
    return text;
}

} // namespace

std::string windowClass(xcb_connection_t* c, xcb_window_t w)
{
    return property(c, w, XCB_ATOM_WM_CLASS);
}

// The server lists children from the bottom of the stack to the top. A window that has gone gives
// an empty list.
std::vector<xcb_window_t> children(xcb_connection_t* c, xcb_window_t w)
{
    std::vector<xcb_window_t> out;
    if (auto* reply = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr)) {
        auto* kids = xcb_query_tree_children(reply);
        out.assign(kids, kids + xcb_query_tree_children_length(reply));
        std::free(reply);
    }
    return out;
}

// Viewable is more than mapped: all its ancestors must be mapped too.
bool viewable(xcb_connection_t* c, xcb_window_t w)
{
    auto* reply = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    const bool v = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return v;
}

// Geometry alone gives a position relative to the parent, often the window manager's frame, so the
// origin is translated to the root. If either reply fails, as when the window closes in between,
// the result is a default Rect.
Rect frameOf(xcb_connection_t* c, xcb_window_t root, xcb_window_t w)
{
    Rect r;
    auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    auto* t = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
    if (g && t) r = {t->dst_x, t->dst_y, g->width, g->height};
    std::free(g);
    std::free(t);
    return r;
}

// Walks the top-level windows from the top of the stack down and looks one level inside each,
// since a window manager puts a program's window into a frame of its own. `cls` must be lower
// case, as property() lowers what it reads.
std::vector<Found> windows(xcb_connection_t* c, xcb_window_t root, const std::string& cls, int minSide)
{
    auto named = [&](xcb_window_t w) {
        const std::string wmClass = windowClass(c, w);
        // The space makes the whole first name match: "mtpaint" fits "mtpaint mtpaint " but not
        // "mtpaint2 ...".
        if (!wmClass.empty()) return wmClass.rfind(cls + ' ', 0) == 0;
        // Some old X programs set no class, only a title.
        return property(c, w, XCB_ATOM_WM_NAME).find(cls) != std::string::npos;
    };
    std::vector<Found> out;
    auto check = [&](xcb_window_t w) {
        if (!named(w) || !viewable(c, w)) return;
        const Rect r = frameOf(c, root, w);
        // Only the longer side is tested, so a 400 × 20 bar passes a minimum of 300.
        if (std::max(r.w, r.h) >= minSide) out.push_back({w, r});
    };
    auto tops = children(c, root);
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        check(*it);
        for (xcb_window_t inner : children(c, *it))
            check(inner);
    }
    return out;
}

// windows() lets through what has one side above 100; here both must be, which leaves out thin
// bars. The topmost match wins.
std::optional<Found> findWindow(xcb_connection_t* c, xcb_window_t root, const std::string& cls)
{
    for (const Found& f : windows(c, root, cls, 101))
        if (f.area.w > 100 && f.area.h > 100) return f;
    return std::nullopt;
}

// The focus often rests on a window inside the one asked about, so the search climbs from the
// focused window through its parents. It ends below the root, at a failed query or after 16
// levels.
bool focused(xcb_connection_t* c, xcb_window_t w)
{
    auto* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    xcb_window_t at = reply ? reply->focus : XCB_NONE;
    std::free(reply);
    for (int depth = 0; at != XCB_NONE && depth < 16; ++depth) {
        if (at == w) return true;
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, at), nullptr);
        at = tree && tree->parent != tree->root ? tree->parent : XCB_NONE;
        std::free(tree);
    }
    return false;
}

void focus(xcb_connection_t* c, xcb_window_t w)
{
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    // The server refuses the focus to a window that is not viewable. The request is unchecked, so
    // such an error lands in the event queue, where next() passes over it.
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
    xcb_flush(c);
}

// The first frame grows while each event follows the last one within the gap. With a gap of 5,
// events at 10, 12, 15, 40 and 42 ms give first 10, firstFrame 15 and last 42. Without an area all
// events count; if none matches, `first` stays negative.
Painting::Times Painting::within(std::optional<Rect> area, double frameGapMs) const
{
    Times t;
    bool firstFrame = true;
    for (const Event& e : events) {
        if (area && !area->intersects(e.area)) continue;
        if (t.first < 0)
            t.first = t.firstFrame = e.ms;
        else if (firstFrame && e.ms - t.firstFrame <= frameGapMs)
            t.firstFrame = e.ms;
        else
            firstFrame = false;
        t.last = e.ms;
    }
    return t;
}

Screen::Screen(const std::string& display) : c(xcb_connect(display.c_str(), nullptr))
{
    // xcb_connect returns an object even when it fails, so the destructor may disconnect it on
    // this path too.
    if (xcb_connection_has_error(c)) return;
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    root = s->root;
    width = s->width_in_pixels;
    height = s->height_in_pixels;
    m_keys.emplace(c);
    xcb_prefetch_extension_data(c, &xcb_damage_id);
    const auto* ext = xcb_get_extension_data(c, &xcb_damage_id);
    if (!ext || !ext->present) return;
    // The extension wants its version agreed before its other requests; the answer itself is not
    // needed.
    std::free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    m_damage = xcb_generate_id(c);
    // Raw rectangles report each drawing as it happens, with no need to subtract damage between
    // events. The coarser levels would stay silent until the earlier damage was cleared.
    xcb_damage_create(c, m_damage, root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    xcb_flush(c);
    m_event = std::uint8_t(ext->first_event + XCB_DAMAGE_NOTIFY);
    // Set last, so each early return above leaves the screen not ok.
    m_ok = true;
}

Screen::~Screen()
{
    xcb_disconnect(c);
}

void Screen::motion(int x, int y)
{
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, std::int16_t(x), std::int16_t(y), 0);
    // xcb only buffers requests; without the flush the input could sit here while a caller's clock
    // runs.
    xcb_flush(c);
}

void Screen::button(bool down)
{
    xcb_test_fake_input(c, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                        0);
    xcb_flush(c);
}

void Screen::click(int x, int y)
{
    motion(x, y);
    button(true);
    button(false);
}

// Any request with a reply would do: the server answers in order, so once this returns it has
// handled what we sent before, and the events it sent us earlier have been read into the queue.
void Screen::sync()
{
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// By convention a compositing manager owns this selection for screen 0; 13 is the length of its
// name.
bool Screen::composited() const
{
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 13, "_NET_WM_CM_S0"), nullptr);
    if (!atom) return false;
    auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    const bool has = owner && owner->owner != XCB_NONE;
    std::free(owner);
    std::free(atom);
    return has;
}

// Reads what is on screen, windows included. The rectangle must lie inside the root or the server
// refuses it; a failure gives an empty vector, so callers check the size before they index. They
// count on 4 bytes per pixel.
std::vector<std::uint8_t> pixels(xcb_connection_t* c, xcb_window_t root, const Rect& r)
{
    std::vector<std::uint8_t> out;
    auto* img =
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, std::int16_t(r.x),
                                          std::int16_t(r.y), std::uint16_t(r.w), std::uint16_t(r.h), ~0u),
                            nullptr);
    if (img) {
        const auto* data = xcb_get_image_data(img);
        out.assign(data, data + xcb_get_image_data_length(img));
        std::free(img);
    }
    return out;
}

std::vector<std::uint8_t> Screen::pixels(const Rect& r) const
{
    return xbench::pixels(c, root, r);
}

// Returns once no damage came for `quietMs`, or at `maxMs` even if drawing goes on. It uses up the
// queued events, and any damage restarts the wait, whether or not a pixel changed.
void Screen::settle(int quietMs, int maxMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(maxMs);
    auto lastSeen = Clock::now();
    while (Clock::now() < deadline && msSince(lastSeen) < quietMs) {
        if (next(10)) lastSeen = Clock::now();
    }
}

// Gathers drawings timed from `t0`, which the caller takes before its input. The quiet span starts
// at the last drawing kept: one at 30 ms with a quiet time of 200 ends it at about 230. If nothing
// is kept, it runs to `ms`. Rectangles no wider or no higher than `thin` are dropped; with 0 that
// means only empty ones, and the cursor rules are off.
Painting Screen::collect(Clock::time_point t0, int quietMs, int ms, int thin)
{
    Painting p;
    const auto deadline = t0 + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
        if (!p.events.empty() && msSince(t0) - p.events.back().ms >= quietMs) break;
        const auto r = next(5);
        if (!r || r->w <= thin || r->h <= thin) continue;
        const double at = msSince(t0);
        // A narrow drawing this late is taken for the text cursor's blink; if kept, it would also
        // restart the quiet span each time.
        if (thin > 0 && r->w <= 12 && at >= 450) continue;
        if (m_snapshot && !changes(*r)) continue;
        p.events.push_back({at, *r});
    }
    // A snapshot serves one collect(); the next one without a new snapshot counts damage even
    // where no pixel changed.
    m_snapshot.reset();
    // A narrow drawing with nothing wider beside it (within a frame) is the cursor blinking,
    // whenever it falls; an editor that draws a typed character narrowly draws its line too.
    auto narrow = [thin](const Painting::Event& e) { return thin > 0 && e.area.w <= 12; };
    std::vector<Painting::Event> kept;
    // With `thin` at 1, a 2 × 18 drawing at 40 ms stays if a 300 × 18 one came at 44 ms, and goes
    // if it stands alone. The filter runs after the loop because the wider drawing may come
    // second.
    for (const auto& e : p.events) {
        const bool beside = std::any_of(p.events.begin(), p.events.end(), [&](const Painting::Event& o) {
            return !narrow(o) && std::abs(o.ms - e.ms) <= 8;
        });
        if (!narrow(e) || beside) kept.push_back(e);
    }
    p.events.swap(kept);
    if (std::getenv("KW_BENCH_TRACE"))
        for (const auto& e : p.events)
            std::fprintf(stderr, "  %.1f ms  %d,%d %dx%d\n", e.ms, e.area.x, e.area.y, e.area.w, e.area.h);
    return p;
}

// Makes the next collect() count only damage that changed pixels in `area`, and leave out damage
// outside it. Drawings still queued from before compare equal to this picture and are passed over.
void Screen::snapshot(const Rect& area)
{
    m_snapshot = area;
    m_pixels = pixels(area);
}

// Whether the drawing in `r` changed a pixel of the snapshot's area; keeps the area current.
bool Screen::changes(const Rect& r)
{
    const Rect& a = *m_snapshot;
    const Rect part = r.intersected(a);
    if (part.empty()) return false;
    const auto now = pixels(part);
    const size_t row = size_t(part.w) * 4, stride = size_t(a.w) * 4;
    // A picture that could not be read counts as a change, so a drawing is not lost from the
    // record.
    if (now.size() < row * size_t(part.h) || m_pixels.size() < stride * size_t(a.h)) return true;
    bool changed = false;
    for (int y = part.y; y < part.y + part.h; ++y) {
        // For an area {100,0,50,50} and a part starting at 110,2 the offset is 2 × 200 + 10 × 4 =
        // 440 bytes.
        std::uint8_t* old = m_pixels.data() + size_t(y - a.y) * stride + size_t(part.x - a.x) * 4;
        const std::uint8_t* fresh = now.data() + size_t(y - part.y) * row;
        if (std::memcmp(old, fresh, row) != 0) {
            changed = true;
            // The next comparison is with what is on screen now, so a pixel that changes and later
            // changes back counts both times.
            std::memcpy(old, fresh, row);
        }
    }
    return changed;
}

// Runs `act` once and gives, for each area, the time of the first damage that left a pixel
// different from before, or -1 if none came within the timeout. All areas are timed from the same
// moment, so one input can be followed in several places.
std::vector<double> Screen::firstChanges(const std::function<void()>& act, const std::vector<Rect>& areas,
                                         int timeoutMs)
{
    // A picture of before that no damage came during: what was drawn while it was read would
    // count as this step's answer (a program repainting on a timer may leave no quiet moment:
    // the last picture is taken then).
    std::vector<std::vector<std::uint8_t>> before;
    for (int tries = 0; tries < 20; ++tries) {
        before.clear();
        for (const Rect& a : areas)
            before.push_back(pixels(a));
        // Brings in the damage reported while the pictures were read, so that the loop below sees
        // all of it.
        sync();
        bool damaged = false;
        while (auto* e = xcb_poll_for_event(c)) {
            // The top bit only marks events sent by another client; it is masked off to compare
            // the type.
            damaged = damaged || (e->response_type & 0x7f) == m_event;
            std::free(e);
        }
        if (!damaged) break;
    }
    std::vector<double> seen(areas.size(), -1);
    size_t left = areas.size();
    const auto t0 = Clock::now();
    act();
    while (left > 0 && msSince(t0) < timeoutMs) {
        const auto hit = next(20);
        if (!hit) continue;
        // Taken before the pixels are read, so the cost of reading them is not part of the figure.
        const double at = msSince(t0);
        for (size_t i = 0; i < areas.size(); ++i) {
            if (seen[i] >= 0) continue;
            const Rect& area = areas[i];
            const Rect part = hit->intersected(area);
            if (part.empty()) continue;
            const auto now = pixels(part);
            const size_t row = size_t(part.w) * 4;
            // Unlike in changes(), an unreadable picture is skipped here: counting it would invent
            // an answer time.
            if (now.size() < row * size_t(part.h) || before[i].size() < size_t(area.w) * size_t(area.h) * 4)
                continue;
            for (int r = 0; r < part.h; ++r) {
                const size_t from =
                    (size_t(part.y - area.y + r) * size_t(area.w) + size_t(part.x - area.x)) * 4;
                if (std::memcmp(now.data() + size_t(r) * row, before[i].data() + from, row) != 0) {
                    seen[i] = at;
                    --left;
                    break;
                }
            }
        }
    }
    return seen;
}

// Gives the next damage rectangle and drops other events. `ms` bounds each wait, not the whole
// call: an unrelated event starts a new one.
std::optional<Rect> Screen::next(int ms)
{
    for (;;) {
        // The queue comes first: events already read from the socket would not wake poll().
        xcb_generic_event_t* e = xcb_poll_for_event(c);
        if (!e) {
            pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
            if (::poll(&p, 1, ms) <= 0) return std::nullopt;
            e = xcb_poll_for_event(c);
            // The socket may have become readable for something other than a whole event, so this
            // can return before `ms` is over.
            if (!e) return std::nullopt;
        }
        std::optional<Rect> r;
        if ((e->response_type & 0x7f) == m_event) {
            auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(e);
            r = Rect{d->area.x, d->area.y, d->area.width, d->area.height};
        }
        std::free(e);
        if (r) return r;
    }
}

void paintBusyDesktop(Screen& s)
{
    const xcb_pixmap_t pixmap = xcb_generate_id(s.c);
    const xcb_screen_t* scr = xcb_setup_roots_iterator(xcb_get_setup(s.c)).data;
    // A background pixmap must have the depth of its window, here the root.
    xcb_create_pixmap(s.c, scr->root_depth, pixmap, s.root, std::uint16_t(s.width), std::uint16_t(s.height));
    const xcb_gcontext_t gc = xcb_generate_id(s.c);
    xcb_create_gc(s.c, gc, pixmap, 0, nullptr);
    const int cell = 12;
    for (int y = 0; y < s.height; y += cell) {
        for (int x = 0; x < s.width; x += cell) {
            const std::uint32_t h = std::uint32_t(x * 73856093) ^ std::uint32_t(y * 19349663);
            const std::uint32_t colour = (h * 2654435761u) & 0xffffff;
            xcb_change_gc(s.c, gc, XCB_GC_FOREGROUND, &colour);
            const xcb_rectangle_t r{std::int16_t(x), std::int16_t(y), cell, cell};
            xcb_poly_fill_rectangle(s.c, pixmap, gc, 1, &r);
        }
    }
    xcb_change_window_attributes(s.c, s.root, XCB_CW_BACK_PIXMAP, &pixmap);
    // A width and height of 0 reach to the window's edges: the whole root is repainted with its
    // new background.
    xcb_clear_area(s.c, 0, s.root, 0, 0, 0, 0);
    xcb_free_gc(s.c, gc);
    // The server keeps the pixmap as long as the root's background uses it; only our name for it
    // goes.
    xcb_free_pixmap(s.c, pixmap);
    // Waits until the server has taken all the drawing, so that it does not fall into a later
    // measurement.
    s.sync();
}

pid_t spawn(const std::string& display, const std::vector<std::string>& argv,
            const std::vector<std::string>& env)
{
    std::vector<std::string> add = env, drop = {"DISPLAY"};
    add.push_back("DISPLAY=" + display);
    // "HOME=/tmp/x" puts HOME on the drop list, so each name set in `env` is handed over both as
    // one to drop and as one to add.
    for (const std::string& e : env)
        drop.push_back(e.substr(0, e.find('=')));
    return launchChild(argv, drop, add);
}

Home::Home(fs::path folder) : dir(std::move(folder))
{
    fs::create_directories(config());
    fs::create_directories(data());
    fs::create_directories(dir / "run");
    // The XDG rules ask for a runtime folder that only its owner can enter.
    fs::permissions(dir / "run", fs::perms::owner_all);
}

// Home and XDG folders all lie under `dir`, apart from the user's own settings, and the platform
// is fixed to X11 whatever session the bench is started from.
std::vector<std::string> Home::env() const
{
    return {"HOME=" + dir.string(),
            "XDG_CONFIG_HOME=" + (dir / ".config").string(),
            "XDG_DATA_HOME=" + (dir / ".local/share").string(),
            "XDG_STATE_HOME=" + (dir / ".local/state").string(),
            "XDG_CACHE_HOME=" + (dir / ".cache").string(),
            "XDG_RUNTIME_DIR=" + (dir / "run").string(),
            "XDG_SESSION_TYPE=x11",
            "QT_QPA_PLATFORM=xcb",
            "DBUS_SESSION_BUS_ADDRESS=disabled:"};
}

// The JSON is put together as text with nothing escaped, so tool names must need no escaping. Tool
// "stage" with code 100 gives "stage":{"keyCode":100,"modifiers":6400}. `more` holds further
// members as raw JSON, without outer braces or a leading comma.
void Home::preferences(const std::vector<std::string>& tools,
                       const std::vector<std::pair<std::string, int>>& keys, const std::string& more) const
{
    std::string enabled, shortcuts;
    for (const std::string& t : tools)
        enabled += (enabled.empty() ? "\"" : ",\"") + t + "\"";
    for (const auto& [tool, code] : keys)
        shortcuts += (shortcuts.empty() ? "\"" : ",\"") + tool + "\":{\"keyCode\":" + std::to_string(code) +
                     ",\"modifiers\":6400}";
    std::ofstream(config() / "preferences.json")
        << "{\"welcomeDone\":true,\"tools.enabled\":[" << enabled << "],\"tools.shortcuts\":{" << shortcuts
        << "}" << (more.empty() ? "" : "," + more) << "}";
}

namespace {

fs::path temporaryHome()
{
    // mkdtemp writes the chosen name over the X's, so this must be an array of our own and not a
    // literal.
    char tmpl[] = "/tmp/kw-userbench-XXXXXX";
    return ::mkdtemp(tmpl);
}

} // namespace

App::App(const XSession& session, const fs::path& binary, const std::vector<std::string>& tools,
         const std::vector<std::pair<std::string, int>>& keys, const std::string& moreSettings)
    : m_home(temporaryHome())
{
    // Written before the app is started, so the file is there from its first moment.
    m_home.preferences(tools, keys, moreSettings);
    pid = spawn(session, {binary.string()}, m_home.env());
}

App::~App()
{
    // The app must have ended before its folder goes, or it could write there during the removal.
    // The error code keeps remove_all from throwing out of a destructor.
    stop(pid);
    std::error_code ignored;
    fs::remove_all(m_home.dir, ignored);
}

// Returns only once the compositor has announced itself, or 0 after 5 seconds. The caller owns the
// process and has to stop() it.
pid_t startCompositor(const XSession& session, const Screen& screen)
{
    const pid_t pid = spawn(session, {"xcompmgr"});
    if (waitUntil([&] { return screen.composited(); }, 5000)) return pid;
    stop(pid);
    return 0;
}

bool startSession(XSession& session)
{
    if (session.start()) return true;
    std::fprintf(stderr, "no X session: %s\n", qPrintable(session.error()));
    return false;
}

Desk::Desk(const XSession::Options& options) : session(options)
{
    if (!startSession(session)) return;
    m_screen.emplace(session);
    m_ok = m_screen->ok();
    if (!m_ok) std::fprintf(stderr, "can't watch %s\n", session.display().constData());
}

Desk::Desk(const XSession::Options& options, bool compositor, const fs::path& binary, const std::string& tool,
           int keyCode, std::uint32_t keysym, const char* keyName)
    : Desk(options)
{
    if (!m_ok) return;
    // The first constructor has already set this for the session alone; it is true again only when
    // compositor and app are up too.
    m_ok = false;
    if (compositor && !(m_compositor = startCompositor(session, *m_screen))) {
        std::fprintf(stderr, "xcompmgr did not start\n");
        return;
    }
    m_app.emplace(session, binary, std::vector<std::string>{tool},
                  std::vector<std::pair<std::string, int>>{{tool, keyCode}});
    // The app holding its key is the sign that it is ready for input; a window would not do, as
    // none needs to be shown yet.
    if (!m_screen->waitHeld(keysym, 20000)) {
        std::fprintf(stderr, "kettlewing did not take the %s key\n", keyName);
        return;
    }
    m_ok = true;
}

// The app goes first, then its compositor, both while the session still runs: the members are
// destroyed after this body. Without a compositor the pid is 0 and stop() does nothing.
Desk::~Desk()
{
    m_app.reset();
    stop(m_compositor);
}

Mtpaint::Mtpaint(Desk& desk)
{
    char tmpl[] = "/tmp/kw-mtpaint-XXXXXX";
    m_home = ::mkdtemp(tmpl);
    pid = spawn(desk.session, {"mtpaint"}, {"HOME=" + m_home.string()});
    std::vector<Found> shown;
    // The condition also fills `shown`, so the windows found by the successful try are the ones
    // used below.
    if (!waitUntil([&] { return !(shown = desk.screen().windows("mtpaint", 300)).empty(); }, 15000)) {
        std::fprintf(stderr, "mtpaint did not show\n");
        return;
    }
    // Its toolbars and canvas are drawn a moment after the window maps.
    sleepMs(1500);
    // Read again after the pause, as the window may have been moved or resized since it was found.
    window = frameOf(desk.screen().c, desk.screen().root, shown.front().window);
    // A fixed patch around the window's middle, not asked from the program: a window
    // {100,50,800,600} gives {480,390,250,100}.
    canvas = {window.x + window.w / 2 - 20, window.y + window.h / 2 + 40, 250, 100};
}

Mtpaint::~Mtpaint()
{
    stop(pid);
    std::error_code ignored;
    fs::remove_all(m_home, ignored);
}

XSession::Options openbox(bool tray, std::vector<QSize> screens)
{
    XSession::Options options;
    options.screens = std::move(screens);
    options.windowManager = true;
    options.tray = tray;
    return options;
}

fs::path binFolder(int argc, char** argv, const char* more)
{
    if (argc > 1) return fs::absolute(argv[1]);
    std::fprintf(stderr, "usage: %s <bin folder> %s\n", argv[0], more);
    return {};
}

// Any window of the app that is viewable and large enough counts, so one that is already up makes
// this return true at once.
bool Desk::show(std::uint32_t keysym, const char* what)
{
    m_screen->hotKey(keysym);
    if (waitUntil([&] { return !m_screen->windows("kettlewing").empty(); }, 5000)) return true;
    std::fprintf(stderr, "%s did not show\n", what);
    return false;
}

// Text that is no number reads as 0 and is then raised to `least`, as are smaller values. The
// fallback is returned as it stands.
int argument(int argc, char** argv, int i, int fallback, int least)
{
    return argc > i ? std::max(least, std::atoi(argv[i])) : fallback;
}

// Negative values are failed measurements and are left out, so `n` may be smaller than the input.
// {4, -1, 2, 9, 3} gives min 2, median 3.5, max 9 and n 4.
Stats stats(std::vector<double> v)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0; }), v.end());
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    const double med = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    return {v.front(), med, v.back(), v.size()};
}

void header(const char* ours, const char* anchor)
{
    std::printf("| what | %s min / median / max | %s min / median / max | ratio per round min / median / "
                "max |\n|---|---|---|---|\n",
                ours, anchor);
}

void row(const std::string& what, const std::vector<double>& ours, const std::vector<double>& anchor,
         const char* unit)
{
    // Ratios pair the two sides by round, so slow spells that hit both cancel out. A round where
    // either side failed or is 0 gives none: {4, -1, 6} against {2, 3, 3} leaves 2 and 2. Their
    // median need not equal the ratio of the two medians.
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size() && i < anchor.size(); ++i)
        if (ours[i] > 0 && anchor[i] > 0) ratios.push_back(ours[i] / anchor[i]);
    const Stats o = stats(ours), a = stats(anchor), r = stats(ratios);
    auto cell = [unit](const Stats& s, size_t of) {
        char text[128];
        // Two decimals where one would blur small figures.
        const int decimals = s.median < 10 ? 2 : 1;
        // All rounds failed, or there were none. If only some failed, the figures are shown with a
        // note.
        if (!s.n)
            std::snprintf(text, sizeof text, "not measured");
        else
            std::snprintf(text, sizeof text, "%.*f / %.*f / %.*f %s%s", decimals, s.min, decimals, s.median,
                          decimals, s.max, unit, s.n < of ? " (some rounds failed)" : "");
        return std::string(text);
    };
    char ratio[96] = "";
    if (r.n) std::snprintf(ratio, sizeof ratio, "%.2f / %.2f / %.2f", r.min, r.median, r.max);
    // A row without an anchor leaves that cell blank, to tell it from an anchor that was tried and
    // not measured.
    std::printf("| %s | %s | %s | %s |\n", what.c_str(), cell(o, ours.size()).c_str(),
                anchor.empty() ? "" : cell(a, anchor.size()).c_str(), ratio);
    // Output to a pipe or file is buffered in blocks; this shows each row while the next board is
    // still being measured.
    std::fflush(stdout);
}

} // namespace xbench
