#include "Kettlewing/Menu/IconTheme.h"
#include "Kettlewing/Menu/MenuSettings.h"
#include "KettlewingKit/Menu/MenuOrder.h"
#include "MenuFixture.h"

#include <QAbstractButton>
#include <QJsonObject>

class MenuSettingsTest : public MenuFixture {};

TEST_F(MenuSettingsTest, orderButtonsShouldBeDisabledAtTheEnds)
{
    auto& c = makeCaddow({});
    MenuOrderSettings s(c);
    EXPECT_FALSE(s.resetButton()->isEnabled());
    ASSERT_EQ(s.upButtons().size(), 7);
    EXPECT_FALSE(s.upButtons().first()->isEnabled());
    EXPECT_TRUE(s.upButtons()[1]->isEnabled());
    EXPECT_FALSE(s.downButtons().last()->isEnabled());
    EXPECT_EQ(s.upButtons()[1]->toolTip(), "Move Screen up");
}

TEST_F(MenuSettingsTest, movingUpSwapsTwoSectionsAndResetRestoresTheStandardOrder)
{
    auto& c = makeCaddow({});
    MenuOrderSettings s(c);
    s.upButtons()[1]->click();
    EXPECT_EQ(c.groupOrder().mid(0, 3), (QStringList{"Screen", "Everyday", "System"}));
    EXPECT_TRUE(prefs->contains(MenuOrder::defaultsKey));
    EXPECT_TRUE(s.resetButton()->isEnabled());
    s.resetButton()->click();
    EXPECT_TRUE(MenuOrder::isStandard(c.groupOrder()));
    EXPECT_FALSE(prefs->contains(MenuOrder::defaultsKey));
    EXPECT_FALSE(s.resetButton()->isEnabled());
}

TEST_F(MenuSettingsTest, defaultStyleShowsNoResetAndASwatchBringsBackToBrass)
{
    IconTheme theme;
    IconColorSettings s(theme);
    EXPECT_TRUE(s.brassButton()->isHidden());
    EXPECT_TRUE(s.matchedSetButton()->isHidden());
    auto rows = s.swatchRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0]->isRinged(0)); // brass is the first swatch
    rows[0]->swatches()[1]->click();
    EXPECT_EQ(theme.style().single, IconStyle::swatches()[1].hex);
    EXPECT_FALSE(s.brassButton()->isHidden());
    // Saved at once.
    EXPECT_EQ(prefs->value(IconTheme::defaultsKey).toObject()["single"].toString(), IconStyle::swatches()[1].hex);
}

TEST_F(MenuSettingsTest, sectionsModeRingsEachDefaultAndAChoiceBringsTheMatchedSetButton)
{
    IconTheme theme;
    IconColorSettings s(theme);
    s.modeButtons()[2]->click();
    EXPECT_EQ(theme.style().mode, IconStyle::Mode::sections);
    auto rows = s.swatchRows();
    ASSERT_EQ(rows.size(), 7);
    for (auto* row : rows) {
        int ringed = 0;
        for (int i = 0; i < row->swatches().size(); ++i)
            ringed += row->isRinged(i);
        EXPECT_EQ(ringed, 1);
    }
    EXPECT_TRUE(s.matchedSetButton()->isHidden());
    rows[0]->swatches()[0]->click();
    EXPECT_FALSE(s.matchedSetButton()->isHidden());
    s.modeButtons()[0]->click();
    EXPECT_TRUE(s.matchedSetButton()->isHidden());
    EXPECT_FALSE(s.brassButton()->isHidden());
}

TEST_F(MenuSettingsTest, lowerCaseStoredColourStillRingsItsSwatchAndTheWellWritesUpperCase)
{
    IconStyle stored;
    stored.single = IconStyle::swatches()[2].hex.toLower();
    prefs->setValue(IconTheme::defaultsKey, stored.toJson());
    IconTheme theme;
    IconColorSettings s(theme);
    auto row = s.swatchRows().value(0);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->isRinged(2));
    row->pickColor(QColor(0xab, 0xcd, 0xef));
    EXPECT_EQ(theme.style().single, "#ABCDEF");
}

TEST_F(MenuSettingsTest, damagedStyleReadsAsTheDefault)
{
    prefs->setText(IconTheme::defaultsKey, "not a style");
    IconTheme theme;
    EXPECT_EQ(theme.style(), IconStyle());
    EXPECT_EQ(prefs->text(IconTheme::defaultsKey), QString("not a style"));
}
