/*
 * Supplies a service that succeeds only for the empty list, as there are no remaps to give back;
 * one remap already returns the problem text.
 */
#include "Platform/KeyRemapService.h"

namespace {
class NoKeyRemaps : public KeyRemapService {
public:
    QString apply(const std::vector<Remap>& remaps) override
    {
        if (remaps.empty()) return {};
        return QStringLiteral("Key remaps need an X11 session; this one can't change its keys.");
    }
};
} // namespace

std::shared_ptr<KeyRemapService> KeyRemapService::unavailable()
{
    return std::make_shared<NoKeyRemaps>();
}
