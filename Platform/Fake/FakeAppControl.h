/*
 * Stands in for control over the application itself: requests are logged and answered from plain
 * fields, so nothing is reset or restarted. Display watches last as long as the handle the caller
 * keeps.
 */
#pragma once

#include "Platform/AppControl.h"

#include <QList>
#include <vector>

// Records what was asked; answers as the test sets it.
class FakeAppControl final : public AppControl {
public:
    QString identifier;
    bool resetSucceeds = false;
    bool relaunchSucceeds = true;
    QList<QStringList> resets;
    int relaunches = 0;

    QString bundleIdentifier() const override { return identifier; }
    bool resetPermissionRecord(const QStringList& arguments) override
    {
        resets.append(arguments);
        return resetSucceeds;
    }
    bool relaunchAfterExit() override
    {
        ++relaunches;
        return relaunchSucceeds;
    }
    std::shared_ptr<void> watchDisplayEnd(std::function<void()> ended) override
    {
        auto watch = std::make_shared<std::function<void()>>(std::move(ended));
        // Only a weak reference is kept, so dropping the returned handle ends the watch.
        m_displayWatches.push_back(watch);
        return watch;
    }

    // The display goes away: every watch still held hears it.
    void endDisplay()
    {
        for (const auto& weak : m_displayWatches)
            if (auto watch = weak.lock(); watch && *watch) (*watch)();
    }

private:
    std::vector<std::weak_ptr<std::function<void()>>> m_displayWatches;
};
