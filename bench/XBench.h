#pragma once

// What the benches that time a user's view share: keys typed through XTest as a keyboard
// would, the damage the server reports on the root (what reached the screen), windows found by
// class from outside their process, and the min / median / max table with per-round ratios.
// The X session itself comes from tests/support/XSession.h. Header only: each bench is one
// file and links nothing more for it.
#include "tests/support/XSession.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace xbench {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

inline void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

inline bool waitUntil(const std::function<bool()>& condition, int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
        if (condition()) return true;
        sleepMs(2);
    }
    return false;
}

inline void stopChild(pid_t pid)
{
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        sleepMs(10);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

inline bool exited(pid_t pid)
{
    return ::waitpid(pid, nullptr, WNOHANG) == pid;
}

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool intersects(const Rect& o) const
    {
        return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
    }
};

// Keys by keysym, looked up in the server's own map, pressed with XTest.
class Keys {
public:
    static constexpr std::uint32_t control = 0xffe3, shift = 0xffe1, alt = 0xffe9, super = 0xffeb,
                                   escape = 0xff1b, backSpace = 0xff08, enter = 0xff0d;

    explicit Keys(xcb_connection_t* c) : m_c(c)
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

    // The keycode and whether Shift is needed; 0 when the map has no such key.
    std::pair<std::uint8_t, bool> code(std::uint32_t keysym) const
    {
        for (int column = 0; column < 2 && column < m_perCode; ++column)
            for (size_t i = size_t(column); i < m_syms.size(); i += size_t(m_perCode))
                if (m_syms[i] == keysym) return {std::uint8_t(m_min + int(i) / m_perCode), column == 1};
        return {0, false};
    }

    // Presses the keys in order and lets them go in reverse, as a combination is typed.
    void tap(std::initializer_list<std::uint32_t> keysyms) const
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

    // One printable ASCII character (its keysym is its code).
    void type(char ch) const { tap({std::uint32_t(static_cast<unsigned char>(ch))}); }

private:
    xcb_connection_t* m_c;
    int m_min = 8;
    int m_perCode = 0;
    std::vector<xcb_keysym_t> m_syms;
};

// True once another client holds the combination on the root (our grab of it fails).
inline bool held(xcb_connection_t* c, xcb_window_t root, std::uint8_t key)
{
    const std::uint16_t mods = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
    auto* err = xcb_request_check(
        c, xcb_grab_key_checked(c, 0, root, mods, key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    if (err) {
        std::free(err);
        return true;
    }
    xcb_ungrab_key(c, key, root, mods);
    xcb_flush(c);
    return false;
}

inline std::string windowClass(xcb_connection_t* c, xcb_window_t w)
{
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr);
    std::string text;
    if (reply) {
        text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                    size_t(xcb_get_property_value_length(reply)));
        std::free(reply);
    }
    std::replace(text.begin(), text.end(), '\0', ' ');
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return char(std::tolower(ch)); });
    return text;
}

inline std::vector<xcb_window_t> children(xcb_connection_t* c, xcb_window_t w)
{
    std::vector<xcb_window_t> out;
    if (auto* reply = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr)) {
        auto* kids = xcb_query_tree_children(reply);
        out.assign(kids, kids + xcb_query_tree_children_length(reply));
        std::free(reply);
    }
    return out;
}

struct Found {
    xcb_window_t window = XCB_NONE;
    Rect area; // root coordinates
};

// A viewable window whose instance name (the first of WM_CLASS, lower-cased) is `cls`, bigger
// than an icon: a top-level one, or the client inside the window manager's frame. The topmost
// such window wins.
inline std::optional<Found> findWindow(xcb_connection_t* c, xcb_window_t root, const std::string& cls)
{
    auto check = [&](xcb_window_t w) -> std::optional<Found> {
        if (windowClass(c, w).rfind(cls + ' ', 0) != 0) return std::nullopt;
        auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        if (!viewable) return std::nullopt;
        auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
        auto* t = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
        std::optional<Found> found;
        if (g && t && g->width > 100 && g->height > 100)
            found = Found{w, {t->dst_x, t->dst_y, g->width, g->height}};
        std::free(g);
        std::free(t);
        return found;
    };
    auto tops = children(c, root);
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        if (auto f = check(*it)) return f;
        for (xcb_window_t inner : children(c, *it))
            if (auto f = check(inner)) return f;
    }
    return std::nullopt;
}

// Whether the keyboard's focus is `w` or inside it.
inline bool focused(xcb_connection_t* c, xcb_window_t w)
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

inline void focus(xcb_connection_t* c, xcb_window_t w)
{
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
    xcb_flush(c);
}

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
    Times within(std::optional<Rect> area = std::nullopt, double frameGapMs = 8) const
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
};

// The damage of everything drawn on the screen, seen from a connection of its own.
class DamageWatch {
public:
    explicit DamageWatch(const char* display)
    {
        m_c = xcb_connect(display, nullptr);
        if (xcb_connection_has_error(m_c)) return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        xcb_prefetch_extension_data(m_c, &xcb_damage_id);
        const auto* ext = xcb_get_extension_data(m_c, &xcb_damage_id);
        if (!ext || !ext->present) return;
        std::free(xcb_damage_query_version_reply(m_c, xcb_damage_query_version(m_c, 1, 1), nullptr));
        m_damage = xcb_generate_id(m_c);
        xcb_damage_create(m_c, m_damage, m_root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        xcb_flush(m_c);
        m_event = ext->first_event + XCB_DAMAGE_NOTIFY;
        m_ok = true;
    }
    ~DamageWatch() { xcb_disconnect(m_c); }
    DamageWatch(const DamageWatch&) = delete;
    DamageWatch& operator=(const DamageWatch&) = delete;

    bool ok() const { return m_ok; }
    xcb_connection_t* connection() const { return m_c; }
    xcb_window_t root() const { return m_root; }

    // Waits until nothing was drawn for `quietMs` (at most `ms`), then forgets what was.
    void settle(int quietMs = 150, int ms = 5000)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        auto lastSeen = Clock::now();
        while (Clock::now() < deadline && msSince(lastSeen) < quietMs) {
            if (next(10)) lastSeen = Clock::now();
        }
    }

    // Everything drawn from `t0` until `quietMs` passed without a drawing after the first one
    // (at most `ms`). A text cursor blinking is left out: rectangles no wider or taller than
    // `thin` pixels, narrow ones (a cursor with its margin) half a second after the key, when
    // a blink restarted by the key falls, and narrow ones drawn alone.
    // After snapshot(), only drawings that changed a pixel of its area count (the area's
    // pixels are read back at each one, after its time was taken).
    Painting collect(Clock::time_point t0, int quietMs, int ms = 5000, int thin = 3)
    {
        Painting p;
        const auto deadline = t0 + std::chrono::milliseconds(ms);
        while (Clock::now() < deadline) {
            if (!p.events.empty() && msSince(t0) - p.events.back().ms >= quietMs) break;
            const auto r = next(5);
            if (!r || r->w <= thin || r->h <= thin) continue;
            const double at = msSince(t0);
            if (r->w <= 12 && at >= 450) continue;
            if (m_snapshot && !changes(*r)) continue;
            p.events.push_back({at, *r});
        }
        m_snapshot.reset();
        // A narrow drawing with nothing wider beside it (within a frame) is the cursor blinking,
        // whenever it falls; an editor that draws a typed character narrowly draws its line too.
        auto narrow = [](const Painting::Event& e) { return e.area.w <= 12; };
        std::vector<Painting::Event> kept;
        for (const auto& e : p.events) {
            const bool beside = std::any_of(p.events.begin(), p.events.end(), [&](const Painting::Event& o) {
                return !narrow(o) && std::abs(o.ms - e.ms) <= 8;
            });
            if (!narrow(e) || beside) kept.push_back(e);
        }
        p.events.swap(kept);
        if (std::getenv("KW_BENCH_TRACE"))
            for (const auto& e : p.events)
                std::fprintf(stderr, "  %.1f ms  %d,%d %dx%d\n", e.ms, e.area.x, e.area.y, e.area.w,
                             e.area.h);
        return p;
    }

    // The pixels of `area` now, for the next collect() to tell a repaint of the same pixels
    // from a change.
    void snapshot(const Rect& area)
    {
        m_snapshot = area;
        m_pixels = image(area);
    }

private:
    std::vector<std::uint8_t> image(const Rect& r) const
    {
        std::vector<std::uint8_t> out;
        auto* img =
            xcb_get_image_reply(m_c,
                                xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, std::int16_t(r.x),
                                              std::int16_t(r.y), std::uint16_t(r.w), std::uint16_t(r.h), ~0u),
                                nullptr);
        if (img) {
            const auto* data = xcb_get_image_data(img);
            out.assign(data, data + xcb_get_image_data_length(img));
            std::free(img);
        }
        return out;
    }

    // Whether the drawing in `r` changed a pixel of the snapshot's area; keeps the area current.
    bool changes(const Rect& r)
    {
        const Rect& a = *m_snapshot;
        const int x0 = std::max(r.x, a.x), y0 = std::max(r.y, a.y);
        const int x1 = std::min(r.x + r.w, a.x + a.w), y1 = std::min(r.y + r.h, a.y + a.h);
        if (x0 >= x1 || y0 >= y1) return false;
        const auto now = image({x0, y0, x1 - x0, y1 - y0});
        const size_t row = size_t(x1 - x0) * 4, stride = size_t(a.w) * 4;
        if (now.size() < row * size_t(y1 - y0) || m_pixels.size() < stride * size_t(a.h)) return true;
        bool changed = false;
        for (int y = y0; y < y1; ++y) {
            std::uint8_t* old = m_pixels.data() + size_t(y - a.y) * stride + size_t(x0 - a.x) * 4;
            const std::uint8_t* fresh = now.data() + size_t(y - y0) * row;
            if (std::memcmp(old, fresh, row) != 0) {
                changed = true;
                std::memcpy(old, fresh, row);
            }
        }
        return changed;
    }

    // The next damaged rectangle, waiting up to `ms` for one.
    std::optional<Rect> next(int ms)
    {
        for (;;) {
            xcb_generic_event_t* e = xcb_poll_for_event(m_c);
            if (!e) {
                pollfd p{xcb_get_file_descriptor(m_c), POLLIN, 0};
                if (::poll(&p, 1, ms) <= 0) return std::nullopt;
                e = xcb_poll_for_event(m_c);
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

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_damage_damage_t m_damage = 0;
    std::uint8_t m_event = 0;
    bool m_ok = false;
    std::optional<Rect> m_snapshot;
    std::vector<std::uint8_t> m_pixels;
};

struct Stats {
    double min = 0, median = 0, max = 0;
    size_t n = 0;
};

// Negative figures are failed measurements and are left out.
inline Stats stats(std::vector<double> v)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0; }), v.end());
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    const double med = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    return {v.front(), med, v.back(), v.size()};
}

inline void header(const char* ours, const char* anchor)
{
    std::printf("| what | %s min / median / max | %s min / median / max | ratio per round min / median / "
                "max |\n|---|---|---|---|\n",
                ours, anchor);
}

// One table row; the ratio pairs round i of ours with round i of the anchor.
inline void row(const std::string& what, const std::vector<double>& ours, const std::vector<double>& anchor,
                const char* unit = "ms")
{
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size() && i < anchor.size(); ++i)
        if (ours[i] > 0 && anchor[i] > 0) ratios.push_back(ours[i] / anchor[i]);
    const Stats o = stats(ours), a = stats(anchor), r = stats(ratios);
    auto cell = [unit](const Stats& s, size_t of) {
        char text[128];
        if (!s.n)
            std::snprintf(text, sizeof text, "not measured");
        else
            std::snprintf(text, sizeof text, "%.1f / %.1f / %.1f %s%s", s.min, s.median, s.max, unit,
                          s.n < of ? " (some rounds failed)" : "");
        return std::string(text);
    };
    char ratio[96] = "";
    if (r.n) std::snprintf(ratio, sizeof ratio, "%.2f / %.2f / %.2f", r.min, r.median, r.max);
    std::printf("| %s | %s | %s | %s |\n", what.c_str(), cell(o, ours.size()).c_str(),
                cell(a, anchor.size()).c_str(), ratio);
    std::fflush(stdout);
}

} // namespace xbench
