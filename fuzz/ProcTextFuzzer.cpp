// The text the file locksmith reads under /proc: fd and exe links, "maps" lines and "status".
// Paths in them are any bytes a file may be named with, so every line must read to a path or
// to nothing, and what reads as a file must be one the scan can match.
#include "KettlewingKit/Locksmith/Locksmith.h"
#include "fuzz/FuzzSupport.h"

using FuzzSupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    const std::string_view text(input.constData(), size_t(input.size()));
    (void)Locksmith::statusUid(text);

    std::vector<Locksmith::ProcessSnapshot> table(1);
    table[0].pid = 1;
    table[0].uid = 0;
    table[0].fdLinks.emplace();
    for (size_t at = 0; at <= text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (const auto file = Locksmith::mappedFile(line)) {
            check(file->path.starts_with('/') && !file->path.starts_with("/memfd:"),
                  "a mapping that is no file", input);
            check(Locksmith::matches(file->path, {file->path}), "a path that doesn't match itself", input);
        }
        const auto link = Locksmith::classifyLink(line);
        if (link.kind == Locksmith::Link::Kind::file || link.kind == Locksmith::Link::Kind::deleted)
            check(Locksmith::matches(link.path, {"/"}), "a path outside /", input);
        table[0].fdLinks->emplace_back(line);
        table[0].mapsLines.emplace_back(line);
    }
    const auto result = Locksmith::holders(table, {"/"}, {}, 0);
    for (const auto& holder : result.holders)
        check(!holder.holds.empty(), "a holder holding nothing", input);
    return 0;
}
