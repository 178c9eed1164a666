#pragma once

#include <QString>
#include <memory>

// The system log. Every line carries the prefix "Kettlewing: ".
// Callers never pass secrets (request tokens, whole request URLs) or file paths of the journal.
class SystemLog {
public:
    virtual ~SystemLog() = default;
    // `message` without the prefix; the backend adds it.
    virtual void write(const QString& message) = 0;

    static std::shared_ptr<SystemLog> unavailable();
    static constexpr const char* prefix = "Kettlewing: ";
};

// Shorthand for Platform::get<SystemLog>().write(message).
void systemLog(const QString& message);
