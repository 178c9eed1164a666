// The Wayland hot keys' logic: which desktop's interface is chosen, the commands the bindings
// run, sway's IPC exchanges (against a fake sway on a socket of the test's own) and GNOME's
// custom key bindings (in a memory store), the app's leftovers after a crash included.
#include "Platform/Linux/WaylandHotKeys.h"

#include "KettlewingKit/Core/Shortcut.h"
#include "Platform/Linux/CommandHotKeys.h"
#include "Platform/Linux/GnomeCustomKeys.h"
#include "Platform/Linux/SessionPermissions.h"
#include "Platform/Linux/SessionType.h"
#include "Platform/Linux/SwayBindings.h"
#include "Platform/Linux/XkbKeyLayout.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {
// Modifier bits, joined with | in the tests: {8, cmd | shiftKey} is key code 8 with two modifiers,
// and letters() below names the key.
constexpr quint32 cmd = Shortcut::command, ctrl = Shortcut::control, alt = Shortcut::option,
                  shiftKey = Shortcut::shift;

// A sway that answers the i3 IPC messages the store sends, with the config it is given, and
// keeps the commands it ran.
class FakeSway {
public:
    // The socket already listens when the constructor returns, so a client may connect at once;
    // its connection waits in the backlog until serve() accepts it.
    explicit FakeSway(std::string config = {}) : m_config(std::move(config))
    {
        // A fresh folder for each fake, because bind() fails on a path where a socket file already
        // exists.
        path = TestEnvironment::freshFolder("sway") + "/sway-ipc.sock";
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed and at most size - 1 bytes are copied, so the path stays
        // null-terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ::bind(m_listen, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::listen(m_listen, 8);
        // Started last, since serve() uses m_listen from its first step.
        m_thread = std::thread([this] { serve(); });
    }
    ~FakeSway()
    {
        // The order matters: the flag ends the loop, join() waits for it, and only then is the
        // socket closed. Closing it first would leave serve() polling a dead descriptor.
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    QStringList commands()
    {
        // The server thread appends to the list while a test reads it, so the caller gets a copy
        // taken under the lock.
        std::lock_guard lock(m_mutex);
        return m_commands;
    }
    void setConfig(std::string config)
    {
        std::lock_guard lock(m_mutex);
        m_config = std::move(config);
    }
    std::string path;

private:
    // Handles one connection at a time and one message per connection: read the header, read the
    // payload, reply, close. A client that wants to send a second message has to connect again.
    void serve()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            // The wait is kept to 20 ms so that m_stop is noticed soon after the destructor sets
            // it; a timeout and an error both just go round again.
            if (::poll(&p, 1, 20) <= 0) continue;
            const int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            char header[14];
            // The i3 IPC header is 14 bytes: 6 of magic text, 4 of payload size and 4 of message
            // type. MSG_WAITALL is needed because a stream socket may deliver them in pieces.
            if (::recv(c, header, 14, MSG_WAITALL) == 14) {
                quint32 size = 0, type = 0;
                std::memcpy(&size, header + 6, 4);
                std::memcpy(&type, header + 10, 4);
                std::string payload(size, '\0');
                // A message without a payload is answered straight away. If the payload is cut
                // short, the connection is closed with no reply.
                if (size == 0 || ::recv(c, payload.data(), size, MSG_WAITALL) == ssize_t(size))
                    reply(c, type, payload);
            }
            ::close(c);
        }
    }
    void reply(int c, quint32 type, const std::string& payload)
    {
        QByteArray body;
        {
            // Covers both m_commands and m_config, and is released before the send so that a slow
            // client can't hold up commands().
            std::lock_guard lock(m_mutex);
            if (type == SwayBindings::runCommand) {
                // Recorded before the reply is sent, so a client that waits for its reply can rely
                // on commands() holding the command. The text isn't checked: every command
                // succeeds here.
                m_commands << QString::fromStdString(payload);
                body = R"([{"success": true}])";
            } else if (type == SwayBindings::getConfig) {
                body =
                    QJsonDocument(QJsonObject{{QStringLiteral("config"), QString::fromStdString(m_config)}})
                        .toJson();
            } else {
                // Any other message type gets this same object, whatever it asked for.
                body = R"({"major": 1, "minor": 7})";
            }
        }
        // The size counts the body alone. The success reply has 19 bytes of body, so 6 + 4 + 4 +
        // 19 = 33 bytes go out. The type repeats the one in the request.
        const quint32 size = quint32(body.size());
        QByteArray message("i3-ipc");
        message.append(reinterpret_cast<const char*>(&size), 4)
            .append(reinterpret_cast<const char*>(&type), 4);
        message.append(body);
        (void)::send(c, message.constData(), std::size_t(message.size()), MSG_NOSIGNAL);
    }

    int m_listen = -1;
    // Written by the test's thread and read by the server's, hence atomic.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::string m_config;
    QStringList m_commands;
};

// GSettings in memory, by schema, path and key.
struct MemorySettings {
    // Single texts are kept as lists of one element, so one map serves both the list of paths and
    // the entries' texts. The list itself has an empty path.
    std::map<std::tuple<QString, QString, QString>, QStringList> values;
    // The functions capture this, so the MemorySettings must outlive the store built from them.
    // The tests declare it before the CommandHotKeys, which is therefore destroyed first and can
    // still write while it cleans up.
    GnomeCustomKeys::Settings settings()
    {
        return {[this](const QString& s, const QString& p, const QString& k) -> std::optional<QStringList> {
                    const auto it = values.find({s, p, k});
                    if (it != values.end()) return it->second;
                    // The schemas' defaults: an empty list, empty texts.
                    return k == QLatin1String(GnomeCustomKeys::listKey) ? QStringList()
                                                                        : QStringList{QString()};
                },
                [this](const QString& s, const QString& p, const QString& k, const QStringList& v) {
                    values[{s, p, k}] = v;
                    return true;
                },
                [this](const QString& s, const QString& p) {
                    // Drops whatever keys are set under one schema and path, so an entry's name,
                    // command and binding go together.
                    std::erase_if(values, [&](const auto& e) {
                        return std::get<0>(e.first) == s && std::get<1>(e.first) == p;
                    });
                    return true;
                },
                [](const QString&) { return true; }};
    }
    QStringList list() const
    {
        const auto it = values.find(
            {QLatin1String(GnomeCustomKeys::listSchema), QString(), QLatin1String(GnomeCustomKeys::listKey)});
        return it == values.end() ? QStringList() : it->second;
    }
    // A key that was never set and one that was reset both read as an empty text, which is how the
    // tests see that an entry is gone.
    QString entry(const QString& path, const char* key) const
    {
        const auto it = values.find({QLatin1String(GnomeCustomKeys::entrySchema), path, QLatin1String(key)});
        return it == values.end() ? QString() : it->second.value(0);
    }
};

// Only codes 8 and 49 have a name. Any other gives an empty text, which the tests use as a key
// that can't be bound.
QString letters(quint32 keyCode)
{
    return keyCode == 8 ? QStringLiteral("c") : keyCode == 49 ? QStringLiteral("space") : QString();
}

const QString kettlewingPath = QStringLiteral("/usr/bin/kettlewing");
} // namespace

TEST(WaylandHotKeys, theDesktopsOwnInterfaceIsChosenOnceThePortalFirst)
{
    using D = SessionType::Desktop;
    // The portal wins wherever it is offered, even on an unknown desktop. Without it, gnome and
    // wlroots fall back to their own interface and the rest get none.
    struct Case {
        D desktop;
        bool portalOffers;
        const char* chosen;
    } cases[] = {{D::gnome, false, "gnome"}, {D::gnome, true, "portal"},  {D::kde, true, "portal"},
                 {D::kde, false, "none"},    {D::wlroots, false, "sway"}, {D::wlroots, true, "portal"},
                 {D::other, false, "none"},  {D::other, true, "portal"}};
    for (const Case& c : cases) {
        std::string made;
        int asked = 0;
        // Makes a factory that notes its name when it runs. The name is captured by value because
        // the parameter is gone by the time the factory is called.
        const auto backend = [&made](const char* name) {
            return [&made, name]() -> std::shared_ptr<GlobalHotKeys> {
                made += name;
                return GlobalHotKeys::unavailable();
            };
        };
        // The comma expression counts the question and then answers it with portalOffers.
        WaylandHotKeys keys({c.desktop, [&] { return ++asked, c.portalOffers; }, backend("portal"),
                             backend("gnome"), backend("sway")});
        // Both calls need a backend. If the second chose again, made would read "portalportal" and
        // asked would be 2.
        keys.isAvailable();
        keys.registerKey(1, {8, cmd});
        EXPECT_EQ(made, c.chosen == std::string("none") ? "" : c.chosen) << int(c.desktop) << c.portalOffers;
        EXPECT_EQ(asked, 1) << "chosen once";
    }
    // What each desktop lacks, where it offers none.
    for (const auto& [desktop, named, lacking] :
         {std::tuple{"GNOME", "GNOME on Wayland", "gnome-settings-daemon"},
          std::tuple{"KDE", "KDE Plasma on Wayland", "xdg-desktop-portal-kde"},
          std::tuple{"sway", "sway on Wayland", "SWAYSOCK"},
          std::tuple{"Hyprland", "Hyprland on Wayland", "portal"},
          std::tuple{"", "This desktop on Wayland", "portal"}}) {
        const QString said = WaylandHotKeys::lacks(QString::fromLatin1(desktop));
        EXPECT_TRUE(said.startsWith(QString::fromLatin1(named))) << said.toStdString();
        EXPECT_TRUE(said.contains(QString::fromLatin1(lacking))) << said.toStdString();
        // One sentence only: a full stop at the end and none followed by a space before it.
        EXPECT_TRUE(said.endsWith(QLatin1Char('.')) && !said.contains(QLatin1String(". ")))
            << said.toStdString();
    }
    // sway without its socket (another wlroots desktop): none.
    WaylandHotKeys keys(
        {D::wlroots, [] { return false; }, {}, {}, [] { return std::shared_ptr<GlobalHotKeys>(); }});
    // The sway factory returned a null pointer here, which has to count as no interface at all.
    EXPECT_FALSE(keys.isAvailable());
}

TEST(CommandHotKeys, theCommandIsTheProgramsPlainPathAndTheNumberOnly)
{
    // Program, option and number are separate elements, which leaves each store to join them in
    // its desktop's own form.
    EXPECT_EQ(CommandHotKeys::command(kettlewingPath, 19),
              (QStringList{kettlewingPath, QStringLiteral("--hotkey"), QStringLiteral("19")}));
    // A relative or empty path, or one with a space, quote, backslash, shell character, line break
    // or non-ASCII letter, gives an empty command rather than a quoted one.
    for (const char* path : {"kettlewing", "/opt/My Apps/kettlewing", "/tmp/a;rm -rf ~", "/tmp/$(id)",
                             "/tmp/a'b", "/tmp/a\"b", "/tmp/a\\b", "/tmp/ä", "/tmp/a\nb", ""})
        EXPECT_TRUE(CommandHotKeys::command(QString::fromUtf8(path), 1).isEmpty()) << path;
}

TEST(SwayBindings, keysBecomeSwaysBindingsAndGoAgainAndSwaysOwnAreNeverTakenOver)
{
    // Two bindings of the user's: Mod4+Shift+c, which shows only once $mod is replaced, and
    // Ctrl+Alt+space, which stands inside a block.
    FakeSway sway("set $mod Mod4\nbindsym $mod+Shift+c reload\nbindsym {\n  Ctrl+Alt+space exec foo\n}\n");
    const std::string record = TestEnvironment::freshFolder("record") + "/sway-bindings";
    {
        // The inner scope plays one run of the app: its end destroys the keys and must unbind what
        // is still held.
        CommandHotKeys keys(std::make_unique<SwayBindings>(QByteArray::fromStdString(sway.path), record),
                            kettlewingPath, letters);
        ASSERT_TRUE(keys.isAvailable());
        EXPECT_TRUE(keys.registerKey(2, {8, cmd | ctrl | alt | shiftKey}));
        // It is the first command sent, since with no record from an earlier run there is nothing
        // to unbind.
        EXPECT_EQ(sway.commands().value(0),
                  QStringLiteral(
                      "bindsym --no-repeat Mod4+Ctrl+Alt+Shift+c exec '/usr/bin/kettlewing' '--hotkey' '2'"));
        // sway's configuration binds these (through a variable, in a block).
        EXPECT_FALSE(keys.registerKey(3, {8, cmd | shiftKey}));
        // Key 49 is "space", so this is the Ctrl+Alt+space of the block.
        EXPECT_FALSE(keys.registerKey(4, {49, ctrl | alt}));
        // One combination, one id; a key without a keysym has no binding.
        EXPECT_FALSE(keys.registerKey(5, {8, cmd | ctrl | alt | shiftKey}));
        // letters() has no name for code 0.
        EXPECT_FALSE(keys.registerKey(6, {0, cmd}));
        EXPECT_TRUE(keys.registerKey(19, {49, alt}));
        // Only ids 2 and 19 reached sway; the four refusals were settled without sending a
        // command.
        EXPECT_EQ(sway.commands().size(), 2);
        keys.unregisterKey(2);
        EXPECT_EQ(sway.commands().back(), QStringLiteral("unbindsym Mod4+Ctrl+Alt+Shift+c"));
        QFile file(QString::fromStdString(record));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The first line says which sway the bindings belong to, by its socket, and each held
        // binding follows on its own line. Id 2's line went when it was unregistered, so after a
        // crash here the next run would find just Alt+space.
        EXPECT_EQ(file.readAll(), "sway " + QByteArray::fromStdString(sway.path) + "\nAlt+space\n");
    }
    // The app quits.
    EXPECT_EQ(sway.commands().back(), QStringLiteral("unbindsym Alt+space"));
    // Two binds and two unbinds, one pair each for ids 2 and 19.
    EXPECT_EQ(sway.commands().size(), 4);
}

TEST(SwayBindings, theBindingsACrashedRunLeftAreRemovedOnlyFromTheSwayThatHasThem)
{
    FakeSway sway("bindsym Mod4+q kill\n");
    const std::string folder = TestEnvironment::freshFolder("record");
    const std::string record = folder + "/sway-bindings";
    const QByteArray socket = QByteArray::fromStdString(sway.path);
    // A run that never unbound (a crash); one of its keys is sway's own since a reload.
    TestEnvironment::put(record, "sway " + sway.path + "\nAlt+space\nMod4+q\nbad;exec rm\n");
    {
        CommandHotKeys keys(std::make_unique<SwayBindings>(socket, record), kettlewingPath, letters);
        ASSERT_TRUE(keys.isAvailable());
        // Of the three recorded lines only Alt+space is unbound. Mod4+q is in sway's
        // configuration, so removing it would take the user's own key, and the last line is no key
        // combination; sent as it is, its semicolon would start a second sway command.
        EXPECT_EQ(sway.commands(), QStringList{QStringLiteral("unbindsym Alt+space")});
    }
    // Another login's sway has none of them.
    TestEnvironment::put(record, "sway /run/user/1000/sway-ipc.1000.1.sock\nAlt+space\n");
    {
        CommandHotKeys keys(std::make_unique<SwayBindings>(socket, record), kettlewingPath, letters);
        ASSERT_TRUE(keys.isAvailable());
        // The fake keeps its commands across the blocks, so 1 is still the unbind from the first.
        // The record names a different socket and must cause no new one.
        EXPECT_EQ(sway.commands().size(), 1);
    }
    // A record that is a link is not read.
    ::unlink(record.c_str());
    // The linked record names this very sway and a combination its configuration doesn't bind, so
    // reading it would show up as a second command.
    TestEnvironment::put(folder + "/elsewhere", "sway " + sway.path + "\nCtrl+c\n");
    ASSERT_EQ(::symlink((folder + "/elsewhere").c_str(), record.c_str()), 0);
    {
        CommandHotKeys keys(std::make_unique<SwayBindings>(socket, record), kettlewingPath, letters);
        ASSERT_TRUE(keys.isAvailable());
        EXPECT_EQ(sway.commands().size(), 1);
    }
}

TEST(SwayBindings, combinationsCompareWhateverTheModifiersNamesAndOrder)
{
    // super is Mod4, control is Ctrl, Mod1 is Alt, and the key's case doesn't count.
    EXPECT_EQ(SwayBindings::normalized(QStringLiteral("Shift+super+control+Mod1+C")),
              SwayBindings::normalized(QStringLiteral("Mod4+Ctrl+Alt+Shift+c")));
    EXPECT_NE(SwayBindings::normalized(QStringLiteral("Mod4+c")),
              SwayBindings::normalized(QStringLiteral("Mod4+Shift+c")));
    // $m is also the start of $mm: replacing it first would turn $mm into Mod4m and lose the
    // binding. The option before the keys is skipped, and so is the commented line.
    EXPECT_EQ(SwayBindings::configBindings(
                  QStringLiteral("set $m Mod4\nset $mm Mod1\nbindsym --release $mm+$m+x exec a\n"
                                 "# bindsym Mod4+y exec b\n")),
              (QSet<QString>{SwayBindings::normalized(QStringLiteral("Mod1+Mod4+x"))}));
}

TEST(SwayBindings, noSwayNoKeys)
{
    // Nothing listens at this path, so the store can't connect; the record path is empty too.
    CommandHotKeys keys(std::make_unique<SwayBindings>("/nonexistent/sway.sock", std::filesystem::path()),
                        kettlewingPath, letters);
    EXPECT_FALSE(keys.isAvailable());
    EXPECT_FALSE(keys.registerKey(1, {8, cmd}));
}

TEST(GnomeCustomKeys, eachKeyIsACustomBindingOfTheAppsMarkWhichGoesWithTheKeyAndTheApp)
{
    MemorySettings memory;
    const QString theirs = QString::fromLatin1(GnomeCustomKeys::folder) + QStringLiteral("custom0/");
    memory.values[{QLatin1String(GnomeCustomKeys::listSchema), QString(),
                   QLatin1String(GnomeCustomKeys::listKey)}] = {theirs};
    // <Primary> is Ctrl, so this is the same combination as ctrl | alt with key 49, tried further
    // down.
    memory.values[{QLatin1String(GnomeCustomKeys::entrySchema), theirs, QStringLiteral("binding")}] = {
        QStringLiteral("<Primary><Alt>space")};
    // The id is part of the path, which lets a later run recognise the entry as the app's.
    const QString ours = QString::fromLatin1(GnomeCustomKeys::folder) + QStringLiteral("kettlewing-2/");
    {
        CommandHotKeys keys(std::make_unique<GnomeCustomKeys>(memory.settings()), kettlewingPath, letters);
        ASSERT_TRUE(keys.isAvailable());
        EXPECT_TRUE(keys.registerKey(2, {8, cmd | shiftKey}));
        // The app's path is added after the user's, which must stay in the list.
        EXPECT_EQ(memory.list(), (QStringList{theirs, ours}));
        EXPECT_EQ(memory.entry(ours, "binding"), QStringLiteral("<Super><Shift>c"));
        // One plain string without quotes, which works because command() accepts only plain paths.
        EXPECT_EQ(memory.entry(ours, "command"), QStringLiteral("/usr/bin/kettlewing --hotkey 2"));
        EXPECT_EQ(memory.entry(ours, "name"), QStringLiteral("Kettlewing: Color Picker"));
        // The user's own binding has it, in other words.
        EXPECT_FALSE(keys.registerKey(19, {49, ctrl | alt}));
        EXPECT_EQ(memory.list().size(), 2);
        keys.unregisterKey(2);
        EXPECT_EQ(memory.list(), QStringList{theirs});
        EXPECT_TRUE(memory.entry(ours, "binding").isEmpty());
        // Registered again so that the end of the scope has an entry to remove.
        EXPECT_TRUE(keys.registerKey(2, {8, cmd | shiftKey}));
    }
    EXPECT_EQ(memory.list(), QStringList{theirs}) << "left behind when the app quit";
    EXPECT_TRUE(memory.entry(ours, "command").isEmpty());
}

TEST(GnomeCustomKeys, theEntriesACrashedRunLeftAreRemovedAndNoOneElses)
{
    MemorySettings memory;
    const QString folder = QString::fromLatin1(GnomeCustomKeys::folder);
    // The user's entry, one of the app's, one whose ending is not a number, and one with a higher
    // number.
    const QStringList listed{folder + QStringLiteral("custom0/"), folder + QStringLiteral("kettlewing-7/"),
                             folder + QStringLiteral("kettlewing-notes/"),
                             folder + QStringLiteral("kettlewing-1001/")};
    memory.values[{QLatin1String(GnomeCustomKeys::listSchema), QString(),
                   QLatin1String(GnomeCustomKeys::listKey)}] = listed;
    // The command names another program path than this run's, and the entry must be removed all
    // the same.
    memory.values[{QLatin1String(GnomeCustomKeys::entrySchema), listed[1], QStringLiteral("command")}] = {
        QStringLiteral("/old/kettlewing --hotkey 7")};
    CommandHotKeys keys(std::make_unique<GnomeCustomKeys>(memory.settings()), kettlewingPath, letters);
    ASSERT_TRUE(keys.isAvailable());
    // kettlewing-7 and kettlewing-1001 are gone, the second although it had no command stored.
    // What follows the prefix decides, so kettlewing-notes stays.
    EXPECT_EQ(memory.list(), (QStringList{listed[0], listed[2]}));
    EXPECT_TRUE(memory.entry(listed[1], "command").isEmpty());
}

TEST(GnomeCustomKeys, acceleratorsCompareWhateverTheModifiersNamesAndOrder)
{
    // The left side differs in the modifiers' order and the key's case, yet has to match what
    // accelerator() writes for the same key.
    EXPECT_EQ(GnomeCustomKeys::normalized(QStringLiteral("<Shift><Primary><Super>C")),
              GnomeCustomKeys::normalized(
                  GnomeCustomKeys::accelerator(QStringLiteral("c"), cmd | ctrl | shiftKey)));
    EXPECT_NE(GnomeCustomKeys::normalized(QStringLiteral("<Alt>c")),
              GnomeCustomKeys::normalized(QStringLiteral("<Alt><Shift>c")));
}

TEST(CommandHotKeys, aPressTheDesktopRanTheCommandForReachesTheHandlerOnlyForAHeldKey)
{
    MemorySettings memory;
    CommandHotKeys keys(std::make_unique<GnomeCustomKeys>(memory.settings()), kettlewingPath, letters);
    std::vector<quint32> pressed;
    keys.setPressHandler([&](quint32 id) { pressed.push_back(id); });
    ASSERT_TRUE(keys.registerKey(2, {8, cmd}));
    // Id 2 is held and gets through. Id 3 was never registered, and the last call comes after id 2
    // was released, as can happen when the desktop's command runs late; both are dropped.
    keys.commandPressed(2);
    keys.commandPressed(3);
    keys.unregisterKey(2);
    keys.commandPressed(2);
    EXPECT_EQ(pressed, std::vector<quint32>{2});
}

TEST(WaylandRefusals, saySoInOneSentenceNamingTheDesktopAndWhatCouldNeverAnotherSession)
{
    // XDG_CURRENT_DESKTOP can list several names split by colons, as in ubuntu:GNOME, which must
    // be treated as GNOME.
    struct Case {
        const char* currentDesktop;
        const char* named;
        const char* pointerCould;
        const char* keysCould;
    } cases[] = {
        {"GNOME", "GNOME on Wayland", "GNOME Shell extension", "GNOME\u2019s own keyboard layout"},
        {"ubuntu:GNOME", "GNOME on Wayland", "GNOME Shell extension", "Tweaks"},
        {"KDE", "KDE Plasma on Wayland", "KWin script", "KDE Plasma\u2019s own keyboard layout"},
        {"sway", "sway on Wayland", "read the input devices", "sway\u2019s own configuration"},
        {"Hyprland", "Hyprland on Wayland", "compositor itself", "compositor\u2019s own keymap"},
        {"", "This desktop on Wayland", "compositor itself", "compositor\u2019s own keymap"},
    };
    for (const Case& c : cases) {
        const QString pointer = SessionPermissions::waylandRefusal(
            QStringLiteral("see other apps\u2019 clicks"), QString::fromLatin1(c.currentDesktop));
        const QString keys = SessionPermissions::keyRemapRefusal(QString::fromLatin1(c.currentDesktop));
        for (const QString& said : {pointer, keys}) {
            EXPECT_TRUE(said.startsWith(QString::fromUtf8(c.named))) << said.toStdString();
            // A single full stop, at the very end, keeps each refusal to one sentence.
            EXPECT_EQ(said.count(QLatin1Char('.')), 1) << said.toStdString();
            EXPECT_TRUE(said.endsWith(QLatin1Char('.')));
            // The refusal must not send the user off to another kind of session.
            for (const char* never : {"X11", "Log out", "log out", "login screen"})
                EXPECT_FALSE(said.contains(QLatin1String(never))) << said.toStdString();
        }
        EXPECT_TRUE(pointer.contains(QStringLiteral("see other apps\u2019 clicks")));
        // Some of the expected texts hold a curly apostrophe, so they are decoded as UTF-8.
        EXPECT_TRUE(pointer.contains(QString::fromUtf8(c.pointerCould))) << pointer.toStdString();
        EXPECT_TRUE(keys.contains(QString::fromUtf8(c.keysCould))) << keys.toStdString();
    }
}

TEST(XkbKeyLayout, withoutADisplayNamesABindingsKeysymFromTheDefaultLayout)
{
    // Set before the layout is built, so the names don't depend on the machine's own default. The
    // display can't be opened, which leaves libxkbcommon's default layout as the source.
    qputenv("XKB_DEFAULT_LAYOUT", "us");
    const XkbKeyLayout layout(":nonexistent");
    EXPECT_EQ(layout.keysymName(8), QStringLiteral("c"));
    EXPECT_EQ(layout.keysymName(49), QStringLiteral("space"));
    EXPECT_EQ(layout.keysymName(36), QStringLiteral("Return"));
    EXPECT_EQ(layout.keysymName(122), QStringLiteral("F1"));
    // An empty name is what makes CommandHotKeys refuse a key, as with code 0 in the sway test.
    EXPECT_EQ(layout.keysymName(0xFFFF), QString()) << "no such key";
    qunsetenv("XKB_DEFAULT_LAYOUT");
}
