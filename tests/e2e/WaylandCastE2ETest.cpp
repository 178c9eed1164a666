// Live screen streams in a real Wayland session: sway headless, xdg-desktop-portal and PipeWire
// on the session's bus, as a user who is not root, the app's Linux backends in this process on
// Xwayland. The casts come from xdg-desktop-portal-wlr, whose chooser its configuration tells to
// take sway's one output without a dialog; on a machine without a GPU render node, where that
// backend starts no cast, from the test backend (tests/support/ScreenCastBackend.h) that sends
// grim's pictures of sway's output. Judged by the stream's pixels: what sway paints, and what
// grim reads of the same area.
#include "Kettlewing/Mirror/MirrorWindow.h"
#include "Kettlewing/Mirror/Mirrors.h"
#include "Kettlewing/Tape/TapeRecorder.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/PortalScreenCast.h"
#include "Platform/Linux/PortalWindowCapture.h"
#include "Platform/MovieReader.h"
#include "Platform/Platform.h"
#include "Platform/RunningApps.h"
#include "Platform/ScreenStream.h"
#include "tests/support/ScreenCastBackend.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WaylandSession.h"
#include "tests/support/XSession.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>
#include <QUuid>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <signal.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <xcb/xcb.h>

namespace fs = std::filesystem;

namespace ScreenCastBackend {
void PrintTo(const Asked& a, std::ostream* out)
{
    *out << a.selected << " selections, " << a.started << " starts";
}
} // namespace ScreenCastBackend

namespace {
WaylandSession::Options swayWithItsPortal()
{
    WaylandSession::Options o;
    o.compositor = WaylandSession::Compositor::sway;
    o.portal = true;
    if (ScreenCastBackend::needed()) {
        const QString descriptions = QString::fromStdString(TestEnvironment::freshFolder("portals"));
        if (ScreenCastBackend::describe(descriptions)) o.portalDescriptions = descriptions.toStdString();
    }
    // The home is the test's by now: the wlroots portal reads its chooser from there as it starts.
    o.beforePortal = [ours = !o.portalDescriptions.empty()](const QByteArray& bus) {
        std::string why;
        if (ScreenCastBackend::readySway(bus, ours, &why) < 0) std::fprintf(stderr, "%s\n", why.c_str());
    };
    return o;
}

WaylandBeforeMain& session()
{
    static WaylandBeforeMain s(swayWithItsPortal());
    return s;
}

const bool startedBeforeMain = (session(), true);

bool near(QRgb a, unsigned rgb, int tolerance)
{
    return std::abs(qRed(a) - int((rgb >> 16) & 0xff)) <= tolerance &&
           std::abs(qGreen(a) - int((rgb >> 8) & 0xff)) <= tolerance &&
           std::abs(qBlue(a) - int(rgb & 0xff)) <= tolerance;
}

// A window's container in sway's tree, depth first.
std::optional<QJsonObject> container(const QJsonObject& node, const QString& appId)
{
    if (node.value(QStringLiteral("app_id")).toString() == appId) return node;
    for (const char* kids : {"nodes", "floating_nodes"})
        for (const QJsonValue& kid : node.value(QLatin1String(kids)).toArray())
            if (auto found = container(kid.toObject(), appId)) return found;
    return std::nullopt;
}

QRect rectOf(const QJsonObject& node)
{
    const QJsonObject r = node.value(QStringLiteral("rect")).toObject();
    return QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
                 r.value(QStringLiteral("width")).toInt(), r.value(QStringLiteral("height")).toInt());
}

// Where the picture goes in the mirror's panel, in its pixels: the source's size scaled to fit,
// letterboxed.
QRect pictureArea(const MirrorWindow& mirror, QSize content)
{
    const double ratio = mirror.devicePixelRatioF();
    const QSizeF shown = QSizeF(content).scaled(QSizeF(mirror.size()), Qt::KeepAspectRatio);
    const QRectF t((mirror.width() - shown.width()) / 2, (mirror.height() - shown.height()) / 2,
                   shown.width(), shown.height());
    return QRectF(t.topLeft() * ratio, t.size() * ratio).toRect();
}

// What Xwayland shows in `area` of X window `window`, read back from the server through a
// connection of its own (so from any thread).
QImage readBack(quint32 window, const QRect& area)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    QImage out;
    if (!xcb_connection_has_error(c)) {
        xcb_get_image_reply_t* r =
            xcb_get_image_reply(c,
                                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_window_t(window),
                                              std::int16_t(area.x()), std::int16_t(area.y()),
                                              std::uint16_t(area.width()), std::uint16_t(area.height()), ~0u),
                                nullptr);
        if (r && xcb_get_image_data_length(r) >= area.width() * area.height() * 4)
            out = QImage(xcb_get_image_data(r), area.width(), area.height(), area.width() * 4,
                         QImage::Format_RGB32)
                      .copy();
        std::free(r);
    }
    xcb_disconnect(c);
    return out;
}

// What Xwayland shows in the mirror's panel where the picture goes.
QImage drawnIn(const MirrorWindow& mirror, QSize content)
{
    return readBack(quint32(mirror.winId()), pictureArea(mirror, content));
}

// Whether more than 20 of the panel's pixels in `area` (the panel's pixels; all of it when empty)
// came to differ from `before` within a second.
bool changesWithinASecond(const MirrorWindow& mirror, QSize content, const QImage& before, QRect area = {})
{
    return QTest::qWaitFor(
        [&] {
            const QImage now = drawnIn(mirror, content);
            if (now.size() != before.size()) return false;
            const QRect in = area.isEmpty() ? now.rect() : area & now.rect();
            int changed = 0;
            for (int y = in.top(); y <= in.bottom(); ++y)
                for (int x = in.left(); x <= in.right(); ++x)
                    changed += now.pixel(x, y) != before.pixel(x, y);
            return changed > 20;
        },
        1000);
}

// The panel's picture once it stops changing (the window's focused cursor drawn, say), so what
// changes after is what the test did; null where it never settles.
QImage settledIn(const MirrorWindow& mirror, QSize content)
{
    QImage still = drawnIn(mirror, content);
    const bool settled = QTest::qWaitFor(
        [&] {
            QTest::qWait(200);
            const QImage now = drawnIn(mirror, content);
            return std::exchange(still, now) == now;
        },
        3000);
    return settled ? still : QImage();
}

// Two pictures of the same thing alike at a coarse scale, whatever filter each was scaled with.
bool alike(const QImage& a, const QImage& b)
{
    const QSize coarse(std::max(1, a.width() / 8), std::max(1, a.height() / 8));
    const QImage x = a.scaled(coarse, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_RGB32);
    const QImage y = b.scaled(coarse, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_RGB32);
    int same = 0;
    for (int j = 0; j < coarse.height(); ++j)
        for (int i = 0; i < coarse.width(); ++i)
            same += near(x.pixel(i, j), y.pixel(i, j) & 0xffffff, 40);
    return same >= coarse.width() * coarse.height() * 95 / 100;
}

class CastOnSway : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!session().session() || QGuiApplication::platformName() != QLatin1String("xcb"))
            KW_UNAVAILABLE() << session().why();
        Platform::reset();
        Platform::installLinuxBackends();
    }
    void TearDown() override { Platform::reset(); }
    WaylandSession& sway() { return *session().session(); }
    std::optional<QJsonObject> window(const QString& appId)
    {
        return container(QJsonDocument::fromJson(sway().swaymsg({"-t", "get_tree"})).object(), appId);
    }
    // Floats `appId`'s window at the output's top left, `size` large; false where sway didn't.
    bool floatAtTopLeft(const QString& appId, QSize size)
    {
        // Asked again until it took: a window that hasn't drawn its first picture yet keeps the
        // size it then asks for.
        const bool floats = QTest::qWaitFor(
            [&] {
                sway().swaymsg({"[app_id=" + appId.toStdString() + "]",
                                "floating enable, resize set " + std::to_string(size.width()) + ' ' +
                                    std::to_string(size.height()) + ", move position 0 0"});
                const auto w = window(appId);
                return w && w->value(QStringLiteral("type")).toString() == u"floating_con"_qs &&
                       rectOf(*w).width() == size.width() && rectOf(*w).x() == 0;
            },
            3000);
        // Its new frame drawn.
        QTest::qWait(300);
        return floats;
    }
    // Where `appId`'s window is, as the window service sway's IPC gives tells it; here its tree
    // read directly.
    PortalWindowCapture::Locate located(const QString& appId)
    {
        return [this, appId](quint32) {
            const auto found = window(appId);
            if (!found) return PortalWindowCapture::Place{PortalWindowCapture::Place::Kind::gone, {}};
            return PortalWindowCapture::Place{PortalWindowCapture::Place::Kind::shown,
                                              QRectF(rectOf(*found))};
        };
    }
    // The session's Xwayland: the one of its display with its runtime folder; -1 where none is.
    pid_t xwayland()
    {
        const QByteArray runtime = "XDG_RUNTIME_DIR=" + sway().runtime();
        for (const QString& entry :
             QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
            bool number = false;
            const pid_t pid = entry.toInt(&number);
            if (!number) continue;
            const auto read = [&](const char* name) {
                QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
                return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            };
            if (read("comm").trimmed() != "Xwayland") continue;
            const QList<QByteArray> arguments = read("cmdline").split('\0'),
                                    environment = read("environ").split('\0');
            if (arguments.contains(sway().display()) && environment.contains(runtime)) return pid;
        }
        return -1;
    }
    // foot showing bands of colour on its lines, over a background of its own (0x203040).
    pid_t footWithBands(const QString& appId)
    {
        return sway().foot(appId, {"-o", "colors.background=203040", "sh", "-c",
                                   "for c in 41 42 44 43 45 46 41 42 44 43 45 46; do printf "
                                   "'\\033[%sm%200s\\033[0m\\n' $c ''; done; sleep 3600"});
    }
    // Whether the panel comes to show sway's own picture of `frame` (grim's, read again each
    // try, so sway's drawing of a move is waited for too); that picture in `onScreen`.
    bool showsSwaysPicture(const MirrorWindow& mirror, const QRect& frame, QImage* onScreen)
    {
        return QTest::qWaitFor(
            [&] {
                *onScreen =
                    QImage::fromData(sway().grim(frame.x(), frame.y(), frame.width(), frame.height()), "PNG");
                const QImage drawn = drawnIn(mirror, frame.size());
                return onScreen->size() == frame.size() && !drawn.isNull() && alike(drawn, *onScreen);
            },
            2000);
    }
    // foot printing a new line about 30 times a second, so frames keep coming.
    pid_t footCounting(const QString& appId)
    {
        return sway().foot(appId, {"sh", "-c", "i=0; while :; do i=$((i+1)); echo $i; sleep 0.03; done"});
    }
    // The window of `appId`, whose foot is `foot`, floated 640 × 400 at the output's top left: its
    // node; none where foot didn't start or sway didn't float it.
    std::optional<QJsonObject> floated(const QString& appId, pid_t foot)
    {
        if (foot <= 0 || !floatAtTopLeft(appId, QSize(640, 400))) return std::nullopt;
        return window(appId);
    }
    // Whether `mirror` came to show pictures Xwayland draws; why not where it didn't.
    static ::testing::AssertionResult drawnByXwayland(const MirrorWindow& mirror)
    {
        if (!QTest::qWaitFor([&] { return mirror.framesShown() > 0; }, 5000))
            return ::testing::AssertionFailure() << "no picture came: " << mirror.problem().toStdString();
        if (!mirror.presented()) return ::testing::AssertionFailure() << "the app draws the pictures";
        return ::testing::AssertionSuccess();
    }
    static MirrorSource footSource(const QJsonObject& node)
    {
        const QRect frame = rectOf(node);
        return {{quint32(node.value(QStringLiteral("id")).toInt()), QRectF(frame), 0, 0,
                 QStringLiteral("foot"), QString()},
                QSizeF(frame.size()),
                {}};
    }
};
} // namespace

TEST_F(CastOnSway, TheScreenStreamFilmsTheOutputThroughThePortalAndEndsWithItsHandle)
{
    ScreenStream& screen = Platform::get<ScreenStream>();
    std::mutex mutex;
    QImage last;
    std::atomic<int> frames = 0;
    ScreenStream::Listener listener;
    listener.frame = [&](const QImage& frame, double at) {
        EXPECT_LE(at, screen.now());
        std::lock_guard lock(mutex);
        last = frame.copy();
        ++frames;
    };
    QString error;
    const QRect area(100, 200, 640, 360);
    std::shared_ptr<void> stream = screen.start(area, 30, listener, &error);
    ASSERT_TRUE(stream) << error.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames > 0; }, 5000)) << "no frame came";
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(last.size(), area.size());
        EXPECT_EQ(last.format(), QImage::Format_RGB32);
        for (const QPoint p : {QPoint(0, 0), QPoint(320, 180), QPoint(639, 359)})
            EXPECT_TRUE(near(last.pixel(p), WaylandSession::swayBackground, 0))
                << std::hex << last.pixel(p) << " at " << p.x() << "," << p.y();
    }

    // A native window opened in the area shows in the stream as grim reads it.
    ASSERT_GT(sway().foot(QStringLiteral("kw-cast-foot")), 0) << sway().error().toStdString();
    // foot draws a moment after it has the focus: what grim reads once it shows.
    const auto shown = [&](int x, int y) {
        const QImage still = QImage::fromData(sway().grim(area.x() + x, area.y() + y, 1, 1), "PNG");
        return still.isNull() ? QRgb(0) : still.pixel(0, 0) | 0xff000000;
    };
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QRgb onScreen = shown(320, 180);
            std::lock_guard lock(mutex);
            return !near(onScreen, WaylandSession::swayBackground, 0) && last.pixel(320, 180) == onScreen;
        },
        3000))
        << "the stream doesn't show foot";

    stream.reset();
    const int after = frames;
    sway().swaymsg({"kill"});
    QTest::qWait(500);
    EXPECT_EQ(frames, after) << "frames came after the handle went";
}

TEST_F(CastOnSway, TheLessonTapeRecordsTheOutputIntoItsMovie)
{
    const fs::path folder = fs::path(TestEnvironment::freshFolder("tape"));
    TapeRecorder::Stage stage;
    stage.board = [] { return StageBoard(); };
    stage.origins = [] { return WindowOrigins(); };
    stage.pointer = [] { return std::optional<QPointF>(); };
    auto recorder = std::make_shared<TapeRecorder>(
        QUuid::createUuid(),
        TapeRecorder::Display{QRectF(0, 0, WaylandSession::width, WaylandSession::height), 1}, folder, stage);
    bool started = false;
    std::optional<QString> refusal;
    recorder->start([&](std::optional<QString> why) {
        started = true;
        refusal = why;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return started; }, 10000));
    ASSERT_EQ(refusal, std::nullopt) << refusal->toStdString();
    // Something changes on screen while it records: a window opens.
    QTest::qWait(500);
    ASSERT_GT(sway().foot(QStringLiteral("kw-tape-foot")), 0) << sway().error().toStdString();
    QTest::qWait(1000);
    bool stopped = false;
    std::optional<TapeInfo> tape;
    recorder->stop([&](std::optional<TapeInfo> info) {
        stopped = true;
        tape = info;
    });
    recorder.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped; }, 10000));
    sway().swaymsg({"kill"});
    ASSERT_TRUE(tape) << "no usable movie";
    EXPECT_GT(tape->duration, 1.0);

    QString error;
    auto movie = Platform::get<MovieReader>().open(folder / TapeInfo::movieFile.toStdString(), &error);
    ASSERT_TRUE(movie) << error.toStdString();
    EXPECT_EQ(movie->info().size, QSize(WaylandSession::width, WaylandSession::height));
    // The first frames show sway's background, through H.264's colours; the last ones foot,
    // which sway lays over the whole output.
    int frames = 0;
    QRgb first = 0, last = 0;
    while (auto frame = movie->next()) {
        const QRgb corner = frame->image.pixel(WaylandSession::width - 40, WaylandSession::height - 40);
        if (frames++ == 0) first = corner;
        last = corner;
    }
    EXPECT_TRUE(near(first, WaylandSession::swayBackground, 8)) << std::hex << first;
    EXPECT_FALSE(near(last, WaylandSession::swayBackground, 24)) << "foot never reached the movie";
    EXPECT_GT(frames, 1);
}

TEST_F(CastOnSway, AMirrorOfANativeWindowShowsItsNewTextWithinASecondAndStopsWhenItCloses)
{
    const QString app = QStringLiteral("kw-mirror-foot");
    ASSERT_GT(sway().foot(app), 0) << sway().error().toStdString();
    // Floated and placed, so the cast's cut follows sway's frame, not the whole output, and clear
    // of the mirror's panel, which opens in the middle: a cast of the output shows it too.
    ASSERT_TRUE(floatAtTopLeft(app, QSize(600, 300)));
    const auto node = window(app);
    ASSERT_TRUE(node);
    const QRect frame = rectOf(*node);
    ASSERT_GE(frame.width(), 400);
    ASSERT_GE(frame.height(), 100);
    PortalWindowCapture capture(located(app));
    Mirrors mirrors(capture, Platform::get<RunningApps>());
    const MirrorSource source = footSource(*node);
    MirrorWindow* mirror = mirrors.mirror(source, QRectF());
    // Xwayland draws it: no picture passes through the app.
    ASSERT_TRUE(QTest::qWaitFor([&] { return mirror->framesShown() > 0; }, 5000))
        << mirror->problem().toStdString();
    EXPECT_TRUE(mirror->presented());
    EXPECT_TRUE(mirror->frame().isNull());

    // Typed into foot, which echoes it on its first line.
    sway().swaymsg({"[app_id=" + app.toStdString() + "]", "focus"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return sway().focusedWindow() == app; }, 2000));
    // Once foot has drawn its focused cursor, which alone would pass for text.
    const QImage before = settledIn(*mirror, frame.size());
    ASSERT_FALSE(before.isNull());
    ASSERT_TRUE(sway().type({"KETTLEWING"}));
    // Foot's first line, in the panel's pixels.
    const QRect firstLine(0, 0, before.width() * 400 / frame.width(), before.height() * 60 / frame.height());
    EXPECT_TRUE(changesWithinASecond(*mirror, frame.size(), before, firstLine))
        << "the mirror didn't show the new text within a second";

    // foot goes: the mirror says so, and stays open.
    sway().swaymsg({"[app_id=" + app.toStdString() + "]", "kill"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return mirror->state() == MirrorWindow::State::stopped; }, 3000));
    EXPECT_EQ(mirror->windowTitle(), QStringLiteral("Mirror stopped: the window closed"));
    EXPECT_EQ(mirrors.open().size(), 1);
    mirror->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(CastOnSway, TheMirrorsPanelShowsWhatSwayShowsOfTheWindowScaledIntoIt)
{
    const QString app = QStringLiteral("kw-mirror-colours");
    // Bands of colour down the window, so a picture of anything else, or of nothing, differs.
    const auto node = floated(app, footWithBands(app));
    ASSERT_TRUE(node) << sway().error().toStdString();
    const QRect frame = rectOf(*node);
    PortalWindowCapture capture(located(app));
    Mirrors mirrors(capture, Platform::get<RunningApps>());
    const MirrorSource source = footSource(*node);
    MirrorWindow* mirror = mirrors.mirror(source, QRectF());
    ASSERT_TRUE(drawnByXwayland(*mirror));
    QImage onScreen;
    EXPECT_TRUE(showsSwaysPicture(*mirror, frame, &onScreen))
        << "the panel doesn't show sway's picture of the window";
    // Not a picture of one colour, which a wrong cut could match too.
    QImage flat(onScreen.size(), QImage::Format_RGB32);
    flat.fill(QColor(0x20, 0x30, 0x40));
    EXPECT_FALSE(alike(onScreen, flat));
    // A larger panel: the still window sends nothing new, so the last picture is drawn again at
    // the new size.
    const QSize larger = mirror->size() * 3 / 2;
    mirror->resize(larger);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mirror->size() == larger; }, 2000));
    EXPECT_TRUE(showsSwaysPicture(*mirror, frame, &onScreen))
        << "the panel doesn't show sway's picture of the window once larger";
    mirror->close();
    sway().swaymsg({"[app_id=" + app.toStdString() + "]", "kill"});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Xwayland stopped a second, as a server busy drawing would be: the app's main thread goes on
// meanwhile, and the mirror draws again after.
TEST_F(CastOnSway, AMirrorLeavesTheAppRunningWhileTheXServerIsBusyAndDrawsOnAfter)
{
    const pid_t server = xwayland();
    ASSERT_GT(server, 0) << "the session's Xwayland wasn't found";
    const QString app = QStringLiteral("kw-mirror-busy-server");
    // Frames keep coming while the server is stopped.
    const auto node = floated(app, footCounting(app));
    ASSERT_TRUE(node) << sway().error().toStdString();
    const QRectF frame(rectOf(*node));
    // Asks sway nothing while the server is stopped: sway may wait on it too.
    PortalWindowCapture capture([frame](quint32) {
        return PortalWindowCapture::Place{PortalWindowCapture::Place::Kind::shown, frame};
    });
    QWidget host;
    int shown = 0;
    QString error;
    const auto presentation = capture.present(
        quint32(node->value(QStringLiteral("id")).toInt()), {}, quint32(host.winId()), QRect(0, 0, 320, 200),
        30, {[&](const QRect&, int pictures) { shown += pictures; }, {}}, &error);
    ASSERT_TRUE(presentation) << error.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown >= 3; }, 5000)) << "no frames were drawn";

    static constexpr int stoppedMs = 1000;
    // Let go from another thread: the main thread may be the one waiting.
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    std::thread resume([server] {
        std::this_thread::sleep_for(std::chrono::milliseconds(stoppedMs));
        ::kill(server, SIGCONT);
    });
    // The longest the main thread went without a tick of a timer of a few ms.
    QElapsedTimer since;
    since.start();
    qint64 last = 0, longest = 0;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = since.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticks.start();
    QTest::qWait(stoppedMs + 500);
    ticks.stop();
    resume.join();
    EXPECT_LT(longest, stoppedMs / 3) << "the main thread waited for the X server";
    const int before = shown;
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown >= before + 3; }, 3000))
        << "the mirror drew no more once the server ran again";
    sway().swaymsg({"[app_id=" + app.toStdString() + "]", "kill"});
}

// The app's main thread held a second, as a long task of the app's would: the mirror goes on
// drawing the window's changes meanwhile.
TEST_F(CastOnSway, AMirrorDrawsOnWhileTheAppIsBusy)
{
    const QString app = QStringLiteral("kw-mirror-busy-app");
    const auto node = floated(app, footCounting(app));
    ASSERT_TRUE(node) << sway().error().toStdString();
    const QRect frame = rectOf(*node);
    PortalWindowCapture capture(located(app));
    Mirrors mirrors(capture, Platform::get<RunningApps>());
    MirrorWindow* mirror = mirrors.mirror(footSource(*node), QRectF());
    ASSERT_TRUE(drawnByXwayland(*mirror));

    // The panel read from another thread while this one sleeps.
    const quint32 panel = quint32(mirror->winId());
    const QRect area = pictureArea(*mirror, frame.size());
    QImage early, late;
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        early = readBack(panel, area);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        late = readBack(panel, area);
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    reader.join();
    ASSERT_FALSE(early.isNull());
    ASSERT_EQ(early.size(), late.size());
    EXPECT_NE(early, late) << "the mirror drew nothing while the app was busy";
    mirror->close();
    sway().swaymsg({"[app_id=" + app.toStdString() + "]", "kill"});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// sway tells no one of a floating window's moves: the mirror asks where its window is, often
// while the pixels round the window change, about once a second while they stay.
TEST_F(CastOnSway, AMirrorAsksWhereAStillWindowIsNowAndThenAndFollowsItWhenItMoves)
{
    const QString app = QStringLiteral("kw-mirror-still");
    const auto node = floated(app, footWithBands(app));
    ASSERT_TRUE(node) << sway().error().toStdString();
    int asked = 0;
    const PortalWindowCapture::Locate where = located(app);
    PortalWindowCapture capture([&](quint32 id) {
        ++asked;
        return where(id);
    });
    Mirrors mirrors(capture, Platform::get<RunningApps>());
    MirrorWindow* mirror = mirrors.mirror(footSource(*node), QRectF());
    ASSERT_TRUE(drawnByXwayland(*mirror));
    QImage onScreen;
    ASSERT_TRUE(showsSwaysPicture(*mirror, rectOf(*node), &onScreen));

    const int beforeStill = asked;
    QTest::qWait(2000);
    EXPECT_LE(asked - beforeStill, 4)
        << "sway was asked " << asked - beforeStill << " times in two seconds where a still window is";

    const auto moved = [&](const std::string& command, QRect* frame) {
        const QRect before = rectOf(*window(app));
        sway().swaymsg({"[app_id=" + app.toStdString() + "]", command});
        return QTest::qWaitFor(
            [&] {
                *frame = window(app) ? rectOf(*window(app)) : QRect();
                return *frame != before;
            },
            3000);
    };
    QRect frame;
    // Down, still clear of the panel in the middle of the output.
    ASSERT_TRUE(moved("move position 0 600", &frame));
    const int beforeMove = asked;
    EXPECT_TRUE(QTest::qWaitFor([&] { return asked > beforeMove; }, 600))
        << "sway wasn't asked soon where the moved window is";
    EXPECT_TRUE(showsSwaysPicture(*mirror, frame, &onScreen)) << "the panel doesn't show the moved window";
    mirror->close();
    sway().swaymsg({"[app_id=" + app.toStdString() + "]", "kill"});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Red first, as a desktop may cast: the X server can't put such a buffer as it is.
TEST_F(CastOnSway, ACastTheXServerCantTakeAsItIsShowsTheWindowAfterTheChooserWasAskedOnce)
{
    if (!ScreenCastBackend::needed())
        KW_UNAVAILABLE()
            << "the cast comes from xdg-desktop-portal-wlr here, whose format the test can't choose";
    ASSERT_TRUE(ScreenCastBackend::offer(QStringLiteral("RGBx")));
    const std::shared_ptr<void> asBefore(nullptr,
                                         [](void*) { ScreenCastBackend::offer(QStringLiteral("BGRx")); });
    const auto before = ScreenCastBackend::asked();
    ASSERT_TRUE(before);
    const ScreenCastBackend::Asked once{before->selected + 1, before->started + 1};

    const QString app = QStringLiteral("kw-mirror-red-first");
    // Red and blue among the bands, so a picture with the two swapped differs.
    const auto node = floated(app, footWithBands(app));
    ASSERT_TRUE(node) << sway().error().toStdString();
    const QRect frame = rectOf(*node);
    // Half of it left of the output first, so the copies made for its first pictures are too
    // small for the whole of it once it moves in.
    const auto moveTo = [&](int x) {
        sway().swaymsg({"[app_id=" + app.toStdString() + "]", "move position " + std::to_string(x) + " 0"});
        return QTest::qWaitFor([&] { return window(app) && rectOf(*window(app)).x() == x; }, 3000);
    };
    ASSERT_TRUE(moveTo(-frame.width() / 2));
    PortalWindowCapture capture(located(app));
    Mirrors mirrors(capture, Platform::get<RunningApps>());
    MirrorWindow* mirror = mirrors.mirror(footSource(*node), QRectF());
    ASSERT_TRUE(QTest::qWaitFor([&] { return mirror->framesShown() > 0; }, 5000))
        << mirror->problem().toStdString();
    EXPECT_EQ(ScreenCastBackend::asked(), once) << "the chooser was asked again";
    ASSERT_TRUE(mirror->presented()) << "a stream of its own stood in";
    ASSERT_TRUE(moveTo(frame.x()));
    QImage onScreen;
    EXPECT_TRUE(showsSwaysPicture(*mirror, frame, &onScreen))
        << "the panel doesn't show sway's picture of the window";

    // Typed into foot, whose terminal echoes it below the bands.
    sway().swaymsg({"[app_id=" + app.toStdString() + "]", "focus"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return sway().focusedWindow() == app; }, 2000));
    // Once foot has drawn its focused cursor, which alone would pass for text.
    const QImage still = settledIn(*mirror, frame.size());
    ASSERT_FALSE(still.isNull());
    ASSERT_TRUE(sway().type({"KETTLEWING"}));
    EXPECT_TRUE(changesWithinASecond(*mirror, frame.size(), still))
        << "the mirror didn't show the new text within a second";
    EXPECT_EQ(ScreenCastBackend::asked(), once);
    EXPECT_TRUE(mirror->presented());
    mirror->close();
    sway().swaymsg({"[app_id=" + app.toStdString() + "]", "kill"});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(CastOnSway, WhereTheXServerCantTakeTheCastsMemoryTheMirrorStreamsItInstead)
{
    // An X server without MIT-SHM, so without memory handed over as files, stands in for Xwayland
    // while the mirror starts.
    XSession::Options options;
    options.screens = {QSize(320, 240)};
    options.extensionsOff = {"MIT-SHM"};
    XSession plain(options);
    if (!plain.start()) KW_UNAVAILABLE() << plain.error().toStdString();
    const QString app = QStringLiteral("kw-mirror-streamed");
    ASSERT_GT(sway().foot(app), 0) << sway().error().toStdString();
    ASSERT_TRUE(floatAtTopLeft(app, QSize(500, 300)));
    const auto node = window(app);
    ASSERT_TRUE(node);
    const QRect frame = rectOf(*node);
    PortalWindowCapture capture(located(app));
    Mirrors mirrors(capture, Platform::get<RunningApps>());
    const MirrorSource source = footSource(*node);
    const quint32 id = source.window.id;
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DISPLAY", plain.display());
    QString error;
    QWidget host;
    const bool refused =
        !capture.present(id, {}, quint32(host.winId()), QRect(0, 0, 100, 50), 30, {}, &error);
    MirrorWindow* mirror = mirrors.mirror(source, QRectF());
    qputenv("DISPLAY", display);
    EXPECT_TRUE(refused);
    EXPECT_EQ(error,
              QStringLiteral("This X server can't draw a screen cast's pictures (no Render, or no shared "
                             "memory handed over as files)."));
    EXPECT_FALSE(mirror->presented());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !mirror->frame().isNull(); }, 5000))
        << mirror->problem().toStdString();
    EXPECT_EQ(mirror->frame().size(), frame.size());
    mirror->close();
    sway().swaymsg({"[app_id=" + app.toStdString() + "]", "kill"});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A mirror while the tape films: two sessions of this process open at once.
TEST_F(CastOnSway, TwoCastsAtOnceEachHaveTheirOwnSession)
{
    QString why;
    const auto first = PortalScreenCast::open(QDBusConnection::sessionBus(), PortalScreenCast::monitor,
                                              PortalScreenCast::Cursor::hidden, &why, 20000);
    ASSERT_TRUE(first) << why.toStdString();
    const auto second = PortalScreenCast::open(QDBusConnection::sessionBus(), PortalScreenCast::monitor,
                                               PortalScreenCast::Cursor::hidden, &why, 20000);
    ASSERT_TRUE(second) << "the second cast: " << why.toStdString();
    for (const PortalScreenCast* cast : {first.get(), second.get()}) {
        const int fd = cast->openRemote(&why);
        EXPECT_GE(fd, 0) << why.toStdString();
        if (fd >= 0) ::close(fd);
    }
}

TEST_F(CastOnSway, ADisplayOtherThanTheOneAskedForIsNotFilmed)
{
    QString error;
    ScreenStream::Listener listener;
    listener.frame = [](const QImage&, double) { ADD_FAILURE() << "a frame of another display"; };
    // Right of sway's one output: the chooser can only pick that one.
    EXPECT_FALSE(Platform::get<ScreenStream>().start(QRect(WaylandSession::width + 100, 0, 640, 360), 30,
                                                     listener, &error));
    EXPECT_TRUE(error.contains(u"isn't the one being recorded"_qs)) << error.toStdString();
}
