/*
 * Checks the texts and pills of the permission tour against a fake permission probe. The first
 * tests call the function that builds the "Asked by" line directly, with the shipped explainers
 * and with hand-made ones. The later tests build a whole tour over a registry, change what the
 * probe answers, refresh the registry and read the tour's widgets again. Those install their fakes
 * in the process-wide Platform, so they reset it before and after.
 */
#include "Kettlewing/Settings/PermissionTour.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Look/Pill.h"
#include "Platform/Fake/FakeGlobalHotKeys.h"
#include "Platform/Fake/FakePermissionProbe.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Platform.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {
// Finds the shipped explainer for a permission. It throws when there is none, so a permission that
// loses its explainer fails its test with an error instead of being compared as an empty one.
const PermissionExplainer& explainer(Permission p)
{
    for (const auto& e : FirstLaunch::explainers())
        if (e.permission == p) return e;
    throw std::logic_error("no explainer");
}

// The name becomes the end of the test's name, so GoogleTest needs it unique and made of letters,
// digits and underscores.
struct AskedCase {
    const char* name;
    Permission permission;
    const char* line;
};

class AskedBy : public ::testing::TestWithParam<AskedCase> {};

TEST_P(AskedBy, shouldNameEveryToolThatAsks)
{
    EXPECT_EQ(PermissionTourView::askedBy(explainer(GetParam().permission)).toStdString(), GetParam().line);
}

// The lines are written out whole rather than built from the catalogue, so adding a tool,
// reordering them or rewording a note has to be repeated here. A tool that asks for just one of
// its features carries that feature in brackets.
INSTANTIATE_TEST_SUITE_P(
    Shipped, AskedBy,
    ::testing::Values(AskedCase{"screenRecording", Permission::screenRecording,
                                "Asked by: Color Picker, Text Extractor, Screen Ruler, Zoom and Draw, Window "
                                "Mirror, Run (only for Search the "
                                "text in open windows), Stage (only for the lesson tape's Record)."},
                      AskedCase{"accessibility", Permission::accessibility,
                                "Asked by: Zones, Workspaces, Shortcut Guide, Advanced Paste, Shortcut "
                                "Coach, Reopen Closed Window, Keyboard "
                                "(only for shortcut remaps; key remaps need nothing), Run (only for bringing "
                                "a found window forward)."},
                      AskedCase{
                          "finderExtension", Permission::finderExtension,
                          "Asked by: Glenrow, Image Resizer, File Locksmith, New from Template, Print."},
                      AskedCase{"inputMonitoring", Permission::inputMonitoring,
                                "Asked by: Shortcut Guide (only for Also show them while ⌘ is held)."},
                      AskedCase{"admin", Permission::admin, "Asked by: Hosts Editor (only for Save)."}),
    [](const auto& info) { return std::string(info.param.name); });

// The explainer is filled by position: the sixth member lists the tools that ask outright, the
// seventh pairs a tool with a note. Zones is in both, so it appears once and its note "x" is
// dropped; Run is in the second alone and keeps "y".
TEST(AskedByRules, shouldNameAToolInBothListsOnceAndHandleAnEmptyExplainer)
{
    PermissionExplainer e{Permission::accessibility,
                          {},
                          {},
                          {},
                          {},
                          {ToolID::zones},
                          {{ToolID::zones, "x"}, {ToolID::run, "y"}}};
    EXPECT_EQ(PermissionTourView::askedBy(e), QStringLiteral("Asked by: Zones, Run (only for y)."));
    // With no tools at all the opening and the full stop remain, with nothing between them.
    PermissionExplainer empty{Permission::admin, {}, {}, {}, {}, {}, {}};
    EXPECT_EQ(PermissionTourView::askedBy(empty), QStringLiteral("Asked by: ."));
}

TEST(PermissionTourPills, shouldFollowGrantsButNeverOnAdmin)
{
    // Platform outlives a test, so this clears whatever an earlier one installed; the reset at the
    // end lets go of this test's fakes.
    Platform::reset();
    auto probe = std::make_shared<FakePermissionProbe>();
    Platform::install<Defaults>(std::make_shared<MemoryDefaults>());
    Platform::install<PermissionProbe>(probe);
    // The tour is built over the registry, and the registry over the center and the table.
    // Declared in this order, they are destroyed in the reverse one, users first.
    HotKeyCenter center{std::make_shared<FakeGlobalHotKeys>()};
    ToolRegistry table;
    Caddow caddow(center, table);
    PermissionTourView tour(caddow);
    EXPECT_EQ(tour.allowedPill(Permission::accessibility), nullptr);
    probe->granted[Permission::accessibility] = true;
    // Admin is granted as well, so that its missing pill below shows a rule about admin and not
    // just a missing grant.
    probe->granted[Permission::admin] = true;
    caddow.refreshPermissions();
    ASSERT_NE(tour.allowedPill(Permission::accessibility), nullptr);
    EXPECT_EQ(tour.allowedPill(Permission::accessibility)->text(), QStringLiteral("Already allowed"));
    EXPECT_EQ(tour.allowedPill(Permission::admin), nullptr);
    // The pill has to go again when the grant is taken back, not just appear once.
    probe->granted[Permission::accessibility] = false;
    caddow.refreshPermissions();
    EXPECT_EQ(tour.allowedPill(Permission::accessibility), nullptr);
    Platform::reset();
}

TEST(PermissionTourHere, eachCardSaysHowThisSessionStandsAndPromisesNoQuestion)
{
    Platform::reset();
    auto probe = std::make_shared<FakePermissionProbe>();
    Platform::install<Defaults>(std::make_shared<MemoryDefaults>());
    Platform::install<PermissionProbe>(probe);
    // Three states are set up: screen recording is granted, accessibility is not granted but has
    // advice on how to get it, and admin has a line about its password.
    probe->granted[Permission::screenRecording] = true;
    probe->howTo[Permission::accessibility] = QStringLiteral("Start a window manager that follows EWMH.");
    probe->howTo[Permission::admin] = QStringLiteral("The password is asked for on each save.");
    HotKeyCenter center{std::make_shared<FakeGlobalHotKeys>()};
    ToolRegistry table;
    Caddow caddow(center, table);
    // Refreshed before the tour is built, so the cards' first texts are tested here; the refresh
    // further down tests that they follow a change.
    caddow.refreshPermissions();
    PermissionTourView tour(caddow);
    // Looks the label up afresh at each call, by the object names of the card and of the label in
    // it, so it reads what the card shows after a refresh too.
    auto here = [&](Permission p) {
        auto* card = tour.findChild<QWidget*>(QStringLiteral("card:") + explainer(p).id());
        return card->findChild<QLabel*>(QStringLiteral("here"))->text();
    };
    EXPECT_EQ(here(Permission::screenRecording),
              QStringLiteral("This session already gives it, so nothing will ask."));
    EXPECT_EQ(here(Permission::accessibility), QStringLiteral("Start a window manager that follows EWMH."));
    EXPECT_EQ(here(Permission::admin), QStringLiteral("The password is asked for on each save."));
    // Goes through all the labels of the tour, not just the "here" lines, for wording that
    // promises a system question or settings list this session may not have.
    for (QLabel* label : tour.findChildren<QLabel*>()) {
        EXPECT_FALSE(label->text().contains(QStringLiteral("Privacy & Security")))
            << label->text().toStdString();
        EXPECT_FALSE(label->text().contains(QStringLiteral("will ask next"))) << label->text().toStdString();
        EXPECT_FALSE(label->text().contains(QStringLiteral("would like to"))) << label->text().toStdString();
    }
    // The advice for accessibility is still set in the probe, so this also shows that a grant
    // takes precedence over it.
    probe->granted[Permission::accessibility] = true;
    caddow.refreshPermissions();
    EXPECT_EQ(here(Permission::accessibility),
              QStringLiteral("This session already gives it, so nothing will ask."));
    Platform::reset();
}
} // namespace
