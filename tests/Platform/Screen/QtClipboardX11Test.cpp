// The Linux clipboard service on a real X server: another Qt client (tests/e2e/PasteClient) owns
// CLIPBOARD with text and HTML, then with a password manager's mark. Each change arrives as an
// event, and between changes the process sleeps: no timer fires on the main thread and no
// thread of the process is woken while nothing is copied.
#include "Platform/Linux/QtClipboard.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/XSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The server for the whole binary, started before the test main makes the application, so
// Qt's clipboard is the X11 one.
struct ClipboardX {
    XSession server;
    std::string why = "not started for the test listing";

    ClipboardX()
    {
        QFile cmdline(QStringLiteral("/proc/self/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("--gtest_list_tests")) return;
        if (!server.start()) {
            why = "couldn't start Xvfb: " + server.error().toStdString();
            return;
        }
        why.clear();
        server.exportToProcess();
    }
};

ClipboardX& clipboardX()
{
    static ClipboardX x;
    return x;
}

const bool clipboardXStartedBeforeMain = (clipboardX(), true);

// Context switches, voluntary and not, of each thread of this process but `except`.
std::map<long, long> switchesByThread(long except)
{
    std::map<long, long> counts;
    const QStringList tids =
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& tid : tids) {
        if (tid.toLong() == except) continue;
        QFile status(QStringLiteral("/proc/self/task/%1/status").arg(tid));
        if (!status.open(QIODevice::ReadOnly)) continue;
        long n = 0;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                n += line.mid(line.indexOf(':') + 1).trimmed().toLong();
        counts[tid.toLong()] = n;
    }
    return counts;
}

// Counts the timer events delivered on the main thread, but those of one object.
class TimerEventCounter : public QObject {
public:
    explicit TimerEventCounter(const QObject* ignored) : m_ignored(ignored)
    {
        qApp->installEventFilter(this);
    }
    ~TimerEventCounter() override { qApp->removeEventFilter(this); }
    std::atomic<int> count{0};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Timer && watched != m_ignored) ++count;
        return false;
    }

private:
    const QObject* m_ignored;
};

class QtClipboardX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!clipboardX().why.empty()) KW_UNAVAILABLE() << clipboardX().why;
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        clipboard.setChangeHandler([this] {
            ++changes;
            if (changes >= wanted) loop.quit();
        });
    }
    void TearDown() override
    {
        clipboard.setChangeHandler({});
        for (pid_t pid : copiers) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // Another client takes the clipboard with the text, the HTML and an optional mark.
    void copy(const QString& text, const QString& html, const QString& mark = {})
    {
        std::vector<std::string> argv{TestEnvironment::besideThisBinary("PasteClient"), "copy",
                                      text.toStdString(), html.toStdString()};
        if (!mark.isEmpty()) argv.push_back(mark.toStdString());
        copiers.push_back(clipboardX().server.spawn(argv));
    }
    // Runs the event loop until `wanted` changes have arrived in all (or 10 s went by).
    bool waitForChanges(int count)
    {
        wanted = count;
        if (changes >= wanted) return true;
        guard.start(10000);
        loop.exec();
        guard.stop();
        return changes >= wanted;
    }
    ClipboardCopy read()
    {
        ClipboardCopy got;
        bool done = false;
        clipboard.readCopy(1 << 20, [&](ClipboardCopy c) {
            got = std::move(c);
            done = true;
            loop.quit();
        });
        if (!done) {
            guard.start(10000);
            loop.exec();
            guard.stop();
        }
        EXPECT_TRUE(done) << "the copy was never read";
        return got;
    }

    // The event loop sleeps for `ms` with nothing copied, then `next` copies; returns the wake-ups
    // of every thread of the process (the measuring one aside) in the quiet part, and counts the
    // timer events on the main thread meanwhile.
    long idleThenCopy(int ms, const std::function<void()>& next, int* timerEvents)
    {
        std::atomic<long> wakeUps{-1};
        TimerEventCounter timers(&guard);
        std::thread measurer([&] {
            const long self = long(::syscall(SYS_gettid));
            // Let the main thread go back to sleep in its loop first.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const auto before = switchesByThread(self);
            const int timersBefore = timers.count;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            const auto after = switchesByThread(self);
            *timerEvents = timers.count - timersBefore;
            long sum = 0;
            for (const auto& [tid, n] : after) {
                const auto b = before.find(tid);
                sum += n - (b == before.end() ? 0 : b->second);
            }
            // A thread that ended in between woke at least once.
            for (const auto& [tid, n] : before)
                if (!after.count(tid)) ++sum;
            wakeUps = sum;
            // The copier is the main thread's child: one started here would die with this thread.
            QMetaObject::invokeMethod(qApp, next, Qt::QueuedConnection);
        });
        const bool arrived = waitForChanges(changes + 1);
        measurer.join();
        EXPECT_TRUE(arrived) << "the copy made after the quiet time never arrived";
        return wakeUps;
    }

    QEventLoop loop;
    QTimer guard;
    QtClipboard clipboard;
    int changes = 0;
    int wanted = 1;
    std::vector<pid_t> copiers;
};

} // namespace

TEST_F(QtClipboardX11, eachCopyOfAnotherClientArrivesAndNothingWakesInBetween)
{
    const quint64 before = clipboard.changeCount();
    copy(QStringLiteral("Hello bold"), QStringLiteral("<p>Hello <b>bold</b></p>"));
    ASSERT_TRUE(waitForChanges(1)) << "the first copy never arrived";
    EXPECT_EQ(clipboard.changeCount(), before + 1);
    ClipboardCopy got = read();
    EXPECT_EQ(got.text, QStringLiteral("Hello bold"));
    ASSERT_TRUE(got.html);
    EXPECT_TRUE(got.html->contains(QStringLiteral("<b>bold</b>"))) << got.html->toStdString();
    EXPECT_TRUE(got.formats.contains(QStringLiteral("text/html")));
    EXPECT_FALSE(got.formats.contains(QStringLiteral("x-kde-passwordManagerHint")));

    int timerEvents = -1;
    long wakeUps = idleThenCopy(
        1000,
        [this] {
            copy(QStringLiteral("hunter2"), QStringLiteral("<p>hunter2</p>"),
                 QStringLiteral("x-kde-passwordManagerHint"));
        },
        &timerEvents);
    EXPECT_EQ(wakeUps, 0) << "threads woke while nothing was copied";
    EXPECT_EQ(timerEvents, 0) << "a timer fired while nothing was copied";
    EXPECT_EQ(clipboard.changeCount(), before + 2) << "one change per copy";
    got = read();
    EXPECT_EQ(got.text, QStringLiteral("hunter2"));
    EXPECT_TRUE(got.formats.contains(QStringLiteral("x-kde-passwordManagerHint")))
        << got.formats.join(u',').toStdString();

    // The same after a read, whose worker thread waits for more work.
    wakeUps = idleThenCopy(
        1000, [this] { copy(QStringLiteral("third"), QStringLiteral("<i>third</i>")); }, &timerEvents);
    EXPECT_EQ(wakeUps, 0) << "threads woke while nothing was copied";
    EXPECT_EQ(timerEvents, 0) << "a timer fired while nothing was copied";
    EXPECT_EQ(clipboard.changeCount(), before + 3);
    got = read();
    EXPECT_EQ(got.text, QStringLiteral("third"));
}

// Who copied: the process of the client that holds the clipboard (Qt's owner window names none:
// the server tells it), or this app itself.
TEST_F(QtClipboardX11, aCopyNamesTheProcessThatHoldsItOrUs)
{
    // Read until the copy is the one made: a change may still come from the copier of the test
    // before, which went.
    const auto readUntil = [this](const QString& text) {
        ClipboardCopy got;
        for (QDeadlineTimer deadline(10000); !deadline.hasExpired();) {
            bool done = false;
            clipboard.readCopy(1 << 20, [&](ClipboardCopy c) {
                got = std::move(c);
                done = true;
            });
            while (!done && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
            if (got.text == text) break;
        }
        return got;
    };
    copy(QStringLiteral("from the other"), QStringLiteral("<p>from the other</p>"));
    ClipboardCopy got = readUntil(QStringLiteral("from the other"));
    ASSERT_EQ(got.text, QStringLiteral("from the other"));
    EXPECT_EQ(got.ownerPid, qint64(copiers.back()));
    EXPECT_FALSE(got.ours);

    clipboard.setText(QStringLiteral("ours"));
    got = readUntil(QStringLiteral("ours"));
    ASSERT_EQ(got.text, QStringLiteral("ours"));
    EXPECT_TRUE(got.ours);
}
