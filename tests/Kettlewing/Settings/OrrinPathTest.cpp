/*
 * Checks the chain that turns the mark's path text into pictures: text is split into tokens and
 * read as steps with points and arcs, which end up as a painter path, a widget and an icon. The
 * parser is compared through a short text form of its steps. Painted results are sampled at single
 * points where the mark must be solid or open. Malformed text is expected to give zeros or the
 * steps read so far, not a failure.
 */
#include "Kettlewing/Settings/OrrinPath.h"

#include "Kettlewing/Settings/OrrinMark.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <numbers>

namespace {
using Kind = OrrinPath::Step::Kind;

// A compact text of the read steps: "M1,2 L3,2 Z" with arcs as "A(cx,cy,r,start°,sweep°)".
QString describe(const std::vector<OrrinPath::Step>& steps)
{
    auto n = [](double v) {
        const double r = std::round(v * 1000) / 1000;
        // Rounding to three decimals hides floating-point noise from the arc maths, and the r == 0
        // test turns -0 into 0, so it is not printed as "-0".
        return QString::number(r == 0 ? 0.0 : r, 'g', 6);
    };
    constexpr double deg = 180.0 / std::numbers::pi;
    QStringList out;
    for (const auto& s : steps) {
        switch (s.kind) {
        case Kind::move:
            out << "M" + n(s.x) + "," + n(s.y);
            break;
        case Kind::line:
            out << "L" + n(s.x) + "," + n(s.y);
            break;
        case Kind::close:
            out << "Z";
            break;
        case Kind::arc:
            out << "A(" + n(s.cx) + "," + n(s.cy) + "," + n(s.r) + "," + n(s.start * deg) + "," +
                       n(s.sweep * deg) + ")";
            break;
        }
    }
    return out.join(' ');
}

struct ParseCase {
    const char* name;
    const char* text;
    const char* steps;
};

class OrrinParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(OrrinParse, shouldReadThePathText)
{
    EXPECT_EQ(describe(OrrinPath::parse(QString::fromUtf8(GetParam().text))).toStdString(), GetParam().steps);
}

// Some results worked out: zero radii from (0,0) to (2,0) grow to half the distance, 1, round
// (1,0). With radius 2 the centre is at y = -1.732; the start lies at 120°, and the large arc
// turns 300° to end at 60°. In "M 1 Z" the Z fills the place of y and counts as 0, so nothing is
// closed. After a real close the current point is the subpath's start, so H 2 draws from (1,1). A
// command cut short adds no step, and those before it stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrrinParse,
    ::testing::Values(
        ParseCase{"commasAndNoSpaces", "M1,2H3V4H1Z", "M1,2 L3,2 L3,4 L1,4 Z"},
        ParseCase{"spaces", "M 1 2 H 3 V 4 H 1 Z", "M1,2 L3,2 L3,4 L1,4 Z"},
        ParseCase{"lowerCaseDroppedAndItsNumberSkipped", "M 0 0 h 5 V 5", "M0,0 L0,5"},
        ParseCase{"minusStartsANumber", "M 1-2", "M1,-2"},
        ParseCase{"secondPointStartsANumber", "M 0.5.5", "M0.5,0.5"},
        ParseCase{"exponentLetterSeparates", "M 1e3", "M1,3"},
        ParseCase{"loneMinusReadsAsZero", "M - 4", "M0,4"},
        ParseCase{"pointFirstOrLast", "M .5 5.", "M0.5,5"},
        ParseCase{"commandInOperandPlaceIsZero", "M 1 Z", "M1,0"},
        ParseCase{"noImplicitRepeat", "M 1 2 3 4", "M1,2"},
        ParseCase{"arcToCurrentPointDrawsNothing", "M 0 0 A 1 1 0 0 1 0 0", "M0,0"},
        ParseCase{"zeroRadiusGrowsToHalfCircle", "M 0 0 A 0 0 0 0 1 2 0", "M0,0 A(1,0,1,180,180)"},
        ParseCase{"twoHalvesMakeAFullCircle", "M 0 1 A 1 1 0 1 0 2 1 A 1 1 0 1 0 0 1 Z",
                  "M0,1 A(1,1,1,180,-180) A(1,1,1,0,-180) Z"},
        ParseCase{"largeArcTakesTheLongWay", "M 0 0 A 2 2 0 1 1 2 0", "M0,0 A(1,-1.732,2,120,300)"},
        ParseCase{"closeReturnsToTheSubpathStart", "M 1 1 H 4 Z H 2", "M1,1 L4,1 Z L2,1"},
        ParseCase{"truncatedMove", "M 1", ""},
        ParseCase{"truncatedArcKeepsThePathSoFar", "M 0 0 H 3 A 1 1 0 0", "M0,0 L3,0"},
        ParseCase{"truncatedLine", "M 0 0 V", "M0,0"}, ParseCase{"otherNumeralsReadAsZero", "M ² 3", "M0,3"},
        ParseCase{"nothingButSeparators", ",,  \t+e", ""},
        ParseCase{"leadingNumbersSkipped", "7 8 M 1 2", "M1,2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OrrinTokens, shouldSplitNumbersAtMinusPointAndOtherCharacters)
{
    // A letter token carries 0 and a number token an empty letter. A minus or a second point
    // begins a new number without a space, while the plus just separates and is no sign.
    const auto tokens = OrrinPath::tokenize(QStringLiteral("A1-2.5.5+3"));
    std::vector<OrrinPath::Token> expected = {
        {"A", 0}, {"", 1}, {"", -2.5}, {"", 0.5}, {"", 3},
    };
    EXPECT_EQ(tokens, expected);
}

// Four hundred nines exceed the largest double, about 1.8e308, so the huge text also covers
// numbers that overflow.
TEST(OrrinTokens, shouldSurviveGarbageAndHugeNumbers)
{
    // Nothing to check but that reading ends and yields no crash.
    const QString huge = QStringLiteral("M ") + QString(400, u'9') + QStringLiteral(" 1 A 1 1 0 0 1 ") +
                         QString(400, u'9') + QStringLiteral(" 2 A -0 0 0 1 1 .-. -");
    (void)OrrinPath::parse(huge);
    (void)OrrinMark::toPainterPath(huge);
    // Since 7 and 20 share no factor, i * 7 % 20 visits each of the 20 characters in every run of
    // 20. The noise is the same each time, starting M, 0, 7, H, so a failure can be repeated.
    QString noise;
    for (int i = 0; i < 2000; ++i)
        noise += QChar(u"MHVAZ-.0123456789 ,e"[i * 7 % 20]);
    (void)OrrinMark::toPainterPath(noise);
    SUCCEED();
}

TEST(OrrinMarkTest, shouldDrawTheFullCircleAsADisc)
{
    const QPainterPath disc =
        OrrinMark::toPainterPath(QStringLiteral("M 0 1 A 1 1 0 1 0 2 1 A 1 1 0 1 0 0 1 Z"));
    EXPECT_TRUE(disc.contains(QPointF(1, 1)));
    // The centre is (1,1) and the radius 1. These two points lie 0.9 from it on opposite sides, so
    // losing either half arc would fail one of them.
    EXPECT_TRUE(disc.contains(QPointF(1, 1.9)));
    EXPECT_TRUE(disc.contains(QPointF(1, 0.1)));
    EXPECT_NEAR(disc.boundingRect().width(), 2, 1e-6);
    EXPECT_NEAR(disc.boundingRect().height(), 2, 1e-6);
}

TEST(OrrinMarkTest, shouldRunTheHalfCircleOverTheTopOnScreen)
{
    const QPainterPath half = OrrinMark::toPainterPath(QStringLiteral("M 0 0 A 0 0 0 0 1 2 0"));
    const QRectF box = half.boundingRect();
    // y grows downward, so the sweep of 180° from the left end passes through y = -1, the top on
    // screen.
    EXPECT_NEAR(box.top(), -1, 1e-6);
    EXPECT_NEAR(box.bottom(), 0, 1e-6);
}

TEST(OrrinMarkTest, shouldFillTheBuiltInMarkEvenOddEdgeToEdge)
{
    const QPainterPath fitted = OrrinMark::fitted(14, 14);
    EXPECT_EQ(fitted.fillRule(), Qt::OddEvenFill);
    const QRectF box = fitted.boundingRect();
    EXPECT_NEAR(box.left(), 0, 0.01);
    EXPECT_NEAR(box.top(), 0, 0.01);
    EXPECT_NEAR(box.right(), 14, 0.01);
    EXPECT_NEAR(box.bottom(), 14, 0.01);
    // The ring is solid, the square window a hole, the seed in it solid again.
    const QPainterPath mark = OrrinMark::path();
    // With the even-odd rule a point is filled when an odd number of nested outlines surrounds it,
    // which gives solid, hole and solid from the outside in.
    EXPECT_TRUE(mark.contains(QPointF(1, 5)));
    EXPECT_FALSE(mark.contains(QPointF(3.2, 3.2)));
    EXPECT_TRUE(mark.contains(QPointF(5, 5)));
}

TEST(OrrinMarkTest, shouldPaintInsideItsSquareWithItsName)
{
    OrrinMark mark(18);
    EXPECT_EQ(mark.size(), QSize(18, 18));
    EXPECT_EQ(mark.toolTip(), QStringLiteral("Orrindale"));
    EXPECT_EQ(mark.accessibleName(), QStringLiteral("Orrindale"));
    QImage image(18, 18, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Only the children flag is given, which leaves out the window background; with it the hole at
    // (6,6) could be painted over.
    mark.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_GT(qAlpha(image.pixel(9, 9)), 0);
    EXPECT_EQ(qAlpha(image.pixel(6, 6)), 0);
}
} // namespace

// The icon theme's file and the icon the app gives its windows are one picture: the file the
// desktop shows in menus and the window manager's icon must not drift apart.
TEST(ApplicationIcon, theThemesFileAndTheWindowsIconAreTheSameMark)
{
    QFile file(QString::fromStdString(TestEnvironment::besideThisBinary(KW_ICON_FILE)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QByteArray svg = file.readAll();
    // The leading space keeps the pattern from matching attributes that merely end in d, such as
    // id. Only the first match in the file is looked at.
    const QRegularExpressionMatch d =
        QRegularExpression(QStringLiteral(" d=\"([^\"]*)\"")).match(QString::fromUtf8(svg));
    ASSERT_TRUE(d.hasMatch());
    EXPECT_EQ(d.captured(1).simplified(), OrrinPath::markText());

    constexpr int side = 128;
    const QImage ours = OrrinMark::applicationIconImage(side).convertToFormat(QImage::Format_ARGB32);
    QImage theirs(side, side, QImage::Format_ARGB32);
    theirs.fill(Qt::transparent);
    {
        // The inner block destroys the painter, so drawing is finished before the image is read.
        QSvgRenderer renderer(svg);
        ASSERT_TRUE(renderer.isValid());
        QPainter p(&theirs);
        renderer.render(&p);
    }
    int differ = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const QColor a = ours.pixelColor(x, y), b = theirs.pixelColor(x, y);
            // Red is enough to tell the dark tile from the light ring, as the samples below show;
            // gaps up to 48 of 255 pass.
            if (std::abs(a.red() - b.red()) > 48 || std::abs(a.alpha() - b.alpha()) > 48) ++differ;
        }
    // Edges are smoothed a little differently; the shapes are the same.
    EXPECT_LT(differ, side * side / 100);
    // Not an empty square: a transparent corner, the dark tile, the light ring and seed, and the
    // tile showing through the window between them.
    EXPECT_EQ(ours.pixelColor(0, 0).alpha(), 0);
    EXPECT_LT(ours.pixelColor(12, side / 2).red(), 64);
    EXPECT_GT(ours.pixelColor(side / 2, side / 2).red(), 200);
    EXPECT_GT(ours.pixelColor(30, side / 2).red(), 200);
    EXPECT_LT(ours.pixelColor(side / 2 - 15, side / 2 - 15).red(), 64);
    EXPECT_FALSE(OrrinMark::applicationIcon().isNull());
}

TEST(ApplicationIcon, isPaintedAtTheSizeAskedAndOffersTheWindowManagerAFewSizes)
{
    const QIcon icon = OrrinMark::applicationIcon();
    const QList<QSize> offered = icon.availableSizes();
    EXPECT_TRUE(offered.contains(QSize(16, 16)));
    EXPECT_TRUE(offered.contains(QSize(64, 64)));
    // Every window hands these over, twice; a larger view of the icon takes the theme's.
    for (const QSize& size : offered)
        EXPECT_LE(size.width(), 64) << size.width();
    // The About page's 84 and a large one are painted for their size, not scaled from another.
    for (int side : {84, 256}) {
        const QImage asked = icon.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage painted = OrrinMark::applicationIconImage(side).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(asked.size(), QSize(side, side));
        // Compared pixel by pixel with no tolerance, so a picture scaled from one of the offered
        // sizes would not pass.
        EXPECT_EQ(asked, painted) << side;
    }
    // A copy of the icon (as every window keeps) paints the same.
    const QIcon copy = icon;
    EXPECT_EQ(copy.pixmap(32, 32).toImage(), icon.pixmap(32, 32).toImage());
}
