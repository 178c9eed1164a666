/*
 * Checks how settings travel between the preference store, the ScreenTools controller and the
 * option panes, and how colours are remembered and copied. A typical case fills the fake store,
 * builds a controller that loads it, changes something, and then compares the getters, the stored
 * JSON and the pane's widgets. That order matters, because stored values are read on construction
 * and a pane works on a controller that already exists. The store's write counter shows where
 * nothing may be saved, as on loading or after a refused value. Tables of cases cover fallbacks,
 * band edges and extreme numbers.
 */
#include "Kettlewing/Screen/ScreenTools.h"

#include "Kettlewing/Screen/ScreenRulerOptions.h"
#include "Kettlewing/Screen/TextExtractorOptions.h"
#include "Platform/Fake/FakeClipboard.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Platform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonObject>
#include <QLabel>
#include <QSlider>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Installs just the store and the clipboard. Each case builds its own controller, so that it can
// put values into the store first.
class ScreenToolsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::reset();
        Platform::install<Defaults>(store);
        Platform::install<Clipboard>(clipboard);
    }
    void TearDown() override { Platform::reset(); }

    std::shared_ptr<MemoryDefaults> store = std::make_shared<MemoryDefaults>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
};

TEST_F(ScreenToolsFixture, shouldStartFromTheDefaultsWhenNothingIsStored)
{
    const ScreenTools tools;
    EXPECT_TRUE(tools.keepLineBreaks());
    EXPECT_TRUE(tools.readCodes());
    EXPECT_EQ(tools.rulerTolerance(), 24.0);
    EXPECT_EQ(tools.rulerMode(), RulerMode::spacing);
    EXPECT_EQ(store->writes(), 0) << "loading must not write anything";
}

// One set of stored keys with the settings expected after loading; a key left out of `stored` must
// yield its default. The name becomes part of the test's name, so it has to be unique and made of
// letters, digits or underscores.
struct StoredCase {
    const char* name;
    QJsonObject stored;
    bool keepLineBreaks;
    bool readCodes;
    double tolerance;
    RulerMode mode;
};

// WithParamInterface adds the parameter to the existing fixture; TestWithParam would bring in a
// second ::testing::Test base.
class StoredValues : public ScreenToolsFixture, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredValues, shouldLoadWhatIsStoredOrFallBack)
{
    const StoredCase& c = GetParam();
    for (auto it = c.stored.begin(); it != c.stored.end(); ++it)
        store->setValue(it.key(), it.value());
    const ScreenTools tools;
    EXPECT_EQ(tools.keepLineBreaks(), c.keepLineBreaks);
    EXPECT_EQ(tools.readCodes(), c.readCodes);
    EXPECT_EQ(tools.rulerTolerance(), c.tolerance);
    EXPECT_EQ(tools.rulerMode(), c.mode);
}

// Each key falls back by itself, and values of the wrong type are not converted: the text "12"
// gives 24, and the number 0 does not count as false. Mode names are case-sensitive, so "Vertical"
// gives spacing while "vertical" is taken. Tolerances such as 200 and -3.5 load unchanged, since
// only rulerToleranceSteps limits the range.
INSTANTIATE_TEST_SUITE_P(
    ScreenTools, StoredValues,
    ::testing::Values(StoredCase{"storedValuesAreTaken",
                                 QJsonObject{{"text.keepLineBreaks", false},
                                             {"text.readCodes", false},
                                             {"ruler.tolerance", 40},
                                             {"ruler.mode", "bounds"}},
                                 false, false, 40, RulerMode::bounds},
                      StoredCase{"toleranceIsNotClamped", QJsonObject{{"ruler.tolerance", 200}}, true, true,
                                 200, RulerMode::spacing},
                      StoredCase{"negativeToleranceIsTaken", QJsonObject{{"ruler.tolerance", -3.5}}, true,
                                 true, -3.5, RulerMode::spacing},
                      StoredCase{"wrongTypesGiveDefaults",
                                 QJsonObject{{"text.keepLineBreaks", "no"},
                                             {"text.readCodes", 0},
                                             {"ruler.tolerance", "12"},
                                             {"ruler.mode", 2}},
                                 true, true, 24, RulerMode::spacing},
                      StoredCase{"unknownModeGivesSpacing", QJsonObject{{"ruler.mode", "Vertical"}}, true,
                                 true, 24, RulerMode::spacing},
                      StoredCase{"lastModeIsRead", QJsonObject{{"ruler.mode", "vertical"}}, true, true, 24,
                                 RulerMode::vertical}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenToolsFixture, shouldStoreEveryAssignmentAtOnce)
{
    ScreenTools tools;
    tools.setKeepLineBreaks(false);
    tools.setReadCodes(false);
    tools.setRulerTolerance(62);
    tools.setRulerMode(RulerMode::horizontal);
    EXPECT_EQ(store->value("text.keepLineBreaks"), QJsonValue(false));
    EXPECT_EQ(store->value("text.readCodes"), QJsonValue(false));
    EXPECT_EQ(store->value("ruler.tolerance"), QJsonValue(62.0));
    EXPECT_EQ(store->value("ruler.mode"), QJsonValue("horizontal"));

    // Built while the first controller is still alive, so the values must have reached the store
    // from the setters and not from a destructor.
    const ScreenTools reloaded;
    EXPECT_FALSE(reloaded.keepLineBreaks());
    EXPECT_FALSE(reloaded.readCodes());
    EXPECT_EQ(reloaded.rulerTolerance(), 62.0);
    EXPECT_EQ(reloaded.rulerMode(), RulerMode::horizontal);
}

struct StepsCase {
    const char* name;
    double tolerance;
    int steps;
};

class ToleranceSteps : public ScreenToolsFixture, public ::testing::WithParamInterface<StepsCase> {};

TEST_P(ToleranceSteps, shouldTakeTheIntegerPartAndNeverOverflow)
{
    ScreenTools tools;
    tools.setRulerTolerance(GetParam().tolerance);
    EXPECT_EQ(tools.rulerToleranceSteps(), GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(ScreenTools, ToleranceSteps,
                         ::testing::Values(StepsCase{"fractionIsDropped", 24.9, 24},
                                           StepsCase{"smallNegativeTruncatesToZero", -0.5, 0},
                                           StepsCase{"negativeStaysNegative", -7, -1},
                                           StepsCase{"hugeSaturates", 1e300, 256},
                                           StepsCase{"hugeNegativeSaturates", -1e300, -1},
                                           StepsCase{"eightyIsEighty", 80, 80}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenToolsFixture, shouldRefuseToleranceThatIsNotFinite)
{
    ScreenTools tools;
    tools.setRulerTolerance(30);
    // Counted after the accepted 30 has been stored, so the comparison at the end covers the
    // refused values alone.
    const int writes = store->writes();
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        tools.setRulerTolerance(bad);
        EXPECT_EQ(tools.rulerTolerance(), 30.0);
        EXPECT_EQ(tools.rulerToleranceSteps(), 30);
    }
    EXPECT_EQ(store->writes(), writes);
}

// 1e308 is enormous but finite, so it loads as it is, unlike an infinity passed to the setter; the
// limit of 256 shows only in the steps.
TEST_F(ScreenToolsFixture, shouldLoadAHugeStoredToleranceSafely)
{
    store->setValue("ruler.tolerance", 1e308);
    const ScreenTools tools;
    EXPECT_EQ(tools.rulerTolerance(), 1e308);
    EXPECT_EQ(tools.rulerToleranceSteps(), 256);
}

struct CaptionCase {
    const char* name;
    double tolerance;
    const char* caption;
};

// The caption is computed from the number alone, without a controller or pane, so no platform is
// set up here.
class SensitivityCaption : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(SensitivityCaption, shouldDescribeTheBand)
{
    EXPECT_EQ(ScreenRulerOptions::sensitivityCaption(GetParam().tolerance).toStdString(), GetParam().caption);
}

// The middle band includes both of its ends, 10 and 50. The neighbours 9.99 and 50.5 fix the
// edges, so a changed comparison at either one fails a case.
INSTANTIATE_TEST_SUITE_P(
    ScreenRulerOptions, SensitivityCaption,
    ::testing::Values(CaptionCase{"zero", 0, "Stops at the faintest change in color."},
                      CaptionCase{"eight", 8, "Stops at the faintest change in color."},
                      CaptionCase{"justBelowTen", 9.99, "Stops at the faintest change in color."},
                      CaptionCase{"ten", 10, "Stops at clear edges, ignores soft shading."},
                      CaptionCase{"fifty", 50, "Stops at clear edges, ignores soft shading."},
                      CaptionCase{"justAboveFifty", 50.5, "Stops only at strong edges."},
                      CaptionCase{"fiftyTwo", 52, "Stops only at strong edges."},
                      CaptionCase{"storedTwoHundred", 200, "Stops only at strong edges."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenToolsFixture, rulerPaneShouldStoreWhatTheUserChooses)
{
    ScreenTools tools;
    ScreenRulerOptions pane(tools);
    ASSERT_EQ(pane.modePicker()->count(), 4);
    EXPECT_EQ(pane.modePicker()->itemText(0), "Spacing");
    EXPECT_EQ(pane.modePicker()->itemText(3), "Vertical");

    pane.modePicker()->setCurrentIndex(1);
    EXPECT_EQ(tools.rulerMode(), RulerMode::bounds);
    EXPECT_EQ(store->value("ruler.mode"), QJsonValue("bounds"));

    // One slider position stands for two units of tolerance: position 26 stores 52 and position 4
    // stores 8. The caption follows the tolerance, not the position; 26 taken directly would fall
    // in the middle band.
    pane.sensitivitySlider()->setValue(26);
    EXPECT_EQ(tools.rulerTolerance(), 52.0);
    EXPECT_EQ(pane.sensitivityLabel()->text(), "Stops only at strong edges.");
    pane.sensitivitySlider()->setValue(4);
    EXPECT_EQ(tools.rulerTolerance(), 8.0);
    EXPECT_EQ(pane.sensitivityLabel()->text(), "Stops at the faintest change in color.");

    // The other direction: a change made on the controller must move the picker of a pane that is
    // already open.
    tools.setRulerMode(RulerMode::vertical);
    EXPECT_EQ(pane.modePicker()->currentIndex(), 3);
}

TEST_F(ScreenToolsFixture, rulerPaneShouldShowAStoredOutOfRangeToleranceWithoutRewritingIt)
{
    store->setValue("ruler.tolerance", 200);
    ScreenTools tools;
    // Counted after the test's own write, so that only loading and building the pane are measured.
    const int writes = store->writes();
    ScreenRulerOptions pane(tools);
    // The slider can't reach 200 and rests at its maximum. That limited position must not flow
    // back into the controller, or merely opening the pane would replace the user's stored value.
    EXPECT_EQ(pane.sensitivitySlider()->value(), pane.sensitivitySlider()->maximum());
    EXPECT_EQ(pane.sensitivityLabel()->text(), "Stops only at strong edges.");
    EXPECT_EQ(tools.rulerTolerance(), 200.0);
    EXPECT_EQ(store->writes(), writes);
}

TEST_F(ScreenToolsFixture, textPaneSwitchesShouldFollowAndStore)
{
    store->setValue("text.readCodes", false);
    ScreenTools tools;
    TextExtractorOptions pane(tools);
    // This key was not stored, so the switch shows the default, which is on.
    EXPECT_TRUE(pane.keepLineBreaksSwitch()->isChecked());
    EXPECT_FALSE(pane.readCodesSwitch()->isChecked());

    pane.keepLineBreaksSwitch()->setChecked(false);
    EXPECT_FALSE(tools.keepLineBreaks());
    EXPECT_EQ(store->value("text.keepLineBreaks"), QJsonValue(false));

    tools.setReadCodes(true);
    EXPECT_TRUE(pane.readCodesSwitch()->isChecked());
}

} // namespace

// Colours: the copy format, the recent colours and copying.
#include "Kettlewing/Screen/ColorPickerOptions.h"
#include "Kettlewing/Windows/HUD.h"
#include "Kettlewing/Windows/HUDView.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QPushButton>

namespace {

// Makes n colours whose red value equals their index, so a test can tell from a colour where it
// stood in the list. The cast to uint8_t keeps them distinct up to 256 entries.
QJsonArray colours(int n)
{
    QJsonArray a;
    for (int i = 0; i < n; ++i)
        a.append(RGB8(uint8_t(i), 0, 0).toJson());
    return a;
}

TEST_F(ScreenToolsFixture, colourSettingsStartEmptyAndHex)
{
    const ScreenTools tools;
    EXPECT_EQ(tools.colorFormat(), ColorFormat::hex);
    EXPECT_TRUE(tools.colorHistory().isEmpty());
}

struct FormatCase {
    const char* name;
    QJsonValue stored;
    ColorFormat format;
};

class StoredFormat : public ScreenToolsFixture, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(StoredFormat, shouldLoadOnlyAKnownRawValue)
{
    store->setValue("color.format", GetParam().stored);
    EXPECT_EQ(ScreenTools().colorFormat(), GetParam().format);
}

// Only the exact spelling counts: "APPKIT" falls back to hex, whereas the pane test below loads
// "appKit". Unknown names and values that aren't text fall back as well.
INSTANTIATE_TEST_SUITE_P(ScreenTools, StoredFormat,
                         ::testing::Values(FormatCase{"cssHSL", QJsonValue("cssHSL"), ColorFormat::cssHSL},
                                           FormatCase{"unknownRgb", QJsonValue("rgb"), ColorFormat::hex},
                                           FormatCase{"wrongCase", QJsonValue("APPKIT"), ColorFormat::hex},
                                           FormatCase{"notText", QJsonValue(3), ColorFormat::hex}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenToolsFixture, rememberingShouldMoveRepeatsToTheFrontAndKeepSixteen)
{
    ScreenTools tools;
    const RGB8 a(1, 2, 3), b(4, 5, 6);
    tools.remember(a);
    tools.remember(b);
    // The repeat moves to the front instead of being added again, so the history stays at two
    // entries, newest first.
    tools.remember(a);
    EXPECT_EQ(tools.colorHistory(), (QList<RGB8>{a, b}));
    EXPECT_EQ(store->value("color.history").toArray(), (QJsonArray{a.toJson(), b.toJson()}));

    // This controller loads the two colours stored above, so it is emptied first. Of the 17
    // colours then remembered, with reds 0 to 16, the oldest drops out, leaving 16 in front and 1
    // at the back.
    ScreenTools fresh;
    fresh.setColorHistory({});
    for (int i = 0; i < 17; ++i)
        fresh.remember(RGB8(uint8_t(i), 0, 0));
    ASSERT_EQ(fresh.colorHistory().size(), 16);
    EXPECT_EQ(fresh.colorHistory().front(), RGB8(16, 0, 0));
    EXPECT_EQ(fresh.colorHistory().back(), RGB8(1, 0, 0));
}

TEST_F(ScreenToolsFixture, aLongStoredListIsKeptUntilTheNextRemember)
{
    store->setValue("color.history", colours(20));
    ScreenTools tools;
    EXPECT_EQ(tools.colorHistory().size(), 20);
    // Loading keeps all 20 entries; the limit of sixteen applies when a colour is remembered. The
    // new one goes in front and the first fifteen old ones stay, reds 0 to 14, so the last is 14.
    tools.remember(RGB8(200, 200, 200));
    ASSERT_EQ(tools.colorHistory().size(), 16);
    EXPECT_EQ(tools.colorHistory().front(), RGB8(200, 200, 200));
    EXPECT_EQ(tools.colorHistory().back(), RGB8(14, 0, 0));
}

TEST_F(ScreenToolsFixture, aDamagedStoredListCountsAsAbsent)
{
    QJsonArray damaged = colours(3);
    // A blue of 256 doesn't fit in eight bits. This single bad entry discards the whole list,
    // including the three good colours before it.
    damaged.append(QJsonObject{{"r", 1}, {"g", 2}, {"b", 256}});
    for (const QJsonValue& bad : {QJsonValue(damaged), QJsonValue("[]"), QJsonValue(QJsonArray{1, 2})}) {
        store->setValue("color.history", bad);
        EXPECT_TRUE(ScreenTools().colorHistory().isEmpty());
    }
}

TEST_F(ScreenToolsFixture, copyShouldUseTheSavedFormatAndNeverRemember)
{
    ScreenTools tools;
    tools.setColorFormat(ColorFormat::cssHSL);
    // A format passed to copy applies to that call alone; the later call without one uses the
    // saved cssHSL. For (217, 153, 43) the largest and smallest channels are 217 and 43: lightness
    // is 260/510, or 51%, saturation 174/250, or 70%, and hue 60 * 110/174, or 38 degrees.
    tools.copy(RGB8(217, 153, 43), ColorFormat::cssRGB);
    EXPECT_EQ(clipboard->text(), "rgb(217, 153, 43)");
    ASSERT_NE(HUD::panel(), nullptr);
    EXPECT_EQ(HUD::panel()->title(), "Copied rgb(217, 153, 43)");
    EXPECT_EQ(HUD::panel()->swatch(), QColor(217, 153, 43));
    EXPECT_FALSE(HUD::panel()->detail().has_value());
    tools.copy(RGB8(217, 153, 43));
    EXPECT_EQ(clipboard->text(), "hsl(38, 70%, 51%)");
    EXPECT_TRUE(tools.colorHistory().isEmpty());
    EXPECT_FALSE(store->contains("color.history"));
    // This fixture's TearDown only resets the platform, so the toast has to be removed here or it
    // could outlive the case.
    delete HUD::panel();
}

TEST_F(ScreenToolsFixture, colourPaneShouldListTheFormatsAndClearTheHistory)
{
    store->setValue("color.history", colours(3));
    store->setValue("color.format", "appKit");
    ScreenTools tools;
    ColorPickerOptions pane(tools);
    ASSERT_EQ(pane.formatPicker()->count(), 5);
    // The examples in the list use a fixed colour, not one from the history, which holds only reds
    // 0 to 2 here. D9, 99 and 2B are 217, 153 and 43 in hexadecimal.
    EXPECT_EQ(pane.formatPicker()->itemText(0), "HEX   #D9992B");
    EXPECT_EQ(pane.formatPicker()->itemText(1), "CSS rgb()   rgb(217, 153, 43)");
    EXPECT_EQ(pane.formatPicker()->currentIndex(), 4);
    EXPECT_EQ(pane.recentLabel()->text(), "3 recent colors");
    EXPECT_TRUE(pane.clearButton()->isEnabled());

    pane.formatPicker()->setCurrentIndex(2);
    EXPECT_EQ(tools.colorFormat(), ColorFormat::cssHSL);
    EXPECT_EQ(store->value("color.format"), QJsonValue("cssHSL"));

    pane.clearButton()->click();
    EXPECT_TRUE(tools.colorHistory().isEmpty());
    // Clearing writes an empty array and leaves the key in place. The pane follows at once: the
    // label counts zero and the button turns itself off.
    EXPECT_EQ(store->value("color.history"), QJsonValue(QJsonArray{}));
    EXPECT_EQ(pane.recentLabel()->text(), "0 recent colors");
    EXPECT_FALSE(pane.clearButton()->isEnabled());
}

} // namespace
