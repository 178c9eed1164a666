/*
 * Supplies the fallback that knows no processes: scans come back empty, with nothing pinned, and
 * signals report false.
 */
#include "Platform/ProcessTable.h"

namespace {
class NoProcessTable : public ProcessTable {
public:
    Scan holders(const std::vector<std::string>&, const std::set<qint32>&) override { return {}; }
    bool signal(const Process&, Signal) override { return false; }
};
} // namespace

std::shared_ptr<ProcessTable> ProcessTable::unavailable()
{
    return std::make_shared<NoProcessTable>();
}
