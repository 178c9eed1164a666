/*
 * Checks how the hot key centre ties a key combination to an action. Registering asks the desktop
 * service for the combination under a number: tools have fixed ids, while extras get theirs by
 * name on first use. A press comes back from the service as that number and only queues work;
 * deliver() runs the queue, and the action is looked up then. So a test presses, delivers and
 * reads ran, in that order. Several extras may share one combination, which is held until the last
 * of them lets go.
 */
#include "Kettlewing/Keys/HotKeyCenter.h"

#include "Platform/Fake/FakeGlobalHotKeys.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

namespace {
constexpr quint32 held = Shortcut::control | Shortcut::option | Shortcut::command;
const Shortcut keyC{8, held};
const Shortcut keyT{17, held};
const Shortcut keyD{2, held};
const Shortcut keyB{11, held};

class HotKeyCenterTest : public ::testing::Test {
protected:
    // Runs the queued actions.
    static void deliver() { QCoreApplication::sendPostedEvents(); }

    // Declared before center, which is initialised from it; members are built in this order.
    std::shared_ptr<FakeGlobalHotKeys> keys = std::make_shared<FakeGlobalHotKeys>();
    HotKeyCenter center{keys};
    QStringList ran;
    HotKeyCenter::Action record(const QString& what)
    {
        return [this, what] { ran << what; };
    }
};

TEST_F(HotKeyCenterTest, toolKeysUseCatalogueIndexPlusOne)
{
    // awake is first in the catalogue, so index 0 becomes id 1, and id 0 is never a tool's.
    EXPECT_EQ(HotKeyCenter::toolID(ToolID::awake), 1u);
    EXPECT_EQ(HotKeyCenter::toolID(ToolID::textExtractor), 3u);
    EXPECT_EQ(HotKeyCenter::toolID(ToolID::stage), 23u);
    ASSERT_TRUE(center.registerTool(keyT, ToolID::textExtractor, record("text")));
    EXPECT_TRUE(keys->isRegistered(3));
    EXPECT_TRUE(center.isRegistered(ToolID::textExtractor));
}

TEST_F(HotKeyCenterTest, registeringAToolAgainReleasesTheFirstKeyFirst)
{
    ASSERT_TRUE(center.registerTool(keyC, ToolID::colorPicker, record("first")));
    ASSERT_TRUE(center.registerTool(keyT, ToolID::colorPicker, record("second")));
    // The same id 2 is used both times, so the old key has to be released before the new one is
    // asked for.
    EXPECT_EQ(keys->log, QStringList({"register 2", "unregister 2", "register 2"}));
    EXPECT_EQ(keys->held.size(), 1u);
    EXPECT_FALSE(keys->press(keyC)) << "the old combination is free again";
    EXPECT_TRUE(keys->press(keyT));
    deliver();
    EXPECT_EQ(ran, QStringList{"second"});
}

TEST_F(HotKeyCenterTest, aRefusedToolKeyLeavesNeitherKeyNorAction)
{
    ASSERT_TRUE(center.registerTool(keyC, ToolID::colorPicker, record("old")));
    keys->refused.insert(keyT);
    EXPECT_FALSE(center.registerTool(keyT, ToolID::colorPicker, record("new")));
    EXPECT_FALSE(center.isRegistered(ToolID::colorPicker));
    EXPECT_TRUE(keys->held.empty()) << "the previous registration is gone too";
    // A press already queued for the old key finds no action.
    keys->handler(HotKeyCenter::toolID(ToolID::colorPicker));
    // The handler was called directly because press() finds nothing on a combination that is no
    // longer held.
    deliver();
    EXPECT_TRUE(ran.isEmpty());
}

TEST_F(HotKeyCenterTest, extraNamesKeepTheirIdsForTheProcess)
{
    ASSERT_TRUE(center.registerExtra(keyD, "presentDraw", record("draw")));
    ASSERT_TRUE(center.registerExtra(keyB, "presentBreak", record("break")));
    // Extra ids count up from 1001 in order of first registration, well above the tool ids checked
    // here, so the two kinds don't collide.
    EXPECT_EQ(center.extraID("presentDraw"), 1001u);
    EXPECT_EQ(center.extraID("presentBreak"), 1002u);
    EXPECT_FALSE(center.extraID("mouseCross").has_value());

    center.unregisterExtras("present");
    EXPECT_TRUE(keys->held.empty());
    ASSERT_TRUE(center.registerExtra(keyB, "mouseCross", record("cross")));
    EXPECT_EQ(center.extraID("mouseCross"), 1003u) << "ids are never reused";
    // The name gets its first id back, 1001, not the next free one, 1004.
    ASSERT_TRUE(center.registerExtra(keyD, "presentDraw", record("draw again")));
    EXPECT_TRUE(keys->isRegistered(1001));
}

TEST_F(HotKeyCenterTest, aRefusedExtraKeepsItsIdForTheNextTry)
{
    ASSERT_TRUE(center.registerExtra(keyB, "presentBreak", record("break")));
    keys->refused.insert(keyD);
    EXPECT_FALSE(center.registerExtra(keyD, "stageDraw", record("stage")));
    // A refusal still uses up an id: the failed try took 1002, and the retry below finds it again.
    EXPECT_EQ(center.extraID("stageDraw"), 1002u);
    EXPECT_FALSE(center.isExtraRegistered("stageDraw"));
    keys->refused.clear();
    ASSERT_TRUE(center.registerExtra(keyD, "stageDraw", record("stage")));
    EXPECT_EQ(center.extraID("stageDraw"), 1002u);
    EXPECT_TRUE(keys->isRegistered(1002));
    EXPECT_EQ(center.extraID("presentBreak"), 1001u);
}

TEST_F(HotKeyCenterTest, removingByPrefixSparesOtherNames)
{
    // Nine zones on key codes 18 to 26 plus zoneRestore on 29 share the prefix, so ten keys go and
    // only presentDraw is left.
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(center.registerExtra(Shortcut{quint32(18 + i), held}, QStringLiteral("zone%1").arg(i),
                                         record("zone")));
    ASSERT_TRUE(center.registerExtra(Shortcut{29, held}, "zoneRestore", record("restore")));
    ASSERT_TRUE(center.registerExtra(keyD, "presentDraw", record("draw")));
    center.unregisterExtras("zone");
    EXPECT_EQ(keys->held.size(), 1u);
    EXPECT_TRUE(center.isExtraRegistered("presentDraw"));
    for (int i = 0; i < 9; ++i)
        EXPECT_FALSE(center.isExtraRegistered(QStringLiteral("zone%1").arg(i)));
    center.unregisterExtras("Present");
    EXPECT_TRUE(center.isExtraRegistered("presentDraw")) << "prefixes are case-sensitive";
}

TEST_F(HotKeyCenterTest, suspendTakesOnlyToolKeysOffAndKeepsTheirActions)
{
    ASSERT_TRUE(center.registerTool(keyC, ToolID::colorPicker, record("pick")));
    ASSERT_TRUE(center.registerExtra(keyD, "presentDraw", record("draw")));
    // Suspending takes a tool's key but not its action, unlike a refused registration, which drops
    // both.
    center.suspendAll();
    EXPECT_FALSE(center.isRegistered(ToolID::colorPicker));
    EXPECT_FALSE(keys->press(keyC));
    EXPECT_TRUE(keys->press(keyD));
    deliver();
    EXPECT_EQ(ran, QStringList{"draw"});
    // The action survives: a press queued before the suspension still runs it.
    keys->handler(HotKeyCenter::toolID(ToolID::colorPicker));
    deliver();
    EXPECT_EQ(ran, QStringList({"draw", "pick"}));
    center.suspendAll();
    EXPECT_EQ(keys->log.count("unregister 2"), 1) << "a second suspension releases nothing twice";
}

TEST_F(HotKeyCenterTest, actionsRunQueuedInPressOrderOnTheMainThread)
{
    QList<QThread*> threads;
    ASSERT_TRUE(center.registerTool(keyC, ToolID::colorPicker, [&] {
        ran << "pick";
        threads << QThread::currentThread();
    }));
    ASSERT_TRUE(center.registerExtra(keyD, "presentDraw", [&] {
        ran << "draw";
        threads << QThread::currentThread();
    }));
    // The presses alternate between a tool and an extra, so the order shows that both kinds of
    // action run from one sequence.
    keys->press(keyC);
    keys->press(keyD);
    keys->press(keyC);
    EXPECT_TRUE(ran.isEmpty()) << "a press only queues its action";
    deliver();
    EXPECT_EQ(ran, QStringList({"pick", "draw", "pick"}));
    for (QThread* t : threads)
        EXPECT_EQ(t, QCoreApplication::instance()->thread());
}

TEST_F(HotKeyCenterTest, aKeyReleasedBeforeItsQueuedActionRunsDoesNothing)
{
    ASSERT_TRUE(center.registerExtra(keyD, "presentDraw", record("draw")));
    keys->press(keyD);
    // The press is already queued at this point, so it must not carry the action with it: the
    // lookup happens on delivery and finds nothing.
    center.unregisterExtra("presentDraw");
    deliver();
    EXPECT_TRUE(ran.isEmpty());
}

TEST_F(HotKeyCenterTest, anActionMayReleaseItsOwnKey)
{
    ASSERT_TRUE(center.registerTool(keyC, ToolID::run, [&] {
        // Releasing the key may drop the stored action while it is still running. The next line
        // uses the lambda's captures, so the centre has to keep the callable alive until it
        // returns.
        center.unregister(ToolID::run);
        ran << "ran after release";
    }));
    keys->press(keyC);
    deliver();
    EXPECT_EQ(ran, QStringList{"ran after release"});
    EXPECT_FALSE(keys->isRegistered(HotKeyCenter::toolID(ToolID::run)));
}

TEST_F(HotKeyCenterTest, noPressReachesACentreThatIsGone)
{
    auto other = std::make_unique<HotKeyCenter>(keys);
    ASSERT_TRUE(other->registerTool(keyT, ToolID::textExtractor, record("text")));
    // The service outlives the centre, so the destructor must clear the handler, or the next press
    // would call into a destroyed object.
    other.reset();
    EXPECT_FALSE(static_cast<bool>(keys->handler));
}
} // namespace

namespace {
// Stage borrows the presenter's draw combination: registered second, then the presenter's name
// is released, the way switching Stage on re-applies both tools' keys.
TEST_F(HotKeyCenterTest, twoNamesShareOneCombinationUntilTheLastLetsGo)
{
    ASSERT_TRUE(center.registerExtra(keyD, "presentDraw", record("present")));
    ASSERT_TRUE(center.registerExtra(keyD, "stageDraw", record("stage")));
    EXPECT_EQ(keys->held.size(), 1u) << "the desktop is asked once";
    EXPECT_TRUE(keys->press(keyD));
    deliver();
    EXPECT_EQ(ran, QStringList{"stage"}) << "the newest name's action runs";

    // presentDraw is the name the combination was first asked for under; the desktop key has to
    // pass to stageDraw rather than go with it.
    center.unregisterExtras("present");
    EXPECT_TRUE(center.isExtraRegistered("stageDraw"));
    EXPECT_FALSE(center.isExtraRegistered("presentDraw"));
    ASSERT_TRUE(keys->press(keyD)) << "releasing the first name must not drop the key";
    deliver();
    EXPECT_EQ(ran, QStringList({"stage", "stage"}));
    // stageDraw was the second new name, so its id is 1002, and the service must hold that one
    // now.
    EXPECT_TRUE(keys->isRegistered(*center.extraID("stageDraw")));

    // Stage off: its name goes, the presenter's comes back on the freed combination.
    center.unregisterExtras("stage");
    EXPECT_TRUE(keys->held.empty());
    ASSERT_TRUE(center.registerExtra(keyD, "presentDraw", record("present")));
    ASSERT_TRUE(keys->press(keyD));
    deliver();
    EXPECT_EQ(ran, QStringList({"stage", "stage", "present"}));
}

TEST_F(HotKeyCenterTest, releasingTheNewerSharerLeavesTheOlderOneWorking)
{
    ASSERT_TRUE(center.registerExtra(keyD, "presentDraw", record("present")));
    ASSERT_TRUE(center.registerExtra(keyD, "stageDraw", record("stage")));
    // The newer name's action was in charge; without it the older one takes over again.
    center.unregisterExtra("stageDraw");
    ASSERT_TRUE(keys->press(keyD));
    deliver();
    EXPECT_EQ(ran, QStringList{"present"});
    // Re-registering a name on another combination frees its share of the first.
    ASSERT_TRUE(center.registerExtra(keyD, "stageDraw", record("stage")));
    ASSERT_TRUE(center.registerExtra(keyB, "stageDraw", record("stage on B")));
    // D is back with presentDraw alone and B runs the new action, so stageDraw holds one
    // combination at a time.
    ASSERT_TRUE(keys->press(keyD));
    ASSERT_TRUE(keys->press(keyB));
    deliver();
    EXPECT_EQ(ran, QStringList({"present", "present", "stage on B"}));
    center.unregisterExtras("");
    EXPECT_TRUE(keys->held.empty());
}
} // namespace
