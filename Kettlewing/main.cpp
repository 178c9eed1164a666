#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/LifeCycle.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Feedback/InstallFeedback.h"
#include "Kettlewing/Finder/DolphinServiceMenus.h"
#include "Kettlewing/Finder/FinderRequests.h"
#include "Kettlewing/Finder/FinderTools.h"
#include "Kettlewing/Keys/HotKeyRequest.h"
#include "Kettlewing/Menu/InstallMenu.h"
#include "Kettlewing/Settings/InstallSettings.h"
#include "Kettlewing/Settings/OrrinMark.h"
#include "Kettlewing/Shell/KettlewingApp.h"
#include "Kettlewing/Shell/LeftoverSaves.h"
#include "Kettlewing/Shell/Notice.h"
#include "Kettlewing/Shell/QuitOnSignal.h"
#include "Kettlewing/Windows/PermissionGate.h"
#include "KettlewingFinder/FinderArguments.h"
#include "KettlewingKit/Core/Permission.h"
#include "KettlewingKit/Finder/HandOverFile.h"
#include "Platform/InstanceChannel.h"
#include "Platform/Linux/FileDefaults.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/InstallShell.h"
#include "Platform/Platform.h"
#include "Platform/SystemLog.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <thread>
#include <vector>

namespace {
struct Arguments {
    // A kettlewing:// URL (or any text with a scheme) to hand to the Finder tools, or the line
    // naming a file the hand-over program left it in; else empty.
    QByteArray request;
    // Set by a relaunch: the process to wait for before starting.
    pid_t after = 0;
    // A hot key's press that the desktop ran this start for: only for a running app.
    bool forRunningApp = false;
};

// The file managers' right-click entries start us with "--finder …" when the app isn't running
// (or on a system without the small hand-over program): the request is made here with the
// stored token, so the token never shows on a command line.
QByteArray finderRequest(int argc, char** argv, int& i)
{
    auto request = FinderArguments::read(argc, argv, i);
    if (!request) return {};
    const FileDefaults preferences(FileDefaults::standardFile());
    request->token =
        preferences.text(QString::fromLatin1(FinderTools::tokenKey)).value_or(QString()).toStdString();
    return QByteArray::fromStdString(request->url());
}

// A desktop's key binding starts us with "--hotkey <id>" (Wayland desktops whose bindings run a
// command): the press goes to the running app with the stored token, never on a command line.
QByteArray hotKeyRequest(const char* id)
{
    char* end = nullptr;
    const unsigned long n = std::strtoul(id, &end, 10);
    if (!*id || *end || n == 0 || n > 99999) return {};
    const FileDefaults preferences(FileDefaults::standardFile());
    return HotKeyRequest::url(
        quint32(n), preferences.text(QString::fromLatin1(FinderTools::tokenKey)).value_or(QString()));
}

Arguments readArguments(int argc, char** argv)
{
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--finder") == 0 && i + 1 < argc) {
            a.request = finderRequest(argc, argv, i);
        } else if (std::strcmp(arg, "--request-file") == 0 && i + 1 < argc) {
            if (HandOverFile::isReference(argv[++i])) a.request = QByteArray(argv[i]);
        } else if (std::strcmp(arg, "--hotkey") == 0 && i + 1 < argc) {
            a.request = hotKeyRequest(argv[++i]);
            a.forRunningApp = true;
        } else if (std::strcmp(arg, "--after") == 0 && i + 1 < argc) {
            a.after = pid_t(std::atol(argv[++i]));
        } else if (arg[0] != '-' && std::strchr(arg, ':') && a.request.isEmpty()) {
            a.request = QByteArray(arg);
        }
    }
    return a;
}

// A start that comes to nothing is said in a window: one from a menu, at login or from the file
// manager has no terminal, and a line on standard error reaches no one there.
void tellInWindow(int argc, char** argv, const QByteArray& why, bool request)
{
    if (!Platform::graphicalSessionProblem().isEmpty()) return;
    std::vector<char*> qtArgs(argv, argv + std::min(argc, 1));
    char platformOption[] = "-platform";
    char x11[] = "xcb";
    if (!Platform::platformNamed()) qtArgs.insert(qtArgs.end(), {platformOption, x11});
    int qtArgc = int(qtArgs.size());
    qtArgs.push_back(nullptr);
    QApplication app(qtArgc, qtArgs.data());
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Kettlewing"),
                    request ? QStringLiteral("Kettlewing couldn't take the request")
                            : QStringLiteral("Kettlewing couldn't start"),
                    QMessageBox::Ok);
    box.setInformativeText(
        Notice::sentence(request ? QStringLiteral("Nothing was done with it: ") : QString(), why));
    box.exec();
}

void waitForExit(pid_t pid)
{
    using namespace std::chrono_literals;
    for (int i = 0; i < 200 && pid > 0 && ::kill(pid, 0) == 0; ++i)
        std::this_thread::sleep_for(50ms);
}
} // namespace

int main(int argc, char** argv)
{
    // Screen stills and overlay buffers are megabytes each: always map them apart, so that
    // freeing one gives it back (glibc's default threshold climbs past them after the first).
    ::mallopt(M_MMAP_THRESHOLD, 512 * 1024);
    const Arguments args = readArguments(argc, argv);
    waitForExit(args.after);

    if (args.forRunningApp && args.request.isEmpty()) {
        std::fprintf(stderr, "Kettlewing: --hotkey takes a hot key's number\n");
        return 1;
    }
    // Before any window-system connection, so a later start hands over and ends at once.
    auto channel = Platform::makeLinuxInstanceChannel();
    switch (channel->claim(args.request)) {
    case InstanceChannel::Role::handedOff:
        return 0;
    case InstanceChannel::Role::refused:
        // The running instance has said why.
        std::fprintf(stderr, "Kettlewing: %s\n", channel->failure().constData());
        return 1;
    case InstanceChannel::Role::failed: {
        const QByteArray why = channel->failure();
        std::fprintf(stderr, "Kettlewing: %s\n", why.constData());
        // The file it was left in goes with it.
        if (HandOverFile::isReference(args.request.toStdString())) channel->discard(args.request);
        tellInWindow(argc, argv, why, !args.request.isEmpty());
        return 1;
    }
    case InstanceChannel::Role::primary:
        // A binding an ended app left (it crashed): the press starts nothing.
        if (args.forRunningApp) return 0;
        break;
    }
    removeLeftoverSaves();
    QByteArray request = args.request;
    bool unreadRequest = false;
    if (HandOverFile::isReference(request.toStdString())) {
        const auto taken = channel->take(request);
        request = taken.value_or(QByteArray());
        if (!taken) {
            unreadRequest = true;
            std::fprintf(stderr, "Kettlewing: %s\n", channel->failure().constData());
        }
    }
    // A second start hands over without a display (over SSH, say); the first one needs one.
    if (const QString problem = Platform::graphicalSessionProblem(); !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", problem.toLocal8Bit().constData());
        return 1;
    }

    // Every backend speaks X11: in a Wayland session the app runs through Xwayland, not on a
    // Wayland plugin Qt would pick first.
    std::vector<char*> qtArgs(argv, argv + argc);
    char platformOption[] = "-platform";
    char x11[] = "xcb";
    if (!Platform::platformNamed()) qtArgs.insert(qtArgs.begin() + (argc > 0 ? 1 : 0), {platformOption, x11});
    int qtArgc = int(qtArgs.size());
    qtArgs.push_back(nullptr);
    QApplication app(qtArgc, qtArgs.data());
    QApplication::setApplicationName(QStringLiteral("Kettlewing"));
    QApplication::setDesktopFileName(QStringLiteral("kettlewing"));
    QApplication::setQuitOnLastWindowClosed(false);
    Platform::installLinuxBackends();
    Platform::install<InstanceChannel>(std::move(channel));
    // Made after the application object, so it runs before that goes, and before everything made
    // below, so it runs after those have gone.
    const auto tearDown = qScopeGuard(&KettlewingApp::tearDown);
    QuitOnSignal quitOnSignal;
    // Permission titles stay as they are: the distribution's version number says nothing of them.

    // Before the hot keys are bound: a desktop's binding hands its press over with the token.
    FinderTools::shared().ensureToken();
    // The registry is built (preferences, permissions, hot keys) before start-up finishes.
    Caddow& caddow = Caddow::shared();
    FinderTools::shared().setToolIsOn([&caddow](ToolID tool) { return caddow.isOn(tool); });
    FinderTools::shared().setActions(ToolRegistry::shared().finderActions());
    carryOutFinderRequests(FinderTools::shared(), ToolRegistry::shared());
    KettlewingApp kettlewing({[&caddow] { caddow.startOnTools(); }, [&caddow] { stopToolsForQuit(caddow); }});
    // Queued first, so the jobs the parts below queue for start-up run once the icon is up.
    QTimer::singleShot(0, &kettlewing, &KettlewingApp::finishLaunching);
    installMenu(kettlewing.scenes(), caddow);
    installSettings(kettlewing.scenes(), kettlewing.updates(), caddow);
    installFeedback(caddow);
    // Once the tray icon shows: the file manager's menus are written, and the windows get the
    // app's icon (set earlier, the tray icon's own window would paint it at every size first).
    QObject::connect(&kettlewing, &KettlewingApp::launched, &kettlewing, [&caddow] {
        QApplication::setWindowIcon(OrrinMark::applicationIcon());
        installDolphinServiceMenus(caddow);
    });
    // A refusal is said: it is a request the user made that came to nothing. One notice at a
    // time: a burst of refusals (a program connecting again and again) is in the log.
    const auto notice = std::make_shared<QPointer<QMessageBox>>();
    const auto refused = [notice](const QString& what) {
        if (*notice) return;
        *notice = Notice::show(QStringLiteral("Kettlewing"),
                               QStringLiteral("Kettlewing refused %1. Nothing was done with it.").arg(what));
    };
    Platform::get<InstanceChannel>().startReceiving(
        [&kettlewing](const QByteArray& message) { kettlewing.inbox().receive(message); },
        [refused](const QByteArray& reason) {
            systemLog(QStringLiteral("Hand-off refused: ") + QString::fromUtf8(reason));
            refused(QString::fromUtf8(reason));
        });
    if (unreadRequest)
        QObject::connect(&kettlewing, &KettlewingApp::launched, &kettlewing,
                         [refused] { refused(QStringLiteral("a request whose file couldn't be read")); });
    if (!request.isEmpty()) kettlewing.inbox().receive(request);
    return app.exec();
}
