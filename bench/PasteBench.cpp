// The clipboard picker as a user meets it: kettlewing running on a private Xvfb with openbox and
// trayer, 1,000 entries in its history, its hot key pressed through XTest, the clock stopped
// by the damage the server reports inside the picker's window (from outside the app). The
// anchor, in the same rounds and interleaved (ABAB, then BABA), is what a Debian user binds to
// a key instead: xbindkeys starting `rofi -dmenu` on the same 1,000 entries, one line each,
// timed from its key to its window painted. rofi is a bench-only package (scripts/packages.txt).
// Per side: key to the first pixel of the window, and key to the window painted (the last
// drawing inside it before 300 ms of quiet, a text cursor's blink aside).
//   bin/paste-bench <bin folder> [rounds]
#include "KettlewingKit/Paste/ClipHistory.h"
#include "bench/XBench.h"

#include <QByteArray>
#include <QString>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace xbench;

namespace {

struct Opening {
    double first = -1, painted = -1;
};

ClipHistory history()
{
    ClipHistory h(1000);
    for (int i = 0; i < 1000; ++i) {
        QString text = QStringLiteral("Entry %1: ").arg(i) + QString(40 + i % 300, QChar(u'a' + i % 26));
        auto item = ClipHistory::Item::make(
            text, i % 3 ? std::nullopt : std::optional<QString>(QStringLiteral("<b>x</b>")),
            QStringLiteral("Editor"), 700000000 + i);
        item.pinned = i % 50 == 0;
        h.items.push_back(item);
    }
    return h;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <bin folder> [rounds]\n", argv[0]);
        return 2;
    }
    const fs::path bin = fs::absolute(argv[1]);
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    char tmpl[] = "/tmp/kw-paste-bench-XXXXXX";
    const fs::path work = ::mkdtemp(tmpl);

    XSession::Options options;
    options.windowManager = true;
    options.tray = true;
    XSession session(options);
    if (!session.start()) {
        std::fprintf(stderr, "no X session: %s\n", qPrintable(session.error()));
        return 1;
    }
    const std::string display = session.display().toStdString();
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    DamageWatch watch(display.c_str());
    if (xcb_connection_has_error(c) || !watch.ok()) {
        std::fprintf(stderr, "can't watch %s\n", display.c_str());
        return 1;
    }
    const Keys keys(c);

    // kettlewing in a home of its own: the picker on Ctrl+Alt+Super+V, 1,000 entries kept.
    const fs::path home = work / "home";
    fs::create_directories(home / ".config" / "Kettlewing");
    fs::create_directories(home / ".local" / "share" / "Kettlewing");
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
    std::ofstream(home / ".config" / "Kettlewing" / "preferences.json")
        << R"({"welcomeDone":true,"tools.enabled":["advancedPaste"],"paste.limit":1000,)"
           R"("tools.shortcuts":{"advancedPaste":{"keyCode":9,"modifiers":6400}}})";
    const ClipHistory entries = history();
    std::ofstream(home / ".local" / "share" / "Kettlewing" / "clipboard-history.json", std::ios::binary)
        << ClipHistoryFile::encode(entries).toStdString();
    // The anchor's list: the same entries, one line each.
    {
        std::ofstream list(work / "entries.txt");
        for (const auto& item : entries.items)
            list << item.text.toStdString() << '\n';
    }
    const pid_t app = launchChild(
        {(bin / "kettlewing").string()}, {"DISPLAY"},
        {"DISPLAY=" + display, "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
         "XDG_DATA_HOME=" + (home / ".local/share").string(), "XDG_CACHE_HOME=" + (home / ".cache").string(),
         "XDG_RUNTIME_DIR=" + (home / "run").string(), "XDG_SESSION_TYPE=x11", "QT_QPA_PLATFORM=xcb",
         "DBUS_SESSION_BUS_ADDRESS=disabled:"});
    const fs::path bindings = work / "xbindkeysrc";
    std::ofstream(bindings) << "\"exec rofi -dmenu -i -p paste < '" << (work / "entries.txt").string()
                            << "'\"\n    Control+Alt+Mod4 + b\n";
    const pid_t daemon = launchChild({"xbindkeys", "-n", "-f", bindings.string()}, {"DISPLAY"},
                                     {"DISPLAY=" + display, "SHELL=/bin/sh", "HOME=" + home.string()});
    const std::uint8_t ourKey = keys.code('v').first, theirKey = keys.code('b').first;
    if (!waitUntil([&] { return held(c, root, ourKey); }, 20000) ||
        !waitUntil([&] { return held(c, root, theirKey); }, 10000)) {
        std::fprintf(stderr, "kettlewing or xbindkeys did not take its key\n");
        stopChild(daemon);
        stopChild(app);
        return 1;
    }
    // The picker opens by the pointer: put it where rofi opens too, the middle of the screen.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root,
                        std::int16_t(screen->width_in_pixels / 2), std::int16_t(screen->height_in_pixels / 3),
                        0);
    xcb_flush(c);
    sleepMs(1000);

    auto open = [&](std::uint32_t letter, const char* cls) {
        watch.settle();
        const auto t0 = Clock::now();
        keys.tap({Keys::control, Keys::alt, Keys::super, letter});
        const Painting painting = watch.collect(t0, 300);
        Opening o;
        std::optional<Found> window;
        waitUntil([&] { return (window = findWindow(c, root, cls)).has_value(); }, 3000);
        if (window) {
            const auto t = painting.within(window->area);
            o = {t.first, t.last};
            keys.tap({Keys::escape});
            waitUntil([&] { return !findWindow(c, root, cls); }, 3000);
        }
        return o;
    };

    // The first opening of each, then the rounds.
    const Opening ourFirst = open('v', "kettlewing"), theirFirst = open('b', "rofi");
    std::vector<double> oursFirst, oursPainted, theirsFirst, theirsPainted;
    for (int r = 0; r < rounds; ++r) {
        Opening ours, theirs;
        if (r % 2 == 0) {
            ours = open('v', "kettlewing");
            theirs = open('b', "rofi");
        } else {
            theirs = open('b', "rofi");
            ours = open('v', "kettlewing");
        }
        oursFirst.push_back(ours.first);
        oursPainted.push_back(ours.painted);
        theirsFirst.push_back(theirs.first);
        theirsPainted.push_back(theirs.painted);
    }
    std::printf("Clipboard picker over 1,000 entries on Xvfb with openbox, %d rounds\n", rounds);
    header("kettlewing", "xbindkeys + rofi -dmenu");
    row("first opening: hot key to window painted", {ourFirst.painted}, {theirFirst.painted});
    row("hot key to first pixel of the window", oursFirst, theirsFirst);
    row("hot key to window painted", oursPainted, theirsPainted);

    stopChild(daemon);
    stopChild(app);
    xcb_disconnect(c);
    fs::remove_all(work);
    return 0;
}
