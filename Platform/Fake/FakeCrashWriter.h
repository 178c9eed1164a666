/*
 * Stands in for the crash writer in tests: arming succeeds and keeps only the latest folder and
 * version, without creating the folder.
 */
#pragma once

#include "Platform/CrashWriter.h"

// Remembers where it was armed; installs nothing.
class FakeCrashWriter : public CrashWriter {
public:
    bool arm(const std::filesystem::path& folder, const QByteArray& appVersion) override
    {
        armedFolder = folder;
        armedVersion = appVersion;
        return true;
    }

    std::filesystem::path armedFolder;
    QByteArray armedVersion;
};
