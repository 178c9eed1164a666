/*
 * Checks the advice given when a permission has to be reset or granted again. One table drives
 * both the service name and the reset arguments, so the two cannot drift apart, and a separate
 * test pins the steps shown to the user.
 */
#include "KettlewingKit/Core/PermissionAdvice.h"

#include <gtest/gtest.h>

struct ServiceCase {
    const char* name;
    Permission permission;
    const char* service; // null: none
};

class PermissionServices : public ::testing::TestWithParam<ServiceCase> {};

TEST_P(PermissionServices, serviceAndResetArgumentsAgree)
{
    const auto& c = GetParam();
    const auto service = PermissionAdvice::tccService(c.permission);
    const auto args = PermissionAdvice::resetArguments(c.permission, QStringLiteral("org.example.App"));
    // Without a service there is nothing to reset, so both results must be empty. The return keeps
    // the checks below from failing on these cases.
    if (!c.service) {
        EXPECT_FALSE(service.has_value());
        EXPECT_FALSE(args.has_value());
        return;
    }
    // Fatal checks come before each dereference of an optional.
    ASSERT_TRUE(service.has_value());
    EXPECT_EQ(*service, QString::fromLatin1(c.service));
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(*args, (QStringList{QStringLiteral("reset"), QString::fromLatin1(c.service),
                                  QStringLiteral("org.example.App")}));
}

INSTANTIATE_TEST_SUITE_P(
    All, PermissionServices,
    ::testing::Values(ServiceCase{"accessibility", Permission::accessibility, "Accessibility"},
                      ServiceCase{"screenRecording", Permission::screenRecording, "ScreenCapture"},
                      ServiceCase{"inputMonitoring", Permission::inputMonitoring, "ListenEvent"},
                      ServiceCase{"adminHasNone", Permission::admin, nullptr},
                      ServiceCase{"finderExtensionHasNone", Permission::finderExtension, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PermissionAdvice, staleStepsNameThePermissionAndTheTool)
{
    const QStringList steps =
        PermissionAdvice::staleSteps(Permission::screenRecording, QStringLiteral("Stage"));
    // Guards the indexing below.
    ASSERT_EQ(steps.size(), 4);
    EXPECT_EQ(steps[0], QStringLiteral("Open Settings \u203A Screen Recording."));
    // The sign is U+2212, a true minus, not a hyphen.
    EXPECT_TRUE(steps[1].contains(QStringLiteral("click \u2212 to remove it.")));
    EXPECT_EQ(
        steps[2],
        QStringLiteral(
            "Quit Kettlewing and open it again (Reset and Reopen below does both, and the removal too)."));
    // The tool name passed in appears in this step.
    EXPECT_EQ(steps[3], QStringLiteral("Switch Stage on again, and allow Kettlewing when the system asks."));
}
