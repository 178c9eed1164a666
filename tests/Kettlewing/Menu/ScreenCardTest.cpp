#include "Kettlewing/Menu/ScreenCard.h"
#include "Kettlewing/Screen/ScreenTools.h"
#include "MenuFixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>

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
