#pragma once

#include "Platform/Linux/DesktopEntries.h"
#include "Platform/ProcessTable.h"

#include <mutex>

// The process table through /proc: each process's fd links, mapped files, working folder,
// executable, owner and name; holders pinned with a pidfd and signalled through it, and named
// after the desktop entry of their application where one matches.
class ProcfsProcessTable : public ProcessTable {
public:
    // `proc` is where the process table is mounted. Without `applications`, holders keep their
    // process names and no desktop entry is read (a scan for process ids only). A scan of many
    // processes shares them among up to `workers` threads (at most 4; 0: one fewer than the
    // cores this process may use).
    explicit ProcfsProcessTable(std::string proc = "/proc", bool applications = true, size_t workers = 0);

    Scan holders(const std::vector<std::string>& targets, const std::set<qint32>& excluding) override;
    bool signal(const Process& process, Signal signal) override;
    bool running(const Process& process) override;

private:
    // Gives the holders their application's name and icon; entries are read again only when an
    // "applications" folder changed.
    void nameApplications(std::vector<FileHolder>& holders);

    std::string m_proc;
    bool m_applications;
    size_t m_workers;
    std::mutex m_entriesMutex;
    DesktopEntriesCache m_entries;
};
