// The phone remote's tape side over a real tape store and real players: the store's recorder,
// movie reader and windows are fakes, the remote's phone a recording connection.
#include "Kettlewing/Stage/Guests/StageTapeRemote.h"

#include "GuestFakes.h"
#include "Kettlewing/Stage/Guests/GuestRoom.h"
#include "Kettlewing/Stage/Guests/StageRemote.h"
#include "Kettlewing/Tape/TapePlayer.h"
#include "KettlewingNet/StageServer.h"
#include "tests/Kettlewing/Tape/TapeFixture.h"

#include <QJsonObject>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// A store over two tapes on disk whose player windows and panel are plain widgets, and the
// remote's view of it, counting the changes it passes on.
struct TapeRemoteRig {
    tape::Rig rig;
    TapeInfo first = rig.put(QStringLiteral("First"), tape::utc(2026, 1, 1), 30);
    TapeInfo second = rig.put(QStringLiteral("Second"), tape::utc(2026, 2, 1), 30);
    StageTape store{rig.services()};
    int panels = 0;
    StageTapeRemote remote{store};
    int changes = 0;

    TapeRemoteRig()
    {
        store.setPlayerWindowMaker([](TapePlayer&) { return new QWidget; });
        store.setPanelMaker([this] {
            ++panels;
            return new QWidget;
        });
        QObject::connect(&remote, &RemoteTape::changed, [this] { ++changes; });
    }
    ~TapeRemoteRig()
    {
        for (const TapeInfo& info : {first, second})
            if (QWidget* w = store.playerWindow(info.id)) delete w;
        delete store.panel();
    }
    // The remote's four readings as one word each, for short expectations.
    QString reading() const
    {
        QStringList on;
        if (remote.recording()) on << QStringLiteral("recording");
        if (remote.hasPlayer()) on << QStringLiteral("player");
        if (remote.playing()) on << QStringLiteral("playing");
        if (remote.intervening()) on << QStringLiteral("intervening");
        return on.join(',');
    }
};

TEST(StageTapeRemote, withoutAPlayerTheCommandsRecordOrDoNothing)
{
    TapeRemoteRig r;
    EXPECT_EQ(r.reading(), QString());
    r.remote.play();
    r.remote.intervene();
    r.remote.resume();
    r.remote.remoteStop();
    EXPECT_EQ(r.reading(), QString()) << "no player: the player's commands change nothing";
    EXPECT_EQ(r.store.playing(), nullptr);

    r.remote.start();
    ASSERT_EQ(r.rig.recorders.size(), 1);
    EXPECT_EQ(r.reading(), QStringLiteral("recording"));
    EXPECT_GT(r.changes, 0) << "the store's change reaches the phone";
    r.rig.recorders[0]->answerStart(std::nullopt);
    r.remote.start();
    EXPECT_EQ(r.rig.recorders.size(), 1) << "a start while recording starts nothing more";

    const int before = r.changes;
    r.remote.remoteStop();
    EXPECT_EQ(r.reading(), QString());
    EXPECT_GT(r.changes, before);
    EXPECT_TRUE(r.rig.recorders[0]->stopDone) << "the recorder was asked to stop";

    r.remote.openPanel();
    r.remote.openPanel();
    EXPECT_EQ(r.panels, 1) << "the panel is made once and fronted after";
    ASSERT_NE(r.store.panel(), nullptr);
    EXPECT_TRUE(r.store.panel()->isVisible());
}

TEST(StageTapeRemote, thePlayersCommandsGoToTheCurrentPlayer)
{
    TapeRemoteRig r;
    r.store.play(r.first);
    TapePlayer* player = r.store.playing();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(r.reading(), QStringLiteral("player"));

    // Each command, then what the player and the remote say after it.
    struct Step {
        void (RemoteTape::*command)();
        const char* name;
        bool playing, intervening;
    };
    const Step steps[] = {
        {&RemoteTape::play, "play", true, false},
        {&RemoteTape::remoteStop, "remoteStop pauses", false, false},
        {&RemoteTape::play, "play again", true, false},
        {&RemoteTape::intervene, "intervene freezes", false, true},
        {&RemoteTape::play, "play while stepped in", false, true},
        {&RemoteTape::intervene, "intervene twice", false, true},
        {&RemoteTape::resume, "resume plays on", true, false},
        {&RemoteTape::resume, "resume twice", true, false},
    };
    for (const Step& s : steps) {
        (r.remote.*s.command)();
        EXPECT_EQ(player->isPlaying(), s.playing) << s.name;
        EXPECT_EQ(player->intervening(), s.intervening) << s.name;
        EXPECT_EQ(r.remote.playing(), s.playing) << s.name;
        EXPECT_EQ(r.remote.intervening(), s.intervening) << s.name;
        EXPECT_FALSE(r.remote.recording()) << s.name;
    }

    // The player's own changes (its window's buttons) reach the phone.
    const int before = r.changes;
    player->pause();
    EXPECT_GT(r.changes, before) << "a pause in the player's window";
    EXPECT_FALSE(r.remote.playing());

    // A playing tape moves its time 30 times a second: nothing the phone shows, so nothing is
    // passed on (a change every 33 ms would hold the remote's debounced push back for good).
    r.remote.play();
    const int playing = r.changes;
    QTest::qWait(300);
    EXPECT_GT(player->time(), 0.1) << "the tape played";
    EXPECT_EQ(r.changes, playing);
}

TEST(StageTapeRemote, followsTheNewestPlayerAndLetsGoOfClosedOnes)
{
    TapeRemoteRig r;
    r.store.play(r.first);
    TapePlayer* older = r.store.playing();
    r.store.play(r.second);
    TapePlayer* newer = r.store.playing();
    ASSERT_NE(older, newer);

    r.remote.play();
    EXPECT_TRUE(newer->isPlaying());
    EXPECT_FALSE(older->isPlaying()) << "only the current player is run";

    int before = r.changes;
    older->play();
    EXPECT_EQ(r.changes, before) << "the older player's changes are no longer passed on";
    EXPECT_FALSE(r.remote.intervening());
    older->pause();
    before = r.changes;
    newer->pause();
    EXPECT_GT(r.changes, before);

    // Closing the current player's window leaves no current player, the older still open.
    r.store.playerWindow(r.second.id)->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(r.reading(), QString());
    r.remote.play();
    r.remote.intervene();
    EXPECT_FALSE(older->isPlaying());
    EXPECT_FALSE(older->intervening());

    // Opening it again is followed once more.
    r.store.play(r.second);
    TapePlayer* again = r.store.playing();
    ASSERT_NE(again, nullptr);
    before = r.changes;
    r.remote.play();
    EXPECT_TRUE(again->isPlaying());
    EXPECT_GT(r.changes, before);
}

// The remote's tape buttons, from the phone's message to the player and back to the phone.
TEST(StageTapeRemote, aPhonesButtonsRunTheTapeAndItsStateComesBack)
{
    TapeRemoteRig r;
    FakeGuestStage stage;
    stage.stageOpen = true;
    GuestRoom::Services s;
    s.stage = &stage;
    s.server = [](QObject* parent) {
        StageServer::Config config;
        config.address = [] { return std::optional<QString>(QStringLiteral("127.0.0.1")); };
        config.pagePort = 0;
        config.livePort = 0;
        return new StageServer(config, parent);
    };
    GuestRoom room(std::move(s));
    StageRemote phoneRemote(room, stage, r.remote);
    phoneRemote.open();
    FakePeer phone;
    phoneRemote.receive(RemoteMessage{RemoteMessage::Hello{phoneRemote.token()}}, &phone);
    ASSERT_TRUE(phoneRemote.connected());
    const auto press = [&](RemoteCommand c) { phoneRemote.receive(RemoteMessage{c}, &phone); };
    const auto said = [&](const char* key) { return phone.last().value(QLatin1String(key)).toBool(); };

    press(RemoteCommand::start);
    ASSERT_EQ(r.rig.recorders.size(), 1) << "without a player, start records";
    EXPECT_TRUE(said("recording"));
    press(RemoteCommand::stop);
    EXPECT_FALSE(r.store.recording());
    EXPECT_FALSE(said("recording"));

    r.store.play(r.first);
    TapePlayer* player = r.store.playing();
    press(RemoteCommand::start);
    EXPECT_EQ(r.rig.recorders.size(), 1) << "with a player, start plays";
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(said("playing"));
    press(RemoteCommand::intervene);
    EXPECT_TRUE(player->intervening());
    EXPECT_TRUE(said("intervening"));
    EXPECT_FALSE(said("playing"));
    press(RemoteCommand::resume);
    EXPECT_FALSE(player->intervening());
    EXPECT_TRUE(said("playing"));
    press(RemoteCommand::stop);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(said("playing"));
    press(RemoteCommand::record);
    EXPECT_EQ(r.panels, 1);

    // A change made in the player's window is pushed after the burst settles.
    const qsizetype sent = phone.sent.size();
    player->play();
    ASSERT_TRUE(tape::waitFor([&] { return !phoneRemote.pushPending(); }));
    EXPECT_EQ(phone.sent.size(), sent + 1);
    EXPECT_TRUE(said("playing"));
    phoneRemote.close();
}

} // namespace
