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
#include <gtest/gtest.h>

namespace {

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
        if (xclip.state() != QProcess::NotRunning) {
            ::kill(pid_t(xclip.processId()), SIGCONT);
            xclip.kill();
            xclip.waitForFinished(3000);
        }
    }

    // xclip owns the clipboard with `bytes` as `target` until the test ends; waits until it does.
    void own(const QByteArray& bytes, const QString& target)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
        xclip.setProcessEnvironment(env);
        xclip.setProcessChannelMode(QProcess::MergedChannels);
        xclip.start(QStringLiteral("xclip"),
                    {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-quiet"),
                     QStringLiteral("-t"), target, QStringLiteral("-i")});
        ASSERT_TRUE(xclip.waitForStarted()) << "xclip is missing (scripts/packages.txt)";
        xclip.write(bytes);
        while (xclip.bytesToWrite() > 0 && xclip.waitForBytesWritten(5000)) {
        }
        xclip.closeWriteChannel();
        // It says so once the clipboard is its own.
        QByteArray said;
        QDeadlineTimer deadline(10000);
        while (!said.contains("Waiting for selection") && !deadline.hasExpired()) {
            xclip.waitForReadyRead(50);
            said += xclip.readAll();
        }
        ASSERT_TRUE(said.contains("Waiting for selection")) << "xclip did not start serving";
        // It says so just before its claim reaches the server.
        const QString form = target == QLatin1String("UTF8_STRING") ? QStringLiteral("text/plain") : target;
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
    own(QStringLiteral("caf\u00E9 \u2192 text").toUtf8(), QStringLiteral("UTF8_STRING"));
    auto copy = X11SelectionReader::read(display, 1 << 20, 1000);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->text, QStringLiteral("caf\u00E9 \u2192 text"));
    EXPECT_FALSE(copy->html);
    EXPECT_TRUE(copy->formats.contains(QStringLiteral("TARGETS")));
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
    copy = X11SelectionReader::read(display, 1 << 20, 2000);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->tooLarge);
    EXPECT_TRUE(copy->text.isEmpty());
    copy = X11SelectionReader::read(display, 4 << 20, 5000);
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->tooLarge);
    EXPECT_EQ(copy->text.size(), 3 << 20);
}

TEST_F(X11SelectionReaderTest, anOwnerThatDoesNotAnswerGivesAnEmptyCopy)
{
    own("still here", QStringLiteral("UTF8_STRING"));
    ::kill(pid_t(xclip.processId()), SIGSTOP);
    const auto copy = X11SelectionReader::read(display, 1 << 20, 300);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->formats.isEmpty());
    EXPECT_TRUE(copy->text.isEmpty());
    EXPECT_FALSE(X11SelectionReader::read(":999", 1 << 20, 300)) << "no display, no copy";
}
