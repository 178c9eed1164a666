#pragma once

#include <QByteArray>
#include <filesystem>

// Shared by the fuzz targets.
namespace FuzzSupport {

// A private scratch folder, on tmpfs when there is one, made once per process.
const std::filesystem::path& scratchFolder();
// Installs a system log that drops every line, so a long run doesn't flood stderr.
void silenceLog();
// Reports a broken invariant in a way libFuzzer records as a finding.
[[noreturn]] void fail(const char* what, const QByteArray& detail = {});
inline void check(bool ok, const char* what, const QByteArray& detail = {})
{
    if (!ok)
        fail(what, detail);
}

} // namespace FuzzSupport
