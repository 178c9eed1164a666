// Arbitrary bytes as the hosts file. Parsing never fails; the file is written back byte for byte
// (with one final line feed) and so is every line, in its place; entries made afresh from their
// fields write a text that is stable after one round; the check finds problems only when some
// line in force (not blank, not a comment) is no entry and holds a blank the resolver splits
// names at that a field keeps (vertical tab, form feed, CR, NUL); and the bytes count as UTF-8
// exactly when they decode back to themselves.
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
    if (text != (decoded->endsWith(QLatin1Char('\n')) ? *decoded : *decoded + QLatin1Char('\n')))
        std::abort();

    HostsFile fresh = file;
    for (auto& line : fresh.lines)
        if (const auto* e = std::get_if<HostsFile::Entry>(&line))
            line = HostsFile::Entry(e->enabled, e->address, e->names, e->comment);
    const QString normal = fresh.text();
    if (HostsFile::parse(normal).text() != normal) std::abort();
    // The same lines, but for a file of none, whose text is one empty line.
    if (!file.lines.empty() && !(HostsFile::parse(normal) == file)) std::abort();

    const QStringList written = text.chopped(1).split(QLatin1Char('\n'));
    if (!file.lines.empty() && written.size() != qsizetype(file.lines.size())) std::abort();
    bool splitInForce = false;
    for (size_t i = 0; i < file.lines.size(); ++i) {
        if (const auto* other = std::get_if<HostsFile::Other>(&file.lines[i])) {
            if (written[qsizetype(i)] != other->text) std::abort();
            const auto blank = [](QChar c) {
                return c == QLatin1Char(' ') || c == QLatin1Char('\t') ||
                       c.category() == QChar::Separator_Space;
            };
            std::optional<QChar> first;
            for (QChar c : other->text) {
                if (blank(c)) continue;
                first = c;
                break;
            }
            if (!first || *first == QLatin1Char('#')) continue;
            for (QChar c : other->text)
                if (c == QLatin1Char('\v') || c == QLatin1Char('\f') || c == QLatin1Char('\r') ||
                    c == QChar(0))
                    splitInForce = true;
        }
    }
    if (!file.check().problems.isEmpty() && !splitInForce) std::abort();
    return 0;
}
