// The stored keep-awake plan ("awake.plan"): any value either decodes to a plan that writes
// back to itself, or is refused with a reason; texts and the decision step take any plan.
#include "KettlewingKit/Awake/AwakePlan.h"
#include "fuzz/FuzzSupport.h"

#include <cmath>
#include <cstring>

using FuzzSupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonValue json = FuzzSupport::jsonValue(data, size);
    QString error;
    const auto plan = AwakePlan::fromJson(json, &error);
    if (!plan) {
        check(!error.isEmpty(), "refused without a reason", FuzzSupport::bytes(data, size));
        return 0;
    }
    const auto again = AwakePlan::fromJson(FuzzSupport::throughText(plan->toJson()));
    check(again && *again == *plan, "plan changed by writing and reading", FuzzSupport::bytes(data, size));

    // Moments around the plan's own, and far ones.
    double moments[] = {0, 1.7e9, -1e300, 1e300, NAN, INFINITY};
    if (plan->kind() == AwakePlan::Kind::Until) {
        moments[0] = plan->end() - 30;
    }
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    static const QTimeZone utc = QTimeZone::utc();
    for (double now : moments) {
        check(!plan->describe(now, locale, utc).isEmpty(), "empty status text");
        AwakeWorld world;
        world.now = now;
        world.runningBundleIDs = {QStringLiteral("org.example.app")};
        world.lastChange = now - 5;
        const auto decision = plan->decide(world);
        check(decision.isKeepAwake() || !decision.reason().isEmpty(), "ended without a reason");
        world.lastChange.reset();
        plan->decide(world);
    }
    AwakePlan::remaining(plan->kind() == AwakePlan::Kind::Until ? plan->end() : plan->quietSeconds());
    AwakePlan::lastPathComponent(plan->path());
    return 0;
}
