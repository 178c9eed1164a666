#pragma once

#include "Platform/Defaults.h"

#include <QJsonObject>

// Preferences held in memory. Tests seed it with `setValue` or `load` and read back `object()`.
class MemoryDefaults : public Defaults {
public:
    MemoryDefaults() = default;
    explicit MemoryDefaults(QJsonObject initial) : m_values(std::move(initial)) {}

    QJsonValue value(const QString& key) const override { return m_values.value(key); }
    void setValue(const QString& key, const QJsonValue& value) override
    {
        ++m_writes;
        if (value.isUndefined() || value.isNull())
            m_values.remove(key);
        else
            m_values.insert(key, value);
    }

    const QJsonObject& object() const { return m_values; }
    int writes() const { return m_writes; }

private:
    QJsonObject m_values;
    int m_writes = 0;
};
