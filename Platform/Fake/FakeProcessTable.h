#pragma once

#include "Platform/ProcessTable.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// A process table the test fills with snapshots. Each scan pins the holders it finds to the
// process's current life; `restart` ends a process and gives its id to a new one, so a pin
// taken before reaches nothing. `signals` records what reached which life.
class FakeProcessTable : public ProcessTable {
public:
    struct Sent {
        qint32 pid;
        int life;
        Signal signal;
        friend bool operator==(const Sent&, const Sent&) = default;
    };

    Scan holders(const std::vector<std::string>& targets, const std::set<qint32>& excluding) override
    {
        const int number = ++scans;
        if (beforeScan) beforeScan(number);
        std::lock_guard lock(m_mutex);
        Scan scan;
        scan.result = Locksmith::holders(processes, targets, excluding, currentUid);
        auto& given = m_given[number];
        for (auto& h : scan.result.holders) {
            auto pin = std::make_shared<Pin>(h.pid, m_life[h.pid]);
            given.push_back(pin);
            scan.processes[h.pid] = std::move(pin);
            if (const auto app = applications.find(h.pid); app != applications.end()) {
                h.appName = app->second.first;
                h.icon = app->second.second;
            }
        }
        return scan;
    }

    bool signal(const Process& process, Signal signal) override
    {
        std::lock_guard lock(m_mutex);
        const auto& pin = static_cast<const Pin&>(process);
        if (m_life[pin.pid()] != pin.life || ended.count(pin.pid())) return false;
        sent.push_back({pin.pid(), pin.life, signal});
        if (endOnSignal) end(pin.pid());
        return true;
    }

    bool running(const Process& process) override
    {
        std::lock_guard lock(m_mutex);
        const auto& pin = static_cast<const Pin&>(process);
        return m_life[pin.pid()] == pin.life && !ended.count(pin.pid());
    }

    // Whether the result of scan `number` (from 1) found holders and has been let go by whoever
    // took it: shown or thrown away.
    bool dropped(int number)
    {
        std::lock_guard lock(m_mutex);
        const auto given = m_given.find(number);
        return given != m_given.end() && !given->second.empty() &&
               std::all_of(given->second.begin(), given->second.end(),
                           [](const std::weak_ptr<Pin>& p) { return p.expired(); });
    }

    // The process leaves the table.
    void end(qint32 pid)
    {
        ended.insert(pid);
        std::erase_if(processes, [pid](const Locksmith::ProcessSnapshot& p) { return p.pid == pid; });
    }
    // The process ends and another one takes its id.
    void restart(qint32 pid) { ++m_life[pid]; }

    std::vector<Locksmith::ProcessSnapshot> processes;
    // The application (name, icon) a desktop entry gives a process.
    std::map<qint32, std::pair<QString, QString>> applications;
    quint32 currentUid = 1000;
    bool endOnSignal = true;
    std::vector<Sent> sent;
    std::set<qint32> ended;
    std::atomic<int> scans = 0;
    // Runs first in every scan, on the scanning thread, with the scan's number from 1.
    std::function<void(int)> beforeScan;

private:
    struct Pin : Process {
        Pin(qint32 pid, int life) : Process(pid), life(life) {}
        int life;
    };
    std::mutex m_mutex;
    std::map<qint32, int> m_life;
    std::map<int, std::vector<std::weak_ptr<Pin>>> m_given;
};
