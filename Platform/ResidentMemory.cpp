/*
 * Supplies the fallback that leaves resident memory alone, ignoring both lists without a report.
 */
#include "Platform/ResidentMemory.h"

namespace {
class KeepAll : public ResidentMemory {
public:
    void giveBack(const QStringList&, const QStringList&) override {}
};
} // namespace

std::shared_ptr<ResidentMemory> ResidentMemory::unavailable()
{
    return std::make_shared<KeepAll>();
}
