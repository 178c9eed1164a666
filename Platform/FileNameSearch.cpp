/*
 * Supplies a search that answers at once with a default result: not started, no paths.
 */
#include "Platform/FileNameSearch.h"

namespace {
class NoFileNameSearch : public FileNameSearch {
public:
    Result search(const QString&, int, double, const std::atomic<bool>&) override { return {}; }
};
} // namespace

std::shared_ptr<FileNameSearch> FileNameSearch::unavailable()
{
    return std::make_shared<NoFileNameSearch>();
}
