/*
 * Prepares and drives a ScreenCast portal backend that runs as a separate program beside the test.
 * describe() writes the portal descriptions, readySway() configures the wlr backend and, where
 * asked, finds the compositor's socket and hands over to start(), which spawns the program and
 * waits for its "ready" line. Once it runs, offer() and asked() talk to it over the session bus,
 * so the calling process has to be on the same bus that start() was given.
 */
#include "tests/support/ScreenCastBackend.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

bool ScreenCastBackend::needed()
{
    // Device nodes are listed only under QDir::System. A missing /dev/dri gives an empty list too,
    // and so counts as no render node.
    return QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty();
}

bool ScreenCastBackend::describe(const QString& folder)
{
    QFile wlr(QStringLiteral("/usr/share/xdg-desktop-portal/portals/wlr.portal"));
    QFile ours(folder + QStringLiteral("/kettlewing-test-cast.portal"));
    QFile wlrOut(folder + QStringLiteral("/wlr.portal"));
    if (!wlr.open(QIODevice::ReadOnly) || !wlrOut.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        !ours.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Everything the wlroots backend offers but its casts.
    QByteArray text = wlr.readAll();
    // The entry goes together with its semicolon, so the rest of the list stays well formed and
    // the frontend finds casts only in our description.
    text.replace("org.freedesktop.impl.portal.ScreenCast;", "");
    wlrOut.write(text);
    ours.write(QByteArray("[portal]\nDBusName=") + busName +
               "\nInterfaces=org.freedesktop.impl.portal.ScreenCast;\nUseIn=sway\n");
    return true;
}

pid_t ScreenCastBackend::start(const QByteArray& busAddress, const QByteArray& waylandDisplay,
                               std::string* why, Source source)
{
    char self[4096];
    // readlink writes no terminator, so one byte is kept back for the one added below.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        *why = "can't find the test binary's folder";
        return -1;
    }
    self[n] = 0;
    const std::string program =
        QFileInfo(QString::fromLocal8Bit(self)).absolutePath().toStdString() + "/KettlewingTestCastPortal";
    // Both ends are close-on-exec. The dup2 in the child clears that flag on its copy, so the
    // program inherits the pipe only as its standard output.
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        *why = "no pipe";
        return -1;
    }
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        // The three variables are dropped before the session's own values are appended, since a
        // duplicate name would leave it open which one the program reads. QT_QPA_PLATFORM isn't
        // set again.
        if (v.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
            v.rfind("QT_QPA_PLATFORM=", 0) == 0)
            continue;
        env.push_back(v);
    }
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress.toStdString());
    env.push_back("WAYLAND_DISPLAY=" + waylandDisplay.toStdString());
    // These pointers lead into the strings of env, which must not grow or change from here until
    // the spawn.
    std::vector<char*> envp;
    for (std::string& v : env)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string arg0 = program, arg1 = "--screencopy";
    // For grim the second entry is already the null that ends the list, so the program sees no
    // argument.
    char* argv[] = {arg0.data(), source == Source::screencopy ? arg1.data() : nullptr, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (failed != 0) {
        ::close(out[0]);
        *why = "can't run " + program;
        return -1;
    }
    // Ready once it says so: the portal looks for it as it starts.
    char said[16] = {};
    // The parent's write end is closed by now, so a program that dies early hangs up the pipe:
    // poll returns at once, read gives 0 and the start fails without waiting out the 10 seconds.
    pollfd p{out[0], POLLIN, 0};
    const bool ready = ::poll(&p, 1, 10000) == 1 && ::read(out[0], said, sizeof said - 1) > 0 &&
                       std::string(said).rfind("ready", 0) == 0;
    ::close(out[0]);
    if (!ready) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        *why = program + " didn't start";
        return -1;
    }
    return pid;
}

pid_t ScreenCastBackend::readySway(const QByteArray& busAddress, bool ours, std::string* why, Source source)
{
    const QString folder =
        qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/xdg-desktop-portal-wlr");
    QDir().mkpath(folder);
    QFile config(folder + QStringLiteral("/config"));
    if (config.open(QIODevice::WriteOnly | QIODevice::Truncate))
        config.write("[screencast]\nchooser_type=none\noutput_name=HEADLESS-1\nmax_fps=30\n");
    if (!ours) return 0;
    QByteArray wayland;
    // Sockets are listed under QDir::System. For "wayland-1" and "wayland-1.lock" the first is
    // taken; with several sockets the last one listed wins.
    for (const QString& name :
         QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).entryList({QStringLiteral("wayland-*")}, QDir::System))
        if (!name.endsWith(QLatin1String(".lock"))) wayland = name.toLocal8Bit();
    if (wayland.isEmpty()) {
        if (why) *why = "no compositor listens in the session's runtime folder";
        return -1;
    }
    return start(busAddress, wayland, why, source);
}

namespace {
QDBusMessage control(const QString& method, const QVariantList& arguments = {})
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(ScreenCastBackend::busName),
                                       QStringLiteral("/org/kettlewing/test/ScreenCastPortal"),
                                       QStringLiteral("org.kettlewing.test.ScreenCastPortal"), method);
    call.setArguments(arguments);
    // Blocks for up to 5 seconds. A timeout or a refusal comes back as an error message, so
    // callers check the reply's type before they read its arguments.
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
}
} // namespace

bool ScreenCastBackend::offer(const QString& format)
{
    const QDBusMessage reply = control(QStringLiteral("Offer"), {format});
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

std::optional<ScreenCastBackend::Asked> ScreenCastBackend::asked()
{
    // Two separate calls, so the counts are one snapshot only while no cast is being set up in
    // between.
    const QDBusMessage selected = control(QStringLiteral("Selected")),
                       started = control(QStringLiteral("Started"));
    if (selected.type() != QDBusMessage::ReplyMessage || started.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    return Asked{selected.arguments().value(0).toUInt(), started.arguments().value(0).toUInt()};
}
