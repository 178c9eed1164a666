#include "Kettlewing/Screen/ScreenTools.h"
#include "Kettlewing/Screen/ScreenRulerOptions.h"
#include "Kettlewing/Screen/TextExtractorOptions.h"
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

class ScreenToolsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::reset();
        Platform::install<Defaults>(store);
    }
    void TearDown() override { Platform::reset(); }

    std::shared_ptr<MemoryDefaults> store = std::make_shared<MemoryDefaults>();
};

TEST_F(ScreenToolsFixture, shouldStartFromTheDefaultsWhenNothingIsStored)
{
    const ScreenTools tools;
    EXPECT_TRUE(tools.keepLineBreaks());
    EXPECT_TRUE(tools.readCodes());
    EXPECT_EQ(tools.rulerTolerance(), 24.0);
    EXPECT_EQ(tools.rulerMode(), RulerMode::Spacing);
    EXPECT_EQ(store->writes(), 0) << "loading must not write anything";
}

struct StoredCase {
    const char* name;
    QJsonObject stored;
    bool keepLineBreaks;
    bool readCodes;
    double tolerance;
    RulerMode mode;
};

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

INSTANTIATE_TEST_SUITE_P(
    ScreenTools, StoredValues,
    ::testing::Values(
        StoredCase{"storedValuesAreTaken",
                   QJsonObject{{"text.keepLineBreaks", false},
                               {"text.readCodes", false},
                               {"ruler.tolerance", 40},
                               {"ruler.mode", "bounds"}},
                   false, false, 40, RulerMode::Bounds},
        StoredCase{"toleranceIsNotClamped", QJsonObject{{"ruler.tolerance", 200}}, true, true, 200, RulerMode::Spacing},
        StoredCase{"negativeToleranceIsTaken", QJsonObject{{"ruler.tolerance", -3.5}}, true, true, -3.5,
                   RulerMode::Spacing},
        StoredCase{"wrongTypesGiveDefaults",
                   QJsonObject{{"text.keepLineBreaks", "no"},
                               {"text.readCodes", 0},
                               {"ruler.tolerance", "12"},
                               {"ruler.mode", 2}},
                   true, true, 24, RulerMode::Spacing},
        StoredCase{"unknownModeGivesSpacing", QJsonObject{{"ruler.mode", "Vertical"}}, true, true, 24,
                   RulerMode::Spacing},
        StoredCase{"lastModeIsRead", QJsonObject{{"ruler.mode", "vertical"}}, true, true, 24, RulerMode::Vertical}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenToolsFixture, shouldStoreEveryAssignmentAtOnce)
{
    ScreenTools tools;
    tools.setKeepLineBreaks(false);
    tools.setReadCodes(false);
    tools.setRulerTolerance(62);
    tools.setRulerMode(RulerMode::Horizontal);
    EXPECT_EQ(store->value("text.keepLineBreaks"), QJsonValue(false));
    EXPECT_EQ(store->value("text.readCodes"), QJsonValue(false));
    EXPECT_EQ(store->value("ruler.tolerance"), QJsonValue(62.0));
    EXPECT_EQ(store->value("ruler.mode"), QJsonValue("horizontal"));

    const ScreenTools reloaded;
    EXPECT_FALSE(reloaded.keepLineBreaks());
    EXPECT_FALSE(reloaded.readCodes());
    EXPECT_EQ(reloaded.rulerTolerance(), 62.0);
    EXPECT_EQ(reloaded.rulerMode(), RulerMode::Horizontal);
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
    const int writes = store->writes();
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        tools.setRulerTolerance(bad);
        EXPECT_EQ(tools.rulerTolerance(), 30.0);
        EXPECT_EQ(tools.rulerToleranceSteps(), 30);
    }
    EXPECT_EQ(store->writes(), writes);
}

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

class SensitivityCaption : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(SensitivityCaption, shouldDescribeTheBand)
{
    EXPECT_EQ(ScreenRulerOptions::sensitivityCaption(GetParam().tolerance).toStdString(), GetParam().caption);
}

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
    EXPECT_EQ(tools.rulerMode(), RulerMode::Bounds);
    EXPECT_EQ(store->value("ruler.mode"), QJsonValue("bounds"));

    pane.sensitivitySlider()->setValue(26);
    EXPECT_EQ(tools.rulerTolerance(), 52.0);
    EXPECT_EQ(pane.sensitivityLabel()->text(), "Stops only at strong edges.");
    pane.sensitivitySlider()->setValue(4);
    EXPECT_EQ(tools.rulerTolerance(), 8.0);
    EXPECT_EQ(pane.sensitivityLabel()->text(), "Stops at the faintest change in color.");

    tools.setRulerMode(RulerMode::Vertical);
    EXPECT_EQ(pane.modePicker()->currentIndex(), 3);
}

TEST_F(ScreenToolsFixture, rulerPaneShouldShowAStoredOutOfRangeToleranceWithoutRewritingIt)
{
    store->setValue("ruler.tolerance", 200);
    ScreenTools tools;
    const int writes = store->writes();
    ScreenRulerOptions pane(tools);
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
    EXPECT_TRUE(pane.keepLineBreaksSwitch()->isChecked());
    EXPECT_FALSE(pane.readCodesSwitch()->isChecked());

    pane.keepLineBreaksSwitch()->setChecked(false);
    EXPECT_FALSE(tools.keepLineBreaks());
    EXPECT_EQ(store->value("text.keepLineBreaks"), QJsonValue(false));

    tools.setReadCodes(true);
    EXPECT_TRUE(pane.readCodesSwitch()->isChecked());
}

} // namespace
