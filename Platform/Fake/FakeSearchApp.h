/*
 * Answers searches from a preset outcome and logs each query with its limit, so entries at the
 * same index belong to one call.
 */
#pragma once

#include "Platform/SearchApp.h"

#include <QStringList>
#include <mutex>

// Answers `outcome` to every question and records the questions.
class FakeSearchApp : public SearchApp {
public:
    RavelookLink::Outcome search(const QString& query, qint64 limit, bool countOnly, double timeout) override
    {
        std::lock_guard lock(mutex);
        queries.append(query);
        limits.append(limit);
        (void)countOnly;
        (void)timeout;
        return outcome;
    }
    QString socketPath() const override { return QStringLiteral("/nonexistent/Ravelook/rl.sock"); }

    // Hold this to touch the fields below while another thread may be searching.
    std::mutex mutex;
    RavelookLink::Outcome outcome = RavelookLink::NotRunning{};
    QStringList queries;
    QList<qint64> limits;
};
