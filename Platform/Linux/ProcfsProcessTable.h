#pragma once

#include "Platform/ProcessTable.h"

// The process table through /proc: each process's fd links, mapped files, working folder,
// executable, owner and name; holders pinned with a pidfd and signalled through it.
class ProcfsProcessTable : public ProcessTable {
public:
    // `proc` is where the process table is mounted.
    explicit ProcfsProcessTable(std::string proc = "/proc");

    Scan holders(const std::vector<std::string>& targets, const std::set<qint32>& excluding) override;
    bool signal(const Process& process, Signal signal) override;

private:
    std::string m_proc;
};
