// The portal's still against a portal of the test's own on a private bus, written from the
// published Screenshot and Request interfaces: the answer arrives as the Request's Response
// signal, and the picture in a file the portal names.
#include "Platform/Linux/PortalScreenGrab.h"

#include "Platform/Linux/QtImageDecoder.h"
#include "tests/support/AccessibilityBus.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using Target = ScreenGrab::Target;

namespace {
QImage filled(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Forces the alpha byte to opaque, so the result compares equal to qRgb(), which sets it to 0xff,
// whatever the shot's format keeps there.
QRgb pixel(const Shot& shot, QPoint at)
{
    return shot.image.pixel(at) | 0xff000000u;
}

// What a desktop's portal does: answers the call with the request's path, then writes the
// picture and sends the Response to the caller alone.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
public:
    explicit FakePortal(QDBusConnection bus) : m_bus(std::move(bus)) {}

    // The picture written on each call; null: none written.
    QImage picture;
    // Where it is written; the answer names it.
    QString file;
    // The code sent in the Response: 0 delivers the picture, and the tests below expect 1 to be
    // reported as cancelled and 2 as refused.
    uint response = 0;
    // No answer at all.
    bool silent = false;
    // Also sends a Response on the request's path from a second connection first: a peer that
    // is not the portal.
    QDBusConnection* impostor = nullptr;

    QString parentWindow;
    QVariantMap options;
    int calls = 0;

public slots:
    QDBusObjectPath Screenshot(const QString& parent, const QVariantMap& given, const QDBusMessage& message)
    {
        ++calls;
        parentWindow = parent;
        options = given;
        QString sender = message.service().mid(1).replace(u'.', u'_');
        // Built from the caller's name and token, so the caller can know the path, and listen on
        // it, before this call returns.
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(sender, given.value(QStringLiteral("handle_token")).toString());
        const QString caller = message.service();
        // The delay lets the method's reply leave before the Response, the order a caller of a
        // real portal sees. With `this` as context, the timer's work is dropped if the portal is
        // destroyed first.
        QTimer::singleShot(20, this, [this, caller, path] {
            if (impostor) {
                auto spoof = QDBusMessage::createTargetedSignal(
                    caller, path, QStringLiteral("org.freedesktop.portal.Request"),
                    QStringLiteral("Response"));
                // Shaped like a successful Response on the right path and sent before the real
                // one, so only a check of the sender tells the two apart.
                spoof << uint(0)
                      << QVariantMap{{QStringLiteral("uri"), QStringLiteral("file:///etc/passwd")}};
                impostor->send(spoof);
            }
            if (silent) return;
            if (!picture.isNull()) picture.save(file, "PNG");
            // Sent to the caller's unique name and not broadcast. The arguments are the code and
            // then a map whose "uri" names the file, even when no picture was written.
            auto signal = QDBusMessage::createTargetedSignal(
                caller, path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            signal << response << QVariantMap{{QStringLiteral("uri"), QUrl::fromLocalFile(file).toString()}};
            m_bus.send(signal);
        });
        return QDBusObjectPath(path);
    }

private:
    QDBusConnection m_bus;
};

// Gives each test a private bus with a fake portal on it and a fresh folder for the picture. The
// fake lives on the test's thread, so a capture has to run on another thread while this one
// processes events; otherwise the call would wait for an answer nobody is free to give.
class PortalScreenGrabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_daemon.start()) KW_UNAVAILABLE() << "dbus-daemon did not start";
        m_portalBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(m_daemon.address(), QStringLiteral("fake-portal")));
        ASSERT_TRUE(m_portalBus->isConnected());
        portal = std::make_unique<FakePortal>(*m_portalBus);
        ASSERT_TRUE(m_portalBus->registerObject(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                portal.get(), QDBusConnection::ExportAllSlots));
        // Claimed last, so the name is not visible before the object behind it is registered.
        ASSERT_TRUE(m_portalBus->registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        folder = TestEnvironment::freshFolder("portal");
        portal->file = QString::fromStdString(folder + "/out.png");
        // The grab is given the private daemon's address, which keeps its requests on the bus
        // where the fake portal answers.
        grab = std::make_shared<PortalScreenGrab>(std::make_shared<QtImageDecoder>(), m_daemon.address());
    }
    void TearDown() override
    {
        // The grab goes before the portal it talks to, and the portal's object before its
        // connection is closed.
        grab.reset();
        portal.reset();
        // Null when the daemon never started and SetUp left early.
        if (m_portalBus) QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
        QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
    }

    // The capture, on a worker thread, while this thread serves the fake portal.
    ScreenGrab::Outcome captureWhileServing(const QList<Target>& targets)
    {
        // Stays empty unless capture() returned; the caller then gets the "never finished" failure
        // below instead of an unset value.
        std::optional<ScreenGrab::Outcome> outcome;
        QThread* worker = QThread::create([&] { outcome = grab->capture(targets, {}); });
        worker->start();
        const QDeadlineTimer deadline(20000);
        // Runs the fake's slot and its delayed Response on this thread until the capture ends.
        while (!worker->isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        worker->wait();
        delete worker;
        return outcome.value_or(ScreenGrab::Outcome::failure(QStringLiteral("test: never finished")));
    }

    // Declared first and so destroyed last, after the members that hold connections to it.
    AccessibilityBus m_daemon;
    std::unique_ptr<QDBusConnection> m_portalBus;
    std::unique_ptr<FakePortal> portal;
    std::string folder;
    std::shared_ptr<PortalScreenGrab> grab;
};
} // namespace

// One portal call must serve both targets, each cut out by its frame times the picture's scale.
// The picture is 600 pixels wide for a desktop of 300 points, so the scale is 2, although the
// targets themselves say 1.
TEST_F(PortalScreenGrabTest, asksWithoutADialogAndCutsEachDisplayOutOfThePictureAtItsPixels)
{
    // Two displays side by side at two pixels a point: the picture holds both at that scale.
    QImage picture = filled(QSize(2 * 300, 2 * 100), QColor(0x33, 0x66, 0x99));
    // Display B covers points 200 to 299, which are pixel columns 400 to 599; its 100 points of
    // height are 200 rows.
    for (int x = 200 * 2; x < 300 * 2; ++x)
        for (int y = 0; y < 200; ++y)
            picture.setPixel(x, y, qRgb(0xcc, 0x11, 0x22));
    // A single marked pixel at (401, 3). B starts at column 400, so it must turn up at (1, 3) of
    // B's shot; a cut off by one pixel or a rescaled copy would lose it.
    picture.setPixel(2 * 200 + 1, 3, qRgb(1, 2, 3));
    portal->picture = picture;
    const QRect desktop(0, 0, 300, 100);
    const auto outcome = captureWhileServing({Target{nullptr, "A", QRect(0, 0, 200, 100), 1, desktop},
                                              Target{nullptr, "B", QRect(200, 0, 100, 100), 1, desktop}});
    ASSERT_FALSE(outcome.failed) << outcome.error.toStdString();
    ASSERT_EQ(outcome.shots.size(), 2);
    EXPECT_EQ(outcome.shots[0].image.size(), QSize(400, 200));
    EXPECT_EQ(outcome.shots[0].scale, 2);
    EXPECT_EQ(outcome.shots[0].frame, QRect(0, 0, 200, 100));
    // The last pixel of A, right beside B's first column: a cut that is one column too far right
    // would show B's colour.
    EXPECT_EQ(pixel(outcome.shots[0], {399, 199}), qRgb(0x33, 0x66, 0x99));
    EXPECT_EQ(outcome.shots[1].image.size(), QSize(200, 200));
    EXPECT_EQ(pixel(outcome.shots[1], {0, 0}), qRgb(0xcc, 0x11, 0x22));
    EXPECT_EQ(pixel(outcome.shots[1], {1, 3}), qRgb(1, 2, 3));

    EXPECT_EQ(portal->calls, 1);
    EXPECT_EQ(portal->parentWindow, QString());
    // The call must ask for a still without the portal's own dialog.
    EXPECT_EQ(portal->options.value(QStringLiteral("interactive")), QVariant(false));
    EXPECT_FALSE(portal->options.value(QStringLiteral("handle_token")).toString().isEmpty());
    EXPECT_FALSE(QFile::exists(portal->file)) << "the still stays on disk";
}

TEST_F(PortalScreenGrabTest, anAnswerFromAPeerThatIsNotThePortalIsNotTaken)
{
    // A second connection has a unique name of its own, so its signals carry a sender other than
    // the portal's.
    QDBusConnection other = QDBusConnection::connectToBus(m_daemon.address(), QStringLiteral("impostor"));
    ASSERT_TRUE(other.isConnected());
    portal->impostor = &other;
    portal->picture = filled(QSize(50, 40), Qt::green);
    const auto outcome = captureWhileServing({Target{nullptr, "A", QRect(0, 0, 50, 40), 1}});
    ASSERT_FALSE(outcome.failed) << outcome.error.toStdString();
    ASSERT_EQ(outcome.shots.size(), 1);
    // Green is in the portal's file only, so this shows that the capture waited past the first
    // signal for the real one.
    EXPECT_EQ(pixel(outcome.shots[0], {10, 10}), QColor(Qt::green).rgb());
}

// Three ways to get no picture, run through one grab: the code 2, the code 1, and a portal that
// returns the request's path but never sends a Response. Each error must name its own cause.
TEST_F(PortalScreenGrabTest, aRefusalACancelAndNoAnswerEachFailWithoutAStill)
{
    struct Row {
        uint response;
        bool silent;
        const char* says;
    };
    for (const Row& row : {Row{2, false, "refused"}, Row{1, false, "cancelled"}, Row{0, true, "in time"}}) {
        SCOPED_TRACE(row.says);
        portal->response = row.response;
        portal->silent = row.silent;
        portal->picture = QImage();
        // Only the silent row should run into this limit; the other two are answered after about
        // 20 ms.
        grab->setTimeoutMs(300);
        const auto outcome = captureWhileServing({Target{nullptr, "A", QRect(0, 0, 50, 40), 1}});
        EXPECT_TRUE(outcome.failed);
        EXPECT_TRUE(outcome.shots.isEmpty());
        EXPECT_TRUE(outcome.error.contains(QLatin1String(row.says))) << outcome.error.toStdString();
    }
}

TEST_F(PortalScreenGrabTest, noPortalOnTheBusFailsAndIsNotOffered)
{
    // The bus and the portal's object stay; only the name goes, which is what offered() has to
    // notice.
    m_portalBus->unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    EXPECT_FALSE(grab->offered());
    const auto outcome = captureWhileServing({Target{nullptr, "A", QRect(0, 0, 50, 40), 1}});
    EXPECT_TRUE(outcome.failed);
    EXPECT_TRUE(outcome.shots.isEmpty());
}

// Drives take() directly with files of known kinds. The same png path is carried from step to
// step, so the order matters: a step that leaves the file in place provides it for the next.
TEST_F(PortalScreenGrabTest, theFileIsReadOnlyWhenItIsARegularFileOfOursAndRemovedOnlyWhenWrittenForThisCall)
{
    QtImageDecoder decoder;
    // Taken before any file is written, so the files saved below count as written during the call.
    const auto now = std::chrono::system_clock::now();
    const QImage picture = filled(QSize(8, 6), Qt::red);
    const std::string png = folder + "/shot.png";
    const auto uriOf = [](const std::string& path) {
        return QUrl::fromLocalFile(QString::fromStdString(path)).toString();
    };

    ASSERT_TRUE(picture.save(QString::fromStdString(png), "PNG"));
    auto taken = PortalScreenGrab::take(uriOf(png), now, decoder);
    EXPECT_EQ(taken.image.size(), QSize(8, 6));
    EXPECT_TRUE(taken.removed);
    EXPECT_FALSE(std::filesystem::exists(png));

    // Older than the call: the user's own file, used but left.
    ASSERT_TRUE(picture.save(QString::fromStdString(png), "PNG"));
    // Moving the call's start five minutes ahead makes the file just saved older than the call.
    taken = PortalScreenGrab::take(uriOf(png), now + std::chrono::minutes(5), decoder);
    EXPECT_FALSE(taken.image.isNull());
    EXPECT_FALSE(taken.removed);
    EXPECT_TRUE(std::filesystem::exists(png));

    // A second name for the same file: left where it is.
    const std::string second = folder + "/second.png";
    std::filesystem::create_hard_link(png, second);
    // The call time is back at `now`, so age no longer protects the file; the second hard link
    // must be what keeps it from being removed.
    taken = PortalScreenGrab::take(uriOf(png), now, decoder);
    EXPECT_FALSE(taken.removed);
    EXPECT_TRUE(std::filesystem::exists(png));
    // Leaves the png with a single name again, so the next step depends on the symbolic link
    // alone.
    std::filesystem::remove(second);

    // A link: neither followed nor removed.
    const std::string link = folder + "/link.png";
    std::filesystem::create_symlink(png, link);
    taken = PortalScreenGrab::take(uriOf(link), now, decoder);
    // The target is a valid picture that was readable under its own name, so the failure comes
    // from the link itself.
    EXPECT_TRUE(taken.image.isNull());
    EXPECT_FALSE(taken.error.isEmpty());
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::exists(png));

    // Not a picture, not a local file, a folder.
    TestEnvironment::put(folder + "/text.png", "not a picture");
    // A file that doesn't decode, a remote address, a folder and a path with nothing there must
    // each give an error and no image.
    for (const QString& uri : {uriOf(folder + "/text.png"), QStringLiteral("https://example.org/shot.png"),
                               uriOf(folder), uriOf(folder + "/missing.png")}) {
        taken = PortalScreenGrab::take(uri, now, decoder);
        EXPECT_TRUE(taken.image.isNull()) << uri.toStdString();
        EXPECT_FALSE(taken.error.isEmpty()) << uri.toStdString();
    }
}

TEST_F(PortalScreenGrabTest, aFileOfAnotherUserIsNotUsedNorRemoved)
{
    // chown to another user needs root, so the test is skipped for anyone else.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    QtImageDecoder decoder;
    const std::string png = folder + "/theirs.png";
    ASSERT_TRUE(filled(QSize(8, 6), Qt::red).save(QString::fromStdString(png), "PNG"));
    // The file now belongs to an id other than the one the test runs as, while root could still
    // open and delete it: only a check of the owner can refuse it.
    ASSERT_EQ(::chown(png.c_str(), 65534, 65534), 0);
    const auto taken = PortalScreenGrab::take(QUrl::fromLocalFile(QString::fromStdString(png)).toString(),
                                              std::chrono::system_clock::now(), decoder);
    EXPECT_TRUE(taken.image.isNull());
    EXPECT_FALSE(taken.removed);
    EXPECT_TRUE(std::filesystem::exists(png));
}

// Runs split() on plain pictures, without a bus. The scale comes from comparing the picture with
// the desktop's rectangle, and each frame is then cut out at that scale.
TEST(PortalScreenGrabSplitTest, findsEachDisplayInTheDesktopsPicture)
{
    struct Row {
        const char* name;
        QSize picture;
        QList<Target> targets;
        bool fails;
        // One entry for each target, in the targets' order; empty for a row that must fail, as a
        // failure carries no shots.
        QList<QSize> sizes;
        QList<double> scales;
    };
    // Two displays side by side, 3200 by 1080 points in all.
    const QRect wide(0, 0, 1920 + 1280, 1080);
    // "scaledOutput": 1920 pixels over 960 points give 2. "secondOfTwoAlone": 3200 over 3200 give
    // 1, so B is cut at column 1920 and keeps its own height of 1024, not the picture's 1080.
    // "pictureOfAnotherShape": 1000/1920 is about 0.52 but 1000/1080 about 0.93, so no single
    // scale fits. "displayOutsideThePicture": the shape fits, but the frame starts at 5000, beyond
    // the 1920 columns.
    const QList<Row> rows{
        {"onePointAPixel",
         {1920, 1080},
         {Target{nullptr, "A", QRect(0, 0, 1920, 1080), 1}},
         false,
         {{1920, 1080}},
         {1}},
        {"scaledOutput",
         {1920, 1080},
         {Target{nullptr, "A", QRect(0, 0, 960, 540), 1}},
         false,
         {{1920, 1080}},
         {2}},
        {"secondOfTwoAlone",
         {3200, 1080},
         {Target{nullptr, "B", QRect(1920, 0, 1280, 1024), 1, wide}},
         false,
         {{1280, 1024}},
         {1}},
        {"pictureOfAnotherShape",
         {1000, 1000},
         {Target{nullptr, "A", QRect(0, 0, 1920, 1080), 1}},
         true,
         {},
         {}},
        {"displayOutsideThePicture",
         {1920, 1080},
         {Target{nullptr, "A", QRect(5000, 0, 10, 10), 1, QRect(0, 0, 1920, 1080)}},
         true,
         {},
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto outcome = PortalScreenGrab::split(filled(row.picture, Qt::blue), row.targets);
        EXPECT_EQ(outcome.failed, row.fails) << outcome.error.toStdString();
        // Ends the test on a mismatch, so the indexing below stays within the shots.
        ASSERT_EQ(outcome.shots.size(), row.sizes.size());
        for (int i = 0; i < row.sizes.size(); ++i) {
            EXPECT_EQ(outcome.shots[i].image.size(), row.sizes[i]);
            EXPECT_EQ(outcome.shots[i].scale, row.scales[i]);
            // The frame stays in desktop points as it was asked for; only the image's size follows
            // the scale.
            EXPECT_EQ(outcome.shots[i].frame, row.targets[i].frame);
        }
    }
}

#include "PortalScreenGrabTest.moc"
