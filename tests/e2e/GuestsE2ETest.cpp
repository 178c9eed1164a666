// Stage guests end to end: the app's guest room, Stage and panel with the Linux backends on a
// private Xvfb with openbox, inside a network namespace of its own whose one network interface
// (a veth end named like a wired card, with a private address) is what the app picks to serve
// on; the invite's address read back from the panel's QR code on the screen; a phone emulated in
// Debian's headless Chromium (tests/browser/guests-e2e.mjs) joins, is approved with a click in the
// panel and draws with its finger.
//
// The test runs itself again under `unshare -n`, the namespace set up by `ip`, and passes on what
// the inner run found; only the inner run starts X.
#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Stage/Guests/GuestCards.h"
#include "Kettlewing/Stage/Guests/GuestPanel.h"
#include "Kettlewing/Stage/Guests/GuestRoom.h"
#include "Kettlewing/Stage/Guests/GuestStage.h"
#include "Kettlewing/Stage/Guests/LazyGuestServer.h"
#include "Kettlewing/Stage/Guests/RemoteTape.h"
#include "Kettlewing/Stage/Guests/StageRemote.h"
#include "Kettlewing/Stage/StageController.h"
#include "Kettlewing/Stage/StagePalette.h"
#include "Platform/Clock.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/XcbScreenGrab.h"
#include "Platform/Platform.h"
#include "Platform/TextRecognizer.h"
#include "tests/e2e/DesktopBeforeMain.h"
#include "tests/e2e/ForeignWindow.h"
#include "tests/e2e/XTestHands.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/XSession.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <ZXing/ReadBarcode.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

constexpr const char* innerRun = "KW_GUESTS_NETNS";
// The namespace's one interface beside loopback: a veth end named as a wired card, its peer
// without an address.
constexpr const char* cardName = "enkw0";
constexpr const char* cardAddress = "10.77.0.2";

bool inner()
{
    return qEnvironmentVariableIsSet(innerRun);
}

// The X server of the inner run only.
DesktopBeforeMain& guestsX()
{
    static DesktopBeforeMain x(inner() ? "" : "not started outside the network namespace");
    return x;
}

const bool guestsXBeforeMain = (guestsX(), true);

// Clicks through XTest, flushed and waited for by the server.
class Clicks : public XTestHands {
public:
    Clicks() : XTestHands(guestsX().server.display()) {}

    void click(const QWidget* w)
    {
        moveTo(w->mapToGlobal(w->rect().center()));
        QTest::qWait(30);
        button(true);
        button(false);
    }
};

QImage screenArea(QRect r)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

bool near(const QColor& c, const QColor& want, int tolerance = 24)
{
    return std::abs(c.red() - want.red()) <= tolerance && std::abs(c.green() - want.green()) <= tolerance &&
           std::abs(c.blue() - want.blue()) <= tolerance;
}

std::optional<QString> readQr(const QImage& shot)
{
    const QImage grey = shot.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                int(grey.bytesPerLine()));
    const ZXing::Result result =
        ZXing::ReadBarcode(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
    if (!result.isValid()) return std::nullopt;
    return QString::fromStdWString(result.text());
}

// The phone: guests-e2e.mjs under node, its steps read as they come.
class Phone {
public:
    QStringList steps;
    QString output;

    bool start(const QString& node, const QString& folder, const QString& url, const QString& shots,
               const QStringList& more = {})
    {
        m_run.setWorkingDirectory(folder);
        QObject::connect(&m_run, &QProcess::readyReadStandardOutput, [this] { read(); });
        const QStringList arguments{folder + QStringLiteral("/guests-e2e.mjs"),
                                    QStringLiteral("--url"),
                                    url,
                                    QStringLiteral("--chromium"),
                                    QStringLiteral("/usr/bin/chromium"),
                                    QStringLiteral("--shots"),
                                    shots};
        m_run.start(node, arguments + more);
        return m_run.waitForStarted(10000);
    }
    // Until the phone reached `step`, failed or ended.
    bool reached(const QString& step, int ms = 20000)
    {
        (void)QTest::qWaitFor(
            [&] { return steps.contains(step) || failed() || m_run.state() == QProcess::NotRunning; }, ms);
        return steps.contains(step);
    }
    // The JSON line of a step reached.
    QJsonObject at(const QString& step) const
    {
        for (const QString& line : output.split(QLatin1Char('\n'))) {
            const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
            if (o.value(QLatin1String("step")).toString() == step) return o;
        }
        return {};
    }
    bool failed() const { return steps.contains(QStringLiteral("failed")); }
    void say(const char* line) { m_run.write(QByteArray(line) + '\n'); }
    std::string log()
    {
        read();
        return (output + QString::fromLocal8Bit(m_run.readAllStandardError())).toStdString();
    }
    int finish()
    {
        if (!m_run.waitForFinished(15000)) {
            m_run.kill();
            m_run.waitForFinished(3000);
            return -1;
        }
        read();
        return m_run.exitStatus() == QProcess::NormalExit ? m_run.exitCode() : -1;
    }
    ~Phone()
    {
        if (m_run.state() != QProcess::NotRunning) {
            m_run.kill();
            m_run.waitForFinished(3000);
        }
    }

private:
    void read()
    {
        while (m_run.canReadLine()) {
            const QByteArray line = m_run.readLine();
            output += QString::fromUtf8(line);
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.contains(QLatin1String("step"))) steps << o.value(QLatin1String("step")).toString();
        }
    }
    QProcess m_run;
};

// What the phone needs, or why it cannot run here.
std::optional<std::string> phoneMissing(QString& node, QString& folder)
{
    folder = qEnvironmentVariable("KW_BROWSER_TESTS");
    node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty()) return "node (package nodejs) is not installed";
    if (!QFileInfo(QStringLiteral("/usr/bin/chromium")).isExecutable())
        return "chromium (package chromium) is not installed";
    if (folder.isEmpty() ||
        !QFileInfo::exists(folder + QStringLiteral("/node_modules/playwright-core/package.json")))
        return "playwright-core is not installed in tests/browser (scripts/npm.sh installs it)";
    return std::nullopt;
}

// The outer run: the namespace, and this test again inside it.
void runInNamespace(const char* test)
{
    QString node, folder;
    if (const auto why = phoneMissing(node, folder)) KW_UNAVAILABLE() << *why;
    if (geteuid() != 0) GTEST_SKIP() << "a network namespace of the test's own needs root";
    if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        KW_UNAVAILABLE() << "ip (package iproute2) and unshare (util-linux) are needed";
    if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "this machine allows no new network namespace";

    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(innerRun), QStringLiteral("1"));
    run.setProcessEnvironment(env);
    const QString setup =
        QStringLiteral("ip link set lo up && ip link add %1 type veth peer name kwpeer0 && "
                       "ip addr add %2/24 dev %1 && ip link set %1 up && ip link set kwpeer0 up && ")
            .arg(QLatin1String(cardName), QLatin1String(cardAddress));
    run.start(QStringLiteral("unshare"),
              {QStringLiteral("-n"), QStringLiteral("sh"), QStringLiteral("-c"),
               setup + QStringLiteral("exec \"$0\" --gtest_filter=%1").arg(QLatin1String(test)),
               QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(run.waitForStarted(5000));
    const bool finished = run.waitForFinished(100000);
    if (!finished) {
        run.kill();
        run.waitForFinished(3000);
    }
    const std::string out = run.readAll().toStdString();
    std::printf("---- inside the network namespace ----\n%s---- end ----\n", out.c_str());
    ASSERT_TRUE(finished) << "the run inside the namespace did not end in time";
    if (out.find("[  SKIPPED ]") != std::string::npos) KW_UNAVAILABLE() << "inside the namespace:\n" << out;
    EXPECT_EQ(run.exitCode(), 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

TEST(GuestsE2E, APhoneJoinsByTheCodeAndItsStrokesReachTheStage)
{
    if (!inner()) return runInNamespace("GuestsE2E.APhoneJoinsByTheCodeAndItsStrokesReachTheStage");
    if (!guestsX().why.empty()) KW_UNAVAILABLE() << guestsX().why;
    QString node, folder;
    if (const auto why = phoneMissing(node, folder)) KW_UNAVAILABLE() << *why;

    Platform::installLinuxBackends();
    // Lives as long as the app's would.
    auto* caddow = new Caddow(HotKeyCenter::shared(), ToolRegistry::shared());
    caddow->setOn(ToolID::stage, true);
    const QColor beneath(40, 150, 210);
    ForeignWindow backdrop(guestsX().server.display(), QRect(0, 0, 1280, 800), beneath);

    // The app's room over its Stage, its server (the guest engine beside the binary, loaded at the
    // first start, over the platform's address and the fixed ports), its clock and handwriting
    // reader, and the X display's capture; settings in memory.
    GuestRoom::Services s;
    s.stage = &GuestStage::forController();
    s.defaults = std::make_shared<MemoryDefaults>();
    s.clock = Platform::shared<Clock>();
    s.recognizer = Platform::shared<TextRecognizer>();
    s.grab = std::make_shared<XcbScreenGrab>(guestsX().server.display());
    s.server = [](QObject* parent) { return new LazyGuestServer(GuestServer::appConfig(), {}, parent); };
    GuestRoom room(std::move(s));
    room.open();
    room.setPreview(false);
    ASSERT_TRUE(room.isOpen()) << qPrintable(room.problem().value_or(QString()));
    ASSERT_TRUE(room.url().has_value());
    const QString url = *room.url();
    EXPECT_TRUE(url.startsWith(QStringLiteral("http://%1:47101/").arg(QLatin1String(cardAddress))))
        << qPrintable(url);
    EXPECT_TRUE(url.contains(QStringLiteral("p=47102"))) << qPrintable(url);
    StageController& stage = StageController::shared();
    ASSERT_TRUE(stage.isOpen()) << "the invite opens Stage";
    stage.setDrawing(false);

    room.openPanel();
    auto* panel = qobject_cast<GuestPanel*>(room.panel());
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));

    // The code as the screen shows it, a margin of the panel around it.
    const QLabel* qr = panel->qrCode();
    const QRect qrOnScreen(qr->mapToGlobal(QPoint(0, 0)), qr->size());
    std::optional<QString> read;
    QImage shot;
    (void)QTest::qWaitFor(
        [&] {
            shot = screenArea(qrOnScreen.adjusted(-12, -12, 12, 12));
            read = readQr(shot);
            return read.has_value();
        },
        5000);
    const QString shots = QDir::current().absoluteFilePath(QStringLiteral("GuestsE2EShots"));
    QDir().mkpath(shots);
    shot.save(shots + QStringLiteral("/panel-code.png"));
    ASSERT_TRUE(read.has_value()) << "no QR code read from the screen at " << qrOnScreen.x() << ","
                                  << qrOnScreen.y();
    EXPECT_EQ(*read, url);

    Phone phone;
    ASSERT_TRUE(phone.start(node, folder, *read, shots));
    ASSERT_TRUE(phone.reached(QStringLiteral("waiting"))) << phone.log();
    ASSERT_TRUE(QTest::qWaitFor([&] { return room.guests().size() == 1; }, 5000));
    const GuestRoom::Guest guest = room.guests().first();
    EXPECT_EQ(guest.name, QStringLiteral("Ada"));
    EXPECT_FALSE(guest.approved);

    // Approved with a click on the panel's button.
    Clicks clicks;
    QWidget* row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            row = panel->guestList()->findChild<QWidget*>(QStringLiteral("guest:%1").arg(guest.id));
            return row && row->isVisible();
        },
        5000));
    auto* approve = row->findChild<QAbstractButton*>(QStringLiteral("approve"));
    ASSERT_NE(approve, nullptr);
    QTest::qWait(100);
    clicks.click(approve);
    ASSERT_TRUE(QTest::qWaitFor([&] { return room.guests().first().approved; }, 5000))
        << "the click approves";

    // Preview off: the finger's stroke is a mark on the board at once ...
    ASSERT_TRUE(phone.reached(QStringLiteral("stroked"))) << phone.log();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage.board().marks.size() == 1; }, 5000)) << phone.log();
    const StageMark mark = stage.board().marks.first();
    ASSERT_TRUE(mark.isInk());
    const QList<QPointF> points = mark.ink()->points;
    ASSERT_GE(points.size(), 2);
    // ... across the screen where the phone's board had it (a fifth to four fifths, 85% down).
    EXPECT_NEAR(points.first().x(), 0.2 * 1280, 12);
    EXPECT_NEAR(points.last().x(), 0.8 * 1280, 12);
    for (const QPointF& p : points)
        ASSERT_NEAR(p.y(), 0.85 * 800, 12);
    EXPECT_TRUE(room.held().isEmpty());

    // ... drawn by the overlay: the screen along the stroke is no longer the window beneath.
    const QRect palette =
        stage.palette() && stage.palette()->isVisible() ? stage.palette()->frameGeometry() : QRect();
    int inked = 0, looked = 0;
    (void)QTest::qWaitFor(
        [&] {
            inked = looked = 0;
            const QImage band = screenArea(QRect(0, 660, 1280, 40));
            for (int x = 300; x < 980; x += 20) {
                if (palette.contains(x, 680)) continue;
                ++looked;
                for (int y = 0; y < band.height(); ++y)
                    if (!near(band.pixelColor(x, y), beneath)) {
                        ++inked;
                        break;
                    }
            }
            return looked > 0 && inked == looked;
        },
        5000);
    EXPECT_GT(looked, 10);
    EXPECT_EQ(inked, looked) << "columns along the stroke showing ink on the screen";
    screenArea(QRect(0, 0, 1280, 800)).save(shots + QStringLiteral("/stage.png"));

    // The next still reaches the page, the stroke in it.
    ASSERT_TRUE(phone.reached(QStringLiteral("still"))) << phone.log();

    // Preview on, with the panel's switch: the next stroke waits for Show.
    clicks.click(panel->previewSwitch());
    ASSERT_TRUE(QTest::qWaitFor([&] { return room.preview(); }, 5000)) << "the click turns preview on";
    phone.say("preview");
    ASSERT_TRUE(phone.reached(QStringLiteral("stroked-held"))) << phone.log();
    ASSERT_TRUE(QTest::qWaitFor([&] { return room.held().size() == 1; }, 5000)) << phone.log();
    EXPECT_EQ(room.held().first().guest, guest.id);
    EXPECT_EQ(stage.board().marks.size(), 1) << "a held stroke is not on the board";
    QWidget* heldRow = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            heldRow = panel->heldList()->findChild<QWidget*>(QStringLiteral("held:0"));
            return heldRow && heldRow->isVisible();
        },
        5000));
    auto* show = heldRow->findChild<QAbstractButton*>(QStringLiteral("show"));
    ASSERT_NE(show, nullptr);
    QTest::qWait(100);
    clicks.click(show);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage.board().marks.size() == 2; }, 5000))
        << "Show puts it on the board";
    EXPECT_TRUE(room.held().isEmpty());
    const StageMark shown = stage.board().marks.last();
    ASSERT_TRUE(shown.isInk());
    EXPECT_NEAR(shown.ink()->points.first().y(), 0.7 * 800, 12);
    ASSERT_TRUE(phone.reached(QStringLiteral("shown"))) << phone.log();
    EXPECT_EQ(phone.finish(), 0) << phone.log();
    std::printf("%s", phone.log().c_str());
    room.close();
    stage.close();
}

// The phone remote on the same server, its code shown with a click on the settings page's card
// and read off the screen: a second phone presses Pen, then Open, and Stage follows
// (the guest on the first phone gets its end card as Stage closes); a third phone takes the
// remote over and the second keeps its ended text without trying again.
TEST(GuestsE2E, ThePhoneRemoteRunsStageAndATakeoverEndsTheOldPhone)
{
    if (!inner()) return runInNamespace("GuestsE2E.ThePhoneRemoteRunsStageAndATakeoverEndsTheOldPhone");
    if (!guestsX().why.empty()) KW_UNAVAILABLE() << guestsX().why;
    QString node, folder;
    if (const auto why = phoneMissing(node, folder)) KW_UNAVAILABLE() << *why;

    Platform::installLinuxBackends();
    auto* caddow = new Caddow(HotKeyCenter::shared(), ToolRegistry::shared());
    caddow->setOn(ToolID::stage, true);
    StageRemote* remote = nullptr;
    GuestRoom::Services s;
    s.stage = &GuestStage::forController();
    s.defaults = std::make_shared<MemoryDefaults>();
    s.clock = Platform::shared<Clock>();
    s.recognizer = Platform::shared<TextRecognizer>();
    s.grab = std::make_shared<XcbScreenGrab>(guestsX().server.display());
    s.server = [](QObject* parent) { return new LazyGuestServer(GuestServer::appConfig(), {}, parent); };
    s.remoteIsOpen = [&remote] { return remote && remote->isOpen(); };
    GuestRoom room(std::move(s));
    StageRemote stageRemote(room, GuestStage::forController(), RemoteTape::none());
    remote = &stageRemote;
    room.open();
    ASSERT_TRUE(room.isOpen()) << qPrintable(room.problem().value_or(QString()));
    StageController& stage = StageController::shared();
    ASSERT_TRUE(stage.isOpen());
    stage.setDrawing(false);
    stage.setTool(StageTool::highlighter);
    // The settings page's remote card, on the screen: Show the Code, and the code read off it.
    RemoteCard card(stageRemote);
    card.setWindowTitle(QStringLiteral("Stage Remote"));
    card.resize(560, 320);
    card.move(620, 40);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    QTest::qWait(100);
    Clicks clicks;
    clicks.click(card.showButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return stageRemote.isOpen() && card.qrCode()->isVisible(); }, 5000))
        << qPrintable(stageRemote.problem().value_or(QStringLiteral("the click opens the remote")));
    ASSERT_TRUE(stageRemote.url().has_value()) << qPrintable(stageRemote.problem().value_or(QString()));
    const QLabel* qr = card.qrCode();
    const QRect qrOnScreen(qr->mapToGlobal(QPoint(0, 0)), qr->size());
    std::optional<QString> read;
    (void)QTest::qWaitFor(
        [&] {
            read = readQr(screenArea(qrOnScreen.adjusted(-12, -12, 12, 12)));
            return read.has_value();
        },
        5000);
    ASSERT_TRUE(read.has_value()) << "no QR code read from the remote card on the screen";
    EXPECT_EQ(*read, *stageRemote.url());
    const QString remoteUrl = *read;
    EXPECT_TRUE(
        remoteUrl.startsWith(QStringLiteral("http://%1:47101/remote").arg(QLatin1String(cardAddress))))
        << qPrintable(remoteUrl);
    EXPECT_EQ(card.statusLabel()->text(), QStringLiteral("Waiting for the phone"));

    const QString shots = QDir::current().absoluteFilePath(QStringLiteral("GuestsE2EShots"));
    QDir().mkpath(shots);
    Phone phones;
    ASSERT_TRUE(phones.start(node, folder, *room.url(), shots, {QStringLiteral("--remote"), remoteUrl}));
    ASSERT_TRUE(phones.reached(QStringLiteral("waiting"))) << phones.log();
    ASSERT_TRUE(QTest::qWaitFor([&] { return room.guests().size() == 1; }, 5000));
    room.approve(room.guests().first().id);
    ASSERT_TRUE(phones.reached(QStringLiteral("remote"))) << phones.log();
    EXPECT_TRUE(stageRemote.connected());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return card.statusLabel()->text() == QStringLiteral("Connected"); }, 5000));
    ASSERT_TRUE(phones.reached(QStringLiteral("pen"))) << phones.log();
    EXPECT_EQ(stage.tool(), StageTool::pen);
    EXPECT_TRUE(stage.drawing());
    EXPECT_EQ(phones.at(QStringLiteral("pen")).value(QLatin1String("status")).toString(),
              QStringLiteral("Drawing."));
    phones.say("close");
    ASSERT_TRUE(phones.reached(QStringLiteral("closed"))) << phones.log();
    EXPECT_FALSE(stage.isOpen()) << "Open on the remote closes the open Stage";
    EXPECT_EQ(phones.at(QStringLiteral("closed")).value(QLatin1String("status")).toString(),
              QStringLiteral("Stage is closed."));
    ASSERT_TRUE(phones.reached(QStringLiteral("guest-ended"))) << phones.log();
    EXPECT_EQ(phones.at(QStringLiteral("guest-ended")).value(QLatin1String("text")).toString(),
              QStringLiteral("The presenter ended the invite."));
    ASSERT_TRUE(phones.reached(QStringLiteral("taken-over"))) << phones.log();
    EXPECT_TRUE(stageRemote.connected());
    ASSERT_TRUE(phones.reached(QStringLiteral("kept"), 15000)) << phones.log();
    EXPECT_EQ(phones.finish(), 0) << phones.log();
    std::printf("%s", phones.log().c_str());
    stageRemote.close();
    room.close();
}

} // namespace
