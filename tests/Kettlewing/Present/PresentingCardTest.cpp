/*
 * Builds the "Presenting" card, its rows and the zoom and draw options pane as real widgets, and
 * reads their texts, key reminders and positions back. makeCaddow stores the enabled tools,
 * registers zoom and draw in table and builds a Caddow over both; a SectionCard then makes its
 * rows from that Caddow and the same table. Changes to table therefore come before the card is
 * built. Rows that open something hide their panel first and act a moment later, so those tests
 * wait with qWaitFor.
 */
#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Look/RowButton.h"
#include "Kettlewing/Look/ToolTile.h"
#include "Kettlewing/Menu/SectionCard.h"
#include "Kettlewing/Mirror/MirrorTool.h"
#include "Kettlewing/MouseTools/MouseToolsEntry.h"
#include "Kettlewing/Present/PresentingRow.h"
#include "Kettlewing/Present/ZoomDrawOptions.h"
#include "Kettlewing/Present/ZoomDrawTool.h"
#include "Kettlewing/Stage/StageController.h"
#include "Kettlewing/Stage/StageRegistration.h"
#include "KettlewingKit/Core/Catalog.h"
#include "PresentFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

class PresentingCardTest : public PresentFixture {
protected:
    // The enabled tools are stored before the Caddow is built, so that it starts with them. The
    // assignment builds the new Caddow before it destroys the old one; a test that needs a second
    // one calls caddow.reset() first, so that two never share center at once.
    Caddow& makeCaddow(const QStringList& enabled)
    {
        prefs->setTextList(QStringLiteral("tools.enabled"), enabled);
        registerZoomDraw(table);
        caddow = std::make_unique<Caddow>(center, table);
        return *caddow;
    }
    void TearDown() override
    {
        // The Caddow was built over center, so it goes before the base fixture is torn down.
        caddow.reset();
        PresentFixture::TearDown();
    }

    // Every clickable line of a card, top to bottom.
    static QStringList lines(const QWidget& card)
    {
        QStringList out;
        // findChildren goes through the children in their order, each before its own children, so
        // the result follows the order in which rows were added and not their measured positions.
        for (auto* button : card.findChildren<QAbstractButton*>())
            out << button->text();
        return out;
    }

    // Sees PresentingRow widgets alone, not the card's generic rows. Text and keys are joined by a
    // space, so a row without a reminder reads "Zoom " with the space left at the end.
    static QStringList titles(const QWidget& card)
    {
        QStringList out;
        for (auto* row : card.findChildren<PresentingRow*>())
            out << row->text() + " " + row->keys();
        return out;
    }

    ToolRegistry table;
    std::unique_ptr<Caddow> caddow;
};

TEST_F(PresentingCardTest, zoomDrawRowsFollowStage)
{
    SectionCard alone(QStringLiteral("Presenting"), makeCaddow({"zoomDraw"}), table);
    EXPECT_EQ(titles(alone), QStringList({"Zoom ⌃⌥⌘Z", "Draw on the Screen ⌃⌥⌘D", "Break Timer ⌃⌥⌘B"}));
    caddow.reset();
    SectionCard withStage(QStringLiteral("Presenting"), makeCaddow({"zoomDraw", "stage"}), table);
    // With Stage on, the draw row goes, as the draw keys are Stage's then; zoom and the break keep
    // their rows.
    EXPECT_EQ(titles(withStage), QStringList({"Zoom ⌃⌥⌘Z", "Break Timer ⌃⌥⌘B"}));
}

// IceWM keeps the Super key: no ⌃⌥⌘ reminder is shown where such a key never works, neither on
// the tools' own rows nor on the card's generic ones; without Super they come back.
TEST_F(PresentingCardTest, keyRemindersWithAModifierTheDesktopKeepsAreLeftOut)
{
    // Every reminder here contains ⌘, so marking that one modifier as kept by the desktop has to
    // blank them all.
    keys->heldModifiers = Shortcut::command;
    prefs->setValue(
        QString::fromLatin1(Caddow::shortcutsKey),
        QJsonObject{
            {"zoomDraw", Shortcut{6, Shortcut::control | Shortcut::option | Shortcut::command}.toJson()}});
    // registerWindowMirror is not called; filling in these two fields is enough to get the card's
    // generic row with a reminder.
    table[ToolID::windowMirror].menuRow = QStringLiteral("Mirror a Window…");
    table[ToolID::windowMirror].menuRowKeys = QStringLiteral("⌃⌥⌘W");
    // A missing row gives "<no row>" and not an empty string, so it can't pass for a row whose
    // reminder was left out.
    const auto mirrorKeys = [](const QWidget& card) {
        for (auto* row : card.findChildren<RowButton*>())
            if (row->text() == QStringLiteral("Mirror a Window…")) return row->keys();
        return QStringLiteral("<no row>");
    };
    {
        // The block ends the card's life before the Caddow it was built on is reset.
        SectionCard card(QStringLiteral("Presenting"), makeCaddow({"zoomDraw", "windowMirror"}), table);
        EXPECT_EQ(titles(card), QStringList({"Zoom ", "Draw on the Screen ", "Break Timer "}));
        EXPECT_EQ(mirrorKeys(card), QString());
    }
    caddow.reset();
    keys->heldModifiers = 0;
    SectionCard card(QStringLiteral("Presenting"), makeCaddow({"zoomDraw", "windowMirror"}), table);
    EXPECT_EQ(titles(card), QStringList({"Zoom ⌃⌥⌘Z", "Draw on the Screen ⌃⌥⌘D", "Break Timer ⌃⌥⌘B"}));
    EXPECT_EQ(mirrorKeys(card), QStringLiteral("⌃⌥⌘W"));
}

TEST_F(PresentingCardTest, keyRemindersEndTogetherAtTheRight)
{
    QWidget panel;
    auto* l = new QVBoxLayout(&panel);
    auto* card = new SectionCard(QStringLiteral("Presenting"), makeCaddow({"zoomDraw"}), table, &panel);
    l->addWidget(card);
    panel.resize(330, 300);
    panel.show();
    // The row positions are read below, so the pending show and layout events have to be handled
    // first.
    QApplication::processEvents();
    QList<int> rightEdges;
    for (auto* row : card->findChildren<PresentingRow*>()) {
        auto* keys = row->findChild<QLabel*>(QStringLiteral("shortcut"));
        ASSERT_TRUE(keys);
        // The point at x = width is the label's right edge, mapped into the card. Reminders of
        // different widths start at different places but must end at the same one.
        rightEdges << keys->mapTo(card, QPoint(keys->width(), 0)).x();
    }
    ASSERT_EQ(rightEdges.size(), 3);
    EXPECT_EQ(rightEdges[0], rightEdges[1]);
    EXPECT_EQ(rightEdges[1], rightEdges[2]);
    // Equal edges alone would also hold for a column in the middle of the card; this puts the
    // column within 40 pixels of the right side.
    EXPECT_GT(rightEdges[0], card->width() - 40);
}

TEST_F(PresentingCardTest, stageComesFirstAndEveryToolsRowsFollowItsOwnRow)
{
    registerStage(table);
    // Not the tape store's start-up work: only the card is looked at.
    table[ToolID::stage].launch = {};
    // Stand-ins for the mouse tools' and the mirror's rows: a generic row and an item each.
    table[ToolID::mouseTools].menuRow = QStringLiteral("Find the Pointer");
    // The button is returned without a parent. lines() finds it among the card's children
    // afterwards, so the card has taken it in.
    table[ToolID::mouseTools].menuItem = [](Caddow&) -> QWidget* {
        return new QPushButton(QStringLiteral("Highlight Clicks"));
    };
    table[ToolID::windowMirror].menuRow = QStringLiteral("Mirror a Window…");
    table[ToolID::windowMirror].menuItem = [](Caddow&) -> QWidget* {
        return new QPushButton(QStringLiteral("2 mirrors open"));
    };
    // The tools are enabled in another order than the rows are expected in, so the order shown
    // can't come from the stored list.
    SectionCard card(QStringLiteral("Presenting"),
                     makeCaddow({"windowMirror", "zoomDraw", "stage", "mouseTools"}), table);
    EXPECT_EQ(lines(card), QStringList({"Open Stage", "Zoom", "Break Timer", "Find the Pointer",
                                        "Highlight Clicks", "Mirror a Window…", "2 mirrors open"}));
    EXPECT_EQ(titles(card).value(0), "Open Stage ⌃⌥⌘S");
    // value(0) on an empty list gives a null pointer, which the next check would follow.
    ASSERT_FALSE(card.findChildren<PresentingRow*>().isEmpty());
    EXPECT_EQ(card.findChildren<PresentingRow*>().value(0)->symbol(),
              "rectangle.inset.filled.and.person.filled");
}

TEST_F(PresentingCardTest, theStageRowSaysCloseWhileTheStageIsOpenAndOpensOrClosesIt)
{
    // Just the settings store is given. The other four services are null, and opening and closing
    // has to work without them.
    StageController stage(StageController::Services{prefs, nullptr, nullptr, nullptr, nullptr});
    QWidget panel;
    PresentingRow* row = stageMenuRow(stage);
    // The click hides the row's window, so the row needs the panel as its parent for the panel to
    // be what disappears.
    row->setParent(&panel);
    // Joins the button's own text, its first label and its keys. The text and the label are held
    // apart, so a change of state that reached just one of them would show here.
    const auto shown = [row] {
        const auto labels = row->findChildren<QLabel*>();
        return row->text() + " | " + (labels.isEmpty() ? QString() : labels[0]->text()) + " | " + row->keys();
    };
    EXPECT_EQ(shown(), "Open Stage | Open Stage | ⌃⌥⌘S");
    panel.show();
    row->click();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(stage.isOpen()) << "not before the panel has gone";
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage.isOpen(); }, 2000));
    EXPECT_EQ(shown(), "Close Stage | Close Stage | ⌃⌥⌘S");

    // Opened or closed elsewhere (its key), the row follows.
    stage.close();
    EXPECT_EQ(shown(), "Open Stage | Open Stage | ⌃⌥⌘S");
    stage.open();
    EXPECT_EQ(row->text(), "Close Stage");
    // The panel has been hidden since the first click, yet the row still acts. Closing is waited
    // for just as opening was.
    row->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stage.isOpen(); }, 2000));
    EXPECT_EQ(row->text(), "Open Stage");
}

TEST_F(PresentingCardTest, keyRemindersStayTheDefaults)
{
    Caddow& c = makeCaddow({"zoomDraw"});
    // The shortcut is changed before the card is built, so a reminder taken from the user's keys
    // would show the new ones.
    c.setShortcut(Shortcut{7, Shortcut::control | Shortcut::shift}, ToolID::zoomDraw);
    SectionCard card(QStringLiteral("Presenting"), c, table);
    EXPECT_EQ(titles(card).value(0), "Zoom ⌃⌥⌘Z");
}

TEST_F(PresentingCardTest, theBreakRowHidesThePanelAndStartsTheBreakAMomentLater)
{
    QWidget panel;
    // The row gets an action of its own, so what is tested is the hiding and the delay, without
    // the presenter or its stored length.
    auto* row = new PresentingRow(
        QStringLiteral("timer"), ToolID::zoomDraw, QStringLiteral("Break Timer"), QStringLiteral("⌃⌥⌘B"),
        [] { BreakScreens::shared().start(15); }, &panel);
    panel.show();
    row->click();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(BreakScreens::shared().timer()) << "not before the panel has gone";
    ASSERT_TRUE(QTest::qWaitFor([] { return BreakScreens::shared().timer().has_value(); }, 2000));
    EXPECT_EQ(BreakScreens::shared().windows().size(), QGuiApplication::screens().size());
}

TEST_F(PresentingCardTest, theMouseAndMirrorRowsRemindOfTheDefaultKeys)
{
    registerMouseTools(table);
    registerWindowMirror(table);
    Caddow& c = makeCaddow({"mouseTools", "windowMirror"});
    // Keys the user recorded, and none at all: the reminders stay the defaults.
    c.setShortcut(Shortcut{7, Shortcut::control | Shortcut::shift}, ToolID::mouseTools);
    c.setShortcut(std::nullopt, ToolID::windowMirror);
    SectionCard card(QStringLiteral("Presenting"), c, table);
    QStringList rows;
    // Goes through every button of the card, so an unexpected extra row fails the comparison. A
    // button without a "shortcut" label would add its text and a trailing space.
    for (auto* row : card.findChildren<QAbstractButton*>()) {
        auto* keys = row->findChild<QLabel*>(QStringLiteral("shortcut"));
        rows << row->text() + " " + (keys ? keys->text() : QString());
    }
    EXPECT_EQ(rows, QStringList({"Find the Pointer ⌃⌥⌘P", "Highlight Clicks ⌃⌥⌘H", "Crosshairs ⌃⌥⌘X",
                                 "Mirror a Window… ⌃⌥⌘W"}));
    ASSERT_FALSE(card.rows().isEmpty());
    auto* tile = card.rows().first()->findChild<ToolTile*>();
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->symbol(), "scope");
    // The expected colour is that of a tile made from the tool's catalogue symbol, whatever symbol
    // the row itself shows.
    EXPECT_EQ(tile->color(), ToolTile(Catalog::info(ToolID::mouseTools).symbol, 24).color());
}

TEST_F(PresentingCardTest, everyRowEndsItsKeysAtTheCardsRightEdge)
{
    registerStage(table);
    table[ToolID::stage].launch = {};
    registerMouseTools(table);
    registerWindowMirror(table);
    Caddow& c = makeCaddow({"zoomDraw", "mouseTools", "windowMirror", "stage"});
    c.setShortcut(Shortcut{7, Shortcut::control | Shortcut::shift}, ToolID::mouseTools);
    QWidget panel;
    auto* l = new QVBoxLayout(&panel);
    auto* card = new SectionCard(QStringLiteral("Presenting"), c, table, &panel);
    l->addWidget(card);
    panel.resize(330, 500);
    panel.show();
    QApplication::processEvents();
    QStringList edges;
    // Each entry is the right edge followed by the keys, so that a failure tells which row is off;
    // section(' ', 0, 0) takes the number out again. Labels that are not visible are left out of
    // the count.
    for (auto* keys : card->findChildren<QLabel*>(QStringLiteral("shortcut")))
        if (keys->isVisible())
            edges << QString::number(keys->mapTo(card, QPoint(keys->width(), 0)).x()) + " " + keys->text();
    // Stage has one row, zoom and draw two (its draw row gives way to Stage), the mouse tools
    // three and the mirror one, which makes 7.
    ASSERT_EQ(edges.size(), 7) << edges.join(", ").toStdString();
    const int right = edges[0].section(' ', 0, 0).toInt();
    for (const QString& edge : edges)
        EXPECT_EQ(edge.section(' ', 0, 0).toInt(), right) << edge.toStdString();
    EXPECT_GT(right, card->width() - 40);
}

TEST_F(PresentingCardTest, thePaneShowsAndStoresTheSettings)
{
    ZoomDrawOptions pane(present());
    QStringList levels;
    for (int i = 0; i < pane.zoomPicker()->count(); ++i)
        levels << pane.zoomPicker()->itemText(i);
    EXPECT_EQ(levels, QStringList({"1.5×", "2×", "3×", "4×", "6×", "8×"}));
    EXPECT_EQ(pane.zoomPicker()->currentText(), "2×");
    EXPECT_EQ(pane.breakPicker()->currentText(), "10 minutes");
    EXPECT_EQ(pane.breakPicker()->itemText(0), "5 minutes");
    // Keys are written with symbols: the page says which key ⌘ is here.
    auto* legend = pane.findChild<QLabel*>(QStringLiteral("keyLegend"));
    ASSERT_TRUE(legend);
    EXPECT_TRUE(legend->text().contains(QStringLiteral("⌘ is the Super key")));

    // Setting the index from code does not emit activated, which a combo box sends when the user
    // picks an entry. The test sends it by hand to play that pick; index 5 is "8×", so 8.0 is
    // stored.
    pane.zoomPicker()->setCurrentIndex(5);
    emit pane.zoomPicker()->activated(5);
    EXPECT_EQ(prefs->value(PresentTools::startZoomKey), QJsonValue(8.0));
    pane.breakPicker()->setCurrentIndex(2);
    emit pane.breakPicker()->activated(2);
    EXPECT_EQ(present().breakMinutes(), 15);

    // Now the other way round: the setting changes behind the pane, and the picker has to follow
    // without writing anything itself.
    present().setStartZoom(3);
    EXPECT_EQ(pane.zoomPicker()->currentText(), "3×") << "a change made elsewhere shows at once";
    present().setBreakMinutes(7);
    EXPECT_EQ(pane.breakPicker()->currentIndex(), -1) << "a length the picker lacks selects nothing";
}

} // namespace
