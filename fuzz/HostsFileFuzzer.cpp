// Arbitrary bytes as the hosts file. Parsing never fails; writing is stable after one round;
// every line that is no entry comes back byte for byte, in its place; what parses as an entry
// passes the check; and the bytes count as UTF-8 exactly when they decode back to themselves.
#include "KettlewingKit/Hosts/HostsFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto decoded = HostsFile::decode(bytes);
    if (!decoded) return 0;
    if (decoded->toUtf8() != bytes) std::abort();

    const HostsFile file = HostsFile::parse(*decoded);
    const QString text = file.text();
    if (HostsFile::parse(text).text() != text) std::abort();
    if (!text.endsWith(QLatin1Char('\n'))) std::abort();

    const QStringList written = text.chopped(1).split(QLatin1Char('\n'));
    if (!file.lines.empty() && written.size() != qsizetype(file.lines.size())) std::abort();
    for (size_t i = 0; i < file.lines.size(); ++i) {
        if (const auto* other = std::get_if<HostsFile::Other>(&file.lines[i])) {
            if (written[qsizetype(i)] != other->text) std::abort();
        }
    }
    if (!file.check().problems.isEmpty()) std::abort();
    return 0;
}
