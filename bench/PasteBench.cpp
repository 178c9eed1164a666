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

#include <QString>
#include <fstream>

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
    const fs::path bin = binFolder(argc, argv, "[rounds]");
    if (bin.empty()) return 2;
    const int rounds = argument(argc, argv, 2, 15);
    char tmpl[] = "/tmp/kw-paste-bench-XXXXXX";
    const fs::path work = ::mkdtemp(tmpl);

    Desk desk(openbox(true));
    if (!desk.ok()) return 1;
    XSession& session = desk.session;
    Screen& screen = desk.screen();

    // kettlewing in a home of its own: the picker on Ctrl+Alt+Super+V, 1,000 entries kept.
    const Home home(work / "home");
    home.preferences({"advancedPaste"}, {{"advancedPaste", 9}}, R"("paste.limit":1000)");
    const ClipHistory entries = history();
    std::ofstream(home.data() / "clipboard-history.json", std::ios::binary)
        << ClipHistoryFile::encode(entries).toStdString();
    // The anchor's list: the same entries, one line each.
    {
        std::ofstream list(work / "entries.txt");
        for (const auto& item : entries.items)
            list << item.text.toStdString() << '\n';
    }
    const pid_t app = spawn(session, {(bin / "kettlewing").string()}, home.env());
    const fs::path bindings = work / "xbindkeysrc";
    std::ofstream(bindings) << "\"exec rofi -dmenu -i -p paste < '" << (work / "entries.txt").string()
                            << "'\"\n    Control+Alt+Mod4 + b\n";
    const pid_t daemon = spawn(session, {"xbindkeys", "-n", "-f", bindings.string()},
                               {"SHELL=/bin/sh", "HOME=" + home.dir.string()});
    if (!screen.waitHeld('v', 20000) || !screen.waitHeld('b', 10000)) {
        std::fprintf(stderr, "kettlewing or xbindkeys did not take its key\n");
        stop(daemon);
        stop(app);
        return 1;
    }
    // The picker opens by the pointer: put it where rofi opens too, the middle of the screen.
    screen.motion(screen.width / 2, screen.height / 3);
    sleepMs(1000);

    auto open = [&](std::uint32_t letter, const char* cls) {
        screen.settle(150);
        const auto t0 = Clock::now();
        screen.hotKey(letter);
        const Painting painting = screen.collect(t0, 300);
        Opening o;
        std::optional<Found> window;
        waitUntil([&] { return (window = screen.findWindow(cls)).has_value(); }, 3000);
        if (window) {
            const auto t = painting.within(window->area);
            o = {t.first, t.last};
            screen.tap({Keys::escape});
            waitUntil([&] { return !screen.findWindow(cls); }, 3000);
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

    stop(daemon);
    stop(app);
    fs::remove_all(work);
    return 0;
}
