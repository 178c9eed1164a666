#include "Kettlewing/Menu/ScreenCard.h"
#include "Kettlewing/Screen/ScreenTools.h"
#include "MenuFixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTest>

class ScreenCardTest : public MenuFixture {};

TEST_F(ScreenCardTest, onlyTheExtractorShowsOneRowAndNoSwatches)
{
    auto& c = makeCaddow({"textExtractor"});
    ScreenTools tools;
    tools.setColorHistory({RGB8{1, 2, 3}});
    ScreenCard card(c, tools);
    ASSERT_EQ(card.rows().size(), 1);
    EXPECT_EQ(card.rows()[0]->text(), "Copy Text from the Screen");
    EXPECT_TRUE(card.swatches().isEmpty());
}

TEST_F(ScreenCardTest, showsTheTenNewestColoursAndOffersEveryFormatWithoutChangingTheSavedOne)
{
    auto& c = makeCaddow({"colorPicker"});
    ScreenTools tools;
    QList<RGB8> history;
    for (int i = 0; i < 16; ++i)
        history << RGB8{quint8(i), 0, 0};
    tools.setColorHistory(history);
    ScreenCard card(c, tools);
    EXPECT_EQ(card.swatches().size(), 10);
    tools.setColorHistory({RGB8{217, 153, 43}});
    ASSERT_EQ(card.swatches().size(), 1);
    EXPECT_EQ(card.swatches()[0]->toolTip(), "Copy #D9992B");
    std::unique_ptr<QMenu> menu(card.swatchMenu(0));
    ASSERT_EQ(menu->actions().size(), 5);
    EXPECT_EQ(menu->actions()[0]->text(), "Copy #D9992B");
    const auto before = tools.colorFormat();
    menu->actions()[2]->trigger();
    EXPECT_EQ(tools.colorFormat(), before);
    EXPECT_EQ(tools.colorHistory().size(), 1);
}

TEST_F(ScreenCardTest, aRowHidesThePanelFirstAndRunsItsToolAMomentLater)
{
    auto& c = makeCaddow({"colorPicker", "screenRuler"});
    ScreenTools tools;
    std::vector<ToolID> ran;
    ScreenCard::setRunner([&](ToolID tool) { ran.push_back(tool); });
    QWidget panel(nullptr, Qt::Popup);
    auto* card = new ScreenCard(c, tools, &panel);
    (void)card;
    panel.show();
    QApplication::processEvents();
    ASSERT_EQ(card->rows().size(), 2);
    EXPECT_EQ(card->rows()[1]->text(), "Measure the Screen");

    QElapsedTimer since;
    since.start();
    card->rows()[1]->click();
    EXPECT_FALSE(panel.isVisible()) << "the panel goes before the tool takes its still";
    EXPECT_TRUE(ran.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ran.empty(); }, 5000));
    EXPECT_GE(since.elapsed(), ScreenCard::runDelayMs - 10);
    EXPECT_EQ(ran, std::vector<ToolID>{ToolID::screenRuler});
    ScreenCard::setRunner({});
}

TEST_F(ScreenCardTest, aRowOfThePopupOverSettingsHidesOnlyThePopup)
{
    auto& c = makeCaddow({"colorPicker"});
    ScreenTools tools;
    std::vector<ToolID> ran;
    ScreenCard::setRunner([&](ToolID tool) { ran.push_back(tool); });
    // Settings is the active window; the panel pops up over it.
    QWidget settings;
    settings.setWindowTitle(QStringLiteral("Kettlewing Settings"));
    settings.show();
    QApplication::setActiveWindow(&settings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &settings; }, 5000));
    QWidget panel(nullptr, Qt::Popup);
    auto* card = new ScreenCard(c, tools, &panel);
    panel.show();
    QApplication::processEvents();
    ASSERT_EQ(card->rows().size(), 1);
    card->rows()[0]->click();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(settings.isVisible()) << "the window behind the panel stays";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ran.empty(); }, 5000));
    ScreenCard::setRunner({});
}
