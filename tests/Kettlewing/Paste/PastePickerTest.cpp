/*
 * Checks where the paste panel opens and how its list answers keys, clicks and changes of the
 * history. Placement is tested as plain arithmetic on rectangles. The other cases copy texts
 * through the fixture, open the picker, send input to it and read the fake clipboard to see what
 * was pasted. Rows run from the newest copy to the oldest, with pinned entries first, so the last
 * text given to open() is row 0. A paste closes the panel, so a later round fetches the picker
 * anew.
 */
#include "Kettlewing/Paste/PastePicker.h"

#include "PasteFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>

namespace {
using Screen = PastePicker::Screen;
}

// The panel is 460 by 420, so 468 and 428 are its size plus the margin of 8. In the first case x
// is 800 - 230 = 570 and y is 400 + 12 = 412.
TEST(PastePickerPlacement, keepsThePanelEightInsideTheScreenUnderThePointer)
{
    // The first rectangle is the whole screen, the second its usable part; here the top 30 are
    // taken.
    const Screen left{QRect(0, 0, 1920, 1080), QRect(0, 30, 1920, 1050)};
    const Screen right{QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 980)};
    const Screen tiny{QRect(0, 0, 400, 300), QRect(0, 0, 400, 300)};
    // A pointer at y 5 would put the top at 17, which moves down to 30 + 8 = 38. At the shared
    // edge x would be 1920 - 230 = 1690, which moves right to 1928. On the tiny screen both
    // margins cannot hold: x becomes 400 - 468 = -68, while y stays at 8.
    const struct {
        const char* what;
        QPoint pointer;
        QList<Screen> screens;
        QPoint origin;
    } cases[] = {
        {"middle: centred, top 12 below the pointer", {800, 400}, {left, right}, {570, 412}},
        {"lower-right corner", {1910, 1070}, {left, right}, {1920 - 468, 1080 - 428}},
        {"upper-left corner", {2, 31}, {left, right}, {8, 43}},
        {"near the top under a panel", {900, 5}, {left, right}, {670, 38}},
        {"second monitor", {2500, 500}, {left, right}, {2270, 512}},
        {"shared edge: the screen that starts there", {1920, 500}, {left, right}, {1928, 512}},
        {"just left of the shared edge", {1919, 500}, {left, right}, {1920 - 468, 512}},
        {"outside every screen: the first", {-50, 5000}, {left, right}, {8, 1080 - 428}},
        {"too small: right and top margins win", {200, 200}, {tiny}, {400 - 468, 8}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PastePicker::placement(c.pointer, c.screens), c.origin) << c.what;
}

// A tray whose panel reserves no edge lies in the usable part: the panel keeps 8 clear of its
// strip on the side it is nearest, and a tray outside that part (a panel that reserved its edge,
// another screen) changes nothing.
TEST(PastePickerPlacement, keepsTheTraysStripClearWhereItsPanelReservesNone)
{
    const Screen whole{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)};
    const Screen reserved{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1048)};
    // In the first case the tray ends 8 above the bottom but 18 short of the right edge, so the
    // bottom is nearer and the panel's top is 1050 - 8 - 420 = 622. In the reserved case the tray
    // begins at 1052, below the usable 1048, so only the margin counts and the top is 620.
    const struct {
        const char* what;
        QPoint pointer;
        Screen screen;
        QRect tray;
        QPoint origin;
    } cases[] = {
        {"bottom right", {1900, 1060}, whole, QRect(1880, 1050, 22, 22), {1920 - 468, 1050 - 8 - 420}},
        {"top right", {1900, 10}, whole, QRect(1880, 4, 22, 22), {1920 - 468, 26 + 8}},
        {"right edge, middle", {1900, 500}, whole, QRect(1894, 500, 22, 22), {1894 - 8 - 460, 512}},
        {"left edge, middle", {10, 500}, whole, QRect(2, 500, 22, 22), {24 + 8, 512}},
        {"in a reserved strip", {1900, 1060}, reserved, QRect(1880, 1052, 22, 22), {1920 - 468, 1048 - 428}},
        {"no tray", {1900, 1060}, whole, QRect(), {1920 - 468, 1080 - 428}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PastePicker::placement(c.pointer, {c.screen}, PastePicker::panelSize, c.tray), c.origin)
            << c.what;
}

class PastePickerTest : public PasteFixture {
protected:
    PastePicker& open(const QStringList& copies)
    {
        auto& p = make();
        p.start();
        for (const QString& t : copies) {
            clipboard->copy(t);
            // Each copy is read before the next replaces it on the clipboard; otherwise entries
            // could be missing.
            settle();
        }
        p.showPicker();
        return *static_cast<PastePicker*>(p.panel()->content());
    }
    void key(PastePicker& picker, int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Every key goes to the search field, arrows and Return included, so the picker has to act
        // on them from there.
        QTest::keyClick(picker.searchField(), Qt::Key(k), mods);
    }
};

TEST_F(PastePickerTest, arrowsStayWithinTheRowsAndTypingSelectsTheFirstMatch)
{
    auto& picker = open({"alpha", "beta", "gamma"});
    EXPECT_EQ(picker.rows().size(), 3u);
    EXPECT_EQ(picker.selected(), 0);
    key(picker, Qt::Key_Up);
    EXPECT_EQ(picker.selected(), 0);
    key(picker, Qt::Key_Down);
    key(picker, Qt::Key_Down);
    key(picker, Qt::Key_Down);
    EXPECT_EQ(picker.selected(), 2);
    // A capital, though the entries are lower case: the match ignores case. With the next letter
    // the search is AL, which only alpha holds.
    QTest::keyClicks(picker.searchField(), QStringLiteral("A"));
    EXPECT_EQ(picker.selected(), 0);
    EXPECT_EQ(picker.rows().size(), 3u) << "every entry holds an a";
    QTest::keyClicks(picker.searchField(), QStringLiteral("L"));
    ASSERT_EQ(picker.rows().size(), 1u);
    EXPECT_EQ(picker.rows().front().text, "alpha");

    QTest::keyClicks(picker.searchField(), QStringLiteral("zzz"));
    EXPECT_TRUE(picker.rows().empty());
    EXPECT_TRUE(picker.list()->isHidden());
    EXPECT_EQ(picker.emptyLabel()->text(), "No match.");
    key(picker, Qt::Key_Down);
    EXPECT_EQ(picker.selected(), 0);
    key(picker, Qt::Key_Return);
    EXPECT_TRUE(paste->panel()) << "Return without rows does nothing";
    EXPECT_EQ(clipboard->writes, 0);
}

TEST_F(PastePickerTest, returnAndCtrlDigitsPasteTheSelectedRowInTheirForm)
{
    auto& picker = open({"one", "x: 1\ny: two"});
    key(picker, Qt::Key_2, Qt::ControlModifier);
    EXPECT_FALSE(paste->panel());
    EXPECT_EQ(clipboard->heldText, "x: 1\ny: two") << "Markdown of a copy without HTML is its text";

    auto& again = *static_cast<PastePicker*>((paste->showPicker(), paste->panel()->content()));
    key(again, Qt::Key_Down);
    // Row 1 is still "one": the paste before did not reorder the history.
    key(again, Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(clipboard->heldText, "\"one\"");

    auto& third = *static_cast<PastePicker*>((paste->showPicker(), paste->panel()->content()));
    key(third, Qt::Key_Return);
    EXPECT_EQ(clipboard->heldText, "x: 1\ny: two");
    EXPECT_FALSE(paste->panel());
}

TEST_F(PastePickerTest, aClickPastesTheClickedRowAndEscClosesWithoutPasting)
{
    auto& picker = open({"first", "second", "third"});
    picker.window()->resize(PastePicker::panelSize);
    picker.window()->show();
    // The list needs a laid-out window before visualRect() gives a position worth clicking.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker.window()));
    const QRect row = picker.list()->visualRect(picker.list()->model()->index(2, 0));
    ASSERT_TRUE(row.isValid());
    QTest::mouseClick(picker.list()->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(clipboard->heldText, "first") << "the clicked row, not the selected one";
    EXPECT_FALSE(paste->panel());

    paste->showPicker();
    auto& again = *static_cast<PastePicker*>(paste->panel()->content());
    const int writes = clipboard->writes;
    key(again, Qt::Key_Escape);
    EXPECT_FALSE(paste->panel());
    EXPECT_EQ(clipboard->writes, writes);
}

TEST_F(PastePickerTest, rowsFollowTheHistoryUnderAnUnchangedSelection)
{
    auto& picker = open({});
    EXPECT_EQ(picker.emptyLabel()->text(), "Nothing copied yet.");
    EXPECT_FALSE(picker.emptyLabel()->isHidden());
    clipboard->copy(QStringLiteral("b"));
    settle();
    clipboard->copy(QStringLiteral("a"));
    settle();
    ASSERT_EQ(picker.rows().size(), 2u);
    key(picker, Qt::Key_Down);
    EXPECT_EQ(picker.rows()[1].text, "b");
    // The rows were a, b; pinning b makes them b, a, so index 1 now means a. The selection holds a
    // position, not an entry.
    paste->togglePin(picker.rows()[1].id);
    EXPECT_EQ(picker.rows()[0].text, "b") << "pinned first";
    EXPECT_EQ(picker.selected(), 1);

    // Removing the selected (last) entry leaves the index, now past the end: nothing is picked.
    paste->remove(picker.rows()[1].id);
    EXPECT_EQ(picker.rows().size(), 1u);
    EXPECT_EQ(picker.selected(), 1);
    key(picker, Qt::Key_Return);
    EXPECT_TRUE(paste->panel());
    EXPECT_EQ(clipboard->writes, 0);
}
