#pragma once

#include "KettlewingKit/Locksmith/Locksmith.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The processes of the system: which of them hold a set of files, folders or drives, and asking
// one of them to quit. A process is pinned when a scan finds it, so that a signal reaches that
// very process or none: never another one that was given its id since.
class ProcessTable {
public:
    // One process as a scan saw it.
    class Process {
    public:
        explicit Process(qint32 pid) : m_pid(pid) {}
        virtual ~Process() = default;
        qint32 pid() const { return m_pid; }

    private:
        qint32 m_pid;
    };

    struct Scan {
        LocksmithResult result;
        // The holders that could be pinned, by process id; a holder that ended during the scan
        // has none.
        std::map<qint32, std::shared_ptr<Process>> processes;
    };

    enum class Signal { terminate, kill };

    virtual ~ProcessTable() = default;

    // Every process of the system, once: `targets` are paths as the user gave them (resolved
    // here), `excluding` ids never reported nor counted. Touches every process: never on the
    // main thread.
    virtual Scan holders(const std::vector<std::string>& targets, const std::set<qint32>& excluding) = 0;
    // Sends the process SIGTERM or SIGKILL. False when it has ended, or may not be signalled.
    virtual bool signal(const Process& process, Signal signal) = 0;
    // Whether the pinned process still runs (one that has ended never does, whoever has its id
    // now). False when it can't tell.
    virtual bool running(const Process& process)
    {
        (void)process;
        return false;
    }

    // Finds nothing and signals nothing.
    static std::shared_ptr<ProcessTable> unavailable();
};
