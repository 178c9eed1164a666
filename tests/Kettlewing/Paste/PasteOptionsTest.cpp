/*
 * Checks the Advanced Paste settings, the count line of remapped keys and the System card of the
 * menu. The options test drives the widgets over a running tool and then looks at the tool, its
 * stored file and the preferences. The card test builds cards over different sets of enabled tools
 * and follows a row click to the tool it runs.
 */
#include "Kettlewing/Paste/PasteOptions.h"

#include "Kettlewing/Keyboard/KeyboardTool.h"
#include "Kettlewing/Menu/SectionCard.h"
#include "PasteFixture.h"
#include "tests/Kettlewing/Menu/MenuFixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

using PasteOptionsTest = PasteFixture;

TEST_F(PasteOptionsTest, countsTheItemsAndClearsPinnedOnesTooKeepingTheLimit)
{
    EXPECT_EQ(PasteOptions::countLine(0), "0 items kept on this computer.");
    EXPECT_EQ(PasteOptions::countLine(1), "1 item kept on this computer.");
    EXPECT_EQ(PasteOptions::countLine(12), "12 items kept on this computer.");

    auto& p = make();
    p.start();
    PasteOptions options(p);
    EXPECT_EQ(options.count()->text(), "0 items kept on this computer.");
    EXPECT_FALSE(options.clear()->isEnabled());
    clipboard->copy(QStringLiteral("one"));
    settle();
    EXPECT_EQ(options.count()->text(), "1 item kept on this computer.");
    clipboard->copy(QStringLiteral("two"));
    settle();
    p.togglePin(p.history().items.front().id);

    options.keep()->setCurrentIndex(0);
    // setCurrentIndex() alone does not emit activated(), which Qt keeps for a choice by the user,
    // so the test sends it by hand.
    emit options.keep()->activated(0);
    EXPECT_EQ(p.limit(), 25);
    EXPECT_EQ(p.history().items.size(), 2u);
    options.clear()->click();
    EXPECT_TRUE(p.history().items.empty());
    EXPECT_FALSE(options.clear()->isEnabled());
    // The file is read straight after this, so a write still waiting has to be done first.
    p.flush();
    const auto stored = ClipHistoryFile::decode(fileBytes());
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->items.empty());
    EXPECT_EQ(stored->limit, 25);

    options.pause()->setChecked(true);
    EXPECT_TRUE(p.paused());
    EXPECT_FALSE(prefs->contains(QStringLiteral("paste.pause"))) << "pausing is not stored";
}

TEST(KeyboardRemapLine, pluralsFollowEachCount)
{
    EXPECT_EQ(keyboardRemapLine(0, 0), "0 keys and 0 shortcuts remapped.");
    EXPECT_EQ(keyboardRemapLine(1, 2), "1 key and 2 shortcuts remapped.");
    EXPECT_EQ(keyboardRemapLine(3, 1), "3 keys and 1 shortcut remapped.");
}

class SystemCardTest : public MenuFixture {};

TEST_F(SystemCardTest, showsARowPerSystemToolThatIsOnWithThePasteShortcut)
{
    auto& c = makeCaddow({"hostsEditor"});
    {
        // Scoped so that this card is destroyed before makeCaddow() is called a second time.
        SectionCard card(QStringLiteral("System"), c, table);
        ASSERT_EQ(card.rows().size(), 1);
        EXPECT_EQ(card.rows()[0]->text(), QStringLiteral("Edit the Hosts File\u2026"));
    }
    SectionCard card(QStringLiteral("System"), makeCaddow({"hostsEditor", "advancedPaste"}), table);
    // Set after the card is built, so the row has to follow a later change of shortcut.
    caddow->setShortcut(Shortcut{9, 0x1900}, ToolID::advancedPaste);
    ASSERT_EQ(card.rows().size(), 2);
    // Paste first, then the hosts file.
    EXPECT_EQ(card.rows()[0]->text(), QStringLiteral("Paste from History\u2026"));
    EXPECT_EQ(card.rows()[1]->text(), QStringLiteral("Edit the Hosts File\u2026"));
    auto* keys = card.rows()[0]->findChild<QLabel*>(QStringLiteral("shortcut"));
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->text(), Shortcut({9, 0x1900}).display());
    card.rows()[0]->click();
    // The click may report through the event loop, so the run is waited for rather than read at
    // once.
    ASSERT_TRUE(PasteFixture::waitFor([&] { return !ran.empty(); }));
    EXPECT_EQ(ran.back(), ToolID::advancedPaste);
}
