/*
 * Tests how one instance per folder is settled over a Unix socket, and how the GTK settings file
 * decides on reduced motion. A channel's `claim` makes the first start the primary; a later start
 * sends its message over the socket and waits for the answer, which the primary gives from its
 * event loop once `startReceiving` has been called. So a later start that should be answered runs
 * on a thread or in a child process while this thread processes events, and the `Inbox` is
 * compared afterwards.
 */
#include "Platform/Linux/LocalInstanceChannel.h"

#include "KettlewingKit/Finder/HandOverFile.h"
#include "Platform/Linux/GtkAppearance.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <atomic>
#include <gtest/gtest.h>
#include <poll.h>
#include <string_view>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
using Role = InstanceChannel::Role;

struct Inbox {
    QList<QByteArray> messages;
    QList<QByteArray> refusals;
};

// The handlers refer to `inbox` itself, so it has to stay alive and in place while the primary can
// still call them.
void listen(LocalInstanceChannel& primary, Inbox& inbox)
{
    primary.startReceiving([&](const QByteArray& m) { inbox.messages.append(m); },
                           [&](const QByteArray& r) { inbox.refusals.append(r); });
}

// Runs a later start on a thread while the primary's event loop answers it; `failure` takes
// what the later start says when it fails.
Role startAnother(const QByteArray& folder, const QByteArray& message, QByteArray* failure = nullptr)
{
    std::atomic<bool> done = false;
    Role role = Role::failed;
    std::thread later([&] {
        LocalInstanceChannel other(folder);
        role = other.claim(message);
        if (failure) *failure = other.failure();
        done = true;
    });
    // The primary answers from this thread's event loop; blocking in `join` right away would leave
    // the later start waiting for an answer that can't come.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    later.join();
    // One more pass hands over whatever the primary still has queued, so the inbox is complete
    // when the caller looks.
    QCoreApplication::processEvents();
    return role;
}

// A connection waits on this process's listening socket at `path`, not yet accepted. Looks for
// the socket among the open descriptors, so the channel keeps its own to itself.
bool connectionWaiting(const QByteArray& path, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    do {
        for (const QFileInfo& entry :
             QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System)) {
            const int fd = entry.fileName().toInt();
            sockaddr_un addr{};
            socklen_t length = sizeof addr;
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0 ||
                addr.sun_family != AF_UNIX || path != addr.sun_path)
                continue;
            // A connection already accepted has the same local path as the listener, so the path
            // alone isn't enough: SO_ACCEPTCONN tells the listener apart.
            int listening = 0;
            socklen_t size = sizeof listening;
            if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening) continue;
            pollfd p{fd, POLLIN, 0};
            // A listening socket polls readable when a connection waits in its backlog; a timeout
            // of 0 only asks and takes nothing from it.
            if (::poll(&p, 1, 0) == 1) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (!deadline.hasExpired());
    return false;
}

QByteArray freshFolder(const char* name)
{
    // The `channel` folder is only named, not made: some tests have `claim` make it, others put
    // something in its place first.
    return QByteArray::fromStdString(TestEnvironment::freshFolder(name)) + "/channel";
}

// A primary that listens, in a fresh folder, and what it is handed.
struct Listening {
    QByteArray folder;
    LocalInstanceChannel primary;
    Inbox inbox;
    explicit Listening(const char* name) : folder(freshFolder(name)), primary(folder)
    {
        EXPECT_EQ(primary.claim({}), Role::primary);
        listen(primary, inbox);
    }
    // Everything in the folder: the lock and the socket, and whatever else is left.
    QStringList left() const
    {
        return QDir(QString::fromUtf8(folder))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
};
} // namespace

TEST(LocalInstanceChannel, firstStartIsPrimaryAndMakesAPrivateFolder)
{
    const QByteArray folder = freshFolder("primary");
    LocalInstanceChannel primary(folder);
    ASSERT_EQ(primary.claim({}), Role::primary);
    struct stat st {};
    ASSERT_EQ(::stat(folder.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(primary.socketPath().constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
}

TEST(LocalInstanceChannel, laterStartsHandOverTheirMessagesInOrder)
{
    const QByteArray folder = freshFolder("handoff");
    LocalInstanceChannel primary(folder);
    ASSERT_EQ(primary.claim({}), Role::primary);
    Inbox inbox;
    listen(primary, inbox);

    EXPECT_EQ(startAnother(folder, "kettlewing://finder/rename?token=a&p=/x"), Role::handedOff);
    EXPECT_EQ(startAnother(folder, {}), Role::handedOff);
    EXPECT_EQ(startAnother(folder, "kettlewing://finder/print"), Role::handedOff);
    // A start without a message still arrives, as an empty one between the other two. Each start
    // has ended before the next begins, so the order is fixed.
    EXPECT_EQ(inbox.messages, (QList<QByteArray>{"kettlewing://finder/rename?token=a&p=/x", "",
                                                 "kettlewing://finder/print"}));
    EXPECT_TRUE(inbox.refusals.isEmpty());
}

TEST(LocalInstanceChannel, messagesSentBeforeTheAppListensAreKept)
{
    const QByteArray folder = freshFolder("early");
    LocalInstanceChannel primary(folder);
    ASSERT_EQ(primary.claim({}), Role::primary);
    Inbox inbox;
    std::atomic<bool> done = false;
    Role role = Role::failed;
    // `startAnother` won't do here: this thread has to call `listen` between the connection and
    // the answer.
    std::thread later([&] {
        LocalInstanceChannel other(folder);
        role = other.claim("kettlewing://finder/resize");
        done = true;
    });
    // The later start has connected and waits while the primary is still starting.
    ASSERT_TRUE(connectionWaiting(folder + "/instance.sock")) << "the later start never connected";
    listen(primary, inbox);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    later.join();
    EXPECT_EQ(role, Role::handedOff);
    EXPECT_EQ(inbox.messages, QList<QByteArray>{"kettlewing://finder/resize"});
}

TEST(LocalInstanceChannel, aSocketLeftByADeadInstanceDoesNotBlockTheNextStart)
{
    const QByteArray folder = freshFolder("stale");
    {
        LocalInstanceChannel first(folder);
        ASSERT_EQ(first.claim({}), Role::primary);
    }
    // Simulate a crash that left the socket file behind.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray path = folder + "/instance.sock";
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    // Binding fails when the path exists, so this also shows that `first` took its socket file
    // away with it. The bind makes the file, and closing the descriptor leaves it there with
    // nobody listening.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);

    LocalInstanceChannel next(folder);
    EXPECT_EQ(next.claim({}), Role::primary);
}

TEST(LocalInstanceChannel, aFolderOthersCanEnterIsRefused)
{
    const QByteArray folder = freshFolder("open");
    // The umask takes bits away from mkdir's mode: with 077, 0755 would become 0700, a folder the
    // channel accepts. The chmod sets the bits regardless.
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    ::chmod(folder.constData(), 0755);
    LocalInstanceChannel channel(folder);
    EXPECT_EQ(channel.claim({}), Role::failed);
    EXPECT_FALSE(channel.failure().isEmpty());
}

TEST(LocalInstanceChannel, aFolderInTheWayIsNamedWithWhatToDo)
{
    struct Case {
        const char* name;
        const char* says;
        bool needsRoot;
    };
    for (const Case& c :
         {Case{"open", "can be opened by other users", false}, Case{"file", "is not a folder", false},
          Case{"foreign", "belongs to another user (uid 65534)", true}}) {
        // Giving a folder to another user takes root; without it this case is left out and the
        // other two still run.
        if (c.needsRoot && ::geteuid() != 0) continue;
        const QByteArray folder = freshFolder(c.name);
        if (std::string_view(c.name) == "file") {
            TestEnvironment::put(folder.toStdString());
        } else {
            ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
            if (std::string_view(c.name) == "open") {
                ASSERT_EQ(::chmod(folder.constData(), 0755), 0);
            }
            if (std::string_view(c.name) == "foreign") {
                ASSERT_EQ(::chown(folder.constData(), 65534, 65534), 0);
            }
        }
        LocalInstanceChannel channel(folder);
        EXPECT_EQ(channel.claim({}), Role::failed) << c.name;
        const QByteArray said = channel.failure();
        // The space after the path makes sure the folder is named in full, not as the start of a
        // longer path.
        EXPECT_TRUE(said.contains("the instance folder " + folder + ' ')) << said.constData();
        EXPECT_TRUE(said.contains(c.says)) << said.constData();
        EXPECT_TRUE(said.endsWith("start Kettlewing again.")) << said.constData();
    }
}

TEST(LocalInstanceChannel, withoutARuntimeFolderItsFolderIsInTheTemporaryFolder)
{
    // The environment belongs to the whole process, so the values are kept and put back before the
    // checks; the last check needs the runtime folder set again.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray temporary = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    // The slash at the end tests the joining: for uid 1000 the result is
    // /var/tmp/elsewhere/kettlewing-1000, with one slash between.
    qputenv("TMPDIR", "/var/tmp/elsewhere/");
    const QByteArray inTemporary = LocalInstanceChannel::standardFolder();
    qunsetenv("TMPDIR");
    const QByteArray inTmp = LocalInstanceChannel::standardFolder();
    qputenv("XDG_RUNTIME_DIR", runtime);
    // A null array means the variable wasn't set, and setting it to nothing isn't the same as
    // leaving it unset.
    if (temporary.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", temporary);
    const QByteArray name = "/kettlewing-" + QByteArray::number(::getuid());
    EXPECT_EQ(inTemporary, "/var/tmp/elsewhere" + name);
    EXPECT_EQ(inTmp, "/tmp" + name);
    EXPECT_EQ(LocalInstanceChannel::standardFolder(), runtime + "/kettlewing");
}

// The request for a selection of thousands of files: longer than a line, it is handed over
// whole through a file in the folder, which is gone once it is read.
TEST(LocalInstanceChannel, aMessageLongerThanALineArrivesWholeAndLeavesNoFile)
{
    Listening channel("long");
    QByteArray message = "kettlewing://finder/rename?token=a";
    // Grows past sixteen times the line limit. The number in each path makes a piece lost or out
    // of place show in the comparison.
    for (int i = 0; message.size() <= 16 * InstanceChannel::maxMessage; ++i)
        message += "&p=/home/u/Pictures/photo-" + QByteArray::number(i) + ".jpg";
    EXPECT_EQ(startAnother(channel.folder, message), Role::handedOff);
    ASSERT_EQ(channel.inbox.messages.size(), 1);
    EXPECT_EQ(channel.inbox.messages[0], message);
    EXPECT_TRUE(channel.inbox.refusals.isEmpty());
    EXPECT_EQ(channel.left(),
              (QStringList{QStringLiteral("instance.lock"), QStringLiteral("instance.sock")}));
}

// A line that names a file which isn't the sender's regular file is answered "no", and the
// refusal is reported, so the app can say so.
TEST(LocalInstanceChannel, aRequestFileThatDoesNotReadIsRefusedAndReported)
{
    Listening channel("unread");
    const QByteArray reference = "@request-0123456789abcdef0123456789abcdef";
    // The file's name is the line without its `@`, so the primary finds a link where the sender's
    // file should be.
    ASSERT_EQ(::symlink("/etc/hostname", (channel.folder + "/" + reference.mid(1)).constData()), 0);
    QByteArray said;
    EXPECT_EQ(startAnother(channel.folder, reference, &said), Role::refused);
    EXPECT_EQ(said, "the running Kettlewing refused the request");
    EXPECT_TRUE(channel.inbox.messages.isEmpty());
    EXPECT_EQ(channel.inbox.refusals,
              QList<QByteArray>{"a request whose file couldn't be read (its request file is a link)"});
    EXPECT_EQ(channel.left(), (QStringList{QStringLiteral("instance.lock"), QStringLiteral("instance.sock")}))
        << "the link is gone";
}

// The primary takes what the hand-over program left for its start, once.
TEST(LocalInstanceChannel, thePrimaryTakesTheRequestLeftForItsStart)
{
    const QByteArray folder = freshFolder("left");
    // The request is left before any channel exists, so the folder is made here, with 0700 because
    // `claim` refuses one that others can enter.
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    const auto left = HandOverFile::leave(folder.toStdString(), "kettlewing://finder/print?token=a&p=/x");
    ASSERT_TRUE(left.ok());
    const QByteArray reference = QByteArray::fromStdString(left.line);
    LocalInstanceChannel primary(folder);
    // Becoming the primary doesn't use up the reference; the text is read by `take`, and the file
    // serves once, so the second call returns nothing and sets `failure`.
    ASSERT_EQ(primary.claim(reference), Role::primary);
    EXPECT_EQ(primary.take(reference), QByteArray("kettlewing://finder/print?token=a&p=/x"));
    EXPECT_EQ(primary.take(reference), std::nullopt);
    EXPECT_TRUE(primary.failure().startsWith("the request was left in a file that couldn't be read: "))
        << primary.failure().constData();
}

TEST(LocalInstanceChannel, aMessageOfSeveralLinesIsNotSent)
{
    const QByteArray folder = freshFolder("lines");
    LocalInstanceChannel channel(folder);
    // In this fresh folder the claim would otherwise make it the primary; the line break alone
    // fails it, since a newline ends a message on the socket.
    EXPECT_EQ(channel.claim("kettlewing://a\nkettlewing://b"), Role::failed);
}

TEST(LocalInstanceChannel, aStartThatNeverAnswersFails)
{
    const QByteArray folder = freshFolder("silent");
    LocalInstanceChannel primary(folder);
    ASSERT_EQ(primary.claim({}), Role::primary);
    // Nobody reads: the primary never calls startReceiving and the later start gives up.
    LocalInstanceChannel other(folder);
    // Both channels live in this process and still count as two starts. `claim` blocks this thread
    // until the timeout, so a short one keeps the test quick.
    other.setAnswerTimeout(200);
    EXPECT_EQ(other.claim("kettlewing://finder/print"), Role::failed);
    EXPECT_EQ(other.failure(), QByteArray("the running Kettlewing did not answer"));
}

TEST(LocalInstanceChannel, aConnectionFromAnotherUserIsRefusedUnread)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    const QByteArray folder = freshFolder("peer");
    LocalInstanceChannel primary(folder);
    ASSERT_EQ(primary.claim({}), Role::primary);
    Inbox inbox;
    listen(primary, inbox);

    const QByteArray path = primary.socketPath();
    const pid_t child = ::fork();
    if (child == 0) {
        // Another user, who still reaches the path: only the peer check can stop it.
        if (::seteuid(65534) != 0) _exit(2);
        ::setfsuid(0);
        // The kernel tells the listener the effective uid, 65534, while paths are checked with the
        // file system uid, which is back at 0 and so passes the 0700 folder.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(3);
        // The primary may hang up before this is sent: that must not kill the child.
        const char msg[] = "kettlewing://finder/print?token=x\n";
        [[maybe_unused]] auto n = ::send(fd, msg, sizeof msg - 1, MSG_NOSIGNAL);
        char answer[8];
        const ssize_t got = ::read(fd, answer, sizeof answer);
        // Only an answer counts against the primary: a hang-up reads as 0, or as -1 when the line
        // was left unread, and both exit with 0. `_exit` keeps the child from running the parent's
        // exit handlers.
        _exit(got > 0 ? 4 : 0);
    }
    int status = 0;
    // A blocking wait would stop the event loop that has to hang up on the child, and the child's
    // read would wait with it.
    while (::waitpid(child, &status, WNOHANG) == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user got an answer or could not connect";
    EXPECT_TRUE(inbox.messages.isEmpty());
    EXPECT_EQ(inbox.refusals, QList<QByteArray>{"a start by another user"});
}

// `file` is the text of settings.ini, or null for no file at all; `name` becomes part of the
// test's name, where GoogleTest takes only letters, digits and underscores.
struct AnimationSetting {
    const char* name;
    const char* file;
    bool reduce;
};

class GtkAnimations : public ::testing::TestWithParam<AnimationSetting> {};

TEST_P(GtkAnimations, readsTheDesktopSwitch)
{
    const QString path =
        QString::fromStdString(TestEnvironment::freshFolder("gtk")) + QStringLiteral("/settings.ini");
    if (GetParam().file) {
        // Closed at the end of this block, so the text is written out before GtkAppearance reads
        // it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(GetParam().file);
    }
    EXPECT_EQ(GtkAppearance(path).reduceMotion(), GetParam().reduce);
}

// `falseReduces` also has spaces around the equals sign, and `otherSectionIgnored` shows that the
// same key in another section doesn't count.
INSTANTIATE_TEST_SUITE_P(
    Files, GtkAnimations,
    ::testing::Values(AnimationSetting{"noFileAnimates", nullptr, false},
                      AnimationSetting{"zeroReduces",
                                       "[Settings]\ngtk-theme-name=Adwaita\ngtk-enable-animations=0\n", true},
                      AnimationSetting{"falseReduces", "[Settings]\ngtk-enable-animations = false\n", true},
                      AnimationSetting{"trueAnimates", "[Settings]\ngtk-enable-animations=1\n", false},
                      AnimationSetting{"otherSectionIgnored", "[Other]\ngtk-enable-animations=0\n", false}),
    [](const auto& info) { return std::string(info.param.name); });
