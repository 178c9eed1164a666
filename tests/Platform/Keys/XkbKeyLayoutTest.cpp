/*
 * Checks XkbKeyLayout against a live X server: the character a key code prints, the key code of a
 * keysym and the key code of a scan code. The fixture connects a fresh layout to the shared server
 * for each test. Tests that switch the keymap run setxkbmap, then poll until the layout object has
 * caught up, and TearDown puts "us" back for the tests that follow. One test needs no server and
 * opens a display that is expected to be missing.
 */
#include "Platform/Linux/XkbKeyLayout.h"

#include "tests/Platform/Keys/XTestClient.h"
#include "tests/Platform/Keys/XvfbServer.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// `name` becomes part of the test's name, so it must be unique and hold only letters and digits.
struct CharacterRow {
    const char* name;
    quint32 keyCode;
    const char* expected; // UTF-8; empty when the key prints nothing
};

class XkbKeyLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = XvfbServer::shared();
        if (!server) KW_UNAVAILABLE() << XvfbServer::error().toStdString();
        layout = std::make_unique<XkbKeyLayout>(QByteArray::fromStdString(server->display()));
        ASSERT_TRUE(layout->isAvailable());
    }

    void TearDown() override
    {
        // TearDown also runs when SetUp stopped early, so `server` can be null here.
        if (server && changedLayout) setLayout("us");
    }

    bool setLayout(const QString& names)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("setxkbmap")).isEmpty()) return false;
        // Set before the command runs, so that even a failed attempt is undone in TearDown.
        changedLayout = true;
        return QProcess::execute(QStringLiteral("setxkbmap"),
                                 {QStringLiteral("-display"), QString::fromStdString(server->display()),
                                  QStringLiteral("-layout"), names}) == 0;
    }

    // The change reaches our connection as an event; give it the time to arrive.
    QString characterOnceChanged(quint32 keyCode, const QString& before)
    {
        // Returns as soon as the character differs from `before`, at once if it already does.
        // After five seconds it returns the old character, so the caller's comparison fails
        // instead of hanging.
        QDeadlineTimer deadline(5000);
        QString c = layout->character(keyCode);
        while (c == before && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            c = layout->character(keyCode);
        }
        return c;
    }

    XvfbServer* server = nullptr;
    std::unique_ptr<XkbKeyLayout> layout;
    bool changedLayout = false;
};

class UsCharacters : public XkbKeyLayoutTest, public ::testing::WithParamInterface<CharacterRow> {};

TEST_P(UsCharacters, matchTheKeyCap)
{
    EXPECT_EQ(layout->character(GetParam().keyCode), QString::fromUtf8(GetParam().expected));
}

// Key codes here number positions and aren't X keycodes: C is 8, while its scan code is 54.
// 0x10000 cut to sixteen bits would be 0, the key of "a", so its empty result shows that large
// values aren't truncated.
INSTANTIATE_TEST_SUITE_P(
    Keys, UsCharacters,
    ::testing::Values(
        CharacterRow{"LetterIsLowerCase", 0, "a"}, CharacterRow{"C", 8, "c"}, CharacterRow{"Slash", 44, "/"},
        CharacterRow{"Digit", 29, "0"}, CharacterRow{"Grave", 50, "`"}, CharacterRow{"KeypadDivide", 75, "/"},
        CharacterRow{"ReturnPrintsNothing", 36, ""}, CharacterRow{"EscapePrintsNothing", 53, ""},
        CharacterRow{"TabPrintsNothing", 48, ""}, CharacterRow{"SpacePrintsNothing", 49, ""},
        CharacterRow{"ModifierPrintsNothing", 56, ""}, CharacterRow{"FunctionKeyPrintsNothing", 122, ""},
        CharacterRow{"UnknownKeyCode", 93, ""}, CharacterRow{"BeyondSixteenBits", 0x10000, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(XkbKeyLayoutTest, followsALayoutChange)
{
    if (!setLayout(QStringLiteral("de"))) KW_UNAVAILABLE() << "setxkbmap is missing or failed";
    // Waits for the new keymap; the checks below read it without waiting, so this one must come
    // first.
    EXPECT_EQ(characterOnceChanged(16, QStringLiteral("y")), QStringLiteral("z"));
    EXPECT_EQ(layout->character(6), QStringLiteral("y"));
    EXPECT_EQ(layout->character(41), QStringLiteral("ö"));
    EXPECT_EQ(layout->character(24), QString()) << "a dead key prints nothing by itself";
    // Desktop shortcuts name keysyms; they sit on other keys now.
    EXPECT_EQ(layout->keyCodeForKeysym('z'), 16u);
    // Both cases of a letter name the same key.
    EXPECT_EQ(layout->keyCodeForKeysym('Z'), 16u);
    EXPECT_EQ(layout->keyCodeForKeysym(0xf6 /* odiaeresis */), 41u);
}

TEST_F(XkbKeyLayoutTest, followsTheCurrentGroup)
{
    if (!setLayout(QStringLiteral("us,de"))) KW_UNAVAILABLE() << "setxkbmap is missing or failed";
    XTestClient client(server->display());
    ASSERT_TRUE(client.isValid());
    // Plain "us" gives ";" on this key too, so this can return before the new keymap has arrived.
    // The wait after lockGroup(1) then covers both changes, as "ö" needs the second group of
    // "us,de".
    EXPECT_EQ(characterOnceChanged(41, QStringLiteral("ö")), QStringLiteral(";")); // group 1 first
    ASSERT_TRUE(client.lockGroup(1));
    EXPECT_EQ(characterOnceChanged(41, QStringLiteral(";")), QStringLiteral("ö"));
    ASSERT_TRUE(client.lockGroup(0));
    EXPECT_EQ(characterOnceChanged(41, QStringLiteral("ö")), QStringLiteral(";"));
}

TEST_F(XkbKeyLayoutTest, keyCodeOfAScanCodeNamesThePosition)
{
    EXPECT_EQ(layout->keyCode(54), 8u);   // C
    EXPECT_EQ(layout->keyCode(65), 49u);  // Space
    EXPECT_EQ(layout->keyCode(67), 122u); // F1
    EXPECT_EQ(layout->keyCode(0), std::nullopt);
}

TEST(XkbKeyLayoutOpen, missingDisplayIsUnavailableButStillKnowsKeyPositions)
{
    // Without a connection character() returns nothing, while keyCode() and keyCodeForKeysym()
    // still answer.
    XkbKeyLayout layout(":4093");
    EXPECT_FALSE(layout.isAvailable());
    EXPECT_EQ(layout.character(0), QString());
    EXPECT_EQ(layout.keyCode(54), 8u);
    // The keyboard database's default layout stands in.
    EXPECT_EQ(layout.keyCodeForKeysym('a'), 0u);
    EXPECT_EQ(layout.keyCodeForKeysym(0xffbe /* F1 */), 122u);
    EXPECT_EQ(layout.keyCodeForKeysym(0xff61 /* Print: no position in the table */), std::nullopt);
}

TEST_F(XkbKeyLayoutTest, keysymsResolveOnTheServerLayout)
{
    // Holds for "us" only: under "de" z is at 16, so this relies on the layout being restored
    // after each change.
    EXPECT_EQ(layout->keyCodeForKeysym('z'), 6u);
    EXPECT_EQ(layout->keyCodeForKeysym(' '), 49u);
    EXPECT_EQ(layout->keyCodeForKeysym('?'), 44u) << "a shifted symbol names its key";
    EXPECT_EQ(layout->keyCodeForKeysym(0xff51 /* Left */), 123u);
}

} // namespace
