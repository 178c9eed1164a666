/*
 * Supplies the fallback that stands for an unreadable system: empty name, version 0.
 */
#include "Platform/OsInfo.h"

namespace {
class UnknownOs : public OsInfo {
public:
    QString name() const override { return {}; }
    int majorVersion() const override { return 0; }
};
} // namespace

std::shared_ptr<OsInfo> OsInfo::unavailable()
{
    return std::make_shared<UnknownOs>();
}
