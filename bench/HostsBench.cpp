// The hosts editor while typing, as a user sees it: its real window (the tool's window factory and
// view on Qt's xcb platform) in a process of its own on a private Xvfb with openbox, in text mode
// on a temporary hosts file (never /etc/hosts; saving is never asked), keys typed through XTest at
// the top of the file, each timed from the key to the text and the check's problems painted: the
// last drawing the server reports inside the window that changed its pixels, before 150 ms of quiet
// (a text cursor's blink aside), seen from outside the editor. The anchor is xedit (the plain X
// text editor of x11-apps) typing the same keys into a copy of the same file, rounds interleaved
// (ABAB, then BABA); each round types "10.0.0.7 nas" and takes it back with Backspace. A small
// hosts file first, then a 20,000-line blocklist.
//   bin/hosts-bench [rounds] [another build of hosts-bench, timed beside this one]
// (it runs `hosts-bench --editor FILE BACKUPS` for its side).
#include "Kettlewing/Hosts/HostsEditor.h"
#include "Kettlewing/Hosts/HostsEditorView.h"
#include "Kettlewing/Windows/ToolWindows.h"
#include "Platform/Clock.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/PkexecHostsWriter.h"
#include "Platform/Platform.h"
#include "bench/XBench.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>
#include <cstring>
#include <fstream>

using namespace xbench;

namespace {

// The editor's side: the hosts file at `path`, its window in text mode, the caret at the top.
int editor(int argc, char** argv, const QString& path, const fs::path& backups)
{
    // The name the bench finds the window by, whatever this program is called.
    if (qEnvironmentVariableIsEmpty("RESOURCE_NAME")) qputenv("RESOURCE_NAME", "kettlewing");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kettlewing"));
    Platform::installLinuxBackends();
    PkexecHostsWriter::Config config;
    config.target = path;
    config.helper = QStringLiteral("/bin/false");
    config.launcher.clear();
    config.checkInstall = false;
    HostsEditor hosts(std::make_shared<PkexecHostsWriter>(config), Platform::shared<::Clock>(), backups);
    hosts.load();
    ToolWindows::show(QStringLiteral("Hosts Editor"), QSize(760, 560),
                      [&hosts](const ToolWindows::Close& close) {
                          auto* view = new HostsEditorView(hosts, close);
                          view->setTextMode(true);
                          QTimer::singleShot(0, view, [view] { view->textEdit()->setFocus(); });
                          return view;
                      });
    return app.exec();
}

std::string hostsText(int blocked)
{
    std::string text =
        "# Static table lookup for hostnames.\n127.0.0.1\tlocalhost\n127.0.1.1\tdesk.lan desk\n"
        "::1\tlocalhost ip6-localhost ip6-loopback\nff02::1\tip6-allnodes\nff02::2\tip6-allrouters\n"
        "192.168.1.10\tprinter.lan printer\n192.168.1.20\tnas.lan\n";
    if (blocked) text += "\n# Blocklist\n";
    for (int i = 0; i < blocked; ++i)
        text += "0.0.0.0 ads" + std::to_string(i) + ".tracker-" + std::to_string(i % 97) + ".example.com\n";
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--editor") == 0)
        return editor(1, argv, QString::fromLocal8Bit(argv[2]), argv[3]);
    const int rounds = argument(argc, argv, 1, 5);
    // Another build of this bench, whose editor is timed in the same rounds (before and after a
    // change).
    const char* before = argc > 2 ? argv[2] : nullptr;
    char tmpl[] = "/tmp/kw-hosts-bench-XXXXXX";
    const fs::path work = ::mkdtemp(tmpl);
    const Home home(work / "home");

    Desk desk(openbox(false));
    if (!desk.ok()) return 1;
    XSession& session = desk.session;
    Screen& screen = desk.screen();
    const std::string typed = "10.0.0.7 nas";

    // Types the keys into the window, each timed to its painting; the text ends as it began.
    auto typeRound = [&](const Found& window) {
        // xedit's keys go to the text under the pointer.
        screen.motion(window.area.x + window.area.w / 2, window.area.y + window.area.h * 2 / 3);
        focus(screen.c, window.window);
        screen.settle(200);
        std::vector<double> ms;
        auto timed = [&](std::uint32_t keysym) {
            screen.snapshot(window.area);
            const auto t0 = xbench::Clock::now();
            screen.tap({keysym});
            ms.push_back(screen.collect(t0, 150).within(window.area).last);
            screen.settle(50);
        };
        for (char ch : typed)
            timed(std::uint32_t(static_cast<unsigned char>(ch)));
        for (size_t i = 0; i < typed.size(); ++i)
            timed(Keys::backSpace);
        return ms;
    };

    std::printf("Hosts editor typing on Xvfb with openbox, %d rounds of %zu keys each way\n", rounds,
                typed.size() * 2);
    header("Kettlewing hosts editor", "xedit");
    for (const int blocked : {0, 20000}) {
        const std::string text = hostsText(blocked);
        // Each side edits a copy of its own.
        struct Side {
            std::string cls;
            std::vector<std::string> argv, env;
            pid_t pid = -1;
            std::vector<double> ms;
        };
        std::vector<Side> sides;
        auto add = [&](const std::string& cls, const std::string& program, bool editor) {
            const fs::path file = work / ("hosts-" + cls);
            std::ofstream(file) << text;
            Side side{cls, {}, home.env(), -1, {}};
            if (editor) {
                side.argv = {program, "--editor", file.string(), (work / ("backups-" + cls)).string()};
                side.env.push_back("RESOURCE_NAME=" + cls);
            } else {
                side.argv = {program, file.string()};
            }
            sides.push_back(side);
        };
        add("kettlewing", "/proc/self/exe", true);
        add("xedit", "xedit", false);
        if (before) add("kettlewing-before", before, true);
        for (Side& side : sides)
            side.pid = spawn(session, side.argv, side.env);
        bool open = true;
        for (const Side& side : sides)
            open = open && waitUntil([&] { return screen.findWindow(side.cls).has_value(); }, 20000);
        if (!open) {
            std::fprintf(stderr, "an editor did not open\n");
            for (const Side& side : sides)
                stop(side.pid);
            return 1;
        }
        sleepMs(500);
        for (int r = 0; r < rounds; ++r) {
            // ABAB, then BABA; each window is looked up again after another was raised above it.
            for (size_t i = 0; i < sides.size(); ++i) {
                Side& side = sides[r % 2 == 0 ? i : sides.size() - 1 - i];
                const auto window = screen.findWindow(side.cls);
                const auto ms = window ? typeRound(*window) : std::vector<double>(typed.size() * 2, -1.0);
                side.ms.insert(side.ms.end(), ms.begin(), ms.end());
            }
        }
        for (const Side& side : sides)
            stop(side.pid);
        const std::string what =
            blocked ? "key to painted, 20,000-line blocklist" : "key to painted, 8-line hosts file";
        row(what, sides[0].ms, sides[1].ms);
        if (before) {
            row(what + ", the other build", sides[2].ms, sides[1].ms);
            row(what + ": this build against the other (in place of xedit)", sides[0].ms, sides[2].ms);
        }
    }
    fs::remove_all(work);
    return 0;
}
