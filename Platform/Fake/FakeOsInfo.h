#pragma once

#include "Platform/OsInfo.h"

// A system whose name and version the test sets.
class FakeOsInfo : public OsInfo {
public:
    explicit FakeOsInfo(int major = 14, QString name = QStringLiteral("macOS"))
        : m_name(std::move(name)), m_major(major) {}

    QString name() const override { return m_name; }
    int majorVersion() const override { return m_major; }

    void setMajorVersion(int major) { m_major = major; }

private:
    QString m_name;
    int m_major;
};
