#pragma once

#include "Platform/CoredumpJournal.h"

#include <filesystem>
#include <optional>
#include <sys/types.h>

// systemd-coredump's entries through sd-journal: MESSAGE_ID of a core dump, COREDUMP_UID of
// this user and COREDUMP_EXE of this executable.
class SdJournalCoredumps : public CoredumpJournal {
public:
    // Without files, the machine's local journal; without an executable or uid, this process's.
    explicit SdJournalCoredumps(std::vector<std::filesystem::path> files = {},
                                std::optional<std::filesystem::path> executable = std::nullopt,
                                std::optional<uid_t> uid = std::nullopt);
    std::vector<CoredumpEntry> coredumps(double since, int limit = 50) const override;

private:
    std::vector<std::filesystem::path> m_files;
    std::optional<std::filesystem::path> m_executable;
    std::optional<uid_t> m_uid;
};
