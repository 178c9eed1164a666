#pragma once

#include "Platform/OsInfo.h"

#include <filesystem>
#include <vector>

// Reads os-release(5): NAME, PRETTY_NAME and VERSION_ID (whole and its leading number).
class OsRelease : public OsInfo {
public:
    // The first of `files` that exists is read; by default /etc/os-release, then /usr/lib/os-release.
    explicit OsRelease(std::vector<std::filesystem::path> files = {"/etc/os-release", "/usr/lib/os-release"});

    QString name() const override;
    int majorVersion() const override;

    struct Fields {
        QString name;
        int major = 0;
        QString prettyName;
        QString versionId;
    };
    // Parses the text of an os-release file; unknown or malformed lines are skipped.
    static Fields parse(const QByteArray& text);
    // The first readable file's fields; empty ones when none can be read.
    Fields read() const;

private:
    std::vector<std::filesystem::path> m_files;
};
