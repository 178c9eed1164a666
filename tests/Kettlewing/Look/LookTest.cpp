#include "Kettlewing/Look/Card.h"
#include "Kettlewing/Look/Motion.h"
#include "Kettlewing/Look/Pill.h"
#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Look/Theme.h"
#include "Kettlewing/Look/ToolTile.h"
#include "Platform/Fake/FakeAppearance.h"
#include "Platform/Platform.h"

#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPropertyAnimation>
#include <QWidget>
#include <gtest/gtest.h>

TEST(Theme, brassIsTheAccentInHex)
{
    EXPECT_EQ(Theme::hex(Theme::brass()), QStringLiteral("#D9992B"));
    EXPECT_EQ(Theme::hex(QColor(Qt::white)), QStringLiteral("#FFFFFF"));
    EXPECT_EQ(Theme::hex(QColor()), QStringLiteral("#000000"));
}

TEST(Theme, hexRoundsHalvesUp)
{
    // 0.5 × 255 = 127.5 is written as 128.
    EXPECT_EQ(Theme::hex(QColor::fromRgbF(0.5f, 0.0f, 1.0f)), QStringLiteral("#8000FF"));
}

struct BorderCase {
    const char* name;
    qreal side;
    qreal border;
    bool shadow;
};

class TileGeometry : public ::testing::TestWithParam<BorderCase> {};

TEST_P(TileGeometry, borderAndShadowFollowTheSide)
{
    EXPECT_DOUBLE_EQ(ToolTile::borderWidth(GetParam().side), GetParam().border);
    EXPECT_EQ(ToolTile::hasShadow(GetParam().side), GetParam().shadow);
}

INSTANTIATE_TEST_SUITE_P(Sides, TileGeometry,
                         ::testing::Values(BorderCase{"side10KeepsTheHalfPointMinimum", 10, 0.5, false},
                                           BorderCase{"side20HasNoShadow", 20, 0.5, false},
                                           BorderCase{"side24HasAShadow", 24, 0.6, true},
                                           BorderCase{"side40HasAOnePointBorder", 40, 1.0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ToolTile, gradientStopsLightenAndDarkenTheColour)
{
    const QColor c = QColor::fromRgbF(0.5f, 0.25f, 1.0f);
    const QColor up = ToolTile::lightened(c);
    EXPECT_NEAR(up.redF(), 0.5 + 0.5 * 0.16, 1e-3);
    EXPECT_NEAR(up.blueF(), 1.0, 1e-3);
    const QColor down = ToolTile::darkened(c);
    EXPECT_NEAR(down.greenF(), 0.25 * 0.86, 1e-3);
}

namespace {
QImage render(QWidget& w)
{
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    w.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}
} // namespace

TEST(ToolTile, occupiesItsSideAndPaintsItsColourWithAWhiteSymbol)
{
    ToolTile tile(QStringLiteral("eyedropper"), 44);
    EXPECT_EQ(tile.size(), QSize(44, 44));
    tile.setColor(QColor(200, 40, 40));
    const QImage image = render(tile);
    // Near the edge, away from the symbol: the tile's own colour, not the symbol's white.
    const QColor edge = image.pixelColor(22, 4);
    EXPECT_GT(edge.red(), 150);
    EXPECT_LT(edge.green(), 110);
    bool white = false;
    for (int y = 11; y < 33 && !white; ++y)
        for (int x = 11; x < 33 && !white; ++x)
            white = image.pixelColor(x, y).lightness() > 240;
    EXPECT_TRUE(white) << "the symbol should be drawn in white";
}

TEST(ToolTile, dimTileIsNotColoured)
{
    ToolTile tile(QStringLiteral("eyedropper"), 44, true);
    tile.setColor(QColor(200, 40, 40));
    const QColor edge = render(tile).pixelColor(22, 4);
    EXPECT_LT(std::abs(edge.red() - edge.green()), 40) << "a muted tile is grey, not the tool's colour";
}

TEST(ToolTile, colourComesFromTheSourceUnlessSet)
{
    ToolTile tile(QStringLiteral("ruler"), 30);
    EXPECT_EQ(Theme::hex(tile.color()), QStringLiteral("#D9992B"));
    ToolTile::setColorSource([](const QString& symbol, const QString&) {
        return symbol == QLatin1String("ruler") ? QColor(Qt::green) : QColor(Qt::red);
    });
    EXPECT_EQ(tile.color(), QColor(Qt::green));
    tile.setColor(Qt::blue);
    EXPECT_EQ(tile.color(), QColor(Qt::blue));
    ToolTile::setColorSource(nullptr);
}

TEST(Symbols, everyTableEntryHasABundledPicture)
{
    for (auto it = Symbols::table().cbegin(); it != Symbols::table().cend(); ++it) {
        const QPixmap pm = Symbols::pixmap(it.key(), 16, Qt::black);
        EXPECT_FALSE(pm.isNull()) << it.key().toStdString() << " -> " << it.value().toStdString();
    }
}

TEST(Symbols, everyCatalogueAndPanelSymbolIsKnown)
{
    for (const char* name : {"cup.and.saucer",
                             "eyedropper",
                             "text.viewfinder",
                             "ruler",
                             "character.cursor.ibeam",
                             "photo.stack",
                             "lock.doc",
                             "doc.badge.plus",
                             "printer",
                             "rectangle.split.3x1",
                             "square.stack.3d.up",
                             "command.square",
                             "plus.magnifyingglass",
                             "cursorarrow.rays",
                             "pip",
                             "keyboard",
                             "network",
                             "doc.on.clipboard",
                             "magnifyingglass.circle",
                             "clock.arrow.circlepath",
                             "graduationcap",
                             "macwindow.badge.plus",
                             "rectangle.inset.filled.and.person.filled",
                             "figure.wave.circle",
                             "rectangle.dashed.badge.record",
                             "keyboard.badge.eye",
                             "lock.shield",
                             "puzzlepiece.extension",
                             "questionmark.circle",
                             "gearshape",
                             "ladybug",
                             "lightbulb",
                             "arrow.down.circle",
                             "power"})
        EXPECT_FALSE(Symbols::resourcePath(QString::fromLatin1(name)).isEmpty()) << name;
}

TEST(Symbols, unknownNameGivesNothing)
{
    EXPECT_TRUE(Symbols::resourcePath(QStringLiteral("no.such.symbol")).isEmpty());
    EXPECT_TRUE(Symbols::pixmap(QStringLiteral("no.such.symbol"), 16, Qt::black).isNull());
    EXPECT_TRUE(Symbols::icon(QStringLiteral("no.such.symbol")).isNull());
}

TEST(Symbols, pictureTakesTheAskedColour)
{
    const QImage image = Symbols::pixmap(QStringLiteral("circle"), 32, QColor(0, 0, 255)).toImage();
    bool blue = false;
    for (int y = 0; y < image.height() && !blue; ++y)
        for (int x = 0; x < image.width() && !blue; ++x) {
            const QColor c = image.pixelColor(x, y);
            blue = c.alpha() > 200 && c.blue() > 200 && c.red() < 30;
        }
    EXPECT_TRUE(blue);
}

TEST(Pill, permissionPillWordsAndColours)
{
    PermissionPill yes(true), no(false);
    EXPECT_EQ(yes.text(), QStringLiteral("Granted"));
    EXPECT_EQ(yes.color(), PermissionPill::green());
    EXPECT_EQ(no.text(), QStringLiteral("Not granted"));
    EXPECT_EQ(no.color(), PermissionPill::orange());
}

TEST(Pill, sizeLeavesRoomAroundTheText)
{
    Pill pill(QStringLiteral("Beta"), Qt::red);
    const QFontMetrics fm(pill.font());
    EXPECT_EQ(pill.sizeHint().width(), fm.horizontalAdvance(QStringLiteral("Beta")) + 14);
    EXPECT_EQ(pill.sizeHint().height(), fm.height() + 4);
}

TEST(Card, stacksContentWithTheSharedSpacing)
{
    Card card;
    auto* a = new QLabel(QStringLiteral("a"));
    auto* b = new QLabel(QStringLiteral("b"));
    card.addWidget(a);
    card.addWidget(b);
    card.resize(300, 200);
    card.show();
    card.layout()->activate();
    EXPECT_EQ(b->y() - (a->y() + a->height()), Card::spacing);
    EXPECT_GE(a->x(), Card::inset);
    EXPECT_GE(a->y(), Card::inset);
}

TEST(Motion, springStartsAtZeroOvershootsAndSettles)
{
    const QEasingCurve curve = Motion::caddow();
    EXPECT_DOUBLE_EQ(curve.valueForProgress(0.0), 0.0);
    EXPECT_DOUBLE_EQ(curve.valueForProgress(1.0), 1.0);
    qreal peak = 0;
    for (int i = 0; i <= 100; ++i)
        peak = std::max(peak, curve.valueForProgress(i / 100.0));
    EXPECT_GT(peak, 1.0);
    EXPECT_LT(peak, 1.05);
}

TEST(Motion, aChangeOfTheDesktopsSettingCountsWhileRunning)
{
    auto appearance = std::make_shared<FakeAppearance>();
    Platform::install<Appearance>(appearance);
    Motion::followDesktop();
    QWidget w;
    EXPECT_NE(Motion::animate(&w, "windowOpacity", 0.5), nullptr);
    appearance->reduce = true;
    EXPECT_TRUE(Motion::reduceMotion());
    EXPECT_EQ(Motion::animate(&w, "windowOpacity", 0.25), nullptr);
    EXPECT_NEAR(w.windowOpacity(), 0.25, 0.01);
    appearance->reduce = false;
    EXPECT_FALSE(Motion::reduceMotion());
    Platform::install<Appearance>(nullptr);
}

TEST(Motion, reducedMotionSetsAtOnce)
{
    QWidget w;
    Motion::setReduceMotion(true);
    EXPECT_EQ(Motion::animate(&w, "windowOpacity", 0.5), nullptr);
    EXPECT_NEAR(w.windowOpacity(), 0.5, 0.01);
    Motion::setReduceMotion(false);
    QPropertyAnimation* running = Motion::animate(&w, "windowOpacity", 1.0);
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(running->duration(), Motion::durationMs);
}
