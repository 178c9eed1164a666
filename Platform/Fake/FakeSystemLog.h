#pragma once

#include "Platform/SystemLog.h"

#include <QStringList>

// Keeps every line, prefix included, for tests to read.
class FakeSystemLog : public SystemLog {
public:
    void write(const QString& message) override { lines << QString::fromLatin1(prefix) + message; }
    bool contains(const QString& part) const
    {
        for (const auto& l : lines)
            if (l.contains(part))
                return true;
        return false;
    }
    QStringList lines;
};
