// The guest room, its handwriting check and stills, and the phone remote, on fakes: a Stage that
// records, connections that record, a clock the test moves and a reader the test releases.
#include "Kettlewing/Stage/Guests/GuestRoom.h"

#include "GuestFakes.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Stage/Guests/GuestCards.h"
#include "Kettlewing/Stage/Guests/GuestPanel.h"
#include "Kettlewing/Stage/Guests/GuestQr.h"
#include "Kettlewing/Stage/Guests/GuestStills.h"
#include "Kettlewing/Stage/Guests/HandwritingReader.h"
#include "Kettlewing/Stage/Guests/LazyGuestServer.h"
#include "Kettlewing/Stage/Guests/StageRemote.h"
#include "Kettlewing/Stage/StageController.h"
#include "Kettlewing/Stage/StageOverlayWindow.h"
#include "Kettlewing/Stage/StagePalette.h"
#include "Kettlewing/Stage/StampLibrary.h"
#include "KettlewingKit/Guests/GuestRules.h"
#include "KettlewingNet/GuestEngine.h"
#include "KettlewingNet/StageServer.h"
#include "Platform/Fake/FakeClock.h"
#include "Platform/Fake/FakeCompositing.h"
#include "Platform/Fake/FakePermissionProbe.h"
#include "Platform/Fake/FakePointerEvents.h"
#include "Platform/Fake/FakeRunningApps.h"
#include "Platform/Fake/FakeScreenGrab.h"
#include "Platform/Fake/FakeSound.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Linux/EngineModule.h"
#include "Platform/Linux/TesseractTextRecognizer.h"
#include "Platform/Platform.h"
#include "tests/KettlewingNet/RawClient.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QUrlQuery>
#include <ZXing/ReadBarcode.h>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Waits for a condition while the event loop runs; fails after a generous deadline.
template <class F> bool eventually(F condition, int ms = 5000)
{
    // The condition is tried before the first pass of the event loop, so one that already holds
    // costs nothing. Results from other threads arrive as events in processEvents, which is why a
    // plain sleep would not do.
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

GuestMessage hello(const QString& name, const QString& token)
{
    return GuestMessage{GuestMessage::Hello{name, token}};
}
GuestMessage stroke(QList<QPointF> points, InkStroke::Kind kind = InkStroke::Kind::pen)
{
    return GuestMessage{GuestMessage::Stroke{kind, std::move(points)}};
}
GuestMessage stamp(const QString& id, QPointF at = {0.5, 0.5})
{
    return GuestMessage{GuestMessage::Stamp{id, at}};
}
GuestMessage pointer(std::optional<QPointF> at)
{
    return GuestMessage{GuestMessage::Pointer{at}};
}
GuestMessage undo()
{
    return GuestMessage{GuestMessage::Undo{}};
}
// A stroke of a few points across the board, long enough to be read.
GuestMessage line(double y)
{
    // The shape is the same for any y, so two pages that hold one such stroke have the same size.
    // The handwriting tests use that to tell a stroke read alone from one read with others.
    return stroke({{0.1, y}, {0.3, y}, {0.5, y + 0.05}});
}

// A grab that answers one still of the display's size and records what it was asked, holding
// each capture until the test lets it go when `held` is set.
class RecordingGrab : public ScreenGrab {
public:
    bool held = false;
    QSemaphore gate;
    // Guards the two lists: the capture runs off the test's thread, which reads them meanwhile.
    QMutex mutex;
    QList<QList<Target>> targets;
    QList<QList<quintptr>> leftOut;
    std::atomic<int> captures{0};

    Outcome capture(const QList<Target>& t, const QList<quintptr>& own) override
    {
        {
            QMutexLocker lock(&mutex);
            targets << t;
            leftOut << own;
        }
        // Raised after the targets are noted and before the wait, so a test that sees the count
        // rise can read what was asked while the capture is still held.
        ++captures;
        if (held) gate.acquire();
        QImage image(t.value(0).frame.size(), QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return Outcome{{*Shot::fromImage(image, 1, t.value(0).frame)}, false, {}};
    }
};

// Holds the room and the remote on fakes, with a clock that moves just when told. The fakes are
// declared before the room and the remote, and TearDown drops those two first, because they keep
// pointers and references to the stage, the tape and the peers.
class GuestRoomTest : public ::testing::Test {
protected:
    void SetUp() override { make(); }
    void TearDown() override
    {
        // Spare answers for readings still blocked at the gate, so that the reader's thread can
        // finish when the room goes. Those left over do no harm, since the next test has a
        // recogniser of its own.
        for (int i = 0; i < 8; ++i)
            recognizer->release({});
        remote.reset();
        room.reset();
    }

    // `server` null: the module's server over loopback, built into this test.
    void make(std::function<GuestServer*(QObject* parent)> server = {})
    {
        // The remote refers to the room, so it goes first. The fakes stay, the stored settings
        // among them: a second make gives a new room that reads what the first one or the test
        // left in defaults.
        remote.reset();
        room.reset();
        GuestRoom::Services s;
        s.stage = &stage;
        s.defaults = defaults;
        s.clock = clock;
        s.recognizer = recognizer;
        s.grab = grab;
        s.sound = sound;
        // Read at the moment of the call, so a test can change screenAccess after the room is
        // made.
        s.screenAccess = [this] { return screenAccess; };
        s.askScreenAccess = [this] { ++asked; };
        // The room exists before the remote does and outlives it, so the null check covers the
        // time at either end.
        s.remoteIsOpen = [this] { return remote && remote->isOpen(); };
        // Without a server of its own a test gets the real StageServer over loopback. The peers
        // are still fakes, handed straight to receive, so most tests send nothing over the
        // network.
        s.server = server ? std::move(server)
                          : [this](QObject* parent) { return new StageServer(loopback(), parent); };
        room = std::make_unique<GuestRoom>(std::move(s));
        remote = std::make_unique<StageRemote>(*room, stage, tape);
    }

    // The test's address, ports the system picks.
    GuestServer::Config loopback()
    {
        GuestServer::Config config;
        // Asked for when the server needs it, so a test steers the outcome by setting or emptying
        // address.
        config.address = [this] { return address; };
        // Zero lets the system pick free ports, so tests that run side by side don't fight over
        // one. The ports really used are then read from the invite's link.
        config.pagePort = 0;
        config.livePort = 0;
        return config;
    }

    // A guest that said hello and, when asked, was approved.
    FakePeer& join(const QString& name = QStringLiteral("Ada"), bool approved = true)
    {
        // Held through pointers, so the reference that join returns stays good when later joins
        // make the vector grow.
        peers.push_back(std::make_unique<FakePeer>());
        FakePeer& p = *peers.back();
        room->receive(hello(name, room->token()), &p);
        // A hello that was turned away leaves number empty, and then there is nobody to approve.
        if (approved && p.number) room->approve(*p.number);
        return p;
    }

    FakeGuestStage stage;
    FakeTape tape;
    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<GatedRecognizer> recognizer = std::make_shared<GatedRecognizer>();
    std::shared_ptr<RecordingGrab> grab = std::make_shared<RecordingGrab>();
    std::shared_ptr<FakeSound> sound = std::make_shared<FakeSound>();
    std::optional<QString> address = QStringLiteral("127.0.0.1");
    bool screenAccess = true;
    // How often the room asked for screen access.
    int asked = 0;
    std::unique_ptr<GuestRoom> room;
    std::unique_ptr<StageRemote> remote;
    // The room keeps plain pointers to the connections, so the peers live here until TearDown has
    // dropped the room.
    std::vector<std::unique_ptr<FakePeer>> peers;
};

// The invite

TEST_F(GuestRoomTest, everyInviteHasItsOwnCodeAndOldLinksAreTurnedAway)
{
    room->open();
    ASSERT_TRUE(room->isOpen());
    EXPECT_TRUE(stage.stageOpen) << "opening the invite opens Stage";
    const QString first = room->token();
    EXPECT_EQ(first.size(), 8);
    room->open();
    EXPECT_EQ(room->token(), first) << "opening an open invite keeps its code";
    ASSERT_TRUE(room->url());
    EXPECT_TRUE(room->url()->contains(QStringLiteral("k=") + first)) << room->url()->toStdString();
    FakePeer& a = join(QStringLiteral("A"));
    FakePeer& b = join(QStringLiteral("B"));
    EXPECT_EQ(*a.number, 1);
    EXPECT_EQ(*b.number, 2);

    // Ending the invite says bye to the guests it had and closes their connections. Its code dies
    // with it, so the old link must fail even while a new invite is open.
    room->close();
    EXPECT_EQ(a.types().last(), QStringLiteral("bye"));
    EXPECT_TRUE(a.closed && b.closed);
    room->open();
    EXPECT_NE(room->token(), first);
    FakePeer old;
    room->receive(hello(QStringLiteral("Late"), first), &old);
    EXPECT_EQ(old.types(), QStringList{QStringLiteral("turnedAway")});
    EXPECT_TRUE(old.closed);
    // A and B took 1 and 2. The late guest with the old code was turned away and took no number,
    // so C is 3 although this is a new invite.
    FakePeer& c = join(QStringLiteral("C"), false);
    EXPECT_EQ(*c.number, 3) << "numbers go on across invites";
    room->approve(3);
    EXPECT_EQ(c.last().value(QStringLiteral("color")).toString(), GuestRules::color(3).hex);
}

TEST_F(GuestRoomTest, whileInvitedThePaletteLightsTheGuestsButtonAndNoCommand)
{
    auto compositor = std::make_shared<FakeCompositing>();
    compositor->blending = false;
    // Hides the fixture's stage on purpose: this is a real controller with a real palette, while
    // the room goes on working with the fake one.
    StageController stage(StageController::Services{defaults, std::make_shared<FakeRunningApps>(),
                                                    std::make_shared<FakePointerEvents>(), nullptr,
                                                    compositor});
    stage.open();
    StagePalette* palette = stage.palette();
    ASSERT_NE(palette, nullptr);
    using Button = PaletteLayout::Button;
    // A button that the layout doesn't have counts as not lit.
    auto lit = [&](Button b) { return palette->buttonFor(b) && palette->buttonFor(b)->isLit(); };
    room->open();
    ASSERT_TRUE(room->isOpen());
    EXPECT_TRUE(lit(Button::guests));
    for (Button b : {Button::undo, Button::clear, Button::colour, Button::record, Button::close})
        EXPECT_FALSE(lit(b)) << PaletteLayout::title(b).toStdString();
    room->close();
    EXPECT_FALSE(lit(Button::guests));
    stage.close();
}

TEST_F(GuestRoomTest, startingTheInviteCanFailOrFindNoAddress)
{
    // No interface here has this address, so the server can't listen on it and the start fails as
    // a whole: no invite, no timer for stills, and a problem that gives the reason.
    address = QStringLiteral("192.0.2.1"); // a documentation address: never this machine's
    make();
    room->open();
    EXPECT_FALSE(room->isOpen());
    ASSERT_TRUE(room->problem());
    EXPECT_TRUE(room->problem()->startsWith(QStringLiteral("The invite couldn't start: ")))
        << room->problem()->toStdString();
    // The text must go on after the colon, so that the reason itself is there and not just the
    // introduction.
    EXPECT_GT(room->problem()->size(), QStringLiteral("The invite couldn't start: ").size());
    EXPECT_FALSE(room->stillTimerRunning());

    // No address at all is a milder case than a bad one: the server runs and the invite is open,
    // but there is no link to show. So problem() can be set while isOpen() is true, and code that
    // wants to know whether the start failed has to ask isOpen().
    address.reset();
    make();
    room->open();
    EXPECT_TRUE(room->isOpen()) << "an invite without an address stays open";
    EXPECT_FALSE(room->url());
    EXPECT_EQ(room->problem(),
              QStringLiteral("This computer isn't on a Wi-Fi or wired network, so guests can't reach it."));
    EXPECT_TRUE(room->stillTimerRunning());
}

// Whether a file of that path is mapped into this process.
bool mapped(const QString& path)
{
    // Linux lists each mapped file of the process there by its path. A file that can't be opened
    // reads as not mapped.
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(QFile::encodeName(path));
}

TEST_F(GuestRoomTest, theGuestEngineIsLoadedAtTheFirstStartAndServesThroughTheRoom)
{
    // A copy of the module of this test's own: the process maps it only when this room loads it.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString module = folder.filePath(QString::fromLatin1(GuestEngine::moduleName));
    ASSERT_TRUE(QFile::copy(
        QString::fromStdString(EngineModule::besideProgram(GuestEngine::moduleName).string()), module));
    // The server belongs to the parent that the room passes in. This pointer is just for looking
    // at it and is good as long as this room lives.
    LazyGuestServer* lazy = nullptr;
    make([&](QObject* parent) {
        lazy = new LazyGuestServer(loopback(), module.toStdString(), parent);
        return lazy;
    });
    ASSERT_NE(lazy, nullptr);
    EXPECT_FALSE(mapped(module)) << "making the room and the remote loads nothing";
    EXPECT_FALSE(lazy->isLoaded());
    EXPECT_FALSE(room->server().isRunning());
    // Asking for a link before the first start has to give nothing rather than load the module to
    // find out.
    EXPECT_EQ(room->server().url(QStringLiteral("/"), QStringLiteral("t")), std::nullopt);
    // The room and the remote may both be closed without ever having been opened, and that must
    // not load the module either.
    room->close();
    remote->close();
    EXPECT_FALSE(mapped(module)) << "closing what never opened loads nothing";

    room->open();
    ASSERT_TRUE(room->isOpen()) << room->problem().value_or(QString()).toStdString();
    EXPECT_TRUE(mapped(module));
    EXPECT_TRUE(lazy->isLoaded());
    EXPECT_TRUE(room->server().isRunning());
    ASSERT_TRUE(room->url());
    const QUrl url(*room->url());
    EXPECT_EQ(url.host(), QStringLiteral("127.0.0.1"));
    const auto pagePort = quint16(url.port());
    const auto livePort = QUrlQuery(url).queryItemValue(QStringLiteral("p")).toUShort();
    ASSERT_GT(pagePort, 0);
    ASSERT_GT(livePort, 0);

    // The module's server asks the room and the remote, through the owners handed on before it
    // was made, which page to serve.
    const auto get = [&](const QByteArray& path) {
        RawClient c;
        EXPECT_TRUE(c.connectTo(pagePort));
        c.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        return c.readToClose();
    };
    EXPECT_TRUE(get("/").startsWith("HTTP/1.1 200 OK")) << "the invite is open";
    EXPECT_TRUE(get("/remote").startsWith("HTTP/1.1 404")) << "the remote is not";

    // A guest's hello reaches the room over the module's WebSocket; the room's answers reach the
    // guest through the connection's interface.
    RawClient guest;
    ASSERT_TRUE(guest.handshake(livePort, QStringLiteral("http://127.0.0.1:%1").arg(pagePort)));
    guest.text(R"({"type":"hello","token":")" + room->token().toLatin1() + R"(","name":"Ada"})");
    // The hello crosses a real socket, so the guest appears only after the event loop has run.
    // Fake peers need no such wait.
    ASSERT_TRUE(eventually([&] { return room->guests().size() == 1; }));
    EXPECT_EQ(room->guests().first().name, QStringLiteral("Ada"));
    // Takes the next message off the connection, so the calls below must follow the order in which
    // the room sends. When no text comes it gives an empty string, which fails the comparison
    // instead of crashing.
    const auto type = [&] {
        const auto text = guest.nextText();
        return text ? QJsonDocument::fromJson(*text).object().value(QStringLiteral("type")).toString()
                    : QString();
    };
    EXPECT_EQ(type(), QStringLiteral("waiting"));
    room->approve(room->guests().first().id);
    EXPECT_EQ(type(), QStringLiteral("approved"));

    // The remote shares the loaded server.
    remote->open();
    ASSERT_TRUE(remote->isOpen()) << remote->problem().value_or(QString()).toStdString();
    ASSERT_TRUE(remote->url());
    // One server serves both pages, so the remote's link has the same page port as the invite.
    EXPECT_TRUE(remote->url()->contains(QStringLiteral(":%1/remote?").arg(pagePort)));
    EXPECT_TRUE(get("/remote").startsWith("HTTP/1.1 200 OK"));
    remote->close();

    room->close();
    EXPECT_EQ(type(), QStringLiteral("bye"));
    // 0x8 is the opcode of a WebSocket close frame. It has to come after the bye, or the guest
    // would lose the connection without learning why.
    const auto closing = guest.next();
    EXPECT_TRUE(closing && closing->opcode == 0x8) << "then the close frame";
    EXPECT_FALSE(room->server().isRunning());
}

TEST_F(GuestRoomTest, aMissingGuestEngineFailsTheInviteAndTheRemoteWithTheReason)
{
    const QString missing = QStringLiteral("/nonexistent/") + QString::fromLatin1(GuestEngine::moduleName);
    make([&](QObject* parent) { return new LazyGuestServer(loopback(), missing.toStdString(), parent); });
    // Tried twice, because a failed load must leave the room able to try again and give the full
    // reason again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        room->open();
        EXPECT_FALSE(room->isOpen());
        EXPECT_FALSE(room->url());
        EXPECT_FALSE(room->stillTimerRunning());
        EXPECT_FALSE(room->server().isRunning());
        ASSERT_TRUE(room->problem());
        const QString problem = *room->problem();
        EXPECT_TRUE(
            problem.startsWith(QStringLiteral("The invite couldn't start: its network module is missing (")))
            << problem.toStdString();
        EXPECT_TRUE(problem.contains(missing)) << "names the file it looked for: " << problem.toStdString();
        EXPECT_TRUE(problem.contains(QStringLiteral("No such file"))) << "and why: " << problem.toStdString();
    }
    // The remote uses the same server, so it fails for the same reason but speaks of itself in its
    // own words.
    remote->open();
    EXPECT_FALSE(remote->isOpen());
    ASSERT_TRUE(remote->problem());
    EXPECT_TRUE(remote->problem()->startsWith(
        QStringLiteral("The remote couldn't start: its network module is missing (")))
        << remote->problem()->toStdString();
    EXPECT_TRUE(remote->problem()->contains(missing));
    remote->close();
    room->close();
    EXPECT_FALSE(room->isOpen());
}

TEST_F(GuestRoomTest, closingKeepsTheServerOnlyWhileTheRemoteIsOn)
{
    room->open();
    remote->open();
    FakePeer phone;
    remote->receive(RemoteMessage{RemoteMessage::Hello{remote->token()}}, &phone);
    ASSERT_TRUE(remote->connected());
    // The room's end of the invite stops the server unless remoteIsOpen says that the remote still
    // needs it. The phone must notice nothing.
    room->close();
    EXPECT_TRUE(room->server().isRunning());
    EXPECT_TRUE(remote->connected());
    EXPECT_FALSE(phone.closed);

    room->open();
    // The same rule from the other side: the remote's end lets the phone go but leaves the server
    // to the open invite. The server stops when the last of the two closes.
    remote->close();
    EXPECT_TRUE(room->server().isRunning()) << "the invite still holds it";
    EXPECT_TRUE(phone.closed);
    room->close();
    EXPECT_FALSE(room->server().isRunning());
}

TEST_F(GuestRoomTest, closingStageEndsTheInvite)
{
    room->open();
    join();
    // The Stage is closed directly and not through the room, so the room has to learn of it from
    // the Stage's signal.
    stage.close();
    EXPECT_FALSE(room->isOpen());
    EXPECT_TRUE(room->guests().isEmpty());
}

TEST_F(GuestRoomTest, screenAccessIsDecidedWhenTheInviteOpens)
{
    struct Case {
        bool sendScreen;
        bool access;
        bool shows;
        int asked;
    };
    // The screen is shown when it is both wanted and permitted. Permission is asked for in one
    // case alone, wanted but not granted; with the switch off, a missing permission is nobody's
    // concern.
    for (const Case c : {Case{true, true, true, 0}, Case{true, false, false, 1}, Case{false, true, false, 0},
                         Case{false, false, false, 0}}) {
        screenAccess = c.access;
        asked = 0;
        // A new room for each case, since what it shows is settled as the invite opens. The switch
        // is set again each time because the store carries over.
        make();
        room->setSendScreen(c.sendScreen);
        room->open();
        EXPECT_EQ(room->showsScreen(), c.shows) << c.sendScreen << c.access;
        EXPECT_EQ(asked, c.asked) << c.sendScreen << c.access;
    }
}

// Hellos

TEST_F(GuestRoomTest, helloIsTurnedAwayUnlessTheCodeAndInviteAreRight)
{
    room->open();
    const QString code = room->token();
    FakePeer numbered;
    room->receive(hello(QStringLiteral("N"), code), &numbered);
    ASSERT_EQ(numbered.types(), QStringList{QStringLiteral("waiting")});
    EXPECT_EQ(sound->played.size(), 1);

    struct Case {
        const char* what;
        QString code;
        FakePeer* peer;
    };
    // The code must match exactly, in case and in length: seven of its eight characters are not
    // enough. The third case has the right code but comes from a connection that already has a
    // guest.
    FakePeer fresh1, fresh2;
    for (const Case& c : {Case{"wrong code", code.toUpper(), &fresh1},
                          Case{"a prefix", code.left(7), &fresh2}, Case{"a second hello", code, &numbered}}) {
        room->receive(hello(QStringLiteral("X"), c.code), c.peer);
        EXPECT_EQ(c.peer->types().last(), QStringLiteral("turnedAway")) << c.what;
        EXPECT_TRUE(c.peer->closed) << c.what;
    }
    // The closed connection of N was not reported through peerGone, so N is still listed, and the
    // failed hellos added nobody.
    EXPECT_EQ(room->guests().size(), 1);
    room->close();
    FakePeer closed;
    room->receive(hello(QStringLiteral("X"), code), &closed);
    EXPECT_EQ(closed.types(), QStringList{QStringLiteral("turnedAway")}) << "no invite open";
}

TEST_F(GuestRoomTest, waitingGuestsAreCappedAndTheHelloSoundRingsAtMostOnceASecond)
{
    // The clock stands still during these joins, so all of them fall within the same second and
    // the sound plays once.
    room->open();
    for (int i = 0; i < GuestRoom::maxWaiting; ++i)
        join(QStringLiteral("G%1").arg(i), false);
    EXPECT_EQ(sound->played.size(), 1) << "a burst of hellos rings once";
    FakePeer extra;
    room->receive(hello(QStringLiteral("Extra"), room->token()), &extra);
    EXPECT_EQ(extra.types(), QStringList{QStringLiteral("turnedAway")});
    // An approved guest no longer counts as waiting, which frees one place. The clock has to move
    // a full second as well before the next hello is heard.
    room->approve(1);
    clock->advance(1);
    join(QStringLiteral("Next"), false);
    EXPECT_EQ(sound->played.size(), 2) << "one approved makes room, and a second later it rings again";
}

TEST_F(GuestRoomTest, aWaitingGuestCanOnlyWait)
{
    // With preview off, a mark that got through would go to Stage or to the reader at once and so
    // would show below. With it on, the mark would just be held.
    room->setPreview(false);
    room->open();
    FakePeer& p = join(QStringLiteral("W"), false);
    // Opening the invite opened Stage, which left an entry in the log.
    stage.calls.clear();
    for (const GuestMessage& m :
         {line(0.2), stamp(QStringLiteral("tick")), pointer(QPointF(0.5, 0.5)), undo()})
        room->receive(m, &p);
    EXPECT_TRUE(stage.calls.isEmpty()) << stage.calls.join(',').toStdString();
    EXPECT_TRUE(room->held().isEmpty());
    EXPECT_TRUE(room->pointers().isEmpty());
    EXPECT_EQ(recognizer->started(), 0);
    EXPECT_EQ(p.types(), QStringList{QStringLiteral("waiting")});
}

TEST_F(GuestRoomTest, unboundSendersAreDropped)
{
    // With preview off, an accepted stamp lands on the board at once, which makes the count below
    // tell.
    room->setPreview(false);
    room->open();
    FakePeer& a = join();
    // Claims a's number without being a's connection.
    FakePeer forged;
    // The number on a connection proves nothing. The room goes by the connection that the number
    // was given to, so a second one with the same number is ignored.
    forged.number = a.number;
    room->receive(stamp(QStringLiteral("tick")), &forged);
    FakePeer nobody;
    room->receive(stamp(QStringLiteral("tick")), &nobody);
    EXPECT_TRUE(stage.stageBoard.marks.isEmpty());
    room->receive(stamp(QStringLiteral("tick")), &a);
    EXPECT_EQ(stage.stageBoard.marks.size(), 1);
}

// Marks

TEST_F(GuestRoomTest, previewHoldsAllowedMarksAndStampsGoStraightOnWithoutIt)
{
    // Preview is on here without being set, as nothing is stored.
    room->open();
    FakePeer& a = join();
    room->setAllowedStamps({QStringLiteral("tick")});
    room->receive(stamp(QStringLiteral("star")), &a);
    EXPECT_TRUE(room->held().isEmpty()) << "a stamp that isn't allowed is dropped";
    room->receive(stamp(QStringLiteral("tick")), &a);
    room->receive(line(0.3), &a);
    ASSERT_EQ(room->held().size(), 2);
    EXPECT_EQ(room->held()[0].reason, QStringLiteral("Preview"));
    EXPECT_TRUE(room->held()[0].mark.isStamp());
    EXPECT_EQ(room->held()[1].mark.author, StageAuthor::guestNumber(*a.number));
    EXPECT_TRUE(stage.stageBoard.marks.isEmpty());

    room->setPreview(false);
    room->receive(stamp(QStringLiteral("tick")), &a);
    EXPECT_EQ(stage.stageBoard.marks.size(), 1);
    // This covers the stroke sent earlier too: under preview a stroke is held at once, without
    // being read first.
    EXPECT_EQ(recognizer->started(), 0) << "stamps skip the handwriting check";
}

TEST_F(GuestRoomTest, heldMarksOfAGuestAreCapped)
{
    room->open();
    FakePeer& a = join();
    // The five marks past the limit are dropped and do not push out older ones from the count.
    for (int i = 0; i < GuestRoom::maxHeldPerGuest + 5; ++i)
        room->receive(stamp(QStringLiteral("tick")), &a);
    EXPECT_EQ(room->held().size(), GuestRoom::maxHeldPerGuest);
}

TEST_F(GuestRoomTest, undoTakesTheNewestHeldMarkBeforeAStageMark)
{
    room->open();
    FakePeer& a = join(QStringLiteral("A"));
    FakePeer& b = join(QStringLiteral("B"));
    room->receive(stamp(QStringLiteral("tick"), {0.1, 0.1}), &a);
    room->receive(stamp(QStringLiteral("tick"), {0.2, 0.2}), &b);
    room->receive(stamp(QStringLiteral("tick"), {0.3, 0.3}), &a);
    const QUuid older = room->held()[0].id;
    // Held now are a's first, b's and a's second mark. The undo takes a's second, the newest of
    // a's own, and not simply the last one in the list of all guests.
    room->receive(undo(), &a);
    ASSERT_EQ(room->held().size(), 2);
    EXPECT_EQ(room->held()[0].id, older);
    EXPECT_EQ(room->held()[1].guest, *b.number);
    EXPECT_FALSE(stage.calls.contains(QStringLiteral("undoGuest:1")));
    // The first of these takes a's remaining held mark. The second finds none left and is passed
    // on to the Stage as undoGuest:1.
    room->receive(undo(), &a);
    room->receive(undo(), &a);
    EXPECT_EQ(room->held().size(), 1) << "b's mark stays";
    EXPECT_TRUE(stage.calls.contains(QStringLiteral("undoGuest:1")))
        << "with nothing held, the Stage mark goes";
}

TEST_F(GuestRoomTest, pointersLiveForTwoSeconds)
{
    room->open();
    FakePeer& a = join(QStringLiteral("A"));
    const QRectF d = room->display();
    // Guests send positions as parts of the display. Half of the width and a quarter of the
    // height, counted from the display's top left corner, give the point expected below.
    room->receive(pointer(QPointF(0.5, 0.25)), &a);
    auto live = room->livePointers();
    ASSERT_EQ(live.size(), 1);
    EXPECT_EQ(stage.pointerRepaints, 1) << "the overlays draw the pointer";
    EXPECT_EQ(live[0].at, QPointF(d.left() + d.width() / 2, d.top() + d.height() / 4));
    EXPECT_EQ(live[0].name, QStringLiteral("A"));
    EXPECT_EQ(live[0].color, GuestRules::color(*a.number));
    // At 1.999 seconds the pointer still counts, and at exactly two it no longer does.
    clock->advance(1.999);
    EXPECT_EQ(room->livePointers().size(), 1);
    clock->advance(0.001);
    EXPECT_TRUE(room->livePointers().isEmpty());
    // livePointers filters by age as it is read, while pointers keeps the entry until the guest
    // sends a new position, lifts the pointer or leaves.
    EXPECT_EQ(room->pointers().size(), 1) << "left out, not removed";
    room->receive(pointer(QPointF(0.1, 0.1)), &a);
    // A message without a position is how a guest's pointer is lifted.
    room->receive(pointer(std::nullopt), &a);
    EXPECT_TRUE(room->pointers().isEmpty());
}

TEST_F(GuestRoomTest, anOverlayDrawsOnlyThePointersOnItsOwnDisplay)
{
    auto compositor = std::make_shared<FakeCompositing>();
    compositor->blending = true;
    // A real controller, so that there is a real overlay window to look at. It hides the fixture's
    // fake stage, which the room still uses.
    StageController stage(StageController::Services{defaults, std::make_shared<FakeRunningApps>(),
                                                    std::make_shared<FakePointerEvents>(), nullptr,
                                                    compositor});
    stage.open();
    ASSERT_FALSE(stage.overlays().isEmpty());
    StageOverlayWindow* overlay = stage.overlays().first();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay));
    ASSERT_EQ(overlay->screenFrame(), room->display());
    room->open();
    FakePeer& here = join(QStringLiteral("A"));
    FakePeer& beside = join(QStringLiteral("B"));
    // Four points past the right edge: on the display next to this one.
    const QRectF d = room->display();
    room->receive(pointer(QPointF(0.5, 0.5)), &here);
    // A part above 1 lies beyond the right edge. On a display 1000 wide this is 1.004, four points
    // outside. The room keeps such a pointer, so it is up to the overlay to leave it out.
    room->receive(pointer(QPointF((d.width() + 4) / d.width(), 0.25)), &beside);
    ASSERT_EQ(room->livePointers().size(), 2);
    overlay->guestsChanged();
    const QImage drawn = overlay->grab().toImage();
    // The overlay is transparent where nothing is drawn, so any alpha at all means that something
    // is there.
    auto shows = [&](QPointF at) { return qAlpha(drawn.pixel(at.toPoint())) > 0; };
    EXPECT_TRUE(shows(d.center() - d.topLeft())) << "the pointer on this display";
    // Looks 1, 6, 11 and 16 points in from the edge at the height of the other pointer, so that
    // neither its dot nor a part of its decoration may spill over.
    for (int x = 1; x <= 16; x += 5)
        EXPECT_FALSE(shows(QPointF(d.width() - x, d.height() / 4))) << x << " points in from the edge";
    stage.close();
}

TEST_F(GuestRoomTest, guestsLeavingAndThePresentersActions)
{
    room->open();
    FakePeer& a = join(QStringLiteral("A"));
    FakePeer& b = join(QStringLiteral("B"));
    FakePeer& c = join(QStringLiteral("C"));
    // Held in this order: a's, b's and c's mark. The indexes used below count on it.
    for (FakePeer* p : {&a, &b, &c})
        room->receive(stamp(QStringLiteral("tick")), p);
    room->receive(pointer(QPointF(0.5, 0.5)), &a);

    // A lost connection takes the guest and the pointer at once but leaves the held marks for the
    // presenter. The name left with the guest, so the number is used instead.
    room->peerGone(&a); // the connection dropped
    EXPECT_EQ(room->guests().size(), 2);
    EXPECT_TRUE(room->pointers().isEmpty());
    EXPECT_EQ(room->held().size(), 3) << "a dropped guest's marks wait on";
    EXPECT_EQ(room->name(*a.number), QStringLiteral("Guest 1"));

    // Turning a guest away is a decision against the guest, so here the held marks go too. What
    // remains is a's mark at 0 and c's at 1.
    room->disconnect(*b.number, HostMessage::turnedAway());
    EXPECT_EQ(b.types().last(), QStringLiteral("turnedAway"));
    EXPECT_TRUE(b.closed);
    EXPECT_EQ(room->held().size(), 2) << "turning away takes the guest's held marks";

    // A copy, because show takes the entry out of the list that this would otherwise refer into.
    const GuestRoom::Held fromC = room->held()[1];
    room->show(fromC);
    EXPECT_EQ(c.types().last(), QStringLiteral("shown"));
    EXPECT_EQ(stage.stageBoard.marks.size(), 1);
    const GuestRoom::Held fromA = room->held()[0];
    room->show(fromA); // its author has gone: nobody to tell
    EXPECT_EQ(stage.stageBoard.marks.size(), 2);
    EXPECT_TRUE(room->held().isEmpty());

    room->disconnectEveryone();
    EXPECT_TRUE(room->guests().isEmpty());
    EXPECT_EQ(c.types().last(), QStringLiteral("bye"));
    EXPECT_EQ(stage.stageBoard.marks.size(), 2) << "marks on Stage stay";
}

// Stills

TEST_F(GuestRoomTest, stillsGoOnlyToApprovedGuestsWhileTheScreenIsShared)
{
    // Windows the Stage normally wants left out of a capture. Guests are meant to see the Stage's
    // drawing, so the room must not pass them on.
    stage.kept = {4242};
    room->open();
    FakePeer& waiting = join(QStringLiteral("W"), false);
    room->sendStill();
    EXPECT_EQ(grab->captures.load(), 0) << "nothing is captured while everyone waits";

    // Approving the first guest takes a still straight away, without waiting for the timer's next
    // tick.
    FakePeer& a = join(QStringLiteral("A"));
    ASSERT_TRUE(eventually([&] { return a.types().contains(QStringLiteral("screen")); }));
    EXPECT_EQ(a.types().mid(0, 3), (QStringList{"waiting", "approved", "screen"}));
    EXPECT_EQ(grab->captures.load(), 1);
    {
        QMutexLocker lock(&grab->mutex);
        ASSERT_EQ(grab->targets.last().size(), 1);
        EXPECT_EQ(grab->targets.last()[0].screen, stage.screen()) << "the Stage display alone";
        EXPECT_FALSE(grab->leftOut.last().contains(4242)) << "the overlays stay in";
    }
    const QImage jpeg =
        QImage::fromData(QByteArray::fromBase64(a.last().value("jpeg").toString().toLatin1()), "JPEG");
    ASSERT_FALSE(jpeg.isNull());
    const QRect frame = stage.screen()->geometry();
    // Always 960 wide, with the height following the display's shape in whole numbers: 1920 by
    // 1080 gives 1080 * 960 / 1920 = 540.
    EXPECT_EQ(jpeg.size(), QSize(960, frame.height() * 960 / frame.width()));

    FakePeer& b = join(QStringLiteral("B"));
    // The last still is sent again from memory, so B has a picture at once and the count of
    // captures stays at one.
    EXPECT_EQ(b.types().last(), QStringLiteral("screen")) << "a later guest gets the last still at once";
    EXPECT_EQ(grab->captures.load(), 1);
    EXPECT_FALSE(waiting.types().contains(QStringLiteral("screen")));

    // A tick while a capture runs is skipped.
    grab->held = true;
    room->sendStill();
    // The capture must have begun before the next two ticks, otherwise they would not meet a
    // running one.
    ASSERT_TRUE(eventually([&] { return grab->captures.load() == 2; }));
    room->sendStill();
    room->sendStill();
    grab->gate.release();
    ASSERT_TRUE(eventually([&] { return !room->stills().running(); }));
    EXPECT_EQ(grab->captures.load(), 2);
    // One still from memory on joining and one from the held capture. The two skipped ticks are
    // not made up for later.
    EXPECT_EQ(b.types().count(QStringLiteral("screen")), 2);
}

TEST_F(GuestRoomTest, noStillWithoutSharingEvenWhenAnEarlierInviteHadOne)
{
    room->open();
    join();
    // Makes sure there is a still that could leak into the next invite.
    ASSERT_TRUE(eventually([&] { return room->lastStill().has_value(); }));
    room->close();
    room->setSendScreen(false);
    room->open();
    FakePeer& late = join();
    room->sendStill();
    // Gives a still that was wrongly sent off a chance to arrive before the checks.
    QCoreApplication::processEvents();
    EXPECT_FALSE(late.types().contains(QStringLiteral("screen")));
    EXPECT_EQ(grab->captures.load(), 1);
}

// The handwriting check

class HandwritingCheckTest : public GuestRoomTest {
protected:
    // Preview is off so that strokes go to the reader, and the filter knows one word, so each test
    // decides by its answer what is found. The reader must be ready first, because until then a
    // reading that runs out is reported as still starting.
    void SetUp() override
    {
        GuestRoomTest::SetUp();
        room->setPreview(false);
        room->setFilter(WordFilter({QStringLiteral("cat")}));
        room->open();
        ASSERT_TRUE(eventually([&] { return room->reader().ready(); }));
        guest = &join(QStringLiteral("Writer"));
    }
    // Sends a stroke and waits until its reading has begun.
    void write(double y)
    {
        // Works just while no other reading is under way. A stroke sent during one waits in the
        // queue and does not raise the count until the first is released.
        const int before = recognizer->started();
        room->receive(line(y), guest);
        ASSERT_TRUE(eventually([&] { return recognizer->started() == before + 1; }));
    }
    void answer(const QStringList& lines)
    {
        // Needs a check that is still undecided. One that the deadline has settled no longer
        // counts as pending, so tests of late readings call release themselves and wait for busy
        // to reach zero.
        const int pending = room->pendingChecks();
        recognizer->release(lines);
        ASSERT_TRUE(eventually([&] { return room->pendingChecks() == pending - 1; }));
    }
    // Three strokes, read as nothing, nothing and then the word: all three held. Keeps the size
    // of a page that holds one stroke in `alone`.
    void writeTheWord()
    {
        write(0.2);
        // The page is cut to the strokes on it, so its size tells how much was read. This is the
        // size for a single stroke of the shape that line makes.
        alone = recognizer->sizes().last();
        answer({});
        write(0.4);
        answer({});
        write(0.6);
        answer({QStringLiteral("cat")});
        ASSERT_EQ(room->held().size(), 3);
    }
    QSize alone;
    FakePeer* guest = nullptr;
};

TEST_F(HandwritingCheckTest, threeStrokesSpellingAWordAreAllHeldWithOneMessage)
{
    write(0.2);
    answer({});
    write(0.4);
    answer({QStringLiteral("c")});
    ASSERT_EQ(stage.stageBoard.marks.size(), 2) << "readings that find nothing go on Stage";
    write(0.6);
    // No line contains the word, yet it counts: the lines of one reading are put together without
    // their spaces, so c a and t make cat.
    answer({QStringLiteral("c a"), QStringLiteral("t")});
    // The first two strokes were already shown after harmless readings. Each reading covers the
    // guest's recent strokes together, so a hit concerns all of them and takes back what is on
    // Stage.
    EXPECT_TRUE(stage.stageBoard.marks.isEmpty()) << "the earlier strokes come off Stage";
    ASSERT_EQ(room->held().size(), 3);
    for (const auto& h : room->held())
        EXPECT_EQ(h.reason, QStringLiteral("Looked like \u201Ccat\u201D"));
    // Three marks are held, but the guest is told once, and not which word was found: the reason
    // names the presenter's decision.
    EXPECT_EQ(guest->types().count(QStringLiteral("held")), 1);
    EXPECT_EQ(guest->last().value("reason").toString(), QStringLiteral("Waiting for the presenter"));
    EXPECT_TRUE(room->recentInk(*guest->number).isEmpty()) << "the next stroke starts a new window";
    for (auto level : recognizer->levels())
        EXPECT_EQ(level, TextRecognizer::Level::drawn);
}

// After a hit the window starts afresh: a harmless stroke that follows is read alone, and goes on
// Stage, however soon it comes; what was held stays held.
TEST_F(HandwritingCheckTest, aStrokeAfterAHitIsReadAloneAndGoesOnStage)
{
    writeTheWord();
    // A reader of the page: the word shows only where the held ink is on it.
    auto read = [&] { return recognizer->sizes().last() == alone ? QStringList() : QStringList{"cats"}; };
    // Less than the twenty seconds that ink stays in the window, so the held strokes would still
    // be read by age. That they are not comes from the hit.
    clock->advance(15);
    write(0.8);
    EXPECT_EQ(recognizer->sizes().last(), alone) << "read without the held strokes";
    answer(read());
    EXPECT_EQ(stage.stageBoard.marks.size(), 1) << "the dash reaches Stage";
    EXPECT_EQ(room->held().size(), 3);
    EXPECT_EQ(guest->types().count(QStringLiteral("held")), 1);
    EXPECT_EQ(room->recentInk(*guest->number).size(), 1);
}

// Held strokes the presenter shows or discards leave the window: the next stroke is read alone,
// and what was shown stays on Stage, even when a reading begun before the show finds the word.
TEST_F(HandwritingCheckTest, marksThePresenterDecidedOnAreNeitherReadAgainNorTakenBack)
{
    writeTheWord();
    auto read = [&] { return recognizer->sizes().last() == alone ? QStringList() : QStringList{"cat"}; };
    // Goes over a copy, since each show takes an entry out of the room's list.
    for (const GuestRoom::Held& h : QList<GuestRoom::Held>(room->held()))
        room->show(h);
    ASSERT_EQ(stage.stageBoard.marks.size(), 3);
    EXPECT_TRUE(room->recentInk(*guest->number).isEmpty());

    write(0.8);
    EXPECT_EQ(recognizer->sizes().last(), alone) << "read without the shown strokes";
    answer(read());
    EXPECT_EQ(stage.stageBoard.marks.size(), 4);
    EXPECT_TRUE(room->held().isEmpty());
    EXPECT_EQ(guest->types().count(QStringLiteral("held")), 1);

    // A stroke held by the deadline stays in the window. Shown while a later stroke's reading,
    // begun with it, runs, it stays on Stage when that reading finds the word.
    const auto runOut = [&] {
        write(0.2);
        clock->advance(10);
        room->decideDue();
        recognizer->release({});
        ASSERT_TRUE(eventually([&] { return room->reader().busy() == 0; }));
        ASSERT_EQ(room->held().size(), 1);
        ASSERT_EQ(room->recentInk(*guest->number).size(), 1);
    };
    // Moves the clock past the twenty second window, so the stroke from before is out of it and
    // the next one is read alone.
    clock->advance(20.5);
    runOut();
    write(0.4);
    EXPECT_NE(recognizer->sizes().last(), alone) << "read with the held stroke";
    // Shown after the reading began with this stroke on the page and before its result is in. The
    // presenter's decision has to win over a word found later.
    room->show(room->held().first());
    answer({QStringLiteral("cat")});
    // The three strokes of the word, the one at 0.8 and the one just shown. The stroke at 0.4
    // brought the word, so it alone is held.
    EXPECT_EQ(stage.stageBoard.marks.size(), 5) << "shown marks are never taken back";
    ASSERT_EQ(room->held().size(), 1);

    // Discarded, one by one or all at once, they leave the window too.
    room->discard(room->held().first());
    for (const bool all : {false, true}) {
        clock->advance(20.5);
        runOut();
        if (all)
            room->discardAll();
        else
            room->discard(room->held().first());
        EXPECT_TRUE(room->recentInk(*guest->number).isEmpty());
    }
}

TEST_F(HandwritingCheckTest, theRecentWindowIsTwentySecondsAndSixteenMarks)
{
    write(0.2);
    answer({});
    // Half a second more than the window, so the first stroke no longer counts when the second
    // comes.
    clock->advance(20.5);
    write(0.4);
    answer({});
    EXPECT_EQ(room->recentInk(*guest->number).size(), 1) << "older than 20 s";
    // Sixteen more strokes without moving the clock, so now the limit on number takes effect and
    // not the one on age. The stroke at 0.4 drops out.
    for (int i = 0; i < 16; ++i) {
        write(0.1 + i * 0.05);
        answer({});
    }
    EXPECT_EQ(room->recentInk(*guest->number).size(), 16) << "the 17th pushed the oldest out";
    write(0.9);
    answer({QStringLiteral("cat")});
    // Of 19 strokes in all, the reading covers the last 16. Those 16 are held and the other three
    // stay where they are.
    EXPECT_EQ(room->held().size(), 16);
    // The stroke older than 20 s and the two pushed out of the window stay on Stage.
    EXPECT_EQ(stage.stageBoard.marks.size(), 3);
}

TEST_F(HandwritingCheckTest, resultAndDeadlineAreDecidedOnce)
{
    write(0.2);
    // The deadline is ten seconds from when the stroke came in: at 9.9 nothing happens, at 10 the
    // mark is held. The room does this in decideDue, which the tests call instead of waiting for a
    // timer.
    clock->advance(9.9);
    room->decideDue();
    EXPECT_TRUE(room->held().isEmpty());
    clock->advance(0.1);
    room->decideDue();
    ASSERT_EQ(room->held().size(), 1);
    EXPECT_EQ(room->held()[0].reason, QStringLiteral("Couldn't be read in time"));
    // The reader was blocked all this time and now returns a word. The check has been decided, so
    // the result must neither hold the mark twice nor send a message.
    recognizer->release({QStringLiteral("cat")});
    ASSERT_TRUE(eventually([&] { return room->reader().busy() == 0; }));
    EXPECT_EQ(room->held().size(), 1) << "a late reading changes nothing, even with a word";
    EXPECT_TRUE(stage.stageBoard.marks.isEmpty());
    EXPECT_FALSE(guest->types().contains(QStringLiteral("held")));

    write(0.4);
    answer({});
    // The reading came back in time and settled the check, so passing the deadline afterwards must
    // not hold the mark that is already on Stage.
    clock->advance(11);
    room->decideDue();
    EXPECT_EQ(room->held().size(), 1) << "a decided check has no deadline left";
    EXPECT_EQ(stage.stageBoard.marks.size(), 1);
}

// A check runs to its end after the invite ends and its outcome is applied as usual; the guest's
// recent ink is kept. A word found then holds the marks without a message: the guest is gone.
TEST_F(HandwritingCheckTest, checksRunToTheirEndAfterTheInviteEnds)
{
    // The first stroke is being read and the two after it queue up, so three checks are pending
    // when the invite ends.
    write(0.2);
    room->receive(line(0.4), guest); // waits behind the first
    room->receive(line(0.6), guest);
    room->close();
    // Counted after the bye, so anything more would be a message to a guest who has left.
    const int messages = guest->types().size();
    EXPECT_EQ(room->recentInk(*guest->number).size(), 3);
    EXPECT_EQ(room->pendingChecks(), 3);

    answer({});
    EXPECT_EQ(stage.stageBoard.marks.size(), 1) << "found clean: on Stage";
    // The second reading covers the first two strokes, so the hit takes the first off Stage and
    // holds both. The third stroke has its own check and is still undecided.
    answer({QStringLiteral("cat")});
    EXPECT_TRUE(stage.stageBoard.marks.isEmpty()) << "the earlier stroke is taken off again";
    EXPECT_EQ(room->held().size(), 2);
    EXPECT_TRUE(room->recentInk(*guest->number).isEmpty());
    // The last one runs out of time.
    clock->advance(10);
    room->decideDue();
    ASSERT_EQ(room->held().size(), 3);
    EXPECT_EQ(room->held().last().reason, QStringLiteral("Couldn't be read in time"));
    EXPECT_EQ(room->pendingChecks(), 0);
    EXPECT_EQ(guest->types().size(), messages) << "the guest is gone: told nothing";
}

// Closing the Stage empties its board: a reading that finds nothing afterwards puts no mark on
// the board for the Stage's next opening.
TEST_F(HandwritingCheckTest, aReadingDoneAfterTheStageClosedLeavesNoMark)
{
    write(0.2);
    // Closing Stage ends the invite through its signal and empties the board, while the reading
    // goes on.
    stage.close();
    EXPECT_FALSE(room->isOpen());
    answer({});
    EXPECT_TRUE(stage.stageBoard.marks.isEmpty());
    EXPECT_TRUE(room->held().isEmpty());
}

TEST_F(HandwritingCheckTest, aFullQueueHoldsTheMarkWithTheTimeOutNote)
{
    write(0.1); // being read
    // Fills the queue behind the stroke being read. None of these is held yet, as they still have
    // their time.
    for (int i = 0; i < HandwritingReader::maxWaiting; ++i)
        room->receive(line(0.2 + i * 0.1), guest);
    EXPECT_TRUE(room->held().isEmpty());
    // One too many for the queue. It is held at once, without the clock moving, because it could
    // not be read before its deadline anyway.
    room->receive(line(0.9), guest);
    ASSERT_EQ(room->held().size(), 1);
    EXPECT_EQ(room->held()[0].reason, QStringLiteral("Couldn't be read in time"));
}

TEST_F(GuestRoomTest, beforeTheWarmUpAReadingThatRunsOutIsStillStarting)
{
    // Holds the warm-up page at the gate as well, so the reader never gets ready before the
    // deadline and the note can say so instead of blaming the handwriting.
    recognizer->gateWarmUp = true;
    room->setPreview(false);
    room->open();
    FakePeer& a = join();
    room->receive(line(0.5), &a);
    clock->advance(10);
    room->decideDue();
    ASSERT_EQ(room->held().size(), 1);
    EXPECT_EQ(room->held()[0].reason, QStringLiteral("The handwriting reader is still starting"));
    // This answer goes to the warm-up page, which was first at the gate.
    recognizer->release({});
    ASSERT_TRUE(eventually([&] { return room->reader().ready(); }));
}

TEST(HandwritingPage, marksAreDrawnBlackOnWhiteAndBounded)
{
    StampLibrary& library = StampLibrary::shared();
    // Builds a guest's ink mark with its kind, colour and width chosen freely, so the cases can
    // show that the page ignores them.
    auto ink = [](InkStroke::Kind kind, const char* colour, double width, QList<QPointF> points) {
        InkStroke s;
        s.kind = kind;
        s.color = StageColor::raw(QString::fromLatin1(colour));
        s.width = width;
        s.points = std::move(points);
        StageMark m = StageMark::make(s);
        m.author = StageAuthor::guestNumber(1);
        return m;
    };
    // A yellow highlighter is read as a black pen at least 5 wide.
    const QImage page = HandwritingReader::render(
        {ink(InkStroke::Kind::highlighter, "#FFD60A", 2, {{100, 100}, {300, 100}})}, library);
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(page.format(), QImage::Format_Grayscale8);
    // Counts the dark pixels down the middle column. The stroke is level, so the count is its
    // width: the 2 asked for is raised to 5, with room up to 7 for soft edges.
    int dark = 0;
    for (int y = 0; y < page.height(); ++y)
        if (qGray(page.pixel(page.width() / 2, y)) < 128) ++dark;
    EXPECT_GE(dark, 5) << "at least 5 points of black across the stroke";
    EXPECT_LE(dark, 7) << "drawn as a pen, not a highlighter's band";
    // A corner away from the stroke, to see that the page is white and not transparent or black.
    EXPECT_EQ(qGray(page.pixel(2, 2)), 255);

    const QImage huge =
        HandwritingReader::render({ink(InkStroke::Kind::pen, "#E5484D", 4, {{0, 0}, {4000, 1000}})}, library);
    // Large pages are scaled so that the longer side is 1600, which bounds the time a reading
    // takes. Here a stroke 4000 wide is drawn at about 0.4 of its size.
    EXPECT_EQ(std::max(huge.width(), huge.height()), 1600);
    // Nothing to draw gives a null image and not an empty white page.
    EXPECT_TRUE(HandwritingReader::render({}, library).isNull());
    EXPECT_TRUE(HandwritingReader::render({ink(InkStroke::Kind::pen, "#000000", 4, {})}, library).isNull())
        << "ink without points covers nothing";
}

// The phone remote

class StageRemoteTest : public GuestRoomTest {
protected:
    // With bind the phone says hello with the current code. Without it the connection is unknown
    // to the remote, for tests of senders that must be ignored.
    FakePeer& phone(bool bind = true)
    {
        peers.push_back(std::make_unique<FakePeer>());
        FakePeer& p = *peers.back();
        if (bind) remote->receive(RemoteMessage{RemoteMessage::Hello{remote->token()}}, &p);
        return p;
    }
    void press(FakePeer& p, RemoteCommand c) { remote->receive(RemoteMessage{c}, &p); }
};

TEST_F(StageRemoteTest, openingTwiceKeepsTheCodeAndReopeningMakesANewOne)
{
    remote->open();
    ASSERT_TRUE(remote->isOpen());
    const QString code = remote->token();
    // Longer than the eight characters of a guest's code.
    EXPECT_EQ(code.size(), 10);
    ASSERT_TRUE(remote->url());
    EXPECT_TRUE(remote->url()->contains(QStringLiteral("/remote?k=") + code)) << remote->url()->toStdString();
    FakePeer& p = phone();
    remote->open();
    EXPECT_EQ(remote->token(), code);
    EXPECT_TRUE(remote->connected());
    remote->close();
    EXPECT_TRUE(p.closed);
    EXPECT_FALSE(remote->connected());
    // No invite is open in this test, so closing the remote lets the server stop as well.
    EXPECT_FALSE(room->server().isRunning());
    remote->open();
    EXPECT_NE(remote->token(), code);
    FakePeer stale;
    remote->receive(RemoteMessage{RemoteMessage::Hello{code}}, &stale);
    EXPECT_EQ(stale.types(), QStringList{QStringLiteral("turnedAway")});
    EXPECT_TRUE(stale.closed);
}

TEST_F(StageRemoteTest, aNewerPhoneTakesOverAndTheOlderIsTurnedAway)
{
    remote->open();
    FakePeer& first = phone();
    // The phone gets the state right after its hello, so its buttons are correct before anything
    // changes.
    EXPECT_EQ(first.types(), QStringList{QStringLiteral("state")});
    FakePeer& second = phone();
    // Told the truth: another phone took over (the code still works), and it stops trying.
    EXPECT_EQ(first.types().last(), QStringLiteral("replaced")) << "so it stops trying to take it back";
    EXPECT_TRUE(first.closed);
    EXPECT_TRUE(second.remote);
    press(first, RemoteCommand::pen);
    EXPECT_TRUE(stage.calls.isEmpty()) << "the displaced phone's commands are dropped";
    FakePeer& stranger = phone(false);
    // The flag alone gives no rights, just as a forged number gives none in the guest room:
    // commands are taken from the connection that said hello with the code.
    stranger.remote = true;
    press(stranger, RemoteCommand::pen);
    EXPECT_TRUE(stage.calls.isEmpty()) << "an unbound sender is dropped";
    // The bound phone went away by itself, which frees the place without turning anyone away.
    remote->peerGone(&second);
    EXPECT_FALSE(remote->connected());
    FakePeer& third = phone();
    EXPECT_TRUE(remote->connected());
    EXPECT_TRUE(third.remote);
}

TEST_F(StageRemoteTest, commandsOpenStageFirstExceptOpenAndStart)
{
    remote->open();
    FakePeer& p = phone();
    struct Case {
        RemoteCommand command;
        bool opensFirst;
    };
    for (const Case c : {Case{RemoteCommand::pen, true}, Case{RemoteCommand::undo, true},
                         Case{RemoteCommand::intervene, true}, Case{RemoteCommand::close, true},
                         Case{RemoteCommand::start, false}}) {
        // Closed again for each command, so that whether it opens Stage first can be seen from the
        // first entry in the log.
        stage.stageOpen = false;
        stage.calls.clear();
        const int pushes = int(p.sent.size());
        press(p, c.command);
        // value(0) gives an empty string when the Stage was asked nothing, so start, which goes to
        // the tape, passes without a check of its own.
        EXPECT_EQ(stage.calls.value(0) == QStringLiteral("open"), c.opensFirst)
            << RemoteCommands::rawValue(c.command).toStdString();
        // Opening Stage and carrying out the command emit several changes, yet the phone gets one
        // message, sent before receive returns.
        EXPECT_EQ(p.sent.size(), pushes + 1) << "one push right after the command";
    }
    stage.stageOpen = true;
    room->open();
    // With Stage open, the open command works as a switch and closes it. The remote stays on, so
    // the phone can open Stage again.
    press(p, RemoteCommand::open);
    EXPECT_FALSE(stage.stageOpen);
    EXPECT_FALSE(room->isOpen()) << "closing Stage ends the invite";
    EXPECT_TRUE(remote->isOpen());
    EXPECT_FALSE(p.last().value("open").toBool());
}

TEST_F(StageRemoteTest, lineStepsThroughTheShapesAndColourWraps)
{
    remote->open();
    FakePeer& p = phone();
    stage.stageOpen = true;
    // Line, arrow and box follow one another and start over. From a tool outside that round, such
    // as the pen or the eraser, the button begins with the line.
    const QList<std::pair<StageTool, StageTool>> steps = {{StageTool::pen, StageTool::line},
                                                          {StageTool::line, StageTool::arrow},
                                                          {StageTool::arrow, StageTool::box},
                                                          {StageTool::box, StageTool::line},
                                                          {StageTool::eraser, StageTool::line}};
    for (const auto& [from, to] : steps) {
        stage.currentTool = from;
        press(p, RemoteCommand::line);
        EXPECT_EQ(stage.currentTool, to) << StageTools::rawValue(from).toStdString();
    }
    const auto& pens = StageColor::pens();
    // The last of the eight pens leads back to the first. A colour that is not among the pens has
    // no next one and so starts at the first too.
    const QList<std::pair<StageColor, StageColor>> colours = {
        {pens[0].color, pens[1].color},
        {pens[7].color, pens[0].color},
        {StageColor::raw(QStringLiteral("#123456")), pens[0].color}};
    for (const auto& [from, to] : colours) {
        stage.currentColor = from;
        press(p, RemoteCommand::colour);
        EXPECT_EQ(stage.currentColor, to) << from.hex.toStdString();
    }
}

TEST_F(StageRemoteTest, tapeCommandsFollowThePlayer)
{
    remote->open();
    FakePeer& p = phone();
    stage.stageOpen = true;
    struct Case {
        bool player;
        RemoteCommand command;
        QString call;
    };
    // A loaded player changes what start means: it plays, where without one it starts a recording.
    // Intervene and resume need a player and do nothing without one.
    for (const Case& c :
         {Case{false, RemoteCommand::start, "start"}, Case{true, RemoteCommand::start, "play"},
          Case{false, RemoteCommand::stop, "remoteStop"}, Case{true, RemoteCommand::intervene, "intervene"},
          Case{false, RemoteCommand::intervene, ""}, Case{true, RemoteCommand::resume, "resume"},
          Case{false, RemoteCommand::resume, ""}, Case{false, RemoteCommand::record, "openPanel"}}) {
        tape.calls.clear();
        tape.player = c.player;
        press(p, c.command);
        EXPECT_EQ(tape.calls.join(','), c.call)
            << RemoteCommands::rawValue(c.command).toStdString() << c.player;
    }
    tape.player = true;
    tape.isPlaying = true;
    tape.isRecording = true;
    // Pushes straight away, so the message can be read on the next line without running the event
    // loop.
    remote->push();
    EXPECT_TRUE(p.last().value("playing").toBool());
    EXPECT_TRUE(p.last().value("recording").toBool());
}

TEST_F(StageRemoteTest, aBurstOfChangesIsPushedOnceAfterItEnds)
{
    remote->open();
    FakePeer& p = phone();
    const int before = int(p.sent.size());
    for (int i = 0; i < 5; ++i)
        emit stage.changed();
    emit tape.changed();
    EXPECT_TRUE(remote->pushPending());
    EXPECT_EQ(p.sent.size(), before);
    ASSERT_TRUE(eventually([&] { return !remote->pushPending(); }));
    EXPECT_EQ(p.sent.size(), before + 1);
    remote->close();
    emit stage.changed();
    EXPECT_FALSE(remote->pushPending()) << "no watch while off";
}

// The Guests panel

class GuestPanelTest : public GuestRoomTest {
protected:
    QWidget* row(GuestPanel& panel, qint64 id)
    {
        // Rows are found by the guest's number and not by their place. A guest without a row gives
        // null, which the tests use to see that a row is gone.
        return panel.guestList()->findChild<QWidget*>(QStringLiteral("guest:%1").arg(id));
    }
    QStringList buttons(QWidget* w)
    {
        QStringList out;
        // The names come in the order the buttons were added to the row, so the comparisons check
        // the order as well as the set.
        for (auto* b : w->findChildren<QPushButton*>())
            out << b->objectName();
        return out;
    }
};

TEST_F(GuestPanelTest, sectionsAndButtonsFollowTheRoom)
{
    room->open();
    GuestPanel panel(*room);
    EXPECT_FALSE(panel.inviteBlock()->isHidden());
    EXPECT_EQ(panel.address()->text(), *room->url());
    EXPECT_FALSE(panel.qrCode()->isHidden());
    EXPECT_EQ(panel.heading()->text(), QStringLiteral("No guests yet."));
    EXPECT_FALSE(panel.disconnectEveryoneButton()->isEnabled());
    EXPECT_TRUE(panel.endButton()->isEnabled());
    EXPECT_TRUE(panel.heldSection()->isHidden());
    EXPECT_TRUE(panel.screenNote()->isHidden()) << "the screen is shared";

    // A name that looks like markup is shown as typed, never rendered.
    const QString markup = QStringLiteral("<img src=\"/etc/x.png\">B");
    join(QStringLiteral("Ada"), false);
    join(markup, false);
    EXPECT_EQ(panel.heading()->text(), QStringLiteral("Guests"));
    EXPECT_TRUE(panel.disconnectEveryoneButton()->isEnabled());
    // A waiting guest can be let in or turned away. Once approved, the same row offers to clear
    // marks or disconnect instead.
    EXPECT_EQ(buttons(row(panel, 1)), (QStringList{"turnAway", "approve"}));
    auto* name = row(panel, 2)->findChild<QLabel*>(QStringLiteral("name"));
    // A QLabel guesses rich text by default, so without this format the name would be rendered and
    // could pull in a local image.
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(name->text(), markup);

    row(panel, 1)->findChild<QPushButton*>(QStringLiteral("approve"))->click();
    EXPECT_TRUE(room->guests()[0].approved);
    EXPECT_EQ(buttons(row(panel, 1)), (QStringList{"clearMarks", "disconnect"}));
    row(panel, 1)->findChild<QPushButton*>(QStringLiteral("clearMarks"))->click();
    EXPECT_TRUE(stage.calls.contains(QStringLiteral("clearGuest:1")));
    row(panel, 2)->findChild<QPushButton*>(QStringLiteral("turnAway"))->click();
    EXPECT_EQ(peers[1]->types().last(), QStringLiteral("turnedAway"));
    // The row must be out of the list as soon as the click returns, without waiting for the event
    // loop.
    EXPECT_EQ(row(panel, 2), nullptr);

    panel.previewSwitch()->setChecked(false);
    EXPECT_FALSE(room->preview());
    // The switch writes through the room to the store, so the choice is there at the next start.
    EXPECT_EQ(defaults->value(QStringLiteral("stage.guests.preview")), QJsonValue(false));
}

// The pixels of a code on screen that are neither black nor white: a code scaled to its frame
// with interpolation has them along every module's edge.
int greyPixels(QLabel* code)
{
    // Looks at what the widget really paints, so the scaling from the pixmap to the label is part
    // of what is measured.
    const QImage shown = code->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int grey = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const int g = qGray(shown.pixel(x, y));
            grey += g != 0 && g != 255 ? 1 : 0;
        }
    // An image that could not be grabbed gives -1, so it can't pass for a code without grey.
    return shown.isNull() ? -1 : grey;
}

TEST_F(GuestPanelTest, theInviteCodeKeepsHardModuleEdgesInItsFrame)
{
    room->open();
    GuestPanel panel(*room);
    panel.show();
    ASSERT_TRUE(eventually([&] { return panel.qrCode()->isVisible(); }));
    // Scaling 220 down to 150 would blur the edges if pixels were blended. Without blending,
    // pixels are left out and the rest stay pure black or white.
    EXPECT_EQ(panel.qrCode()->size(), QSize(150, 150));
    EXPECT_EQ(panel.qrCode()->pixmap().width(), 220) << "drawn at 220 and shown at 150";
    EXPECT_EQ(greyPixels(panel.qrCode()), 0);
}

TEST_F(GuestPanelTest, heldRowsShowTheirAuthorAndReason)
{
    room->open();
    GuestPanel panel(*room);
    FakePeer& a = join(QStringLiteral("Ada"));
    room->receive(stamp(QStringLiteral("tick")), &a);
    // The stamp above is held for preview. Turned off now, preview no longer holds the stroke, so
    // that one has to be held by its deadline and gets another reason.
    room->setPreview(false);
    room->receive(line(0.3), &a);
    clock->advance(10);
    ASSERT_TRUE(eventually([&] { return recognizer->started() == 1; }));
    room->decideDue();
    ASSERT_EQ(room->held().size(), 2);
    EXPECT_FALSE(panel.heldSection()->isHidden());

    // Looks the row up again on each call, by its index in the held list, since the panel may have
    // made new rows in between.
    auto reason = [&](int i) {
        return panel.heldList()
            ->findChild<QWidget*>(QStringLiteral("held:%1").arg(i))
            ->findChild<QLabel*>(QStringLiteral("reason"));
    };
    const QColor grey = reason(0)->palette().color(QPalette::WindowText);
    const QColor orange = reason(1)->palette().color(QPalette::WindowText);
    EXPECT_EQ(reason(0)->text(), QStringLiteral("Preview"));
    EXPECT_EQ(orange, Look::systemOrange()) << "every other reason is orange";
    EXPECT_NE(grey, Look::systemOrange());

    room->peerGone(&a);
    auto name = panel.heldList()
                    ->findChild<QWidget*>(QStringLiteral("held:0"))
                    ->findChild<QLabel*>(QStringLiteral("name"));
    // The mark outlives its author's connection, so the row falls back to the number.
    EXPECT_EQ(name->text(), QStringLiteral("Guest 1"));

    panel.showAllButton()->click();
    EXPECT_TRUE(room->held().isEmpty());
    EXPECT_EQ(stage.stageBoard.marks.size(), 2);
    EXPECT_TRUE(panel.heldSection()->isHidden());
    // The reading of the stroke is still blocked at the gate; its check was decided by the
    // deadline.
    recognizer->release({});
}

TEST_F(GuestPanelTest, theScreenNoteSaysWhyThereAreNoStills)
{
    struct Case {
        bool sendScreen;
        bool access;
        QString note;
    };
    // The switch decides before the permission does: with it off the note is the same either way,
    // and a missing permission is mentioned just when the screen was meant to be sent.
    for (const Case& c :
         {Case{true, false, GuestPanel::sendScreenNote}, Case{false, true, GuestPanel::noScreenNote},
          Case{false, false, GuestPanel::noScreenNote}}) {
        screenAccess = c.access;
        make();
        room->setSendScreen(c.sendScreen);
        room->open();
        GuestPanel panel(*room);
        EXPECT_FALSE(panel.screenNote()->isHidden());
        EXPECT_EQ(panel.screenNote()->text(), c.note);
    }
}

TEST_F(GuestPanelTest, theFloatingPanelIsMadeOnceAndEndingTheInviteClosesIt)
{
    room->openPanel();
    ASSERT_TRUE(room->isOpen());
    QWidget* first = room->panel();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Guests"));
    EXPECT_EQ(first->size(), QSize(380, 560));
    // The panel floats above the presentation without taking the keyboard from it.
    EXPECT_TRUE(first->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(first->windowFlags() & Qt::WindowStaysOnTopHint);
    room->openPanel();
    EXPECT_EQ(room->panel(), first);
    join();
    first->close();
    // The closed panel is deleted through the event loop, so room->panel() turns null a little
    // later and not within close.
    ASSERT_TRUE(eventually([&] { return room->panel() == nullptr; }));
    room->openPanel();
    EXPECT_NE(room->panel(), nullptr);
    EXPECT_EQ(room->guests().size(), 1) << "closing the panel keeps the invite";
    static_cast<GuestPanel*>(room->panel())->endButton()->click();
    EXPECT_FALSE(room->isOpen());
    // Ending the invite from inside the panel also closes it, again by way of the event loop, so
    // the button that was clicked is not destroyed during its own click.
    ASSERT_TRUE(eventually([&] { return room->panel() == nullptr; }));
}

TEST_F(GuestPanelTest, rowsStayUnderThePointerWhenAGuestLeaves)
{
    room->open();
    GuestPanel panel(*room);
    panel.resize(GuestPanel::panelWidth, GuestPanel::panelHeight);
    panel.show();
    join(QStringLiteral("Ada"), false);
    FakePeer& bea = join(QStringLiteral("Bea"), false);
    join(QStringLiteral("Cy"), false);
    // Positions exist once the layout has run. Before that the rows could all report the same
    // place.
    ASSERT_TRUE(eventually([&] { return row(panel, 3)->y() > row(panel, 2)->y(); }));
    const int y = row(panel, 3)->y();
    // A QPointer turns null when its button is deleted, so it reveals whether the first row was
    // rebuilt or kept.
    QPointer<QPushButton> approve = row(panel, 1)->findChild<QPushButton*>(QStringLiteral("approve"));

    QEvent enter(QEvent::Enter);
    // The pointer is feigned by sending the event that the list watches for. While it is inside,
    // rows must not move, or a click meant for one guest would hit another.
    QCoreApplication::sendEvent(panel.guestList(), &enter);
    room->peerGone(&bea);
    EXPECT_EQ(row(panel, 2), nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(row(panel, 3)->y(), y) << "the row below the leaver stays where the pointer is";
    EXPECT_FALSE(approve.isNull()) << "a remaining guest's row is not rebuilt";
    // A newcomer may not shift the rows either, even though there is a blank that the new row
    // could fill.
    join(QStringLiteral("Dee"), false);
    QCoreApplication::processEvents();
    EXPECT_EQ(row(panel, 3)->y(), y);

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(panel.guestList(), &leave);
    // The blank is closed on leaving and its placeholder removed, which moves the third row up.
    EXPECT_TRUE(eventually([&] { return row(panel, 3)->y() < y; }))
        << "the blank closes once the pointer goes";
    EXPECT_EQ(panel.guestList()->findChild<QWidget*>(QStringLiteral("gap")), nullptr);
}

TEST_F(GuestPanelTest, aHeldMarksReasonKeepsItsWordsTogether)
{
    room->open();
    GuestPanel panel(*room);
    panel.resize(GuestPanel::panelWidth, GuestPanel::panelHeight);
    FakePeer& a = join(QStringLiteral("Ada"));
    room->receive(stamp(QStringLiteral("tick")), &a);
    ASSERT_EQ(room->held().size(), 1);
    panel.show();
    QWidget* held = panel.heldList()->findChild<QWidget*>(QStringLiteral("held:0"));
    auto* reason = held->findChild<QLabel*>(QStringLiteral("reason"));
    // The longest reason the room gives, at the panel's own width.
    reason->setText(QStringLiteral("Couldn't be read in time"));
    ASSERT_TRUE(eventually([&] { return reason->width() > 0; }));
    QCoreApplication::processEvents();
    // Compares the label's width with that of its text, since a narrower label would wrap or cut
    // the reason.
    EXPECT_GE(reason->width(), reason->fontMetrics().horizontalAdvance(reason->text()))
        << "the reason fits on one line";
    // Room given to the reason must not come at the cost of the buttons, which have to stay inside
    // the row.
    for (auto* b : held->findChildren<QPushButton*>())
        EXPECT_TRUE(held->rect().contains(b->geometry())) << b->objectName().toStdString();
}

TEST(HeldThumbBox, aDotIsCentredInABoxOfTheCanvasShape)
{
    StampMark s;
    s.stampID = QStringLiteral("tick");
    s.center = {500, 300};
    // So small that its own bounds would make a useless thumbnail. The box therefore grows around
    // the centre to at least 60 high, and at 120 to 68 that makes it about 106 wide.
    s.size = 0.01;
    const QRectF box = HeldThumb::box(StageMark::make(s), QSizeF(120, 68));
    EXPECT_NEAR(box.center().x(), 500, 1e-6);
    EXPECT_NEAR(box.center().y(), 300, 1e-6);
    EXPECT_NEAR(box.width() / box.height(), 120.0 / 68.0, 1e-6);
    // A smaller box would enlarge the dot until nothing of its surroundings could be seen.
    EXPECT_GE(box.height(), 60);
}

// The cards

TEST_F(GuestRoomTest, wordsAreAddedTrimmedInLowerCaseOnce)
{
    room->setFilter(WordFilter({QStringLiteral("cat")}));
    GuestSettingsCard card(*room);
    struct Case {
        QString typed;
        bool addEnabled;
        QStringList words;
        QString left;
    };
    // The rows build on one another. Blanks around a word go and capitals become small, so RUDE
    // WORD is already there: the list stays and the text is left in the field for the user to see.
    // Blanks alone leave the button off, and Return has to respect that too.
    const QList<Case> cases = {
        {QStringLiteral("  Rude Word\t"), true, {"cat", "rude word"}, ""},
        {QStringLiteral("RUDE WORD"), true, {"cat", "rude word"}, "RUDE WORD"},
        {QStringLiteral("   "), false, {"cat", "rude word"}, "   "},
        {QStringLiteral("Dog"), true, {"cat", "rude word", "dog"}, ""},
    };
    for (const Case& c : cases) {
        card.wordField()->setText(c.typed);
        EXPECT_EQ(card.addButton()->isEnabled(), c.addEnabled) << c.typed.toStdString();
        QTest::keyClick(card.wordField(), Qt::Key_Return);
        EXPECT_EQ(room->filter().words, c.words) << c.typed.toStdString();
        EXPECT_EQ(card.wordField()->text(), c.left) << c.typed.toStdString();
    }
    EXPECT_EQ(defaults->value(QStringLiteral("stage.guests.blocked")).toArray().size(), 3);
    ASSERT_EQ(card.words()->chips().size(), 3);
    // The second chip is rude word, as the chips follow the order of the list.
    card.words()->chips()[1]->findChild<QToolButton*>(QStringLiteral("remove"))->click();
    EXPECT_EQ(room->filter().words, (QStringList{"cat", "dog"}));
    card.starterButton()->click();
    // The starter list replaces the words and is not added to them.
    EXPECT_EQ(room->filter(), WordFilter::starter());
}

TEST_F(GuestRoomTest, aLongBlockedWordsChipIsNeverCut)
{
    room->setFilter(WordFilter({QStringLiteral("cat"), QStringLiteral("zebra crossing"),
                                QStringLiteral("dog"), QStringLiteral("an unusually long blocked phrase")}));
    GuestSettingsCard card(*room);
    FlowWords* words = card.words();
    card.show();
    // Narrow, middle and wide, so that chips have to wrap differently each time.
    for (int cardWidth : {300, 460, 700}) {
        card.resize(cardWidth, 900);
        ASSERT_TRUE(eventually([&] { return words->width() > 0 && words->height() > 0; }));
        QCoreApplication::processEvents();
        const int width = words->width();
        const auto chips = words->chips();
        for (int i = 0; i < chips.size(); ++i) {
            QWidget* chip = chips[i];
            auto* word = chip->findChild<QLabel*>(QStringLiteral("word"));
            const std::string at = word->text().toStdString() + " at " + std::to_string(width);
            // A chip gets the width it asks for unless that is more than the whole row, in which
            // case the row is all it can have.
            EXPECT_GE(chip->width(), std::min(chip->sizeHint().width(), width)) << at;
            EXPECT_GE(chip->width(), 90) << at;
            // QRect::right is the last column inside, so a chip that ends exactly at the edge has
            // width - 1. The same goes for bottom.
            EXPECT_LE(chip->geometry().right(), width - 1) << at;
            EXPECT_LE(chip->geometry().bottom(), words->height() - 1) << at;
            // Each chip is compared with those before it, which covers each pair once.
            for (int j = 0; j < i; ++j)
                EXPECT_FALSE(chip->geometry().intersects(chips[j]->geometry())) << at;
        }
    }
}

TEST_F(GuestRoomTest, stampsAreAllowedInTheOrderTheyWereTicked)
{
    room->setAllowedStamps({});
    GuestSettingsCard card(*room);
    ASSERT_GE(card.stampButtons().size(), 3);
    // Ticked third button first and first button second, so that the expected list differs from
    // the order on the card.
    QToolButton* a = card.stampButtons()[2];
    QToolButton* b = card.stampButtons()[0];
    a->click();
    b->click();
    EXPECT_EQ(room->allowedStamps(), (QStringList{a->objectName(), b->objectName()}));
    EXPECT_TRUE(a->toolTip().endsWith(QStringLiteral(": allowed")));
    a->click();
    EXPECT_EQ(room->allowedStamps(), QStringList{b->objectName()});
    EXPECT_TRUE(a->toolTip().endsWith(QStringLiteral(": not allowed")));
    card.screenSwitch()->setChecked(false);
    EXPECT_EQ(defaults->value(QStringLiteral("stage.guests.screen")), QJsonValue(false));
    EXPECT_EQ(defaults->value(QStringLiteral("stage.guests.stamps")).toArray().size(), 1);
}

TEST_F(GuestRoomTest, settingsReadBackAndBadValuesKeepTheirDefaults)
{
    defaults->setValue(QStringLiteral("stage.guests.preview"), false);
    // One entry that isn't text spoils the whole list: the room falls back to the starter words
    // and does not keep the good entry.
    defaults->setValue(QStringLiteral("stage.guests.blocked"), QJsonArray{"a", 1});
    defaults->setValue(QStringLiteral("stage.guests.stamps"), QJsonArray{"star", "tick"});
    // A text is not a truth value, whatever it says, so the switch keeps its default of on.
    defaults->setValue(QStringLiteral("stage.guests.screen"), QStringLiteral("no"));
    // Settings are read when a room is made, so the fixture's first room would not see these.
    make();
    EXPECT_FALSE(room->preview());
    EXPECT_EQ(room->filter(), WordFilter::starter());
    EXPECT_EQ(room->allowedStamps(), (QStringList{"star", "tick"}));
    EXPECT_TRUE(room->sendScreen());
}

class RemoteCardTest : public StageRemoteTest {};

TEST_F(RemoteCardTest, showsOffOnAndOnWithoutAnAddress)
{
    RemoteCard card(*remote);
    EXPECT_FALSE(card.showButton()->isHidden());
    EXPECT_TRUE(card.stopButton()->isHidden());
    EXPECT_TRUE(card.codeRow()->isHidden());
    EXPECT_TRUE(card.problemLabel()->isHidden());

    card.showButton()->click();
    EXPECT_TRUE(card.showButton()->isHidden());
    EXPECT_FALSE(card.codeRow()->isHidden());
    EXPECT_FALSE(card.stopButton()->isHidden());
    EXPECT_EQ(card.statusLabel()->text(), QStringLiteral("Waiting for the phone"));
    EXPECT_TRUE(card.codeRow()->isAncestorOf(card.stopButton())) << "Stop sits beside the code";
    card.resize(600, card.sizeHint().height());
    card.show();
    ASSERT_TRUE(eventually([&] { return card.stopButton()->isVisible() && card.qrCode()->width() > 0; }));
    QCoreApplication::processEvents();
    // Both are measured in the card's own coordinates, because the widgets may have different
    // parents. The button must begin to the right of the code and above its lower edge, so beside
    // it and not below.
    EXPECT_GT(card.stopButton()->mapTo(&card, QPoint(0, 0)).x(),
              card.qrCode()->mapTo(&card, QPoint(card.qrCode()->width(), 0)).x());
    EXPECT_LT(card.stopButton()->mapTo(&card, QPoint(0, 0)).y(),
              card.qrCode()->mapTo(&card, QPoint(0, card.qrCode()->height())).y());
    EXPECT_EQ(greyPixels(card.qrCode()), 0) << "the code at 140 from its 160 pixels, without interpolation";
    // Kept as an image for comparison, since the label gets a new pixmap at the next opening.
    const QImage firstCode = card.qrCode()->pixmap().toImage();
    phone();
    EXPECT_EQ(card.statusLabel()->text(), QStringLiteral("Connected"));
    EXPECT_EQ(card.statusLabel()->palette().color(QPalette::WindowText), Look::systemGreen());
    card.stopButton()->click();
    EXPECT_FALSE(card.showButton()->isHidden());
    card.showButton()->click();
    EXPECT_NE(card.qrCode()->pixmap().toImage(), firstCode) << "every opening makes a new code";
    card.stopButton()->click();

    address.reset();
    make();
    RemoteCard lost(*remote);
    lost.showButton()->click();
    // As with the invite, having no address doesn't stop the remote from running. There is just no
    // code to show, and Stop must be reachable outside the hidden row.
    EXPECT_TRUE(remote->isOpen());
    EXPECT_TRUE(lost.codeRow()->isHidden());
    EXPECT_FALSE(lost.stopButton()->isHidden()) << "the remote can always be stopped";
    EXPECT_EQ(
        lost.problemLabel()->text(),
        QStringLiteral("This computer isn't on a Wi-Fi or wired network, so the phone can't reach it."));
    lost.stopButton()->click();
    EXPECT_FALSE(remote->isOpen());
}

// Real backends

TEST(GuestQrCode, readsBackThroughZXingAtLevelM)
{
    const QString url = QStringLiteral("http://192.168.1.20:47101/?k=abcdefgh&p=47102");
    // The sizes that the remote card and the guest panel use.
    for (int size : {160, 220}) {
        const QImage code = GuestQr::image(url, size);
        ASSERT_EQ(code.size(), QSize(size, size));
        const QImage grey = code.convertToFormat(QImage::Format_Grayscale8);
        // The view doesn't copy the pixels, so the grey image has to live as long as it does.
        // QImage may pad its rows, hence the explicit bytes per line.
        const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                    int(grey.bytesPerLine()));
        const ZXing::Result result =
            ZXing::ReadBarcode(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
        ASSERT_TRUE(result.isValid()) << size;
        EXPECT_EQ(QString::fromStdWString(result.text()), url);
        // Level M can restore about 15 percent of a damaged code, which helps a phone that reads
        // it off a screen at an angle.
        EXPECT_EQ(result.ecLevel(), L"M");
    }
    // The smallest QR code is 21 modules wide, so 10 pixels can't give even one pixel to each. A
    // null image is better than a code that no phone can read.
    EXPECT_TRUE(GuestQr::image(url, 10).isNull());
    EXPECT_TRUE(GuestQr::image(QString(3000, QLatin1Char('x')), 220).isNull())
        << "too long for a code that size";
}

// Block capitals as the strokes a finger would draw, in points.
QList<StageMark> strokes(const QList<QList<QPointF>>& lines)
{
    QList<StageMark> marks;
    for (const auto& points : lines) {
        InkStroke s;
        // Set by hand to a finger's thickness; it is above the least width that render uses.
        s.width = 6;
        s.points = points;
        marks << StageMark::make(s);
    }
    return marks;
}

TEST(HandwritingTesseract, findsAWordDrawnAsStrokesAndNothingInAScribble)
{
    auto engine = std::make_shared<TesseractTextRecognizer>();
    // "HELLO", each letter 60 wide and 100 tall, 30 apart.
    QList<QList<QPointF>> lines;
    // A letter's place plus a position within it: letter 1 starts at 100 + 90 = 190, which is 60
    // for the letter before it and 30 for the gap.
    auto at = [](int letter, double x, double y) { return QPointF(100 + letter * 90 + x, 100 + y); };
    lines << QList<QPointF>{at(0, 0, 0), at(0, 0, 100)} << QList<QPointF>{at(0, 60, 0), at(0, 60, 100)}
          << QList<QPointF>{at(0, 0, 50), at(0, 60, 50)};
    lines << QList<QPointF>{at(1, 60, 0), at(1, 0, 0), at(1, 0, 100), at(1, 60, 100)}
          << QList<QPointF>{at(1, 0, 50), at(1, 45, 50)};
    lines << QList<QPointF>{at(2, 0, 0), at(2, 0, 100), at(2, 55, 100)};
    lines << QList<QPointF>{at(3, 0, 0), at(3, 0, 100), at(3, 55, 100)};
    QList<QPointF> o;
    // 49 points in 48 steps, so the last falls on the first and the O is closed. The radii 30 and
    // 50 fill the same 60 by 100 box as the other letters.
    for (int i = 0; i <= 48; ++i) {
        const double t = i * 2 * M_PI / 48;
        o << at(4, 30 + 30 * std::cos(t), 50 + 50 * std::sin(t));
    }
    lines << o;
    const QImage page = HandwritingReader::render(strokes(lines), StampLibrary::shared());
    const auto read = engine->recognize(page, TextRecognizer::Level::drawn, false);
    QStringList text;
    for (const ReadPiece& p : read.pieces)
        text << p.text;
    // The filter judges the joined text, as the engine may return the word in several pieces or
    // with other bits beside it.
    EXPECT_TRUE(WordFilter({QStringLiteral("hello")}).blocked(text.join(' ')).has_value())
        << text.join('|').toStdString();

    QList<QPointF> scribble;
    // The two steps are out of rhythm, so the line crosses itself without repeating a shape. It
    // stays within 300 by 200 points, and the fixed formula gives the same scribble on each run.
    for (int i = 0; i < 200; ++i)
        scribble << QPointF(100 + 300 * std::abs(std::sin(i * 0.37)),
                            100 + 200 * std::abs(std::cos(i * 0.21)));
    const auto none =
        engine->recognize(HandwritingReader::render(strokes({scribble}), StampLibrary::shared()),
                          TextRecognizer::Level::drawn, false);
    QStringList found;
    for (const ReadPiece& p : none.pieces)
        found << p.text;
    // The engine may well read letters into the scribble. What counts is that none of them make a
    // word from the starter list.
    EXPECT_FALSE(WordFilter::starter().blocked(found.join(' ')).has_value()) << found.join('|').toStdString();
}

TEST_F(GuestRoomTest, theScreenSwitchNamesAPermissionOnlyWhereTheSessionWithholdsIt)
{
    for (bool granted : {false, true}) {
        auto probe = std::make_shared<FakePermissionProbe>();
        probe->granted[Permission::screenRecording] = granted;
        Platform::install<PermissionProbe>(probe);
        // Made after the probe is installed, so that the card finds this round's answer when it
        // builds its labels.
        GuestSettingsCard card(*room);
        bool named = false;
        for (const QLabel* l : card.findChildren<QLabel*>())
            named = named || l->text().contains(QStringLiteral("Screen Recording"));
        EXPECT_EQ(named, !granted) << (granted ? "granted by the session" : "withheld");
    }
    // Takes the fake out again, as Platform outlives the test and the fixture's TearDown doesn't
    // reset it.
    Platform::install<PermissionProbe>(nullptr);
}

} // namespace
