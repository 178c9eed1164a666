// The hot-key centre over real X11 grabs: what the user sees of suspending, re-applying
// and refused extra keys.
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Platform/Linux/X11GlobalHotKeys.h"
#include "tests/Platform/Keys/XTestClient.h"
#include "tests/Platform/Keys/XvfbServer.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr std::uint32_t all = 0x1900;
const Shortcut keyC{8, all}, keyD{2, all}, keyH{4, all}, keyX{7, all};
// X's own numbers for the keys that the shortcuts above name by 8, 2, 4 and 7.
constexpr std::uint8_t cX = 54, dX = 40, hX = 43, xX = 53;
// X's Control, Mod1 and Mod4 bits, 4 + 8 + 64 = 76: the modifiers that press() holds down, in the
// form a grab needs.
constexpr std::uint16_t xMods = (1 << 2) | (1 << 3) | (1 << 6);

// Processes Qt events until done() holds or ten seconds pass, and checks once more at the end so
// that a late success counts.
bool waitFor(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return done();
}

class X11HotKeyCenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        XvfbServer* server = XvfbServer::shared();
        if (!server) KW_UNAVAILABLE() << XvfbServer::error().toStdString();
        center = std::make_unique<HotKeyCenter>(
            std::make_shared<X11GlobalHotKeys>(QByteArray::fromStdString(server->display())));
        keyboard = std::make_unique<XTestClient>(server->display());
        // A connection of its own, so its grabs compete with the centre's as another program's
        // would.
        other = std::make_unique<XTestClient>(server->display());
    }

    void press(std::uint8_t key)
    {
        keyboard->tap({XTestClient::controlL, XTestClient::altL, XTestClient::superL, key});
    }

    // Whether another program could take the combination on the first screen now.
    bool freeForOthers(std::uint8_t key)
    {
        const std::uint32_t root = other->roots().front();
        // X grants a combination on a window to one client only, so a failed grab means that
        // someone holds it.
        if (!other->grab(root, key, xMods)) return false;
        // Given back at once, or the probe itself would block the centre's next registration.
        other->ungrab(root, key, xMods);
        return true;
    }

    std::unique_ptr<HotKeyCenter> center;
    std::unique_ptr<XTestClient> keyboard, other;
    std::vector<QString> ran;
};

TEST_F(X11HotKeyCenterTest, suspendGivesBackToolKeysOnlyAndReapplyTakesThemAgain)
{
    ASSERT_TRUE(center->registerTool(keyC, ToolID::colorPicker,
                                     [&] { ran.push_back(QStringLiteral("colorPicker")); }));
    ASSERT_TRUE(center->registerTool(keyD, ToolID::textExtractor,
                                     [&] { ran.push_back(QStringLiteral("textExtractor")); }));
    ASSERT_TRUE(center->registerExtra(keyX, QStringLiteral("mouseCross"),
                                      [&] { ran.push_back(QStringLiteral("mouseCross")); }));

    center->suspendAll();
    EXPECT_TRUE(freeForOthers(cX));
    EXPECT_TRUE(freeForOthers(dX));
    EXPECT_FALSE(freeForOthers(xX)) << "extra keys stay while recording";
    // Tapped before the extra key on purpose: had the tool's grab survived, its action would have
    // run first and shown up in ran.
    press(cX);
    press(xX);
    ASSERT_TRUE(waitFor([&] { return !ran.empty(); }));
    EXPECT_EQ(ran, std::vector<QString>{"mouseCross"});

    // Suspending dropped the tools' grabs, so each is registered again with its action.
    ASSERT_TRUE(center->registerTool(keyC, ToolID::colorPicker,
                                     [&] { ran.push_back(QStringLiteral("colorPicker")); }));
    ASSERT_TRUE(center->registerTool(keyD, ToolID::textExtractor,
                                     [&] { ran.push_back(QStringLiteral("textExtractor")); }));
    press(dX);
    press(cX);
    // Three, because the mouseCross entry from the suspended phase is still in the list.
    ASSERT_TRUE(waitFor([&] { return ran.size() >= 3; }));
    EXPECT_EQ(ran, (std::vector<QString>{"mouseCross", "textExtractor", "colorPicker"}));
}

TEST_F(X11HotKeyCenterTest, refusedExtraKeepsItsIdAndWorksOnceFree)
{
    const std::uint32_t root = other->roots().front();
    // The other program takes the combination first, so the centre's attempt has to fail.
    ASSERT_TRUE(other->grab(root, hX, xMods));
    EXPECT_FALSE(center->registerExtra(keyH, QStringLiteral("mouseHighlight"),
                                       [&] { ran.push_back(QStringLiteral("mouseHighlight")); }));
    // The name gets its id even though the grab was refused; isExtraRegistered() is what tells the
    // two states apart.
    const auto id = center->extraID(QStringLiteral("mouseHighlight"));
    ASSERT_TRUE(id.has_value());
    EXPECT_FALSE(center->isExtraRegistered(QStringLiteral("mouseHighlight")));

    other->ungrab(root, hX, xMods);
    ASSERT_TRUE(center->registerExtra(keyH, QStringLiteral("mouseHighlight"),
                                      [&] { ran.push_back(QStringLiteral("mouseHighlight")); }));
    // The second attempt must reuse the first id rather than hand out a new one.
    EXPECT_EQ(center->extraID(QStringLiteral("mouseHighlight")), id);
    press(hX);
    ASSERT_TRUE(waitFor([&] { return !ran.empty(); }));
    EXPECT_EQ(ran, std::vector<QString>{"mouseHighlight"});
}

TEST_F(X11HotKeyCenterTest, keyHeldByAnotherProgramIsRefusedForATool)
{
    const std::uint32_t root = other->roots().front();
    ASSERT_TRUE(other->grab(root, cX, xMods));
    EXPECT_FALSE(center->registerTool(keyC, ToolID::colorPicker,
                                      [&] { ran.push_back(QStringLiteral("colorPicker")); }));
    EXPECT_FALSE(center->isRegistered(ToolID::colorPicker));
    other->ungrab(root, cX, xMods);
    // With the other program's grab gone, only a leftover of the centre's could still make this
    // fail.
    EXPECT_TRUE(freeForOthers(cX)) << "the refused registration left a grab behind";
}

} // namespace

namespace {
// Stage borrows the presenter's draw keys: its name is registered while the presenter's still
// holds the grab, then the presenter's is released. X does not count grabs, so the centre
// must keep the one grab alive for Stage.
TEST_F(X11HotKeyCenterTest, theDrawKeysStayGrabbedWhenStageBorrowsThem)
{
    ASSERT_TRUE(center->registerExtra(keyD, QStringLiteral("presentDraw"),
                                      [&] { ran.push_back(QStringLiteral("present")); }));
    // The same combination under a second name is accepted, unlike in X11GlobalHotKeys, where a
    // second id for a held key is refused.
    ASSERT_TRUE(center->registerExtra(keyD, QStringLiteral("stageDraw"),
                                      [&] { ran.push_back(QStringLiteral("stage")); }));
    // Extras are released by the start of their name: "present" covers presentDraw and leaves
    // stageDraw alone.
    center->unregisterExtras(QStringLiteral("present"));
    EXPECT_FALSE(freeForOthers(dX));
    press(dX);
    ASSERT_TRUE(waitFor([&] { return !ran.empty(); }));
    // One tap runs one action, that of the name still registered.
    EXPECT_EQ(ran, std::vector<QString>{"stage"});
    center->unregisterExtras(QStringLiteral("stage"));
    // The last name using the key is gone, so now the grab must go too.
    EXPECT_TRUE(freeForOthers(dX));
}
} // namespace
