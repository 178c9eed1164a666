/*
 * Stands in for the search application when there is none: each search returns `NotRunning` at
 * once, without waiting out `timeout`.
 */
#include "Platform/SearchApp.h"

namespace {
class NoSearchApp : public SearchApp {
public:
    RavelookLink::Outcome search(const QString&, qint64, bool, double) override
    {
        return RavelookLink::NotRunning{};
    }
    QString socketPath() const override { return {}; }
};
} // namespace

std::shared_ptr<SearchApp> SearchApp::unavailable()
{
    return std::make_shared<NoSearchApp>();
}
