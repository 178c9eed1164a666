/*
 * Checks the text extractor, from its static helpers up to the whole gesture. Cutting, shortening
 * and reporting are called directly with chosen inputs. The fixture tests open the overlay on a
 * white still, send it mouse events and then look at what the recogniser was asked, what the
 * clipboard holds and what the toast says. Reading finishes after the mouse release returns, so
 * the tests of a finished reading wait for the toast first. Others shorten the rest time to watch
 * the engine and memory being given back.
 */
#include "Kettlewing/Screen/TextExtractorOverlay.h"
#include "ScreenTestSupport.h"

namespace {

TEST(TextExtractorMath, theBoxIsCutAtWholePixelsThatHoldIt)
{
    // The edges are scaled first; then left and top round down and right and bottom round up, so a
    // partly covered pixel is kept. At scale 2 the x range 10.25 to 110.5 becomes 20.5 to 221,
    // which gives 20 to 221 and a width of 201.
    const QRectF box(QPointF(10.25, 20), QPointF(110.5, 60));
    EXPECT_EQ(TextExtractorOverlay::pixelRect(box, 2), QRect(20, 40, 201, 80));
    EXPECT_EQ(TextExtractorOverlay::pixelRect(QRectF(1.5, 1.5, 4, 4), 1), QRect(1, 1, 5, 5));
    EXPECT_EQ(TextExtractorOverlay::pixelRect(QRectF(3, 4, 10, 20), 1.5), QRect(4, 6, 16, 30));
}

TEST(TextExtractorMath, aRectangleMissingTheStillCutsNothing)
{
    QImage image(100, 50, QImage::Format_RGBA8888);
    image.fill(Qt::white);
    // Valid columns are 0 to 99, so a rectangle starting at 100 just misses, as does the next one,
    // whose last row and column are -1.
    EXPECT_FALSE(TextExtractorOverlay::cut(image, QRect(100, 0, 10, 10)).has_value());
    EXPECT_FALSE(TextExtractorOverlay::cut(image, QRect(-20, -20, 20, 20)).has_value());
    // Columns 90 to 119 and rows 40 to 69 are asked for, but only 90 to 99 and 40 to 49 exist, so
    // the cut shrinks to 10 by 10 without padding.
    const auto partly = TextExtractorOverlay::cut(image, QRect(90, 40, 30, 30));
    ASSERT_TRUE(partly.has_value());
    EXPECT_EQ(partly->size(), QSize(10, 10));
}

struct PreviewCase {
    const char* name;
    QString text;
    bool ellipsis;
    QString preview;
};

class Preview : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(Preview, shouldKeepEightyCharactersAsTheUserSeesThem)
{
    EXPECT_EQ(TextExtractorOverlay::preview(GetParam().text, GetParam().ellipsis), GetParam().preview);
}

const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA"); // two code points, one character
const QString accented = QStringLiteral("e\u0301");          // e and a combining acute accent

// Length is counted in visible characters, not in QChar units: 80 flags are 320 units and still
// fit. The ellipsis comes on top of the 80 characters, and only when something was cut.
INSTANTIATE_TEST_SUITE_P(
    TextExtractor, Preview,
    ::testing::Values(
        PreviewCase{"exactlyEighty", QString(80, 'a'), true, QString(80, 'a')},
        PreviewCase{"eightyOne", QString(81, 'a'), true, QString(80, 'a') + QStringLiteral("\u2026")},
        PreviewCase{"codeHasNoEllipsis", QString(81, 'a'), false, QString(80, 'a')},
        PreviewCase{"flagsCountOnce", flag.repeated(80), true, flag.repeated(80)},
        PreviewCase{"flagsCutWhole", flag.repeated(81), true, flag.repeated(80) + QStringLiteral("\u2026")},
        PreviewCase{"accentsCountOnce", accented.repeated(81), true,
                    accented.repeated(80) + QStringLiteral("\u2026")},
        PreviewCase{"empty", QString(), true, QString()}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReportCase {
    const char* name;
    TextRecognizer::ReadOutcome outcome;
    const char* title;
    std::optional<QString> detail;
    // What the clipboard must hold after the report; "before" marks the cases that must leave it
    // untouched.
    const char* clipboard;
};

// ScreenFixture is already a gtest Test, so the parameter comes through WithParamInterface;
// TestWithParam would add a second Test base.
class Report : public ScreenFixture, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(Report, shouldCopyAndSayWhat)
{
    const ReportCase& c = GetParam();
    TextExtractorOverlay::report(c.outcome);
    ASSERT_NE(HUD::panel(), nullptr);
    EXPECT_EQ(HUD::panel()->title(), c.title);
    EXPECT_EQ(HUD::panel()->detail(), c.detail);
    EXPECT_FALSE(HUD::panel()->swatch().has_value());
    EXPECT_EQ(clipboardText(), c.clipboard);
}

TextRecognizer::ReadOutcome read(QString text, int lines, QStringList codes = {})
{
    return TextRecognizer::ReadOutcome{
        TextReader::Result{std::move(text), lines, std::move(codes)}, false, {}};
}

// The toast and the clipboard may differ: in the toast line breaks turn into spaces and a long
// code is cut to 80 characters, while the clipboard gets the whole text. Codes count only when
// there is no text, and then just the first is copied. An empty or failed read leaves the
// clipboard alone.
INSTANTIATE_TEST_SUITE_P(
    TextExtractor, Report,
    ::testing::Values(
        ReportCase{"oneLine", read("Hello world", 1), "Copied 1 line", QString("Hello world"), "Hello world"},
        ReportCase{"twoLinesKept", read("first line\nsecond line", 2), "Copied 2 lines",
                   QString("first line second line"), "first line\nsecond line"},
        ReportCase{"textWinsOverCodes", read("caption", 1, {"https://example.org"}), "Copied 1 line",
                   QString("caption"), "caption"},
        ReportCase{"onlyACode", read("", 0, {"a-code", "b-code"}), "Copied the code", QString("a-code"),
                   "a-code"},
        ReportCase{
            "longCodeCutWithoutEllipsis", read("", 0, {QString(90, 'x')}), "Copied the code",
            QString(80, 'x'),
            "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
        ReportCase{"nothingFound", read("", 0), "No text found there",
                   QString("Try a bigger box, or zoom in on small text first."), "before"},
        ReportCase{"readFailed", TextRecognizer::ReadOutcome{{}, true, "The recogniser has no English data."},
                   "Couldn't read the text", QString("The recogniser has no English data."), "before"}),
    [](const auto& info) { return std::string(info.param.name); });

class TextExtractorFixture : public ScreenFixture {
protected:
    TextExtractorOverlay* openExtractor(double scale = 2)
    {
        // The still has scale times more pixels each way, so it stands for 400 by 300 points at
        // either scale and drags can use the same coordinates.
        grab->setImages({filled(int(400 * scale), int(300 * scale), Qt::white)}, scale);
        Overlay* overlay = openWith([this] { tools->extractText(); });
        return overlay ? qobject_cast<TextExtractorOverlay*>(overlay->windows()[0]->content()) : nullptr;
    }

    void drag(TextExtractorOverlay* view, QPoint from, QPoint to)
    {
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(view, to);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
    }
};

TEST_F(TextExtractorFixture, openingTheOverlayShouldWarmTheEngineUp)
{
    EXPECT_EQ(recognizer->warmUps(), 0);
    ASSERT_NE(openExtractor(), nullptr);
    EXPECT_EQ(recognizer->warmUps(), 1);
}

TEST_F(TextExtractorFixture, theEngineCoolsDownOnlyAfterTheLastOverlayHasRested)
{
    // The rest time is static and would carry over into later tests, so the last line sets it to
    // 30 seconds again.
    ScreenTools::setRestMs(50);
    ASSERT_NE(openExtractor(), nullptr);
    Overlay::current()->end();
    // Opened again within the rest: the engine stays.
    ASSERT_NE(openExtractor(), nullptr);
    settle();
    EXPECT_EQ(recognizer->coolDowns(), 0);
    Overlay::current()->end();
    EXPECT_TRUE(QTest::qWaitFor([&] { return recognizer->coolDowns() == 1; }, 5000));
    ScreenTools::setRestMs(30 * 1000);
}

struct RestCase {
    const char* name;
    void (ScreenTools::*open)();
};

class RestAfterOverlays : public ScreenFixture, public ::testing::WithParamInterface<RestCase> {};

TEST_P(RestAfterOverlays, theTextDrawingCodeGoesBackOnceTheLastOverlayHasRested)
{
    ScreenTools::setRestMs(50);
    ScreenTools& t = *tools;
    const auto open = [&] {
        grab->setImages({filled(400, 300, Qt::white)}, 1);
        return openWith([&] { (t.*GetParam().open)(); });
    };
    ASSERT_NE(open(), nullptr);
    Overlay::current()->end();
    // Opened again within the rest: nothing goes back while an overlay draws.
    ASSERT_NE(open(), nullptr);
    // More than twice the 50 ms rest, so a timer left over from the first overlay would have fired
    // by now.
    QTest::qWait(120);
    EXPECT_EQ(memory->withLibraries(), 0);
    Overlay::current()->end();
    EXPECT_TRUE(QTest::qWaitFor([&] { return memory->withLibraries() == 1; }, 5000));
    EXPECT_TRUE(memory->calls.last().contains(QStringLiteral("libharfbuzz.so")));
    EXPECT_TRUE(memory->calls.last().contains(QStringLiteral("libfreetype.so")));
    EXPECT_TRUE(memory->files.last().contains(QStringLiteral(".ttf")));
    // The stills are freed as each overlay goes: the allocator was trimmed then too.
    EXPECT_GE(memory->calls.size(), 3);
    ScreenTools::setRestMs(30 * 1000);
}

INSTANTIATE_TEST_SUITE_P(ScreenTools, RestAfterOverlays,
                         ::testing::Values(RestCase{"colorPicker", &ScreenTools::pickColor},
                                           RestCase{"textExtractor", &ScreenTools::extractText},
                                           RestCase{"screenRuler", &ScreenTools::measure}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextExtractorFixture, aPlainClickShouldKeepTheOverlayOpenAndShowTheHintAgain)
{
    TextExtractorOverlay* view = openExtractor();
    ASSERT_NE(view, nullptr);
    // Press and release at one point make no box: the view drops its start point, stays open and
    // asks for no reading.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    EXPECT_NE(Overlay::current(), nullptr);
    EXPECT_FALSE(view->start().has_value());
    EXPECT_FALSE(view->box().has_value());
    settle();
    EXPECT_TRUE(recognizer->calls().isEmpty());
    EXPECT_EQ(clipboardText(), "before");
}

TEST_F(TextExtractorFixture, aNarrowBoxShouldNotBeRead)
{
    TextExtractorOverlay* view = openExtractor();
    ASSERT_NE(view, nullptr);
    // Three points wide is too narrow, and the height of 40 does not make up for it; the 4 by 4
    // box in the next test is read.
    drag(view, QPoint(10, 10), QPoint(13, 50));
    EXPECT_NE(Overlay::current(), nullptr);
    settle();
    EXPECT_TRUE(recognizer->calls().isEmpty());
}

TEST_F(TextExtractorFixture, aBoxShouldBeCutEndTheOverlayAndBeReadWithTheOptions)
{
    tools->setReadCodes(false);
    recognizer->setLines({"Kettlewing", "reads this"});
    TextExtractorOverlay* view = openExtractor(2);
    ASSERT_NE(view, nullptr);
    // 4 by 4 points at scale 2 become the 8 by 8 pixels expected below.
    drag(view, QPoint(10, 20), QPoint(14, 24));
    EXPECT_EQ(Overlay::current(), nullptr) << "the windows close before reading";
    ASSERT_TRUE(QTest::qWaitFor([] { return HUD::panel() != nullptr; }, 3000));
    const auto calls = recognizer->calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].imageSize, QSize(8, 8));
    EXPECT_EQ(calls[0].level, TextRecognizer::Level::accurate);
    EXPECT_FALSE(calls[0].codes);
    EXPECT_EQ(clipboardText(), "Kettlewing\nreads this");
    EXPECT_EQ(HUD::panel()->title(), "Copied 2 lines");
}

TEST_F(TextExtractorFixture, withoutLineBreaksTheTextIsOneLine)
{
    tools->setKeepLineBreaks(false);
    recognizer->setLines({"one", "two", "three"});
    TextExtractorOverlay* view = openExtractor(1);
    ASSERT_NE(view, nullptr);
    // Dragged up and to the left: the corners are put in order, so the image still measures 80 by
    // 70.
    drag(view, QPoint(100, 100), QPoint(20, 30));
    ASSERT_TRUE(QTest::qWaitFor([] { return HUD::panel() != nullptr; }, 3000));
    EXPECT_EQ(recognizer->calls().value(0).imageSize, QSize(80, 70));
    EXPECT_EQ(clipboardText(), "one two three");
    // The count follows the joined text, hence 1 for three recognised lines.
    EXPECT_EQ(HUD::panel()->title(), "Copied 1 line");
}

} // namespace
