#pragma once

#include <QString>
#include <memory>

// The running operating system, for texts that depend on its version (permission titles).
class OsInfo {
public:
    virtual ~OsInfo() = default;
    // The system's own name ("Debian GNU/Linux"); empty when it can't be read.
    virtual QString name() const = 0;
    // The leading number of the system's version ("12" → 12); 0 when it can't be read.
    // Read on every call, so a test or an upgrade is seen at once.
    virtual int majorVersion() const = 0;

    // Answers an empty name and version 0.
    static std::shared_ptr<OsInfo> unavailable();
};
