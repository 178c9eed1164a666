#pragma once

#include "Platform/Defaults.h"

#include <QJsonObject>
#include <filesystem>

// Preferences kept in one JSON object on disk, mode 0600 (it holds the request token),
// rewritten whole and atomically on every change. A damaged file is moved aside, logged,
// and the store starts from defaults; it is never silently overwritten.
class FileDefaults : public Defaults {
public:
    explicit FileDefaults(std::filesystem::path file);

    QJsonValue value(const QString& key) const override { return m_values.value(key); }
    void setValue(const QString& key, const QJsonValue& value) override;

    const std::filesystem::path& file() const { return m_file; }
    // Where a damaged file was moved at load, or empty.
    const std::filesystem::path& damagedCopy() const { return m_damagedCopy; }

    // `$XDG_CONFIG_HOME/Kettlewing/preferences.json`.
    static std::filesystem::path standardFile();
    // Files larger than this are treated as damaged rather than parsed.
    static constexpr qint64 maximumSize = 8 * 1024 * 1024;

private:
    void load();
    void save();
    void setAside(const QString& reason);

    std::filesystem::path m_file;
    std::filesystem::path m_damagedCopy;
    QJsonObject m_values;
    QString m_lastWriteError;
    bool m_toldWriteError = false;
};
