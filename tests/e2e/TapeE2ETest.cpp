// A lesson tape from start to end in the app on a private Xvfb with openbox, its own Linux
// backends (the X11 screen stream, the FFmpeg movie engine) and input through XTest as a user's:
// recorded while another client's window animates, played, stepped into and exported.
#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Stage/StageController.h"
#include "Kettlewing/Stage/StageOverlayWindow.h"
#include "Kettlewing/Stage/StagePalette.h"
#include "Kettlewing/Tape/TapePanel.h"
#include "Kettlewing/Tape/TapePlayer.h"
#include "Kettlewing/Tape/TapePlayerWindow.h"
#include "Kettlewing/Tape/TapeStore.h"
#include "Kettlewing/Windows/UsableArea.h"
#include "Platform/Fake/FakeDesktopOpener.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/MovieReader.h"
#include "Platform/Platform.h"
#include "Platform/RunningApps.h"
#include "Platform/Trash.h"
#include "tests/e2e/DesktopBeforeMain.h"
#include "tests/e2e/XTestHands.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/XSession.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

namespace fs = std::filesystem;

DesktopBeforeMain& tapeX()
{
    static DesktopBeforeMain x;
    return x;
}

const bool tapeXBeforeMain = (tapeX(), true);

constexpr uint8_t iKey = 31, rKey = 27, spaceKey = 65;

// Another client: input through XTest, and a window of its own (no process id of ours, so the
// recording films it) whose colour changes on every tick.
class OtherClient : public XTestHands {
public:
    OtherClient() : XTestHands(tapeX().server.display()) {}

    void key(uint8_t code)
    {
        send(XCB_KEY_PRESS, code, 0, 0);
        send(XCB_KEY_RELEASE, code, 0, 0);
    }
    void click(QPoint at)
    {
        moveTo(at);
        QTest::qWait(20);
        button(true);
        button(false);
    }
    void drag(QPoint from, QPoint to, int steps = 10) { XTestHands::drag(from, to, steps); }

    // Override-redirect: shown at once, without the window manager.
    void showWindow(const QRect& r)
    {
        m_window = xcb_generate_id(m_c);
        const std::uint32_t values[] = {pixel(0), 1u};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, m_root, std::int16_t(r.x()),
                          std::int16_t(r.y()), std::uint16_t(r.width()), std::uint16_t(r.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(m_c, m_window);
        sync();
    }
    // The window's colour for frame `n`: blue and green, never red.
    static QColor colour(int n) { return n % 2 ? QColor(0, 150, 0) : QColor(0, 0, 200); }
    void animate(int n)
    {
        const std::uint32_t p = pixel(n);
        xcb_change_window_attributes(m_c, m_window, XCB_CW_BACK_PIXEL, &p);
        xcb_clear_area(m_c, 0, m_window, 0, 0, 0, 0);
        sync();
    }

private:
    static std::uint32_t pixel(int n)
    {
        const QColor c = colour(n);
        return (quint32(c.red()) << 16) | (quint32(c.green()) << 8) | quint32(c.blue());
    }
    xcb_window_t m_window = XCB_NONE;
};

bool reddish(QRgb c)
{
    return qRed(c) > 150 && qGreen(c) < 110 && qBlue(c) < 110;
}

bool near(QRgb a, const QColor& b, int within = 40)
{
    return std::abs(qRed(a) - b.red()) <= within && std::abs(qGreen(a) - b.green()) <= within &&
           std::abs(qBlue(a) - b.blue()) <= within;
}

// The reddish pixels of a picture within `r` (the whole picture when empty), counted every
// other pixel.
int reddishPixels(const QImage& image, QRect r = {})
{
    r = r.isNull() ? image.rect() : r.intersected(image.rect());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); y += 2) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); x += 2)
            n += reddish(line[x]) ? 1 : 0;
    }
    return n;
}

// The pixels within `r` that are not black: where one of our windows is, the recording shows
// black, the pointer alone being drawn over it.
int lit(const QImage& image, QRect r)
{
    r = r.intersected(image.rect());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x)
            n += qGray(line[x]) > 24 ? 1 : 0;
    }
    return n;
}

// Counts the mouse releases a widget has handled. The window manager holds back pointer events
// while it decides what a click on a window means, so keys sent after a click or a drag can
// reach the app before them.
class Releases : public QObject {
public:
    explicit Releases(QWidget* on) { on->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonRelease) ++count;
        return false;
    }
};

template <typename W> W* findByText(QWidget* in, const QString& text)
{
    for (W* w : in->findChildren<W*>())
        if (w->text() == text && w->isVisible()) return w;
    return nullptr;
}

QPoint centreOf(const QWidget* w)
{
    return w->mapToGlobal(w->rect().center());
}

// The stream's entries ffprobe gives for the first video stream of a file.
QJsonObject probe(const fs::path& file)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
             QStringLiteral("v:0"), QStringLiteral("-show_entries"),
             QStringLiteral("stream=codec_name,width,height,r_frame_rate,avg_frame_rate"),
             QStringLiteral("-of"), QStringLiteral("json"), QString::fromStdString(file.string())});
    if (!p.waitForFinished(20000)) return {};
    const auto streams =
        QJsonDocument::fromJson(p.readAllStandardOutput()).object().value(QStringLiteral("streams"));
    return streams.toArray().isEmpty() ? QJsonObject() : streams.toArray().first().toObject();
}

class TapeE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!tapeX().why.empty()) return;
        Platform::installLinuxBackends();
        // The export reveals its file: recorded here, never a file manager or browser started.
        opener = std::make_shared<FakeDesktopOpener>();
        Platform::install<DesktopOpener>(opener);
        caddow = new Caddow(HotKeyCenter::shared(), ToolRegistry::shared());
        caddow->setOn(ToolID::stage, true);
        installTapeWindows(StageTape::shared());
    }
    void SetUp() override
    {
        if (!tapeX().why.empty()) KW_UNAVAILABLE() << tapeX().why;
        if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
            GTEST_FAIL() << "ffprobe is installed with the project's packages";
    }
    void TearDown() override { StageController::shared().close(); }

    static inline Caddow* caddow = nullptr;
    static inline std::shared_ptr<FakeDesktopOpener> opener;
};

TEST_F(TapeE2E, RecordedPlayedSteppedIntoAndExported)
{
    StageTape& store = StageTape::shared();
    StageController& stage = StageController::shared();
    OtherClient other;
    // The other client's window, animated while the tape records.
    const QRect window(120, 120, 360, 260);
    other.showWindow(window);
    int tick = 0;
    QTimer animation;
    QObject::connect(&animation, &QTimer::timeout, [&] { other.animate(++tick); });
    animation.start(50);

    // The palette's tape button opens the panel.
    stage.open();
    StagePalette* palette = stage.palette();
    ASSERT_NE(palette, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(palette));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(stage.overlays().first()));
    QTest::qWait(100);
    other.click(centreOf(palette->buttonFor(PaletteLayout::Button::record)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.panel() && store.panel()->isVisible(); }, 5000));
    QWidget* panel = store.panel();
    // Moved aside once it has opened where it opens (centred).
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    QTest::qWait(100);
    panel->move(820, 60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->geometry().topLeft().x() >= 800; }, 5000));
    QTest::qWait(100);
    const QRect paletteFrame = palette->frameGeometry();
    ASSERT_FALSE(paletteFrame.intersects(window)) << "the palette covers the filmed window";

    // Record, two marks (one over the animated window), a chapter, Stop, the panel clicked
    // while the Stage draws: the overlay above it hands it the presses.
    ASSERT_TRUE(stage.drawing());
    const auto clickInPanel = [&](const QString& text) {
        QAbstractButton* button = findByText<QAbstractButton>(panel, text);
        if (!button) return false;
        other.click(centreOf(button));
        return true;
    };
    ASSERT_TRUE(clickInPanel(QStringLiteral("Record")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.recording() && store.elapsed() > 0; }, 10000))
        << qPrintable(store.problem().value_or(QStringLiteral("never started")));
    const QRect firstMark(QPoint(200, 200), QPoint(400, 300)), secondMark(QPoint(560, 520), QPoint(760, 600));
    other.drag(firstMark.topLeft(), firstMark.bottomRight());
    other.drag(secondMark.topLeft(), secondMark.bottomRight());
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage.board().marks.size() == 2; }, 5000));
    // The screen shows both, so the film's checks below would see them.
    const int paletteLit = paletteFrame.width() * paletteFrame.height() / 10;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QImage shown = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
                QImage::Format_RGB32);
            return reddishPixels(shown, firstMark) > 10 && lit(shown, paletteFrame) > paletteLit;
        },
        5000));
    ASSERT_TRUE(clickInPanel(QStringLiteral("Add Chapter")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.elapsed() >= 3.0; }, 10000));
    EXPECT_EQ(stage.board().marks.size(), 2) << "a click in the panel drew";
    ASSERT_TRUE(clickInPanel(QStringLiteral("Stop")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.recording() && store.tapes().size() == 1; }, 10000))
        << qPrintable(store.problem().value_or(QString()));
    animation.stop();
    const TapeInfo recorded = store.tapes().first();
    EXPECT_GE(recorded.duration, 2.5);
    EXPECT_EQ(recorded.displayFrame, QRectF(0, 0, 1280, 800));

    // The panel lists it; its track holds the two marks and the chapter.
    ASSERT_TRUE(QTest::qWaitFor([&] { return findByText<QLabel>(panel, recorded.name) != nullptr; }, 5000));
    const TapeTrack track = store.track(recorded);
    int adds = 0;
    for (const TapeEvent& e : track.events)
        adds += std::holds_alternative<TapeEvent::Add>(e.change) ? 1 : 0;
    EXPECT_EQ(adds, 2);
    EXPECT_EQ(track.chapters.size(), 1);

    // The movie: 30 frames a second, even sides; the other client's animation is in it, the
    // palette and the marks never.
    const fs::path movie = store.folder(recorded.id) / TapeInfo::movieFile.toStdString();
    const QJsonObject stream = probe(movie);
    EXPECT_EQ(stream.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
    EXPECT_EQ(stream.value(QStringLiteral("r_frame_rate")).toString(), QStringLiteral("30/1"));
    const int width = stream.value(QStringLiteral("width")).toInt(),
              height = stream.value(QStringLiteral("height")).toInt();
    EXPECT_EQ(QSize(width, height), QSize(1280, 800));
    EXPECT_TRUE(width > 0 && width % 2 == 0 && height % 2 == 0) << width << "x" << height;
    QString error;
    std::unique_ptr<MovieReader::Movie> film = Platform::get<MovieReader>().open(movie, &error);
    ASSERT_TRUE(film) << qPrintable(error);
    EXPECT_NEAR(film->info().frameRate, 30, 0.01);
    int frames = 0, blue = 0, green = 0, framesWithRed = 0, framesWithPalette = 0;
    double lastFrame = -1;
    const QPoint windowSpot = window.topLeft() + QPoint(20, 20);
    while (auto f = film->next()) {
        ++frames;
        lastFrame = f->t;
        const QRgb spot = f->image.pixel(windowSpot);
        blue += near(spot, OtherClient::colour(0)) ? 1 : 0;
        green += near(spot, OtherClient::colour(1)) ? 1 : 0;
        framesWithRed += reddishPixels(f->image) > 0 ? 1 : 0;
        framesWithPalette += lit(f->image, paletteFrame) > paletteLit ? 1 : 0;
    }
    EXPECT_GT(frames, 0);
    // The last picture lasts to the moment of Stop: the movie is as long as the tape.
    EXPECT_NEAR(lastFrame, recorded.duration, 0.1) << "of " << frames << " frames";
    EXPECT_GT(blue, 0);
    EXPECT_GT(green, 0);
    EXPECT_EQ(framesWithRed, 0) << "of " << frames << " frames";
    EXPECT_EQ(framesWithPalette, 0) << "of " << frames << " frames";

    // Play, step in near the end, draw, Resume: version 2.
    stage.close();
    QAbstractButton* play = findByText<QAbstractButton>(panel, QStringLiteral("Play"));
    ASSERT_NE(play, nullptr);
    other.click(centreOf(play));
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.playing() && store.playerWindow(recorded.id); }, 5000));
    QWidget* playerWindow = store.playerWindow(recorded.id);
    TapePlayer* player = store.playing();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(playerWindow));
    const double steppedAt = recorded.duration - 0.5;
    // The screen is filmed when it changes: the picture showing then may be older than that (the
    // animation above stands still whenever this thread is busy).
    ASSERT_TRUE(film->seek(steppedAt));
    const auto showing = film->next();
    ASSERT_TRUE(showing);
    player->seek(steppedAt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(player->frameTime() - showing->t) < 1e-3; }, 5000))
        << "showing " << player->frameTime() << " s, the movie has " << showing->t << " s";
    // The picture: the widget that takes the most room in the window.
    QWidget* picture = nullptr;
    for (QWidget* w : playerWindow->findChildren<QWidget*>())
        if (w->testAttribute(Qt::WA_OpaquePaintEvent) && w->isVisible() &&
            (!picture || w->width() * w->height() > picture->width() * picture->height()))
            picture = w;
    ASSERT_NE(picture, nullptr);
    const QRect pictureArea(picture->mapToGlobal(QPoint(0, 0)), picture->size());
    // A click on the picture gives the window the keys; I steps in.
    Releases released(picture);
    other.click(pictureArea.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return released.count == 1 && playerWindow->isActiveWindow(); }, 5000));
    other.key(iKey);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->intervening(); }, 5000));
    const QPoint from = pictureArea.center() + QPoint(-60, 40), to = pictureArea.center() + QPoint(60, 80);
    other.drag(from, to);
    ASSERT_TRUE(QTest::qWaitFor([&] { return released.count == 2; }, 5000));
    ASSERT_EQ(player->pending().size(), 1);
    other.key(rKey);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.tapes().first().versions.size() == 2; }, 5000));
    const TapeInfo stepped = store.tapes().first();
    EXPECT_EQ(stepped.current, 2);
    player->pause();
    // Space plays and pauses with the keys in the speed list, and never opens it.
    auto* speed = playerWindow->findChild<QComboBox*>();
    ASSERT_NE(speed, nullptr);
    player->seek(0);
    speed->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return speed->hasFocus(); }, 5000));
    other.key(spaceKey);
    EXPECT_TRUE(QTest::qWaitFor([&] { return player->isPlaying(); }, 5000)) << "Space did not play";
    other.key(spaceKey);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !player->isPlaying(); }, 5000)) << "Space did not pause";
    EXPECT_FALSE(speed->view()->isVisible()) << "Space opened the speed list";
    // Where the new mark lies on the display.
    const QRectF video = TapePlayerView::videoRect(stepped.displayFrame.size(), QSizeF(picture->size()));
    const QPointF drawnFrom =
        stepped.fromVideo(QPointF(picture->mapFromGlobal(from)) - video.topLeft(), video.size());
    const QPointF drawnTo =
        stepped.fromVideo(QPointF(picture->mapFromGlobal(to)) - video.topLeft(), video.size());
    const QRect drawn = QRectF(drawnFrom, drawnTo).normalized().toRect();

    // Export: the written movie shows the marks of version 2 from their times on.
    const fs::path exported = fs::path(TestEnvironment::freshFolder("export")) / "lesson.mov";
    store.setDestinationAsker([&](const TapeInfo&, const QString&) { return exported; });
    QAbstractButton* exportButton =
        findByText<QAbstractButton>(playerWindow, QStringLiteral("Export Movie…"));
    ASSERT_NE(exportButton, nullptr);
    other.click(centreOf(exportButton));
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.exporting().has_value(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.exporting().has_value(); }, 60000));
    ASSERT_FALSE(store.problem().has_value()) << qPrintable(*store.problem());
    std::unique_ptr<MovieReader::Movie> out = Platform::get<MovieReader>().open(exported, &error);
    ASSERT_TRUE(out) << qPrintable(error);
    ASSERT_TRUE(out->seek(0));
    const auto first = out->next();
    ASSERT_TRUE(first);
    EXPECT_EQ(reddishPixels(first->image), 0) << "a mark before it was drawn";
    ASSERT_TRUE(out->seek(out->info().duration));
    const auto last = out->next();
    ASSERT_TRUE(last);
    EXPECT_GT(reddishPixels(last->image, drawn.adjusted(-4, -4, 4, 4)), 10)
        << "the mark drawn while stepped in";
    EXPECT_GT(reddishPixels(last->image, secondMark.adjusted(-4, -4, 4, 4)), 10) << "the recorded mark";
    ASSERT_FALSE(opener->opened.isEmpty());
    EXPECT_EQ(opener->opened.last(),
              QUrl::fromLocalFile(QString::fromStdString(exported.parent_path().string())));
    playerWindow->close();
}

// With a tape's player open, a stroke pinned on a new xterm follows it as it moves.
TEST_F(TapeE2E, APinFollowsItsWindowWhileAPlayerIsOpen)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("wmctrl")).isEmpty())
        GTEST_FAIL() << "xterm and wmctrl are installed with the project's packages";
    StageTape& store = StageTape::shared();
    StageController& stage = StageController::shared();
    stage.open();
    store.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.recording() && store.elapsed() > 0.5; }, 10000))
        << qPrintable(store.problem().value_or(QStringLiteral("never started")));
    store.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.recording() && !store.tapes().isEmpty(); }, 10000))
        << qPrintable(store.problem().value_or(QString()));
    stage.close();
    const TapeInfo tape = store.tapes().first();
    store.play(tape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.playerWindow(tape.id) != nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(store.playerWindow(tape.id)));

    QProcess xterm;
    xterm.start(QStringLiteral("xterm"),
                {QStringLiteral("-geometry"), QStringLiteral("60x20+100+100"), QStringLiteral("-e"),
                 QStringLiteral("sleep"), QStringLiteral("60")});
    ASSERT_TRUE(xterm.waitForStarted(5000));
    const auto stopIt = qScopeGuard([&] {
        xterm.kill();
        xterm.waitForFinished(3000);
    });
    std::optional<DesktopWindow> window;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const DesktopWindow& w : Platform::get<RunningApps>().windows())
                if (w.pid == xterm.processId()) window = w;
            return window.has_value();
        },
        10000));
    stage.open();
    stage.setPin(true);
    stage.setTool(StageTool::pen);
    stage.setDrawing(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(stage.overlays().first()));
    QTest::qWait(100);
    OtherClient hand;
    const QPoint inside = window->frame.topLeft().toPoint() + QPoint(60, 60);
    hand.drag(inside, inside + QPoint(80, 20));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage.board().marks.size() == 1; }, 5000));
    ASSERT_EQ(stage.board().marks.first().anchor, StageAnchor::windowID(window->id));
    const QPointF before = stage.visibleMarks().first().ink()->points.first();
    QProcess::execute(QStringLiteral("wmctrl"),
                      {QStringLiteral("-i"), QStringLiteral("-r"), QString::number(window->id),
                       QStringLiteral("-e"), QStringLiteral("0,500,300,-1,-1")});
    std::optional<QRectF> frame;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            frame = Platform::get<RunningApps>().windowFrame(window->id);
            const auto shown = stage.visibleMarks();
            // Moved: wmctrl returns before the window manager has moved it.
            return frame && frame->topLeft() != window->frame.topLeft() && !shown.isEmpty() &&
                   shown.first().ink()->points.first() == before - window->frame.topLeft() + frame->topLeft();
        },
        5000))
        << "the pinned stroke stayed put";
    stage.close();
    store.playerWindow(tape.id)->close();
}

// With the app's own movie reader and Trash: a recording cut short whose movie can't be read (a
// FIFO stands in its place, or its header is damaged) and a tape whose description is damaged
// stay where they are, listed in the panel as damaged with why; a click shows the movie in the
// file manager.
TEST_F(TapeE2E, DamagedTapesStayListedAndTheirMovieIsShownOnAClick)
{
    const fs::path tapes = fs::path(TestEnvironment::freshFolder("damaged")) / "Tapes";
    const QUuid cut = QUuid::createUuid(), described = QUuid::createUuid(), header = QUuid::createUuid();
    const fs::path cutFolder = tapes / TapeInfo::folderName(cut).toStdString(),
                   describedFolder = tapes / TapeInfo::folderName(described).toStdString(),
                   headerFolder = tapes / TapeInfo::folderName(header).toStdString();
    fs::create_directories(cutFolder);
    fs::create_directories(describedFolder);
    fs::create_directories(headerFolder);
    const auto write = [](const fs::path& file, const QByteArray& bytes) {
        QFile f(QString::fromStdString(file.string()));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    for (const auto& [id, folder] : {std::pair{cut, cutFolder}, std::pair{header, headerFolder}})
        ASSERT_TRUE(write(folder / "unfinished.json",
                          TapeInfo(id, QStringLiteral("Lesson, cut short"), QDateTime::currentDateTimeUtc(),
                                   0, QRectF(0, 0, 1280, 800))
                              .encoded()));
    ASSERT_EQ(::mkfifo((cutFolder / "movie.mov").c_str(), 0600), 0);
    // A second of pictures whose first 32 bytes were zeroed.
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("color=c=blue:s=64x48:r=30:d=1"), QStringLiteral("-movflags"),
                  QStringLiteral("+frag_keyframe+empty_moov"),
                  QString::fromStdString((headerFolder / "movie.mov").string())});
    ASSERT_TRUE(ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0) << "ffmpeg is installed";
    {
        QFile f(QString::fromStdString((headerFolder / "movie.mov").string()));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_EQ(f.write(QByteArray(32, '\0')), 32);
    }
    const auto headerSize = fs::file_size(headerFolder / "movie.mov");
    ASSERT_TRUE(write(describedFolder / "tape.json", "{\"name\": \"cut"));
    ASSERT_TRUE(write(describedFolder / "movie.mov", "frames of a movie"));

    StageTape::Services services;
    services.folder = tapes;
    services.trash = Platform::shared<Trash>();
    services.opener = opener;
    services.reader = Platform::shared<MovieReader>();
    StageTape store(services);
    store.setPanelMaker([&store] { return new TapePanel(store); });
    ASSERT_EQ(store.damaged().size(), 3u);
    const auto listed = std::find_if(store.damaged().begin(), store.damaged().end(),
                                     [&](const StageTape::Damaged& d) { return d.folder == headerFolder; });
    ASSERT_NE(listed, store.damaged().end());
    EXPECT_TRUE(listed->why.startsWith(StageTape::movieUnreadable + QLatin1Char(' ')))
        << listed->why.toStdString();
    EXPECT_EQ(fs::file_size(headerFolder / "movie.mov"), headerSize);
    EXPECT_TRUE(fs::exists(headerFolder / "unfinished.json"));
    EXPECT_TRUE(fs::exists(cutFolder / "unfinished.json"));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(cutFolder / "movie.mov")));
    EXPECT_TRUE(fs::exists(describedFolder / "movie.mov"));
    const fs::path trash =
        fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString()) /
        "Trash" / "files";
    EXPECT_FALSE(fs::exists(trash / cutFolder.filename()));
    EXPECT_FALSE(fs::exists(trash / headerFolder.filename()));

    store.openPanel();
    QWidget* panel = store.panel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    QAbstractButton* show = nullptr;
    for (QAbstractButton* b : panel->findChildren<QAbstractButton*>())
        if (b->text() == QStringLiteral("Show in File Manager") && b->isVisible() && !show) show = b;
    ASSERT_NE(show, nullptr);
    const std::size_t before = opener->revealed.size();
    OtherClient().click(centreOf(show));
    ASSERT_TRUE(QTest::qWaitFor([&] { return opener->revealed.size() == before + 1; }, 5000));
    const fs::path shown = opener->revealed.back();
    EXPECT_TRUE(shown == cutFolder / "movie.mov" || shown == describedFolder / "movie.mov" ||
                shown == headerFolder / "movie.mov")
        << shown;
    panel->close();
}

// The window manager's word on one of our windows: the desktop it is on (0xFFFFFFFF for every
// one), and whether it shows now.
struct WindowState {
    std::optional<std::uint32_t> desktop;
    bool viewable = false;
};

WindowState windowState(xcb_window_t window)
{
    xcb_connection_t* c = xcb_connect(tapeX().server.display().constData(), nullptr);
    WindowState state;
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 15, "_NET_WM_DESKTOP"), nullptr);
    if (atom && atom->atom != XCB_NONE) {
        auto* p = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        if (p && xcb_get_property_value_length(p) == 4)
            state.desktop = *static_cast<const std::uint32_t*>(xcb_get_property_value(p));
        std::free(p);
    }
    std::free(atom);
    auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    state.viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    xcb_disconnect(c);
    return state;
}

bool wmctrl(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("wmctrl"), args);
    return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The panel floats over whatever desktop the presenter goes to, as the palette does, under
// openbox and under IceWM.
TEST_F(TapeE2E, ThePanelShowsOnEveryDesktop)
{
    if (QStandardPaths::findExecutable(QStringLiteral("wmctrl")).isEmpty())
        GTEST_FAIL() << "wmctrl is installed with the project's packages";
    for (const XSession::Manager manager : {XSession::Manager::openbox, XSession::Manager::icewm}) {
        SCOPED_TRACE(XSession::name(manager));
        XSession& server = tapeX().server;
        if (server.manager() != manager)
            ASSERT_TRUE(server.startWindowManager(manager)) << server.error().toStdString();
        // A plain window of ours, on the first desktop only: once it hides, the switch is done.
        QWidget plain;
        plain.setWindowTitle(QStringLiteral("On one desktop"));
        plain.resize(200, 100);
        plain.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain));
        StageTape& store = StageTape::shared();
        store.openPanel();
        QWidget* panel = store.panel();
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
        const auto window = xcb_window_t(panel->winId());
        EXPECT_TRUE(QTest::qWaitFor([&] { return windowState(window).desktop == 0xFFFFFFFFu; }, 5000))
            << "on desktop " << windowState(window).desktop.value_or(0);
        ASSERT_TRUE(wmctrl({QStringLiteral("-n"), QStringLiteral("2")}));
        ASSERT_TRUE(wmctrl({QStringLiteral("-s"), QStringLiteral("1")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !windowState(xcb_window_t(plain.winId())).viewable; }, 5000))
            << "the desktop never changed";
        EXPECT_TRUE(windowState(window).viewable) << "hidden on the second desktop";
        ASSERT_TRUE(wmctrl({QStringLiteral("-s"), QStringLiteral("0")}));
        panel->close();
    }
}

// A window's frame on the root window as X has it, decorations included.
QRect frameOnX(const QWidget* window)
{
    xcb_connection_t* c = xcb_connect(tapeX().server.display().constData(), nullptr);
    const xcb_window_t w = xcb_window_t(window->winId());
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    auto* t = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
    QRect frame;
    if (g && t) frame = QRect(t->dst_x, t->dst_y, g->width, g->height);
    std::free(g);
    std::free(t);
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 18, "_NET_FRAME_EXTENTS"), nullptr);
    if (atom && atom->atom != XCB_NONE) {
        auto* p = xcb_get_property_reply(c, xcb_get_property(c, 0, w, atom->atom, XCB_ATOM_CARDINAL, 0, 4),
                                         nullptr);
        if (p && xcb_get_property_value_length(p) == 16) {
            const auto* e = static_cast<const std::uint32_t*>(xcb_get_property_value(p));
            frame.adjust(-int(e[0]), -int(e[2]), int(e[1]), int(e[3]));
        }
        std::free(p);
    }
    std::free(atom);
    xcb_disconnect(c);
    return frame;
}

// Opened as the palette's record button opens it, the panel is made at its own size and centred
// on its screen (frame and all), under openbox and under IceWM, rather than where the window
// manager would put it.
TEST_F(TapeE2E, ThePanelOpensCentredOnItsScreen)
{
    for (const XSession::Manager manager : {XSession::Manager::openbox, XSession::Manager::icewm}) {
        SCOPED_TRACE(XSession::name(manager));
        XSession& server = tapeX().server;
        if (server.manager() != manager)
            ASSERT_TRUE(server.startWindowManager(manager)) << server.error().toStdString();
        StageTape::Services services;
        services.folder = fs::path(TestEnvironment::freshFolder(XSession::name(manager))) / "Tapes";
        StageTape store(services);
        store.setPanelMaker([&store] { return new TapePanel(store); });
        store.openPanel();
        QWidget* panel = store.panel();
        ASSERT_NE(panel, nullptr);
        const auto gone = qScopeGuard([&] { delete panel; });
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
        EXPECT_EQ(panel->size(), QSize(420, 460));
        const QRect area = usableArea(panel->screen());
        QRect frame;
        const bool centred = QTest::qWaitFor(
            [&] {
                frame = frameOnX(panel);
                return frame.isValid() && frame.width() > panel->width() - 1 &&
                       (frame.center() - area.center()).manhattanLength() <= 2;
            },
            5000);
        EXPECT_TRUE(centred) << "at " << frame.x() << "," << frame.y() << " " << frame.width() << "×"
                             << frame.height() << ", not centred in " << area.x() << "," << area.y() << " "
                             << area.width() << "×" << area.height();
    }
}

} // namespace
