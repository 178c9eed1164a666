#pragma once

// What the benches that time what a user sees share: the app started as a user has it, input
// given through XTest as a user gives it, and the clock stopped at the first changed pixel on
// screen, seen from this separate client through XDamage on the root. Nothing here runs inside
// the app.
#include "tests/support/XSession.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace XUser {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

inline void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

template <class Condition> bool waitUntil(Condition condition, int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
        if (condition()) return true;
        sleepMs(2);
    }
    return condition();
}

struct Stats {
    double min = 0, median = 0, max = 0;
    bool valid = false;
};

// Negative figures are failed measurements and left out.
inline Stats stats(std::vector<double> v)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0; }), v.end());
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    const double med = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    return {v.front(), med, v.back(), true};
}

inline void header(const char* anchor)
{
    std::printf("| what | kettlewing min / median / max | %s min / median / max | ratio per round min / median / "
                "max |\n|---|---|---|---|\n",
                anchor);
}

// One table row: both sides and the ratio of each round's pair (ours / anchor).
inline void row(const std::string& what, const char* unit, const std::vector<double>& ours,
                const std::vector<double>& anchor)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size() && i < anchor.size(); ++i)
        if (ours[i] > 0 && anchor[i] > 0) ratios.push_back(ours[i] / anchor[i]);
    const Stats o = stats(ours), a = stats(anchor), r = stats(ratios);
    auto cell = [&](const Stats& s) {
        char text[96] = "not measured";
        if (s.valid) std::snprintf(text, sizeof text, "%.2f / %.2f / %.2f %s", s.min, s.median, s.max, unit);
        return std::string(text);
    };
    char ratio[64] = "";
    if (r.valid) std::snprintf(ratio, sizeof ratio, "%.2f / %.2f / %.2f", r.min, r.median, r.max);
    std::printf("| %s | %s | %s | %s |\n", what.c_str(), cell(o).c_str(), anchor.empty() ? "" : cell(a).c_str(),
                ratio);
    std::fflush(stdout);
}

inline double median(const std::vector<double>& v)
{
    const Stats s = stats(v);
    return s.valid ? s.median : -1;
}

// A program on the session's display with `env` added; it dies with the bench.
inline pid_t spawn(const XSession& session, const std::vector<std::string>& argv,
                   const std::vector<std::string>& env = {})
{
    std::vector<std::string> add = env;
    add.push_back("DISPLAY=" + session.display().toStdString());
    return launchChild(argv, {}, add);
}

inline void stop(pid_t pid)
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

// Wake-ups of a process's main thread (voluntary and forced context switches).
inline long mainThreadSwitches(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
    std::string line;
    long total = 0;
    while (std::getline(in, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            total += std::atol(line.c_str() + line.find(':') + 1);
    return total;
}

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
    Rect intersected(const Rect& o) const
    {
        const int l = std::max(x, o.x), t = std::max(y, o.y);
        const int r = std::min(x + w, o.x + o.w), b = std::min(y + h, o.y + o.h);
        return r > l && b > t ? Rect{l, t, r - l, b - t} : Rect{};
    }
    bool empty() const { return w <= 0 || h <= 0; }
};

// X keycodes of the evdev keys on Xvfb's default map.
namespace Key {
constexpr std::uint8_t escape = 9, control = 37, alt = 64, super = 133;
constexpr std::uint8_t b = 56, d = 40, h = 43, s = 39, x = 53, z = 52;
} // namespace Key

// This bench's own connection: the XTest input a user gives and the screen the user sees.
class Screen {
public:
    explicit Screen(const QByteArray& display)
    {
        c = xcb_connect(display.constData(), nullptr);
        if (xcb_connection_has_error(c)) return;
        const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        root = s->root;
        width = s->width_in_pixels;
        height = s->height_in_pixels;
        xcb_prefetch_extension_data(c, &xcb_damage_id);
        std::free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
        damage = xcb_generate_id(c);
        xcb_damage_create(c, damage, root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        xcb_flush(c);
        damageEvent = xcb_get_extension_data(c, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY;
        ok = true;
    }
    ~Screen()
    {
        if (c) xcb_disconnect(c);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    bool ok = false;
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    int width = 0, height = 0;

    Rect whole() const { return {0, 0, width, height}; }

    void tap(std::initializer_list<std::uint8_t> keys)
    {
        for (auto k : keys)
            xcb_test_fake_input(c, XCB_KEY_PRESS, k, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
            xcb_test_fake_input(c, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c);
    }
    // Ctrl + Alt + Super + `key`, the suggested keys' modifiers.
    void hotKey(std::uint8_t key) { tap({Key::control, Key::alt, Key::super, key}); }
    void motion(int x, int y)
    {
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, std::int16_t(x), std::int16_t(y), 0);
        xcb_flush(c);
    }
    void button(bool down)
    {
        xcb_test_fake_input(c, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                            0);
        xcb_flush(c);
    }
    // A round trip: what was sent has reached the server.
    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

    std::vector<std::uint8_t> pixels(const Rect& r)
    {
        auto* img = xcb_get_image_reply(c,
                                        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, std::int16_t(r.x),
                                                      std::int16_t(r.y), std::uint16_t(r.w), std::uint16_t(r.h), ~0u),
                                        nullptr);
        std::vector<std::uint8_t> out;
        if (img) {
            auto* data = xcb_get_image_data(img);
            out.assign(data, data + xcb_get_image_data_length(img));
            std::free(img);
        }
        return out;
    }

    // Drops the damage seen so far, waiting until none has come for `quietMs` (at most `maxMs`):
    // what an earlier step painted late is not taken for this step's answer.
    void settle(int quietMs = 40, int maxMs = 1000)
    {
        const auto t0 = Clock::now();
        auto last = Clock::now();
        while (msSince(t0) < maxMs && msSince(last) < quietMs) {
            if (auto* e = xcb_poll_for_event(c)) {
                std::free(e);
                last = Clock::now();
            } else {
                pollFd(2);
            }
        }
    }

    // Milliseconds from `act` to the first damage whose pixels differ from before it, for each
    // area watched (-1 where none changed within `timeoutMs`). Areas are screen rectangles;
    // the time is when the server told of the damage.
    std::vector<double> firstChanges(const std::function<void()>& act, const std::vector<Rect>& areas,
                                     int timeoutMs = 2000)
    {
        // A picture of before that no damage came during: what was drawn while it was read
        // would count as this step's answer (a program repainting on a timer may leave no quiet
        // moment: the last picture is taken then).
        std::vector<std::vector<std::uint8_t>> before;
        for (int tries = 0; tries < 20; ++tries) {
            before.clear();
            for (const Rect& a : areas)
                before.push_back(pixels(a));
            sync();
            bool damaged = false;
            while (auto* e = xcb_poll_for_event(c)) {
                damaged = damaged || (e->response_type & 0x7f) == damageEvent;
                std::free(e);
            }
            if (!damaged) break;
        }
        std::vector<double> seen(areas.size(), -1);
        size_t left = areas.size();
        const auto t0 = Clock::now();
        act();
        while (left > 0 && msSince(t0) < timeoutMs) {
            xcb_generic_event_t* e = xcb_poll_for_event(c);
            if (!e) {
                pollFd(20);
                continue;
            }
            const double at = msSince(t0);
            if ((e->response_type & 0x7f) == damageEvent) {
                auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(e);
                const Rect hit{d->area.x, d->area.y, d->area.width, d->area.height};
                for (size_t i = 0; i < areas.size(); ++i) {
                    if (seen[i] >= 0) continue;
                    const Rect part = hit.intersected(areas[i]);
                    if (part.empty()) continue;
                    if (differs(part, areas[i], before[i])) {
                        seen[i] = at;
                        --left;
                    }
                }
            }
            std::free(e);
        }
        return seen;
    }
    double firstChange(const std::function<void()>& act, const Rect& area, int timeoutMs = 2000)
    {
        return firstChanges(act, {area}, timeoutMs)[0];
    }

    // Top-level windows (the root's children, or the frames' children under a window manager)
    // whose WM_CLASS contains `cls`, viewable, with a side at least `minSide` long (200 leaves
    // out tray icons).
    std::vector<xcb_window_t> windowsOf(const std::string& cls, int minSide = 200)
    {
        std::vector<xcb_window_t> out;
        for (xcb_window_t top : children(root)) {
            std::vector<xcb_window_t> candidates{top};
            for (xcb_window_t inner : children(top))
                candidates.push_back(inner);
            for (xcb_window_t w : candidates)
                if (viewable(w) && windowClass(w).find(cls) != std::string::npos) {
                    const Rect r = frameOf(w);
                    if (std::max(r.w, r.h) >= minSide) out.push_back(w);
                }
        }
        return out;
    }
    Rect frameOf(xcb_window_t w)
    {
        Rect r;
        auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
        auto* t = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
        if (g && t) r = {t->dst_x, t->dst_y, g->width, g->height};
        std::free(g);
        std::free(t);
        return r;
    }
    bool viewable(xcb_window_t w)
    {
        auto* reply = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
        const bool v = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return v;
    }
    // A grab of Ctrl + Alt + Super + `key` by this client fails once another client holds it.
    bool held(std::uint8_t key)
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
    // Whether a compositing manager owns the screen's selection.
    bool composited()
    {
        auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 13, "_NET_WM_CM_S0"), nullptr);
        if (!atom) return false;
        auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
        const bool has = owner && owner->owner != XCB_NONE;
        std::free(owner);
        std::free(atom);
        return has;
    }

private:
    std::uint8_t damageEvent = 0;
    xcb_damage_damage_t damage = 0;

    void pollFd(int ms)
    {
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&p, 1, ms);
    }
    bool differs(const Rect& part, const Rect& area, const std::vector<std::uint8_t>& before)
    {
        const auto now = pixels(part);
        const size_t row = size_t(part.w) * 4;
        if (now.size() < row * size_t(part.h) || before.size() < size_t(area.w) * size_t(area.h) * 4) return false;
        for (int r = 0; r < part.h; ++r) {
            const size_t from = (size_t(part.y - area.y + r) * size_t(area.w) + size_t(part.x - area.x)) * 4;
            if (std::memcmp(now.data() + size_t(r) * row, before.data() + from, row) != 0) return true;
        }
        return false;
    }
    std::vector<xcb_window_t> children(xcb_window_t w)
    {
        std::vector<xcb_window_t> out;
        if (auto* reply = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr)) {
            auto* kids = xcb_query_tree_children(reply);
            out.assign(kids, kids + xcb_query_tree_children_length(reply));
            std::free(reply);
        }
        return out;
    }
    // WM_CLASS, then WM_NAME (some old X programs set no class).
    std::string windowClass(xcb_window_t w)
    {
        std::string text;
        for (xcb_atom_t property : {XCB_ATOM_WM_CLASS, XCB_ATOM_WM_NAME}) {
            auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_ATOM_STRING, 0, 64),
                                                 nullptr);
            if (reply) {
                text.append(static_cast<const char*>(xcb_get_property_value(reply)),
                            size_t(xcb_get_property_value_length(reply)));
                text += ' ';
                std::free(reply);
            }
        }
        std::replace(text.begin(), text.end(), '\0', ' ');
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char ch) { return std::tolower(ch); });
        return text;
    }
};

// kettlewing as a user runs it: a home of its own with the welcome done, `tools` on and each
// given its suggested key, started on the session's display.
class App {
public:
    App(const XSession& session, const fs::path& binary, const std::vector<std::string>& tools,
        const std::string& moreSettings = {})
    {
        char tmpl[] = "/tmp/kw-userbench-XXXXXX";
        m_home = ::mkdtemp(tmpl);
        const fs::path config = m_home / ".config" / "Kettlewing";
        fs::create_directories(config);
        fs::create_directories(m_home / "run");
        fs::permissions(m_home / "run", fs::perms::owner_all);
        // The suggested keys (macOS key codes, as the preferences keep them), held with
        // Ctrl + Alt + Super.
        const std::vector<std::pair<std::string, int>> keys = {{"zoomDraw", 6}, {"mouseTools", 35}, {"stage", 1}};
        std::string enabled, shortcuts;
        for (const std::string& t : tools) {
            enabled += (enabled.empty() ? "\"" : ",\"") + t + "\"";
            for (const auto& [name, code] : keys)
                if (name == t)
                    shortcuts += (shortcuts.empty() ? "\"" : ",\"") + t + "\":{\"keyCode\":" + std::to_string(code) +
                                 ",\"modifiers\":6400}";
        }
        std::ofstream(config / "preferences.json") << "{\"welcomeDone\":true,\"tools.enabled\":[" << enabled
                                                   << "],\"tools.shortcuts\":{" << shortcuts << "}"
                                                   << (moreSettings.empty() ? "" : "," + moreSettings) << "}";
        pid = spawn(session, {binary.string()},
                    {"HOME=" + m_home.string(), "XDG_CONFIG_HOME=" + (m_home / ".config").string(),
                     "XDG_DATA_HOME=" + (m_home / ".local/share").string(),
                     "XDG_CACHE_HOME=" + (m_home / ".cache").string(),
                     "XDG_RUNTIME_DIR=" + (m_home / "run").string(), "XDG_SESSION_TYPE=x11",
                     "QT_QPA_PLATFORM=xcb", "DBUS_SESSION_BUS_ADDRESS=disabled:"});
    }
    ~App()
    {
        stop(pid);
        std::error_code ignored;
        fs::remove_all(m_home, ignored);
    }
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    pid_t pid = -1;

private:
    fs::path m_home;
};

// xcompmgr on the session, up once it owns the compositing selection; 0 when it did not come.
inline pid_t startCompositor(const XSession& session, Screen& screen)
{
    const pid_t pid = spawn(session, {"xcompmgr"});
    if (waitUntil([&] { return screen.composited(); }, 5000)) return pid;
    stop(pid);
    return 0;
}

} // namespace XUser
