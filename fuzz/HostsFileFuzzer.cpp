// Arbitrary bytes as the hosts file. Parsing never fails; writing is stable after one round;
// every line that is no entry comes back byte for byte, in its place; the check finds problems
// when some line in force (not blank, not a comment) is no entry, and only then (a line that is
// no entry only for the CR that ends it, as in a file saved with CR LF, may pass); and the bytes
// count as UTF-8 exactly when they decode back to themselves.
#include "KettlewingKit/Hosts/HostsFile.h"

#include <cstdlib>
#include <optional>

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
    bool inForce = false;
    bool inForceWithoutCR = false;
    for (size_t i = 0; i < file.lines.size(); ++i) {
        if (const auto* other = std::get_if<HostsFile::Other>(&file.lines[i])) {
            if (written[qsizetype(i)] != other->text) std::abort();
            // The first character that is no blank (space, tab, other Unicode space), once the
            // blanks and CRs that end the line are left out.
            const auto blank = [](QChar c) {
                return c == QLatin1Char(' ') || c == QLatin1Char('\t') ||
                       c.category() == QChar::Separator_Space;
            };
            QStringView line(other->text);
            bool endsInCR = false;
            while (!line.isEmpty() && (blank(line.back()) || line.back() == QLatin1Char('\r'))) {
                endsInCR = endsInCR || line.back() == QLatin1Char('\r');
                line.chop(1);
            }
            std::optional<QChar> first;
            for (QChar c : line) {
                if (blank(c)) continue;
                first = c;
                break;
            }
            if (first && *first != QLatin1Char('#')) {
                inForce = true;
                inForceWithoutCR = inForceWithoutCR || !endsInCR;
            }
        }
    }
    const bool problems = !file.check().problems.isEmpty();
    if (inForceWithoutCR && !problems) std::abort();
    if (problems && !inForce) std::abort();
    return 0;
}
