/*
 * Checks the stored arrangement of the palette's buttons, the table of tools behind it, and the
 * text form of the palette's position. A stored layout goes through two stages: fromJson either
 * decodes it whole or gives nothing, and normalized then repairs what was decoded or falls back to
 * the standard layout. The repair leaves each button in the list once and keeps close visible. The
 * remaining tests change a layout in memory and check that edits at the limits leave it valid or
 * untouched.
 */
#include "KettlewingKit/Stage/PaletteLayout.h"

#include "KettlewingKit/Stage/StageTool.h"
#include "tests/KettlewingKit/Stage/StagePrinters.h"

#include <gtest/gtest.h>

using B = PaletteLayout::Button;

namespace {
// Raw strings are compared instead of enum values, so that a failed comparison prints button names
// and the expected lists can use the same words as the JSON.
QStringList raws(const QList<B>& buttons)
{
    QStringList out;
    for (B b : buttons)
        out << PaletteLayout::rawValue(b);
    return out;
}
} // namespace

TEST(PaletteLayout, standardShowsAllFourteenWithColourSeventh)
{
    const PaletteLayout s = PaletteLayout::standard();
    EXPECT_EQ(raws(s.shown()),
              (QStringList{"pointer", "pen", "highlighter", "line", "stamp", "eraser", "colour", "pin",
                           "passThrough", "undo", "clear", "record", "guests", "close"}));
    EXPECT_EQ(s.tint.hex, "#D99A2B");
    EXPECT_EQ(s.size, PaletteLayout::Size::medium);
    EXPECT_TRUE(s.vertical);
    // Nothing stored gives the standard layout, and a layout that is already in order passes
    // through normalized unchanged.
    EXPECT_EQ(PaletteLayout::normalized(std::nullopt), s);
    EXPECT_EQ(PaletteLayout::normalized(s), s);
    EXPECT_EQ(PaletteLayout::title(B::line), "Line and Shapes");
    EXPECT_EQ(PaletteLayout::symbol(B::guests), "person.2.wave.2");
    EXPECT_EQ(PaletteLayout::icon(PaletteLayout::Size::large), 30);
    EXPECT_EQ(PaletteLayout::button(PaletteLayout::Size::small), 34);
}

struct PaletteNormalizeCase {
    const char* name;
    const char* stored;
    QStringList buttons;
    QStringList hidden; // in declaration order
};

class PaletteNormalize : public ::testing::TestWithParam<PaletteNormalizeCase> {};

// A failed decode is not an error at this point: fromJson gives std::nullopt, normalized turns
// that into the standard layout, and the case expects standardOrder with nothing hidden.
TEST_P(PaletteNormalize, shouldRepairAStoredArrangement)
{
    const auto& c = GetParam();
    const auto decoded = PaletteLayout::fromJson(parseObject(c.stored));
    const PaletteLayout l = PaletteLayout::normalized(decoded);
    EXPECT_EQ(raws(l.buttons), c.buttons);
    // Walking allButtons puts the hidden buttons in declaration order, so the comparison does not
    // depend on the order in which the layout holds them.
    QList<B> hidden;
    for (B b : PaletteLayout::allButtons)
        if (l.hidden.contains(b)) hidden << b;
    EXPECT_EQ(raws(hidden), c.hidden);
}

// Colour is seventh here, but it follows clear in declaration order. The two orders must not be
// mixed up when cases are added: this one is for a fallback or a complete stored list, the other
// for appended and hidden buttons.
const QStringList standardOrder{"pointer", "pen",    "highlighter", "line",        "stamp",
                                "eraser",  "colour", "pin",         "passThrough", "undo",
                                "clear",   "record", "guests",      "close"};

// Buttons absent from the stored list are appended in declaration order and hidden, so that they
// exist without suddenly showing up. With ["pen","close"] stored, the pair keeps its place and the
// twelve others follow, all hidden. In the second case the later "undo" is dropped, "pen" stays
// hidden as stored, and the missing "close" is appended but left visible. An unknown button, an
// unknown size or a missing tint discards the entire stored value, including its valid parts.
INSTANTIATE_TEST_SUITE_P(
    PaletteLayout, PaletteNormalize,
    ::testing::Values(
        PaletteNormalizeCase{
            "onlyPenAndCloseGetTheRestHidden",
            R"({"buttons":["pen","close"],"hidden":[],"size":"small","tint":{"hex":"#D99A2B"},"vertical":true})",
            {"pen", "close", "pointer", "highlighter", "line", "stamp", "eraser", "pin", "passThrough",
             "undo", "clear", "colour", "record", "guests"},
            {"pointer", "highlighter", "line", "stamp", "eraser", "pin", "passThrough", "undo", "clear",
             "colour", "record", "guests"}},
        PaletteNormalizeCase{
            "repeatedButtonKeepsTheFirst",
            R"({"buttons":["undo","pen","undo"],"hidden":["pen"],"size":"large","tint":{"hex":"#000000"},)"
            R"("vertical":false})",
            {"undo", "pen", "pointer", "highlighter", "line", "stamp", "eraser", "pin", "passThrough",
             "clear", "colour", "record", "guests", "close"},
            {"pointer", "pen", "highlighter", "line", "stamp", "eraser", "pin", "passThrough", "clear",
             "colour", "record", "guests"}},
        PaletteNormalizeCase{
            "closeNeverHidden",
            R"({"buttons":["pointer","pen","highlighter","line","stamp","eraser","colour","pin",)"
            R"("passThrough","undo","clear","record","guests","close"],"hidden":["close","pin"],)"
            R"("size":"medium","tint":{"hex":"#D99A2B"},"vertical":true})",
            standardOrder,
            {"pin"}},
        PaletteNormalizeCase{
            "unknownButtonFailsTheWhole",
            R"({"buttons":["pen","laser"],"hidden":[],"size":"medium","tint":{"hex":"#D99A2B"},"vertical":true})",
            standardOrder,
            {}},
        PaletteNormalizeCase{
            "unknownSizeFailsTheWhole",
            R"({"buttons":["pen"],"hidden":[],"size":"huge","tint":{"hex":"#D99A2B"},"vertical":true})",
            standardOrder,
            {}},
        PaletteNormalizeCase{"missingKeyFailsTheWhole",
                             R"({"buttons":["pen"],"hidden":[],"size":"small","vertical":true})",
                             standardOrder,
                             {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PaletteLayout, setShownAndMove)
{
    PaletteLayout l = PaletteLayout::standard();
    // Hiding close is ignored, so the palette can't lose that button through this call.
    l.setShown(B::close, false);
    EXPECT_FALSE(l.hidden.contains(B::close));
    l.setShown(B::pin, false);
    EXPECT_FALSE(l.shown().contains(B::pin));
    l.setShown(B::pin, true);
    EXPECT_TRUE(l.shown().contains(B::pin));

    PaletteLayout m = PaletteLayout::standard();
    m.move(B::pointer, -1);
    EXPECT_EQ(m, PaletteLayout::standard());
    // A step past the end stops at the last place. With fourteen buttons pen lands at index 13,
    // and the next move by -1 puts it at 12.
    m.move(B::pen, 100);
    EXPECT_EQ(m.buttons.last(), B::pen);
    m.move(B::pen, -1);
    EXPECT_EQ(m.buttons.at(12), B::pen);
    // Once undo is gone from the list there is nothing to move, and the call must leave the layout
    // as it was. The copy is taken after the removal so that only the move is measured.
    m.buttons.removeAll(B::undo);
    const auto before = m;
    m.move(B::undo, 1);
    EXPECT_EQ(m, before);
}

TEST(PaletteLayout, jsonRoundTrip)
{
    PaletteLayout l = PaletteLayout::standard();
    l.setShown(B::guests, false);
    l.size = PaletteLayout::Size::large;
    l.vertical = false;
    EXPECT_EQ(PaletteLayout::fromJson(l.toJson()), l);
    EXPECT_EQ(l.toJson()[QStringLiteral("hidden")].toArray(), QJsonArray{QStringLiteral("guests")});
}

TEST(StageTool, tableOfKeysRawValuesAndInk)
{
    QString keys;
    // The collected string fixes both the order of allCases and the key of each tool, while the
    // lookups in the loop show that key and raw value each lead back to the same tool.
    for (StageTool t : StageTools::allCases) {
        keys += StageTools::key(t);
        EXPECT_EQ(StageTools::forKey(StageTools::key(t)), t);
        EXPECT_EQ(StageTools::fromRaw(StageTools::rawValue(t)), t);
        EXPECT_EQ(StageTools::takesClicks(t), t != StageTool::pointer);
    }
    EXPECT_EQ(keys, "ldhnaxse");
    EXPECT_EQ(StageTools::fromRaw(u"laser"), std::nullopt);
    // Keys are matched by case: 'd' belongs to a tool, 'D' does not.
    EXPECT_EQ(StageTools::forKey(QLatin1Char('D')), std::nullopt);
    EXPECT_EQ(StageTools::inkKind(StageTool::box), InkStroke::Kind::box);
    EXPECT_EQ(StageTools::inkKind(StageTool::stamp), std::nullopt);
    EXPECT_EQ(StageTools::inkKind(StageTool::eraser), std::nullopt);
}

TEST(PaletteLayout, originTextReadsBackAndRefusesWhatIsNoPoint)
{
    for (const QPointF p : {QPointF(16, 412), QPointF(-1280.5, 0.25), QPointF(0, 0)})
        EXPECT_EQ(PaletteLayout::originFromText(PaletteLayout::originText(p)), p);
    EXPECT_EQ(PaletteLayout::originText({300, 120}), QStringLiteral("{300, 120}"));
    // Spaces around the braces and a missing space after the comma are tolerated when reading,
    // although originText writes "{300, 120}".
    EXPECT_EQ(PaletteLayout::originFromText(QStringLiteral(" {12,-40} ")), QPointF(12, -40));
    // The refusals cover a wrong count of numbers, missing braces and text that is no number. They
    // also cover values that a number parser may accept but that are no usable position: nan, inf,
    // and 2e6, which is finite but too large.
    for (const char* bad :
         {"", "{1}", "{1, 2, 3}", "1, 2", "{x, 2}", "{nan, 2}", "{inf, 0}", "{2e6, 0}", "{1, 2"})
        EXPECT_EQ(PaletteLayout::originFromText(QString::fromLatin1(bad)), std::nullopt) << bad;
}
