// The layouts and controls that reflow by themselves: what they do at a width, measured in the
// font's own metrics, so it holds in any font.
#include "Kettlewing/Look/ElidingComboBox.h"
#include "Kettlewing/Look/FlowLayout.h"
#include "Kettlewing/Look/FormRow.h"
#include "Kettlewing/Look/SegmentedPicker.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/WrapButton.h"

#include <QApplication>
#include <QLabel>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace {
// A widget of one fixed size, as a tile or a swatch is.
QWidget* tile(QWidget* parent, int side = 30)
{
    auto* w = new QWidget(parent);
    // A fixed size is both the minimum and the maximum, so no layout can stretch the widget and
    // the positions in the tests can be worked out exactly.
    w->setFixedSize(side, side);
    return w;
}

// `host` laid out at `width`, as tall as its layout asks there.
void layOut(QWidget& host, int width)
{
    // The height is asked for the same width the host gets, margins included. Activating and then
    // running the event loop settles pending layout work, so the geometry read afterwards is
    // final. The host has to have its layout already.
    host.resize(width, host.layout()->totalHeightForWidth(width));
    host.layout()->activate();
    QApplication::processEvents();
}

// The tops of the widgets, each once, in the order met.
QList<int> linesOf(const QList<QWidget*>& widgets)
{
    // Only y is compared, so the size of the result is the number of lines when the items of a
    // line share one top.
    QList<int> tops;
    for (const QWidget* w : widgets)
        if (!tops.contains(w->y())) tops << w->y();
    return tops;
}

// One width and the number of lines ten tiles should take there. The name becomes the suffix of
// the generated test's name, so it has to be unique and made of letters, digits or underscores.
struct FlowCase {
    const char* name;
    int width;
    int lines;
};

class FlowWidths : public ::testing::TestWithParam<FlowCase> {};

// Ten tiles of 30 with 4 between: 336 across on one line.
TEST_P(FlowWidths, tilesTakeTheLinesTheWidthNeedsInTheirOrderAndStayInside)
{
    const FlowCase& c = GetParam();
    QWidget host;
    auto* flow = new FlowLayout(&host, 4, 4);
    QList<QWidget*> tiles;
    // emplace_back returns the stored pointer, so the list and the layout hold the same tiles in
    // the same order, which the neighbour checks below depend on.
    for (int i = 0; i < 10; ++i)
        flow->addWidget(tiles.emplace_back(tile(&host)));
    host.show();
    layOut(host, c.width);
    EXPECT_EQ(linesOf(tiles).size(), c.lines);
    for (int i = 0; i < tiles.size(); ++i) {
        // QRect::right() is the last pixel inside, hence the minus one. The bound is the host's
        // real width, not c.width: in the case of 20 the layout's minimum keeps the window at the
        // tile's 30.
        EXPECT_LE(tiles[i]->geometry().right(), host.width() - 1) << i;
        EXPECT_EQ(tiles[i]->size(), QSize(30, 30)) << i;
        // Two neighbours with the same top are on one line and start 34 apart, the tile's 30 and
        // the gap of 4. Otherwise the later one has to begin the next line, 34 lower.
        if (i > 0 && tiles[i]->y() == tiles[i - 1]->y()) {
            EXPECT_EQ(tiles[i]->x(), tiles[i - 1]->x() + 34) << i;
        } else if (i > 0) {
            EXPECT_EQ(tiles[i]->x(), 0) << "a new line starts at the leading edge: " << i;
            EXPECT_EQ(tiles[i]->y(), tiles[i - 1]->y() + 34) << i;
        }
    }
    // Each line adds 30 and a gap of 4, except that no gap follows the last: four lines give 4 *
    // 34 - 4 = 132.
    EXPECT_EQ(host.height(), c.lines * 34 - 4) << "as tall as its lines";
    EXPECT_EQ(flow->heightForWidth(c.width), c.lines * 34 - 4);
}

// Ten tiles and nine gaps make 336, so one pixel less pushes the last tile down. At 100, three
// tiles take 98 and a fourth would need 132, so ten tiles make four lines.
INSTANTIATE_TEST_SUITE_P(Widths, FlowWidths,
                         ::testing::Values(FlowCase{"allOnOneLine", 336, 1}, FlowCase{"oneShort", 335, 2},
                                           FlowCase{"threeToALine", 100, 4}, FlowCase{"oneToALine", 30, 10},
                                           FlowCase{"narrowerThanATile", 20, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FlowLayout, asksForOneLineAndNeedsOnlyItsWidestItem)
{
    QWidget host;
    auto* flow = new FlowLayout(&host, 4, 4);
    flow->addWidget(tile(&host, 30));
    flow->addWidget(tile(&host, 50));
    flow->addWidget(tile(&host, 20));
    // The hint is the single line, 108 across with the gaps and as tall as the tallest item, 50.
    EXPECT_EQ(flow->sizeHint(), QSize(30 + 4 + 50 + 4 + 20, 50));
    // Any item may end up alone on a line, so the widest one alone sets the least width.
    EXPECT_EQ(flow->minimumSize().width(), 50);
    // The widget takes this answer from its layout. Without it a parent layout would not ask for
    // the height at a given width, and wrapped lines would get no room.
    EXPECT_TRUE(host.hasHeightForWidth());
}

TEST(FlowLayout, aHiddenItemTakesNoRoomAndTheLinesCloseUp)
{
    QWidget host;
    auto* flow = new FlowLayout(&host, 4, 4);
    QList<QWidget*> tiles;
    for (int i = 0; i < 3; ++i)
        flow->addWidget(tiles.emplace_back(tile(&host)));
    host.show();
    tiles[1]->hide();
    // 64 holds exactly two tiles and a gap. If the hidden one still counted, the third would drop
    // to a second line at y 34.
    layOut(host, 64);
    EXPECT_EQ(tiles[2]->pos(), QPoint(34, 0));
    EXPECT_EQ(host.height(), 30);
}

TEST(FlowLayout, inColumnsItemsShareTheWidthAndFewerColumnsTakeTheRoomAnItemNeeds)
{
    QWidget host;
    auto* flow = new FlowLayout(&host, 10, 4);
    flow->setColumns(2);
    QList<QWidget*> cells;
    for (int i = 0; i < 5; ++i) {
        auto* cell = new QWidget(&host);
        // A plain QWidget has no size hint of its own, so this minimum is what tells the layout
        // how much room a cell needs.
        cell->setMinimumSize(80, 20);
        flow->addWidget(cells.emplace_back(cell));
    }
    host.show();
    layOut(host, 300);
    EXPECT_EQ(linesOf(cells).size(), 3) << "two to a line, the last alone";
    // The gap comes off first and the rest is halved: (300 - 10) / 2 = 145, so the second cell
    // starts at 145 + 10 = 155.
    EXPECT_EQ(cells[0]->width(), 145);
    EXPECT_EQ(cells[1]->x(), 155);
    EXPECT_EQ(cells[4]->x(), 0);
    // Two columns of 80 need 170.
    layOut(host, 169);
    // One pixel short of 80 + 10 + 80 the layout falls back to a single column, and each cell then
    // has a line to itself and the full width.
    EXPECT_EQ(linesOf(cells).size(), 5);
    EXPECT_EQ(cells[0]->width(), 169);
}

TEST(FlowLayout, aWrappingItemGivesUpWidthAndTakesTheLinesItNeedsThere)
{
    QWidget host;
    auto* flow = new FlowLayout(&host, 4, 4);
    QLabel* words = Look::wrapped(QStringLiteral("word ").repeated(20).trimmed(), &host);
    flow->addWidget(words);
    host.show();
    // The width is measured from three of the words, so twenty of them need about seven lines in
    // whatever font is used. The check below asks for five, which leaves some slack.
    const int narrow = words->fontMetrics().horizontalAdvance(QStringLiteral("word word word"));
    layOut(host, narrow);
    EXPECT_LE(words->width(), narrow);
    EXPECT_GE(words->height(), words->heightForWidth(words->width()));
    EXPECT_GE(words->height(), 5 * words->fontMetrics().lineSpacing());
}

// A short wrapping title with a pill after it, as a permission card's: the title keeps its one
// line wherever the line holds it, and breaks only where it does not.
TEST(FlowLayout, aShortWrappingTextKeepsItsOneLineWhereTheLineHoldsIt)
{
    QWidget host;
    auto* flow = new FlowLayout(&host, 8, 4);
    QLabel* title = Look::headline(QStringLiteral("File manager extension"), &host);
    QWidget* pill = tile(&host, 20);
    flow->addWidget(title);
    flow->addWidget(pill);
    host.show();
    // The three widths below are built from this one: room for the title, the gap of 8, the pill's
    // 20 and 200 to spare; room for the title but not the pill; and half the title.
    const int one = title->fontMetrics().horizontalAdvance(title->text()) + 1;
    const int line = title->fontMetrics().lineSpacing();

    layOut(host, one + 8 + 20 + 200);
    // Anything under two line spacings counts as one line, so a little extra height in the label
    // does not matter.
    EXPECT_LT(title->height(), 2 * line) << "one line, beside its pill";
    // Centred on the line, to the pixel its halving rounds to.
    EXPECT_NEAR(pill->y() + pill->height() / 2.0, title->y() + title->height() / 2.0, 1.0);

    layOut(host, one + 4);
    EXPECT_LT(title->height(), 2 * line) << "one line, the pill under it";
    EXPECT_GT(pill->y(), title->y());

    layOut(host, one / 2);
    EXPECT_GE(title->height(), 2 * line) << "more lines only where one does not fit";
    EXPECT_LE(title->width(), one / 2);
}

// A text and a control: side by side, or the control under the text.
class FormRowTest : public ::testing::Test {
protected:
    // The host is a member and the parent of the row, the text and the control, so they go with it
    // and need no deleting. The text is added first, which makes it the leading part, and the host
    // is shown so that layOut gives real geometry.
    void SetUp() override
    {
        row = new FormRow(&host);
        text = Look::wrapped(QStringLiteral("Ask first when printing more than five files"), &host);
        control = new QPushButton(QStringLiteral("Change"), &host);
        row->addWidget(text);
        row->addWidget(control);
        host.show();
    }
    // The width at which the whole text fits on one line, with a pixel to spare. The tests build
    // their row widths from it instead of from fixed numbers.
    int oneLine() const { return text->fontMetrics().horizontalAdvance(text->text()) + 1; }
    QWidget host;
    FormRow* row;
    QLabel* text;
    QPushButton* control;
};

TEST_F(FormRowTest, sideBySideTheControlEndsTheRowAndTheTextHasTheRest)
{
    // The text's line, a gap of 8, the control's hint and 40 over. The spare room has to go to the
    // text, since the control is checked to keep its hinted width.
    const int width = oneLine() + 8 + control->sizeHint().width() + 40;
    layOut(host, width);
    EXPECT_TRUE(row->isBesideAt(width));
    EXPECT_EQ(control->geometry().right(), width - 1);
    EXPECT_EQ(control->width(), control->sizeHint().width());
    EXPECT_EQ(text->x(), 0);
    EXPECT_LT(text->geometry().right(), control->x());
    EXPECT_EQ(text->height(), text->heightForWidth(text->width()));
    EXPECT_EQ(text->height(), text->fontMetrics().height()) << "one line where it has the room";
}

TEST_F(FormRowTest, aTextWrapsBesideItsControlDownToAReadableMeasureThenTheControlGoesUnder)
{
    // The measure is 16 average characters of the host's font, so it grows and shrinks with the
    // font.
    const int readable = 16 * host.fontMetrics().averageCharWidth();
    ASSERT_LT(readable, oneLine()) << "a text longer than the measure, for the test to mean anything";
    bool wrappedBeside = false;
    // Zero means the control has not gone under the text yet. Later it holds the first, and so the
    // widest, width at which it did.
    int stackedFrom = 0;
    // The sweep starts where the text just fits on one line beside the control and narrows by 3
    // down to the row's own minimum, so it passes through all the arrangements in one direction.
    for (int width = oneLine() + 8 + control->sizeHint().width(); width >= row->minimumSize().width();
         width -= 3) {
        layOut(host, width);
        SCOPED_TRACE(width);
        EXPECT_GE(text->height(), text->heightForWidth(text->width()));
        if (row->isBesideAt(width)) {
            // There may be only one switch on the way down. Going back to side by side at a
            // smaller width would make the row flicker while it is being resized.
            ASSERT_EQ(stackedFrom, 0) << "side by side again below " << stackedFrom;
            // A text whose own minimum is smaller than the measure is held only to that minimum.
            EXPECT_GE(text->width(), std::min(readable, text->minimumSizeHint().width()));
            EXPECT_EQ(control->geometry().right(), width - 1);
            EXPECT_EQ(control->y(), (host.height() - control->height()) / 2) << "centred on the text";
            wrappedBeside |= text->height() > text->fontMetrics().height();
            continue;
        }
        if (!stackedFrom) stackedFrom = width;
        EXPECT_EQ(text->width(), width) << "the text spans the row";
        EXPECT_EQ(control->x(), 0);
        EXPECT_GT(control->y(), text->geometry().bottom());
        // QRect::bottom() is the last row inside, so adding one gives the height down to the
        // control's lower edge.
        EXPECT_EQ(host.height(), control->geometry().bottom() + 1) << "as tall as both";
    }
    EXPECT_TRUE(wrappedBeside) << "on more lines beside its control before going under it";
    // This also fails if the control never went under, because stackedFrom would still be 0.
    EXPECT_GT(stackedFrom, readable) << "under it before the text gets narrower than it reads well";
}

TEST_F(FormRowTest, wideAgainItIsSideBySideAgain)
{
    const int wide = oneLine() + 8 + control->sizeHint().width();
    layOut(host, wide);
    const QRect textThen = text->geometry(), controlThen = control->geometry();
    layOut(host, 60);
    // Without this the last two checks would compare one arrangement with itself and prove nothing
    // about coming back.
    ASSERT_FALSE(row->isBesideAt(60));
    layOut(host, wide);
    EXPECT_EQ(text->geometry(), textThen);
    EXPECT_EQ(control->geometry(), controlThen);
}

TEST_F(FormRowTest, aHiddenPartLeavesTheOtherTheWholeRow)
{
    control->hide();
    layOut(host, 200);
    EXPECT_EQ(text->width(), 200);
    // With one part hidden there is nothing to stand beside, whatever the width.
    EXPECT_FALSE(row->isBesideAt(200));
}

TEST(FormRow, whatAKeyDoesFollowsTheKeyAndTakesTheRest)
{
    QWidget host;
    auto* row = new FormRow(&host, FormRow::Grows::trailing);
    row->setSpacing(14);
    auto* key = new QLabel(QStringLiteral("⌃⌥⌘Z"), &host);
    QLabel* does =
        Look::wrapped(QStringLiteral("Zoom in around the pointer; a click freezes it to draw on."), &host);
    row->addWidget(key);
    row->addWidget(does);
    host.show();
    layOut(host, 500);
    // Only x is tested here: the point takes the key's own y, so its vertical place is left open.
    EXPECT_EQ(key->pos(), QPoint(0, key->y()));
    EXPECT_EQ(key->width(), key->sizeHint().width());
    EXPECT_EQ(does->x(), key->width() + 14);
    EXPECT_EQ(does->geometry().right(), 499);
    // Too narrow for both: the words under the key, as wide as the row.
    layOut(host, key->sizeHint().width() + 20);
    EXPECT_EQ(does->x(), 0);
    EXPECT_GT(does->y(), key->y());
    EXPECT_EQ(does->width(), host.width());
}

TEST(FormRow, theSecondPartStartsInUnderTheFirstWhereThereIsRoom)
{
    QWidget host;
    auto* row = new FormRow(&host);
    row->setSpacing(12);
    row->setLeastWidth(FormRow::ownWidth);
    row->setStackedIndent(40);
    row->setVerticalSpacing(6);
    auto* first = tile(&host, 100);
    auto* second = tile(&host, 100);
    row->addWidget(first);
    row->addWidget(second);
    host.show();
    // 100 + 12 + 100 is exactly 212, the narrowest width that still holds both tiles side by side.
    layOut(host, 212);
    EXPECT_EQ(second->pos(), QPoint(112, 0));
    layOut(host, 150);
    // Stacked, the second tile sits at 100 + 6 = 106 and starts 40 in, which fits because 40 + 100
    // is within 150. At 120 it would not fit, so the indent is dropped.
    EXPECT_EQ(second->pos(), QPoint(40, 106));
    layOut(host, 120);
    EXPECT_EQ(second->x(), 0) << "no room to start in";
}

class WrapButtonTest : public ::testing::Test {
protected:
    const QString text = QStringLiteral("Include the built-in kinds of template in the menu");
};

TEST_F(WrapButtonTest, aCheckBoxBreaksItsTextIntoLinesThatFitAndIsTallEnoughForThem)
{
    WrapCheckBox box(text);
    const QSize one = box.sizeHint();
    const int width = one.width() / 2;
    const QString lines = box.linesAt(width);
    EXPECT_EQ(box.text(), text) << "its own text stays whole";
    EXPECT_GE(lines.count(QLatin1Char('\n')), 1);
    // Turning each line break back into a space gives the original text, so a break replaces a
    // space and neither splits a word nor loses a character.
    EXPECT_EQ(QString(lines).replace(QLatin1Char('\n'), QLatin1Char(' ')), text) << "broken between words";
    // The hint less its text is what the box and its spacing take. If the hint were 300 with 270
    // of text, that would be 30, and a width of 150 would leave 120 for each line.
    const int room = width - (one.width() - box.fontMetrics().size(Qt::TextShowMnemonic, text).width());
    for (const QString& line : lines.split(QLatin1Char('\n')))
        EXPECT_LE(box.fontMetrics().horizontalAdvance(line), room) << line.toStdString();
    EXPECT_GE(box.heightForWidth(width),
              (lines.count(QLatin1Char('\n')) + 1) * box.fontMetrics().lineSpacing());
    EXPECT_EQ(box.linesAt(one.width()), text) << "one line where it fits";
    EXPECT_EQ(box.heightForWidth(one.width()), one.height());
}

TEST_F(WrapButtonTest, itNeedsItsLongestWordAndNeverGrowsPastItsLine)
{
    WrapButton button(text);
    const int longest = button.fontMetrics().horizontalAdvance(QStringLiteral("built-in"));
    EXPECT_GT(button.minimumSizeHint().width(), longest);
    EXPECT_LT(button.minimumSizeHint().width(), button.sizeHint().width());
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    column->setContentsMargins(0, 0, 0, 0);
    button.setParent(&host);
    column->addWidget(&button);
    host.show();
    layOut(host, button.sizeHint().width() * 2);
    EXPECT_EQ(button.width(), button.sizeHint().width());
    layOut(host, button.sizeHint().width() / 2);
    EXPECT_EQ(button.width(), button.sizeHint().width() / 2);
    EXPECT_GE(button.height(), button.heightForWidth(button.width()));
    EXPECT_GT(button.height(), button.sizeHint().height());
    // The button lives on the stack and the host, declared later, is destroyed first. Left as its
    // child, the button would be deleted by the host and then destroyed again at the end of the
    // scope.
    button.setParent(nullptr);
}

TEST_F(WrapButtonTest, aClickOnItsLastLineTicksTheBox)
{
    WrapCheckBox box(text);
    const int width = box.sizeHint().width() / 3;
    box.resize(width, box.heightForWidth(width));
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    // Three pixels above the bottom edge is on the last line of text, well below the first, so the
    // whole wrapped text has to answer to the mouse.
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(width / 2, box.height() - 3));
    EXPECT_TRUE(box.isChecked());
}

TEST(ElidingComboBox, givesUpWidthDownToAFewCharactersButAsksForItsLongestItem)
{
    ElidingComboBox box;
    box.addItem(QStringLiteral("Short"));
    box.addItem(QStringLiteral("A very long item that a narrow column has no room for"));
    QComboBox plain;
    plain.addItem(box.itemText(0));
    plain.addItem(box.itemText(1));
    EXPECT_EQ(box.sizeHint(), plain.sizeHint());
    EXPECT_LT(box.minimumSizeHint().width(), plain.minimumSizeHint().width());
    // Taking the long item's text off the plain box's width leaves the frame and the arrow. The
    // minimum may add only a handful of wide letters and an ellipsis to that.
    EXPECT_LE(box.minimumSizeHint().width(),
              plain.sizeHint().width() - box.fontMetrics().horizontalAdvance(box.itemText(1)) +
                  box.fontMetrics().horizontalAdvance(QStringLiteral("Mmmmm\u2026")));
}
} // namespace

namespace {
// The segments' tops and whether each lies inside the picker.
struct Segments {
    QList<int> tops;
    // It starts true and one segment outside turns it false for good, so a picker without segments
    // counts as inside.
    bool inside = true;
};

Segments segmentsOf(const SegmentedPicker& picker)
{
    Segments s;
    for (int i = 0; i < picker.count(); ++i) {
        const QWidget* b = picker.segment(i);
        if (!s.tops.contains(b->y())) s.tops << b->y();
        // A widget's geometry is in its parent's coordinates, so this comparison needs the
        // segments to be direct children of the picker.
        s.inside = s.inside && picker.rect().contains(b->geometry());
    }
    return s;
}
} // namespace

// Side by side where the row fits, one under another in a column too narrow for it, and side by
// side again once it widens: never a segment cut or past the picker's edge.
TEST(SegmentedPicker, standsItsSegmentsOneUnderAnotherWhereTheRowDoesNotFit)
{
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    column->setContentsMargins(0, 0, 0, 0);
    auto* picker =
        new SegmentedPicker({QStringLiteral("Small"), QStringLiteral("Medium"), QStringLiteral("Large")});
    column->addWidget(picker);
    // The stretch takes whatever height is left over, so the picker is not pulled taller than it
    // asks.
    column->addStretch(1);
    host.show();
    const int row = picker->sizeHint().width();

    layOut(host, row + 40);
    EXPECT_EQ(segmentsOf(*picker).tops.size(), 1);
    EXPECT_TRUE(segmentsOf(*picker).inside);

    // At the least width the picker itself reports, each segment has to have a top of its own and
    // still lie wholly within the picker.
    layOut(host, picker->minimumSizeHint().width());
    EXPECT_EQ(segmentsOf(*picker).tops.size(), 3);
    EXPECT_TRUE(segmentsOf(*picker).inside);
    EXPECT_LT(picker->minimumSizeHint().width(), row) << "it needs only its widest segment's width";

    layOut(host, row + 40);
    EXPECT_EQ(segmentsOf(*picker).tops.size(), 1);
    EXPECT_TRUE(segmentsOf(*picker).inside);
}
