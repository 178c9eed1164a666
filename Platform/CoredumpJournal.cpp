#include "Platform/CoredumpJournal.h"

namespace {
class NoJournal : public CoredumpJournal {
public:
    std::vector<CoredumpEntry> coredumps(double, int) const override { return {}; }
};
} // namespace

std::shared_ptr<CoredumpJournal> CoredumpJournal::unavailable()
{
    return std::make_shared<NoJournal>();
}
