/*
 * Stands in for the application catalog with lists and lookup tables that a test fills in. Listing
 * takes the mutex, while launches are recorded without it. A background start stays unfinished
 * until the test runs the stored callback.
 */
#pragma once

#include "Platform/AppCatalog.h"

#include <QHash>
#include <QStringList>
#include <atomic>
#include <mutex>

// Lists `installed`, records what was launched; `backgroundIDs` are the ids it has.
class FakeAppCatalog : public AppCatalog {
public:
    QList<InstalledApp> apps() override
    {
        std::lock_guard lock(mutex);
        ++listed;
        return installed;
    }
    bool launch(const QString& path) override
    {
        // Recorded before the answer, so a launch set to fail still shows up here.
        launched.append(path);
        return launchWorks;
    }
    bool launchInBackground(const QString& id, std::function<void()> done) override
    {
        // `idPaths` decides which ids exist; an unknown one is refused without being recorded, and
        // its `done` is dropped.
        if (!idPaths.contains(id)) return false;
        backgroundLaunched.append(id);
        pendingDone = std::move(done);
        return true;
    }
    QString pathOf(const QString& id) override { return idPaths.value(id); }
    QString nameOf(const QString& id) override { return idNames.value(id); }
    QString iconOf(const QString& id) override { return idIcons.value(id); }

    std::mutex mutex;
    QList<InstalledApp> installed;
    std::atomic<int> listed = 0;
    QStringList launched;
    bool launchWorks = true;
    QHash<QString, QString> idPaths;
    QHash<QString, QString> idNames;
    QHash<QString, QString> idIcons;
    QStringList backgroundLaunched;
    // The start's end, run by the test when it wants.
    std::function<void()> pendingDone;
};
