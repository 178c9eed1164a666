/*
 * Words the problems shown when the computer may still sleep, and supplies the fallback that
 * refuses each request with one of them.
 */
#include "Platform/PowerAssertion.h"

namespace {
class NoPowerAssertion : public PowerAssertion {
public:
    std::unique_ptr<Hold> take(const QString&, bool, RefusedHandler, QString* problem) override
    {
        // A caller may pass null for `problem`. The refusal is told here at once, so the handler
        // is never called.
        if (problem) *problem = noServiceProblem();
        return nullptr;
    }
};
} // namespace

std::shared_ptr<PowerAssertion> PowerAssertion::unavailable()
{
    return std::make_shared<NoPowerAssertion>();
}

QString PowerAssertion::onlyTheScreenProblem(bool keepDisplayOn)
{
    // Shared ending of both messages; it brings its own colon, so neither opening may end in
    // punctuation.
    const QString why = QStringLiteral(": no power service (logind) took the power assertion that keeps this "
                                       "computer awake, so it may still sleep when idle.");
    if (keepDisplayOn) return QStringLiteral("Awake keeps only the screen on") + why;
    return QStringLiteral(
               "Awake can only keep the screen on, though \u201CKeep the screen on too\u201D is off") +
           why;
}

QString PowerAssertion::noServiceProblem()
{
    return QStringLiteral("Awake couldn't keep this computer awake: no power service (logind or the "
                          "screen saver) took the request, so it may still sleep.");
}
