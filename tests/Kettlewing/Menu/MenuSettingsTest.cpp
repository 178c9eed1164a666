/*
 * Drives the menu's two settings widgets, one for the order of the sections and one for the icon
 * colours, by clicking their buttons. Each result is checked in the model behind the widget, in
 * the stored defaults, and in which buttons are enabled or hidden afterwards. The order tests need
 * a Caddow from MenuFixture; the colour tests need only an IconTheme, which reads and writes the
 * Defaults the fixture has installed. The last test looks at drawn pixels as well as at widget
 * properties.
 */
#include "Kettlewing/Menu/MenuSettings.h"

#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Menu/IconTheme.h"
#include "KettlewingKit/Menu/MenuOrder.h"
#include "MenuFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QJsonObject>
#include <QLabel>
#include <QVBoxLayout>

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
    // Button 1 belongs to Screen, so one click exchanges it with Everyday at index 0 and leaves
    // System third.
    s.upButtons()[1]->click();
    EXPECT_EQ(c.groupOrder().mid(0, 3), (QStringList{"Screen", "Everyday", "System"}));
    EXPECT_TRUE(prefs->contains(MenuOrder::defaultsKey));
    EXPECT_TRUE(s.resetButton()->isEnabled());
    s.resetButton()->click();
    EXPECT_TRUE(MenuOrder::isStandard(c.groupOrder()));
    // Reset removes the stored key instead of saving the standard order, so a standard order and
    // an untouched one look the same in the defaults.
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
    EXPECT_EQ(prefs->value(IconTheme::defaultsKey).toObject()["single"].toString(),
              IconStyle::swatches()[1].hex);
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
        // Exactly one ring means each section's default colour is itself among the swatches
        // offered in its row.
        EXPECT_EQ(ringed, 1);
    }
    EXPECT_TRUE(s.matchedSetButton()->isHidden());
    // A click on a swatch is enough to make the style differ from the matched set, and the button
    // that leads back to it appears.
    rows[0]->swatches()[0]->click();
    EXPECT_FALSE(s.matchedSetButton()->isHidden());
    s.modeButtons()[0]->click();
    // Leaving sections mode hides the matched-set button although the section's choice was never
    // undone, so its visibility depends on the mode too.
    EXPECT_TRUE(s.matchedSetButton()->isHidden());
    EXPECT_FALSE(s.brassButton()->isHidden());
}

TEST_F(MenuSettingsTest, lowerCaseStoredColourStillRingsItsSwatchAndTheWellWritesUpperCase)
{
    IconStyle stored;
    // Stored in lower case while the swatches keep the case they are declared in, so finding the
    // ringed one has to ignore case.
    stored.single = IconStyle::swatches()[2].hex.toLower();
    prefs->setValue(IconTheme::defaultsKey, stored.toJson());
    IconTheme theme;
    IconColorSettings s(theme);
    // value(0) gives null when there are no rows, so the assertion can report it; indexing an
    // empty list would be undefined.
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
    // Falling back to the default must not write it: the unreadable text stays stored until
    // something is actually changed.
    EXPECT_EQ(prefs->text(IconTheme::defaultsKey), QString("not a style"));
}

TEST_F(MenuSettingsTest, eachSectionRowSitsOnAFaintRoundedBackgroundWithASmallTertiaryNumber)
{
    auto& c = makeCaddow({});
    QWidget window;
    auto* l = new QVBoxLayout(&window);
    auto* s = new MenuOrderSettings(c, &window);
    l->addWidget(s);
    window.resize(560, 500);
    window.show();
    QApplication::processEvents();
    const QImage shot = window.grab().toImage();
    QList<QLabel*> numbers;
    for (QLabel* label : s->findChildren<QLabel*>())
        if (label->text().size() == 1 && label->text()[0].isDigit()) numbers << label;
    ASSERT_EQ(numbers.size(), 7);
    const QFont body = QApplication::font();
    for (int i = 0; i < numbers.size(); ++i) {
        QLabel* n = numbers[i];
        EXPECT_EQ(n->text(), QString::number(i + 1));
        // Digits of one width, whatever the font (a fixed font need not say it is one).
        const QFontMetricsF digits(n->font());
        for (char d = '1'; d <= '9'; ++d)
            EXPECT_EQ(digits.horizontalAdvance(QLatin1Char(d)), digits.horizontalAdvance(QLatin1Char('0')))
                << QFontInfo(n->font()).family().toStdString() << " " << d;
        EXPECT_LE(digits.horizontalAdvance(n->text()), n->width()) << "the number fits its column";
        EXPECT_LT(n->font().pointSizeF(), body.pointSizeF());
        EXPECT_EQ(n->width(), 14);
        // The mask drops the vertical flags, so only the horizontal alignment is compared.
        EXPECT_EQ(n->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
        const QColor ink = n->palette().color(n->foregroundRole());
        EXPECT_NEAR(ink.alphaF(), Look::tertiary(n).alphaF(), 0.02) << "the tertiary style";
        // The row's background: a step darker than the card beside it, between the rows.
        QWidget* row = n->parentWidget();
        // Two samples on the row's middle line, one pixel inside its top edge and two pixels above
        // it, so they lie on either side of the background's edge.
        const QPoint inside = row->mapTo(&window, QPoint(row->width() / 2, 1));
        const QPoint beside = row->mapTo(&window, QPoint(row->width() / 2, -2));
        EXPECT_LT(shot.pixelColor(inside).lightness(), shot.pixelColor(beside).lightness());
        const QPoint corner = row->mapTo(&window, QPoint(0, 0));
        // The row's top-left pixel lies outside the rounded corner, so it must show the card's
        // lightness; a square background would colour it like the inside.
        EXPECT_EQ(shot.pixelColor(corner).lightness(), shot.pixelColor(beside).lightness()) << "rounded";
    }
}
