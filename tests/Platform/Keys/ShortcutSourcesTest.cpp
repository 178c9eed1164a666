/*
 * Checks that Shortcut's display text and desktop conflict lookup go through services found at
 * call time, not at binding time. SetUp binds the sources, and a test may then install a layout or
 * a shortcut list, which later Shortcut calls must use.
 */
#include "Platform/ShortcutSources.h"

#include "KettlewingKit/Core/Shortcut.h"
#include "Platform/Fake/FakeKeyLayout.h"
#include "Platform/Fake/FakeSystemShortcuts.h"
#include "Platform/Platform.h"

#include <gtest/gtest.h>

class ShortcutSources : public ::testing::Test {
protected:
    void SetUp() override { Platform::bindShortcutSources(); }
    void TearDown() override
    {
        // The hooks are static, so without clearing them a later test would still see this one's
        // services.
        Shortcut::setKeyLayout({});
        Shortcut::setSystemShortcuts({});
        Platform::reset();
    }
};

TEST_F(ShortcutSources, shouldFallBackToCodesAndNoDesktopShortcutsWhenNothingIsInstalled)
{
    EXPECT_EQ(Shortcut({8, 0x1900}).display().toStdString(), "⌃⌥⌘#8");
    EXPECT_EQ(Shortcut({49, 0x100}).systemConflict(), std::nullopt) << "a desktop that binds nothing";
}

TEST_F(ShortcutSources, shouldUseServicesInstalledAfterBinding)
{
    auto layout = std::make_shared<FakeKeyLayout>(FakeKeyLayout::usLetters());
    auto system = std::make_shared<FakeSystemShortcuts>();
    // Key 49's entry is marked false and gives no conflict; key 103's is marked true and does.
    system->list = {{"64", false, 49, 0x100000, {}}, {"36", true, 103, 0, {}}};
    Platform::install<KeyLayout>(layout);
    Platform::install<SystemShortcuts>(system);

    EXPECT_EQ(Shortcut({8, 0x1900}).display().toStdString(), "⌃⌥⌘C");
    EXPECT_EQ(Shortcut({49, 0x100}).systemConflict(), std::nullopt);
    EXPECT_EQ(Shortcut({103, 0}).systemConflict(), QString("Show Desktop"));
    EXPECT_EQ(system->reads, 2);

    // A layout switch shows at the next display.
    layout->characters[8] = "ç";
    EXPECT_EQ(Shortcut({8, 0}).display().toStdString(), "Ç");
}
