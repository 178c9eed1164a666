#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <cstddef>
#include <cstdint>
#include <filesystem>

// Shared by the fuzz targets.
namespace FuzzSupport {

// A private scratch folder, on tmpfs when there is one, made once per process.
const std::filesystem::path& scratchFolder();
// Installs a system log that drops every line, so a long run doesn't flood stderr.
void silenceLog();
// The input as one JSON value, as a stored preference value would read: a document (object or
// array) or any single value; undefined when it isn't JSON.
QJsonValue jsonValue(const uint8_t* data, size_t size);
// The value written out as the preferences file writes it, and read back.
QJsonValue throughText(const QJsonValue& value);
// The input as raw bytes, for messages.
inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}
// Reports a broken invariant in a way libFuzzer records as a finding.
[[noreturn]] void fail(const char* what, const QByteArray& detail = {});
inline void check(bool ok, const char* what, const QByteArray& detail = {})
{
    if (!ok)
        fail(what, detail);
}

} // namespace FuzzSupport
