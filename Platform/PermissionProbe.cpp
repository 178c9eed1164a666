/*
 * Supplies the fallback that refuses: `isGranted` and `request` both answer false whatever the
 * permission.
 */
#include "Platform/PermissionProbe.h"

namespace {
class NoPermissions : public PermissionProbe {
public:
    bool isGranted(Permission) const override { return false; }
    bool request(Permission) override { return false; }
};
} // namespace

std::shared_ptr<PermissionProbe> PermissionProbe::unavailable()
{
    return std::make_shared<NoPermissions>();
}
