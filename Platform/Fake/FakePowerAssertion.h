#pragma once

#include "Platform/PowerAssertion.h"

#include <vector>

// Records every assertion asked for and how often each was given back. Tests make it refuse
// at once (`refuseNext`) or later (`refuseLate`).
class FakePowerAssertion : public PowerAssertion {
public:
    struct Record {
        QString reason;
        bool keepDisplayOn = false;
        int releases = 0;
        bool destroyed = false;
        bool refusedLate = false;
        RefusedHandler onRefused;
        // How many other assertions were still held when this one was asked for.
        int liveWhenTaken = 0;
    };

    std::unique_ptr<Hold> take(const QString& reason, bool keepDisplayOn, RefusedHandler onRefused,
                               QString* problem) override
    {
        ++asked;
        if (refuseNext) {
            if (problem) *problem = refusal;
            return nullptr;
        }
        if (problem && !keepsLess.isEmpty()) *problem = keepsLess;
        auto record = std::make_shared<Record>(
            Record{reason, keepDisplayOn, 0, false, false, std::move(onRefused), live()});
        taken.push_back(record);
        return std::make_unique<FakeHold>(record);
    }

    // Refuses the assertion taken at `index` as a late answer from the system would.
    void refuseLate(std::size_t index, const QString& problem)
    {
        auto& r = *taken.at(index);
        if (r.releases || r.destroyed || r.refusedLate) return;
        r.refusedLate = true;
        if (r.onRefused) r.onRefused(problem);
    }

    // Assertions taken and neither released, destroyed nor refused.
    int live() const
    {
        int n = 0;
        for (const auto& r : taken)
            n += (r->releases == 0 && !r->destroyed && !r->refusedLate) ? 1 : 0;
        return n;
    }

    bool refuseNext = false;
    QString refusal = PowerAssertion::noServiceProblem();
    // Set: every hold is taken but keeps less than asked, and says so.
    QString keepsLess;
    int asked = 0;
    std::vector<std::shared_ptr<Record>> taken;

private:
    class FakeHold : public Hold {
    public:
        explicit FakeHold(std::shared_ptr<Record> r) : m_record(std::move(r)) {}
        ~FakeHold() override
        {
            if (held()) ++m_record->releases;
            m_record->destroyed = true;
        }
        bool held() const override { return m_record->releases == 0 && !m_record->refusedLate; }
        bool keepsDisplayOn() const override { return m_record->keepDisplayOn; }
        void release() override
        {
            if (held()) ++m_record->releases;
        }

    private:
        std::shared_ptr<Record> m_record;
    };
};
