#include "Platform/PowerAssertion.h"

namespace {
class NoPowerAssertion : public PowerAssertion {
public:
    std::unique_ptr<Hold> take(const QString&, bool, RefusedHandler, QString* problem) override
    {
        if (problem)
            *problem = noServiceProblem();
        return nullptr;
    }
};
} // namespace

std::shared_ptr<PowerAssertion> PowerAssertion::unavailable()
{
    return std::make_shared<NoPowerAssertion>();
}

QString PowerAssertion::noServiceProblem()
{
    return QStringLiteral("Awake couldn't keep this computer awake: no power service (logind or the "
                          "screen saver) took the request, so it may still sleep.");
}
