/*
 * Checks the order in which Platform::reset() ends services and what the registry answers
 * afterwards. Each test service adds its name to one shared list as it is destroyed, so comparing
 * that list with the expected names shows both which services ended and in what order. The fixture
 * resets the registry before it clears the list, because that reset may itself end services and
 * record their names.
 */
#include "Platform/Platform.h"

#include <QStringList>
#include <algorithm>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {
QStringList servicesEnded;

// A service of its own kind per tag, whose end is recorded; `onEnd` runs as it goes.
template <int Tag> struct RegistryService {
    explicit RegistryService(QString name = QStringLiteral("unavailable")) : name(std::move(name)) {}
    ~RegistryService()
    {
        // The name is recorded before `onEnd` runs, so a service that `onEnd` brings up is listed
        // after this one.
        servicesEnded << name;
        if (onEnd) onEnd();
    }
    QString name;
    std::function<void()> onEnd;
    static std::shared_ptr<RegistryService> unavailable() { return std::make_shared<RegistryService>(); }
};
using RegistryA = RegistryService<1>;
using RegistryB = RegistryService<2>;
using RegistryC = RegistryService<3>;

class PlatformRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::reset();
        servicesEnded.clear();
    }
    void TearDown() override { Platform::reset(); }
};

TEST_F(PlatformRegistry, resetEndsTheNewestServiceFirstAsAServiceMayLeanOnOlderOnes)
{
    // The last one is only asked for, never installed: its stand-in counts from then.
    const std::array<std::function<void()>, 3> make = {
        [] { Platform::install<RegistryA>(std::make_shared<RegistryA>(QStringLiteral("a"))); },
        [] { Platform::install<RegistryB>(std::make_shared<RegistryB>(QStringLiteral("b"))); },
        [] { Platform::get<RegistryC>(); }};
    // Same indexes as `make`: names[i] is what the service made by make[i] records.
    const QStringList names{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("unavailable")};
    // Starts sorted, which next_permutation needs to go through all six orders before it returns
    // false.
    std::array<int, 3> order{0, 1, 2};
    do {
        servicesEnded.clear();
        QStringList newestFirst;
        for (int i : order) {
            make[i]();
            // For the order 0, 2, 1 this builds "b", "unavailable", "a".
            newestFirst.prepend(names[i]);
        }
        Platform::reset();
        EXPECT_EQ(servicesEnded, newestFirst);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(PlatformRegistry, aServiceInstalledAgainCountsFromItsNewInstall)
{
    Platform::install<RegistryA>(std::make_shared<RegistryA>(QStringLiteral("first a")));
    Platform::install<RegistryB>(std::make_shared<RegistryB>(QStringLiteral("b")));
    // Now newer than b, so the reset below ends it ahead of b although the first a was older.
    Platform::install<RegistryA>(std::make_shared<RegistryA>(QStringLiteral("second a")));
    EXPECT_EQ(servicesEnded, QStringList{QStringLiteral("first a")}) << "the one replaced ends at once";
    Platform::reset();
    EXPECT_EQ(servicesEnded,
              (QStringList{QStringLiteral("first a"), QStringLiteral("second a"), QStringLiteral("b")}));
}

TEST_F(PlatformRegistry, whatAServiceAsksForAsItEndsEndsTooAndAFreshStartFollows)
{
    auto a = std::make_shared<RegistryA>(QStringLiteral("a"));
    a->onEnd = [] { Platform::get<RegistryC>(); };
    Platform::install<RegistryA>(a);
    // Drops the test's own reference, or the reset would not destroy a and `onEnd` would not run
    // in it.
    a.reset();
    Platform::install<RegistryB>(std::make_shared<RegistryB>(QStringLiteral("b")));
    Platform::reset();
    EXPECT_EQ(servicesEnded,
              (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("unavailable")}));
    // Nothing is left over: every service answers as uninstalled again.
    EXPECT_EQ(Platform::get<RegistryA>().name, QStringLiteral("unavailable"));
    EXPECT_EQ(Platform::get<RegistryB>().name, QStringLiteral("unavailable"));
}

TEST_F(PlatformRegistry, aServiceSomeoneStillHoldsOutlivesTheResetWithItsHolder)
{
    auto held = std::make_shared<RegistryB>(QStringLiteral("held"));
    Platform::install<RegistryB>(held);
    Platform::reset();
    // The registry has let go, but `held` still owns the service, so its destructor has not run.
    EXPECT_TRUE(servicesEnded.isEmpty());
    EXPECT_EQ(Platform::get<RegistryB>().name, QStringLiteral("unavailable"));
    held.reset();
    EXPECT_EQ(servicesEnded, QStringList{QStringLiteral("held")});
}
} // namespace
