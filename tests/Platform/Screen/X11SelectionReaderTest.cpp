// Another client's copy read on a connection of our own: xclip owns CLIPBOARD with one target.
#include "Platform/Linux/X11SelectionReader.h"

#include "tests/support/TestEnvironment.h"
#include "tests/support/XSession.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// Runs xclip as a separate clipboard owner on the shared X session. A test calls own() to hand it
// data, then reads it back over the reader's own connection. One QProcess serves the whole test,
// so a second own() needs a TearDown() first.
class X11SelectionReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        XSession* session = XSession::shared(XSession::Options{}, &why);
        if (!session) KW_UNAVAILABLE() << why.toStdString();
        display = session->display();
    }
    void TearDown() override
    {
        // Does nothing when xclip is not running, so a test may call this midway and the framework
        // again at the end. The process is continued before it is killed because one test leaves
        // it stopped.
        if (xclip.state() != QProcess::NotRunning) {
            ::kill(pid_t(xclip.processId()), SIGCONT);
            xclip.kill();
            // QProcess can start again only once the old process has ended.
            xclip.waitForFinished(3000);
        }
    }

    // xclip owns the clipboard with `bytes` as `target` until the test ends; waits until it does.
    void own(const QByteArray& bytes, const QString& target)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points xclip at the test's server and not at the display of the session running the
        // tests.
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
        xclip.setProcessEnvironment(env);
        // xclip's messages may come on standard error; merged, they reach the readAll() below.
        xclip.setProcessChannelMode(QProcess::MergedChannels);
        // With -quiet xclip stays in the foreground, so processId() remains the process that owns
        // the clipboard.
        xclip.start(QStringLiteral("xclip"),
                    {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-quiet"),
                     QStringLiteral("-t"), target, QStringLiteral("-i")});
        ASSERT_TRUE(xclip.waitForStarted()) << "xclip is missing (scripts/packages.txt)";
        xclip.write(bytes);
        // Drains a large input too, such as the 3 MiB copy, and gives up when 5 seconds pass
        // without progress.
        while (xclip.bytesToWrite() > 0 && xclip.waitForBytesWritten(5000)) {
        }
        // xclip reads its input to the end before it serves, so the pipe must be closed first.
        xclip.closeWriteChannel();
        // It says so once the clipboard is its own.
        QByteArray said;
        // One deadline of 10 seconds covers both this wait and the one for the claim below.
        QDeadlineTimer deadline(10000);
        while (!said.contains("Waiting for selection") && !deadline.hasExpired()) {
            xclip.waitForReadyRead(50);
            said += xclip.readAll();
        }
        ASSERT_TRUE(said.contains("Waiting for selection")) << "xclip did not start serving";
        // It says so just before its claim reaches the server.
        const QString form = target == QLatin1String("UTF8_STRING") ? QStringLiteral("text/plain") : target;
        // Polls with the reader itself until the offered form appears. Text given as UTF8_STRING
        // is listed as text/plain, other targets under their own name.
        while (!deadline.hasExpired()) {
            const auto copy = X11SelectionReader::read(display, 1 << 20, 1000);
            if (copy && copy->formats.contains(form)) return;
        }
        FAIL() << "xclip did not take the clipboard";
    }

    QByteArray display;
    QProcess xclip;
};

} // namespace

TEST_F(X11SelectionReaderTest, readsTextAndHtmlAndNamesTheOfferedForms)
{
    // The accent and the arrow take 2 and 3 bytes in UTF-8, so 14 bytes must decode to 11
    // characters; reading them as Latin-1 would fail here.
    own(QStringLiteral("caf\u00E9 \u2192 text").toUtf8(), QStringLiteral("UTF8_STRING"));
    auto copy = X11SelectionReader::read(display, 1 << 20, 1000);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->text, QStringLiteral("caf\u00E9 \u2192 text"));
    EXPECT_FALSE(copy->html);
    EXPECT_TRUE(copy->formats.contains(QStringLiteral("TARGETS")));
    // Ends the first xclip so that the same process object can own the clipboard again with HTML.
    TearDown();

    own("<p>Hi <b>there</b></p>", QStringLiteral("text/html"));
    copy = X11SelectionReader::read(display, 1 << 20, 1000);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->text.isEmpty()) << "an owner with HTML alone offers no text";
    EXPECT_TRUE(copy->formats.contains(QStringLiteral("text/html")));
}

TEST_F(X11SelectionReaderTest, aPictureGivesNoTextAndALargeCopyIsRefused)
{
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // The clipboard holds a real PNG, offered as image/png alone, so the copy names the form but
    // has no text.
    own(png, QStringLiteral("image/png"));
    auto copy = X11SelectionReader::read(display, 1 << 20, 1000);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->formats.contains(QStringLiteral("image/png")))
        << copy->formats.join(u',').toStdString();
    EXPECT_TRUE(copy->text.isEmpty());
    TearDown();

    // Beyond what xclip puts in one property: it arrives in INCR chunks, and the reader stops
    // at its limit.
    own(QByteArray(3 << 20, 'x'), QStringLiteral("UTF8_STRING"));
    // The copy is 3,145,728 bytes and the limit 1,048,576. The result still exists, with tooLarge
    // set and no partial text.
    copy = X11SelectionReader::read(display, 1 << 20, 2000);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->tooLarge);
    EXPECT_TRUE(copy->text.isEmpty());
    // With a limit of 4,194,304 bytes the same copy fits. It is plain ASCII, so the character
    // count equals the byte count.
    copy = X11SelectionReader::read(display, 4 << 20, 5000);
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->tooLarge);
    EXPECT_EQ(copy->text.size(), 3 << 20);
}

// A client whose window names nothing (xclip's) is known by the process the server tells.
TEST_F(X11SelectionReaderTest, namesTheProcessOfTheClientThatHoldsTheClipboard)
{
    own("from xclip", QStringLiteral("UTF8_STRING"));
    const auto copy = X11SelectionReader::read(display, 1 << 20, 1000);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->text, QStringLiteral("from xclip"));
    // Holds because xclip did not move to the background, where it would have another process id.
    EXPECT_EQ(copy->ownerPid, xclip.processId());
    EXPECT_TRUE(copy->ownerClass.isEmpty());
    EXPECT_FALSE(copy->ours);
}

// The owner window's _NET_WM_PID and WM_CLASS, else its client leader's, else the process the
// server knows; an owner that never answers still names itself.
TEST_F(X11SelectionReaderTest, namesTheOwnerAsItsWindowOrItsLeaderSays)
{
    // This test owns the clipboard itself, over a raw connection, to choose what the owner's
    // window says about itself.
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        // A failed request gives no reply; the atom is then NONE, and free() accepts the null.
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    };
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto window = [&] {
        const xcb_window_t w = xcb_generate_id(c);
        // An unmapped input-only window of 1 x 1 is enough to own a selection.
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        return w;
    };
    // WM_CLASS is two strings, each ended by a zero byte, so the length is passed in; strlen would
    // stop after the first. "leader" and "Leader" with their zeros make 14.
    const auto name = [&](xcb_window_t w, uint32_t pid, const char* cls, size_t clsLength) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            uint32_t(clsLength), cls);
    };
    const xcb_window_t plain = window(), led = window(), leader = window(), named = window();
    name(leader, 4321, "leader\0Leader\0", 14);
    // This window has neither a process id nor a class of its own, only the link to its leader.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, led, atom("WM_CLIENT_LEADER"), XCB_ATOM_WINDOW, 32, 1,
                        &leader);
    name(named, 1234, "named\0Named\0", 12);
    const xcb_atom_t clipboard = atom("CLIPBOARD");
    const struct {
        const char* why;
        xcb_window_t owner;
        qint64 pid;
        const char* cls;
    } cases[] = {
        {"a window that names nothing", plain, qint64(::getpid()), ""},
        {"its leader names it", led, 4321, "Leader"},
        {"the window names it", named, 1234, "Named"},
    };
    for (const auto& k : cases) {
        xcb_set_selection_owner(c, k.owner, clipboard, XCB_CURRENT_TIME);
        // Waiting for this reply also makes sure that the properties and the new owner have
        // reached the server before the reader, on another connection, asks for them.
        xcb_get_selection_owner_reply_t* r =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
        ASSERT_TRUE(r && r->owner == k.owner) << k.why;
        std::free(r);
        // This connection answers no request: the targets time out, the owner is still told.
        const auto copy = X11SelectionReader::read(display, 1 << 20, 100);
        ASSERT_TRUE(copy) << k.why;
        EXPECT_TRUE(copy->formats.isEmpty()) << k.why;
        EXPECT_EQ(copy->ownerPid, k.pid) << k.why;
        // Only the second WM_CLASS string is expected, so "Leader" and not "leader".
        EXPECT_EQ(copy->ownerClass, QString::fromLatin1(k.cls)) << k.why;
    }
    xcb_disconnect(c);
}

TEST_F(X11SelectionReaderTest, anOwnerThatDoesNotAnswerGivesAnEmptyCopy)
{
    own("still here", QStringLiteral("UTF8_STRING"));
    ::kill(pid_t(xclip.processId()), SIGSTOP);
    // A stopped process keeps its connection and so its ownership, but cannot answer. After the
    // 300 ms limit the copy is present but empty, unlike the missing display below, which gives no
    // copy.
    const auto copy = X11SelectionReader::read(display, 1 << 20, 300);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->formats.isEmpty());
    EXPECT_TRUE(copy->text.isEmpty());
    EXPECT_FALSE(X11SelectionReader::read(":999", 1 << 20, 300)) << "no display, no copy";
}
