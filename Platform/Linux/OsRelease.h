#pragma once

#include "Platform/OsInfo.h"

#include <filesystem>
#include <vector>

// Reads os-release(5): NAME and the leading number of VERSION_ID.
class OsRelease : public OsInfo {
public:
    // The first of `files` that exists is read; by default /etc/os-release, then /usr/lib/os-release.
    explicit OsRelease(std::vector<std::filesystem::path> files = {"/etc/os-release", "/usr/lib/os-release"});

    QString name() const override;
    int majorVersion() const override;

    struct Fields {
        QString name;
        int major = 0;
    };
    // Parses the text of an os-release file; unknown or malformed lines are skipped.
    static Fields parse(const QByteArray& text);

private:
    Fields read() const;
    std::vector<std::filesystem::path> m_files;
};
