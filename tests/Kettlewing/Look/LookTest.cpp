/*
 * Checks the shared look of the widgets: colours, tiles, symbols, pills, cards, animation,
 * scrolling and wrapped text. Most tests build a real widget, let its layout or the event loop
 * run, and then read its geometry or the pixels of a picture taken from it. Small helpers render a
 * widget, build a page too tall for its column and poll for a condition. The tile colour source,
 * the palette, the reduced motion setting and the installed appearance belong to the whole
 * process, so a test that changes one puts it back for the tests after it. One test also reads the
 * application's sources, to find symbol names written there.
 */
#include "Kettlewing/Look/Card.h"
#include "Kettlewing/Look/Motion.h"
#include "Kettlewing/Look/Pill.h"
#include "Kettlewing/Look/ScrollColumn.h"
#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/Theme.h"
#include "Kettlewing/Look/ToolTile.h"
#include "Kettlewing/Run/RunView.h"
#include "Kettlewing/Screen/RulerMode.h"
#include "KettlewingKit/Core/Catalog.h"
#include "KettlewingKit/Core/Permission.h"
#include "KettlewingKit/Feedback/FeedbackKind.h"
#include "KettlewingKit/Journal/JournalEntry.h"
#include "KettlewingKit/Stage/PaletteLayout.h"
#include "Platform/Fake/FakeAppearance.h"
#include "Platform/Platform.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TextFit.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSlider>
#include <QThread>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>
#include <gtest/gtest.h>
#include <set>

TEST(Theme, brassIsTheAccentInHex)
{
    EXPECT_EQ(Theme::hex(Theme::brass()), QStringLiteral("#D9992B"));
    EXPECT_EQ(Theme::hex(QColor(Qt::white)), QStringLiteral("#FFFFFF"));
    // A default QColor is invalid and its channels are zero, so it is written as black and not as
    // an empty string.
    EXPECT_EQ(Theme::hex(QColor()), QStringLiteral("#000000"));
}

TEST(Theme, hexRoundsHalvesUp)
{
    // 0.5 × 255 = 127.5 is written as 128.
    EXPECT_EQ(Theme::hex(QColor::fromRgbF(0.5f, 0.0f, 1.0f)), QStringLiteral("#8000FF"));
}

// One row of the table below: a side and what should follow from it. The name becomes part of the
// test's name, so it has to be unique and made of letters, digits or underscores.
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

// The expected borders fit side / 40 with a floor of 0.5: 40 gives 1.0, 24 gives 0.6, 20 gives
// exactly 0.5, and 10 would give 0.25 but is raised to 0.5. Sides 20 and 24 stand on either side
// of the point where the shadow starts.
INSTANTIATE_TEST_SUITE_P(Sides, TileGeometry,
                         ::testing::Values(BorderCase{"side10KeepsTheHalfPointMinimum", 10, 0.5, false},
                                           BorderCase{"side20HasNoShadow", 20, 0.5, false},
                                           BorderCase{"side24HasAShadow", 24, 0.6, true},
                                           BorderCase{"side40HasAOnePointBorder", 40, 1.0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ToolTile, gradientStopsLightenAndDarkenTheColour)
{
    // The three channels cover different cases. Lightening moves a channel 16% of the way to full:
    // 0.5 becomes 0.58, while 1.0 has nowhere to go. Darkening multiplies by 0.86: 0.25 becomes
    // 0.215. The tolerance allows for QColor storing channels as integers.
    const QColor c = QColor::fromRgbF(0.5f, 0.25f, 1.0f);
    const QColor up = ToolTile::lightened(c);
    EXPECT_NEAR(up.redF(), 0.5 + 0.5 * 0.16, 1e-3);
    EXPECT_NEAR(up.blueF(), 1.0, 1e-3);
    const QColor down = ToolTile::darkened(c);
    EXPECT_NEAR(down.greenF(), 0.25 * 0.86, 1e-3);
}

namespace {
// Draws the widget onto a transparent picture. Passing DrawChildren alone leaves out the window
// background, so a pixel the widget doesn't paint stays transparent and can't be mistaken for its
// colour.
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
    // The limits leave room for the gradient. Lightened by 16%, the colour is about (209, 74, 74);
    // darkened by 14%, it is (172, 34, 34). Both have red above 150 and green below 110.
    EXPECT_GT(edge.red(), 150);
    EXPECT_LT(edge.green(), 110);
    bool white = false;
    // Searches the middle half of the tile, 11 to 32 of 44, where the symbol sits. Both loops stop
    // at the first white pixel, so a later one can't overwrite the finding.
    for (int y = 11; y < 33 && !white; ++y)
        for (int x = 11; x < 33 && !white; ++x)
            white = image.pixelColor(x, y).lightness() > 240;
    EXPECT_TRUE(white) << "the symbol should be drawn in white";
}

TEST(ToolTile, castsItsColouredShadowOutsideItsSquareOnACardAndOnAWindow)
{
    const QColor red(200, 40, 40);
    for (const bool onCard : {true, false}) {
        SCOPED_TRACE(onCard ? "on a card" : "on a window");
        QWidget window;
        window.setFixedSize(200, 140);
        QWidget* backdrop = &window;
        if (onCard) {
            auto* card = new Card(&window);
            card->setGeometry(0, 0, 200, 140);
            backdrop = card;
        }
        // In a row of its own, as the cards hold them: the row is only as tall as the tile.
        auto* row = new QWidget(backdrop);
        auto* l = new QHBoxLayout(row);
        l->setContentsMargins(0, 0, 0, 0);
        // One tile that should cast a shadow and two that should not, for different reasons: the
        // second is too small, the third is muted.
        auto* big = new ToolTile(QStringLiteral("eyedropper"), 44, false, row);
        auto* small = new ToolTile(QStringLiteral("eyedropper"), 20, false, row);
        auto* dim = new ToolTile(QStringLiteral("eyedropper"), 44, true, row);
        for (ToolTile* t : {big, small, dim}) {
            t->setColor(red);
            l->addWidget(t);
        }
        row->move(30, 30);
        // The grab needs final positions, so the window is shown and its pending events are
        // handled first.
        window.show();
        QApplication::processEvents();
        const QImage shot = window.grab().toImage();
        const auto below = [&](ToolTile* t) {
            // One pixel below the tile's bottom edge, at its middle: (22, 45) in a 44-point tile.
            // That lies outside the row as well, and a widget can't paint beyond its own
            // rectangle, so the shadow seen here has to be drawn on what lies behind the row.
            const QPoint p = t->mapTo(&window, QPoint(t->width() / 2, t->height() + 1));
            return shot.pixelColor(p);
        };
        // A neutral backdrop has nearly equal red and green, so a gap above 12 is taken as the
        // tile's colour showing through. The shadow is faint, which is why the limit is so low.
        const auto tinted = [](const QColor& c) { return c.red() - c.green() > 12; };
        EXPECT_TRUE(tinted(below(big)))
            << "a reddish shadow under the tile, got " << below(big).name().toStdString();
        EXPECT_FALSE(tinted(below(small))) << "no shadow under a tile smaller than 24";
        EXPECT_FALSE(tinted(below(dim))) << "no shadow under a muted tile";

        // It follows the tile, and goes with it.
        row->move(100, 60);
        QApplication::processEvents();
        const QImage moved = window.grab().toImage();
        // The big tile comes first in a row without margins, so its corner is the row's corner.
        // The old spot is therefore (30 + 22, 30 + 45), the same point that below(big) read before
        // the move.
        EXPECT_FALSE(tinted(moved.pixelColor(30 + 22, 30 + 45))) << "nothing left where it was";
        EXPECT_TRUE(tinted(moved.pixelColor(100 + 22, 60 + 45)));
        // Deleting the row takes its tiles along. The backdrop lives on and has to be repainted
        // without the shadow.
        delete row;
        QApplication::processEvents();
        EXPECT_FALSE(tinted(window.grab().toImage().pixelColor(100 + 22, 60 + 45)));
    }
}

TEST(ToolTile, dimTileIsNotColoured)
{
    ToolTile tile(QStringLiteral("eyedropper"), 44, true);
    tile.setColor(QColor(200, 40, 40));
    const QColor edge = render(tile).pixelColor(22, 4);
    // The colour set has a gap of 160 between red and green. A muted tile must bring that under 40
    // although the colour was set explicitly.
    EXPECT_LT(std::abs(edge.red() - edge.green()), 40) << "a muted tile is grey, not the tool's colour";
}

TEST(ToolTile, colourComesFromTheSourceUnlessSet)
{
    ToolTile tile(QStringLiteral("ruler"), 30);
    // Neither a colour nor a source is set yet, so the accent is used.
    EXPECT_EQ(Theme::hex(tile.color()), QStringLiteral("#D9992B"));
    // The red returns are answers no check expects, so asking for the wrong tool or symbol shows
    // up as a wrong colour.
    ToolTile::setColorSource([](const QString& symbol, std::optional<ToolID> tool, const QString&) {
        if (tool) return tool == ToolID::fileJournal ? QColor(Qt::yellow) : QColor(Qt::red);
        return symbol == QLatin1String("ruler") ? QColor(Qt::green) : QColor(Qt::red);
    });
    // The tile was made before the source was set and still follows it, so the colour is looked up
    // when asked for and not fixed on construction.
    EXPECT_EQ(tile.color(), QColor(Qt::green));
    tile.setTool(ToolID::fileJournal);
    EXPECT_EQ(tile.color(), QColor(Qt::yellow)) << "the tool given, not the symbol's";
    tile.setTool(std::nullopt);
    tile.setColor(Qt::blue);
    // A colour set on the tile wins over the source, which would say green for "ruler" now that
    // the tool is gone.
    EXPECT_EQ(tile.color(), QColor(Qt::blue));
    // The source is shared by all tiles; left in place it would colour those in later tests.
    ToolTile::setColorSource(nullptr);
}

TEST(Symbols, everyTableEntryHasABundledPicture)
{
    // Goes through the table itself, so a new entry is covered without touching this test. A
    // failure prints both the name and the picture it points to.
    for (auto it = Symbols::table().cbegin(); it != Symbols::table().cend(); ++it) {
        const QPixmap pm = Symbols::pixmap(it.key(), 16, Qt::black);
        EXPECT_FALSE(pm.isNull()) << it.key().toStdString() << " -> " << it.value().toStdString();
    }
}

TEST(Symbols, anIconIsDrawnOncePerColourAndFollowsThePalette)
{
    // Returns the colour of the first nearly opaque pixel, which skips the softened edges. The
    // picture is converted to a format without premultiplied alpha, so the channels read are the
    // real ones. An icon with no such pixel gives a fully transparent value, which matches no
    // colour expected here.
    auto mostlyDrawnIn = [](const QIcon& icon) {
        const QImage im = icon.pixmap(32).toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < im.height(); ++y)
            for (int x = 0; x < im.width(); ++x)
                if (qAlpha(im.pixel(x, y)) > 200) return QColor(im.pixel(x, y)).rgb();
        return QColor(Qt::transparent).rgba();
    };
    // Lists ask for a row's icon a thousand times while sizing columns: the same icon comes back.
    const QIcon first = Symbols::icon(QStringLiteral("minus.circle"), Qt::red);
    // Equal cache keys mean that both icons share the same data, so the second call did not draw
    // again.
    EXPECT_EQ(first.cacheKey(), Symbols::icon(QStringLiteral("minus.circle"), Qt::red).cacheKey());
    EXPECT_EQ(mostlyDrawnIn(first), QColor(Qt::red).rgb());

    const QPalette before = QApplication::palette();
    QPalette green = before;
    green.setColor(QPalette::WindowText, Qt::green);
    QApplication::setPalette(green);
    // Asked for without a colour, the icon takes the palette's text colour of this moment.
    const QIcon themed = Symbols::icon(QStringLiteral("minus.circle"));
    // The palette goes back before anything is checked. The icon must still come out green, since
    // its colour was settled when it was made.
    QApplication::setPalette(before);
    EXPECT_NE(themed.cacheKey(), first.cacheKey());
    EXPECT_EQ(mostlyDrawnIn(themed), QColor(Qt::green).rgb());
    EXPECT_TRUE(Symbols::icon(QStringLiteral("no.such.symbol")).isNull());
}

TEST(Symbols, everyCatalogueAndPanelSymbolIsKnown)
{
    // This list is kept by hand and only asks whether each name leads to a resource; whether names
    // in use can be drawn is checked in the next test.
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

TEST(Symbols, everyNameTheViewsAskForHasAPicture)
{
    // Names are gathered first and checked at the end. Being a set, it tests a name used in many
    // places once.
    std::set<QString> names;
    // The lists the application itself works from come first: a tool, permission, feedback kind,
    // button or journal kind added to them is checked without a change here.
    for (const ToolInfo& tool : Catalog::tools())
        names.insert(tool.symbol);
    for (Permission p : allPermissions)
        names.insert(permissionSymbol(p));
    for (FeedbackKind k : allFeedbackKinds)
        names.insert(feedbackSymbol(k));
    for (PaletteLayout::Button b : PaletteLayout::allButtons)
        names.insert(PaletteLayout::symbol(b));
    for (const RunView::Try& t : RunView::tries())
        names.insert(QString::fromLatin1(t.symbol));
    for (JournalEntry::Kind k : JournalEntry::kinds())
        names.insert(JournalEntry::symbol(k));
    // These modes are spelled out, so a new ruler mode has to be added here to be covered.
    for (RulerMode m : {RulerMode::spacing, RulerMode::bounds, RulerMode::horizontal, RulerMode::vertical})
        names.insert(RulerModes::symbol(m));
    // And every name the sources hand straight to a symbol.
    static const QRegularExpression direct(QStringLiteral(
        R"re((?:Symbols::(?:pixmap|icon)|ToolTile|symbolLabel|symbolButton|setLook|[sS]ymbol =)\(?\s*)re"
        R"re(QStringLiteral\("([a-z0-9]+(?:\.[a-z0-9]+)*)"\))re"));
    int files = 0;
    QDirIterator it(
        QString::fromStdString(TestEnvironment::besideThisBinary(KETTLEWING_SOURCE_DIR "/Kettlewing")),
        {QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        ++files;
        const QString text = QString::fromUtf8(f.readAll());
        // Finds a literal that directly follows one of the listed calls or a symbol assignment:
        // Symbols::icon(QStringLiteral("minus.circle"), Qt::red) yields minus.circle. A name that
        // reaches the call through a variable is not seen, and neither are names in headers, as
        // just the .cpp files are read.
        for (auto m = direct.globalMatch(text); m.hasNext();)
            names.insert(m.next().captured(1));
    }
    // With a wrong path the loop would find no files and everything after it would pass on the
    // lists alone, so a plausible number of files is demanded.
    EXPECT_GT(files, 50) << "the sources were not found";
    for (const QString& name : names) {
        // Two separate failures: the name may be absent from the table, or its resource may not
        // give a picture.
        EXPECT_FALSE(Symbols::resourcePath(name).isEmpty()) << name.toStdString();
        EXPECT_FALSE(Symbols::pixmap(name, 16, Qt::black).isNull()) << name.toStdString();
    }
}

TEST(Symbols, unknownNameGivesNothing)
{
    // An unknown name gives empty values from all three calls, with no substitute picture, so
    // callers can test for it with isEmpty or isNull.
    EXPECT_TRUE(Symbols::resourcePath(QStringLiteral("no.such.symbol")).isEmpty());
    EXPECT_TRUE(Symbols::pixmap(QStringLiteral("no.such.symbol"), 16, Qt::black).isNull());
    EXPECT_TRUE(Symbols::icon(QStringLiteral("no.such.symbol")).isNull());
}

TEST(Symbols, pictureTakesTheAskedColour)
{
    const QImage image = Symbols::pixmap(QStringLiteral("circle"), 32, QColor(0, 0, 255)).toImage();
    bool blue = false;
    // One solid pixel in the asked colour is enough. Requiring alpha above 200 passes over the
    // softened edges, and the low red rules out white or another light colour.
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
    // Measured with the pill's own font, so the sums hold whatever font the machine has: the
    // text's width plus 14, one line's height plus 4.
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
    // Applies the layout right away; positions could otherwise still be those from before the
    // resize.
    card.layout()->activate();
    // The gap is measured from the bottom of the first label to the top of the second, so the
    // labels' own heights don't matter.
    EXPECT_EQ(b->y() - (a->y() + a->height()), Card::spacing);
    EXPECT_GE(a->x(), Card::inset);
    EXPECT_GE(a->y(), Card::inset);
}

TEST(Card, givesATextThatArrivesLaterTheWidthAndHeightItNeeds)
{
    // Labels that wrap, empty when added: the card's own kind and a plain one.
    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain label" : "caption");
        Card card;
        auto* button = new QPushButton(QStringLiteral("Start"));
        QLabel* late = plain ? new QLabel : Look::caption();
        late->setWordWrap(true);
        card.addWidget(late);
        card.addWidget(button);
        // A fixed width makes the text wrap. The card can answer a longer text by growing taller
        // but not wider.
        card.setFixedWidth(302);
        card.show();
        // Lets the card settle around the empty label first. The text then arrives in a finished
        // layout, which is the case under test.
        QApplication::processEvents();
        late->setText(QStringLiteral("Awake keeps only the screen on: no power service (logind) took the "
                                     "power assertion that keeps this computer awake, so it may still "
                                     "sleep when idle."));
        card.adjustSize();
        card.layout()->activate();
        const int content = card.contentsRect().width() - 2 * Card::inset;
        // The height check below would also pass for a tall, narrow column, so the width is
        // checked separately, with 8 points of leeway.
        EXPECT_GE(late->width(), content - 8) << "the card's width, not a narrow column";
        EXPECT_GE(late->height(), late->heightForWidth(late->width()));
        EXPECT_TRUE(TextFit::clipped(&card).isEmpty()) << TextFit::clipped(&card).join(", ").toStdString();
        // A button keeps its own width on the leading side.
        EXPECT_LT(button->width(), content / 2);
        EXPECT_EQ(button->x(), late->x());
    }
}

TEST(Motion, springStartsAtZeroOvershootsAndSettles)
{
    const QEasingCurve curve = Motion::caddow();
    // The ends have to be exact: a curve that stops short of 1.0 would leave an animated property
    // beside its target.
    EXPECT_DOUBLE_EQ(curve.valueForProgress(0.0), 0.0);
    EXPECT_DOUBLE_EQ(curve.valueForProgress(1.0), 1.0);
    qreal peak = 0;
    // Samples the curve at 101 points. The peak must pass 1.0, or it is no spring, and stay below
    // 1.05, an overshoot of less than 5%.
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
    // The fake only changes its field and announces nothing, so the next calls must ask the
    // desktop again and not rely on a value read earlier.
    appearance->reduce = true;
    EXPECT_TRUE(Motion::reduceMotion());
    // Null means that no animation was started and the value is already set, so a caller has to
    // allow for it before using the result.
    EXPECT_EQ(Motion::animate(&w, "windowOpacity", 0.25), nullptr);
    // Qt keeps a window's opacity in steps of 1/255, so 0.25 comes back slightly off and needs a
    // tolerance.
    EXPECT_NEAR(w.windowOpacity(), 0.25, 0.01);
    appearance->reduce = false;
    EXPECT_FALSE(Motion::reduceMotion());
    // Takes the fake away again, so later tests don't read their motion setting from it.
    Platform::install<Appearance>(nullptr);
}

TEST(Motion, reducedMotionSetsAtOnce)
{
    QWidget w;
    Motion::setReduceMotion(true);
    EXPECT_EQ(Motion::animate(&w, "windowOpacity", 0.5), nullptr);
    EXPECT_NEAR(w.windowOpacity(), 0.5, 0.01);
    // Restores the shared setting and at the same time prepares the opposite case: the same call
    // now returns a running animation.
    Motion::setReduceMotion(false);
    QPropertyAnimation* running = Motion::animate(&w, "windowOpacity", 1.0);
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(running->duration(), Motion::durationMs);
}

namespace {
// A page taller than its column: six 44-point cells a row, as Stage's stamp grid, then a slider.
QWidget* tallGrid(QSlider** slider = nullptr)
{
    // Made without a parent: the caller hands the page to a scroll column, which takes it over.
    // Six rows of 44 with five gaps of 6 are 294 points high before the slider, well over the 200
    // the tests give the column.
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(6);
    for (int i = 0; i < 36; ++i) {
        auto* cell = new QWidget(page);
        cell->setObjectName(QStringLiteral("cell%1").arg(i));
        // Fixed sizes keep the grid from shrinking, so a column that is too narrow would cut cells
        // off and not hide the problem by squeezing them.
        cell->setFixedSize(44, 44);
        // Filled row by row: cell5 is at row 0, column 5, the right end of the first row.
        grid->addWidget(cell, i / 6, i % 6);
    }
    v->addLayout(grid);
    auto* s = new QSlider(Qt::Horizontal, page);
    s->setRange(0, 100);
    // Well inside the range, so a wheel step in either direction would change it.
    s->setValue(18);
    v->addWidget(s);
    if (slider) *slider = s;
    return page;
}

// Polls up to 200 times with 5 ms between, about a second, handling events each time so that
// showing, layout and focus changes can happen. The condition is asked again for the return value,
// so it should have no side effects.
template <typename Check> bool waitFor(Check check)
{
    for (int i = 0; i < 200 && !check(); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return check();
}
} // namespace

TEST(ScrollColumn, leavesItsContentWholeBesideTheBar)
{
    QWidget window;
    auto* v = new QVBoxLayout(&window);
    auto* column = new ScrollColumn(&window);
    // Shorter than the 294-point grid, so the vertical bar has to appear and take its share of the
    // width.
    column->setFixedHeight(200);
    QWidget* page = tallGrid();
    column->setWidget(page);
    v->addWidget(column);
    window.adjustSize();
    window.show();
    ASSERT_TRUE(waitFor([&] { return column->verticalScrollBar()->isVisible(); })) << "the grid is taller";
    // Six cells and five gaps: 264 + 30 = 294 points, the least width that shows a whole row.
    const int needed = 6 * 44 + 5 * 6;
    EXPECT_GE(column->viewport()->width(), needed);
    EXPECT_GE(page->width(), needed);
    // The sixth column's right edge is inside what the column shows.
    auto* last = page->findChild<QWidget*>(QStringLiteral("cell5"));
    ASSERT_TRUE(last);
    // Measured in the viewport's coordinates, because the page could be wide enough and still
    // reach under the bar.
    EXPECT_LE(last->mapTo(column->viewport(), QPoint(last->width(), 0)).x(), column->viewport()->width());
    EXPECT_FALSE(column->horizontalScrollBar()->isVisible());
}

// A line across a card, the shared one and one drawn by a plain frame, directly in the card and
// in a list inside it, spans the card's content: a frame's line asks for no width of its own.
TEST(Card, aDividerSpansTheCard)
{
    Card card;
    auto* text = new QLabel(QStringLiteral("Above"));
    card.addWidget(text);
    QFrame* shared = Look::divider(&card);
    card.addWidget(shared);
    auto* plain = new QFrame(&card);
    plain->setFrameShape(QFrame::HLine);
    card.addWidget(plain);
    auto* list = new QWidget(&card);
    auto* lines = new QVBoxLayout(list);
    // Without margins the list's content is as wide as the card's, so its line can be held to the
    // same width as the others.
    lines->setContentsMargins(0, 0, 0, 0);
    lines->addWidget(new QLabel(QStringLiteral("Entry"), list));
    QFrame* inList = Look::divider(list);
    lines->addWidget(inList);
    card.addWidget(list);
    card.resize(400, 300);
    card.show();
    card.layout()->activate();
    const int content = card.layout()->contentsRect().width();
    // Makes sure the card really is wide. In a narrow one a short line could match the content by
    // chance.
    ASSERT_GT(content, 300);
    for (QFrame* line : {shared, plain, inList}) {
        // Compared for equality: a line that merely follows its own size hint would come out far
        // shorter than the content.
        EXPECT_EQ(line->width(), content) << "a line " << line->width() << " of " << content << " wide";
        EXPECT_GT(line->height(), 0);
        // Mapped to the card first, since the line in the list has coordinates relative to the
        // list.
        EXPECT_EQ(line->mapTo(&card, QPoint()).x(), text->x());
    }
}

TEST(ScrollColumn, theWheelOverAnUnfocusedSliderScrollsThePage)
{
    QWidget window;
    auto* v = new QVBoxLayout(&window);
    auto* column = new ScrollColumn(&window);
    column->setFixedHeight(200);
    QSlider* slider = nullptr;
    column->setWidget(tallGrid(&slider));
    // The keys are elsewhere, as when a page is only being read.
    auto* field = new QLineEdit(&window);
    v->addWidget(field);
    v->addWidget(column);
    window.adjustSize();
    window.show();
    field->setFocus();
    QScrollBar* bar = column->verticalScrollBar();
    ASSERT_TRUE(waitFor([&] { return bar->isVisible(); }));
    // The slider lies below the grid and comes into view just at the bottom. From there the page
    // can still move up, the direction the wheel is turned below.
    bar->setValue(bar->maximum());
    // The column scrolls once events are handled, so wait until some of the slider can be seen.
    ASSERT_TRUE(waitFor([&] { return slider->visibleRegion().boundingRect().width() > 0; }));
    auto wheel = [&](int dy) {
        const QPointF at(slider->width() / 2.0, slider->height() / 2.0);
        // Sent straight to the slider, as if the pointer were over its middle. A vertical step of
        // 120 is one notch of an ordinary wheel, turned upwards.
        QWheelEvent e(at, slider->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &e);
    };
    wheel(120);
    EXPECT_EQ(slider->value(), 18) << "the wheel changed a setting it only passed over";
    EXPECT_LT(bar->value(), bar->maximum()) << "the page did not scroll";
    // Passing over the slider must not give it the focus either, or the next notch would change
    // its value.
    EXPECT_FALSE(slider->hasFocus());
    // Once chosen, the slider takes the wheel as usual.
    slider->setFocus();
    // Focus arrives through the event loop. A wheel event sent too early would still meet an
    // unfocused slider and scroll the page.
    ASSERT_TRUE(waitFor([&] { return slider->hasFocus(); }));
    wheel(120);
    EXPECT_NE(slider->value(), 18);
}

TEST(Text, aWrappedLabelTakesTheHeightItsTextNeedsAtItsWidth)
{
    // Three widths, so that the texts wrap into different numbers of lines and no single fixed
    // height could satisfy them all.
    for (int width : {220, 360, 600}) {
        QWidget pane;
        auto* v = new QVBoxLayout(&pane);
        auto* card = new Card(&pane);
        card->addWidget(Look::headline(QStringLiteral("How to use it"), card));
        QLabel* text =
            Look::wrapped(QStringLiteral("Every word here wraps onto lines of its own. ").repeated(8), card,
                          Look::Font::callout);
        card->addWidget(text);
        QLabel* note = Look::caption(
            QStringLiteral("A footnote under it, long enough to wrap as well. ").repeated(3), card);
        card->addWidget(note);
        v->addWidget(card);
        auto host = TextFit::hosted(&pane, width);
        // The height is compared with what the label needs at the width it really got, not at the
        // width it asked for.
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << width;
        EXPECT_GE(note->height(), note->heightForWidth(note->width())) << width;
        // A tall, narrow label would pass the two checks above, so the text must also use more
        // than half of the pane's width.
        EXPECT_GT(text->width(), width / 2) << "kept at its narrow hint";
        // The pane lives on the stack, while the host owns the widget it shows and would delete it
        // on its way out. Taking it back first leaves the pane to be destroyed once, by its own
        // scope.
        host->takeWidget();
    }
}
