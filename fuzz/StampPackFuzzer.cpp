// stamps.json as a pack made outside the app brings it: the check never crashes, a pack it
// accepts names only plain files beside stamps.json with usable ids, and it reads back the same.
#include "KettlewingKit/Stage/StampPack.h"
#include "fuzz/FuzzSupport.h"

#include <QJsonDocument>

using FuzzSupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    // Files whose name has an even length exist, so both answers are explored.
    const auto exists = [](const QString& file) { return file.size() % 2 == 0; };
    const auto result = StampPack::read(input, exists);
    if (const auto* problem = std::get_if<StampPack::Problem>(&result)) {
        check(!problem->message().isEmpty(), "a problem without a message", input);
        return 0;
    }
    const StampPack& pack = std::get<StampPack>(result);
    check(!pack.stamps.isEmpty(), "a pack without stamps accepted", input);
    for (const auto& e : pack.stamps) {
        check(StampPack::isPlainID(e.id), "an unusable id accepted", input);
        check(!e.file.contains(QLatin1Char('/')) && !e.file.contains(QLatin1Char('\\')) &&
                  !e.file.startsWith(QLatin1Char('.')) && exists(e.file),
              "a file outside the pack accepted", input);
        const QString id = StampPack::installedID(pack.name, e.id);
        check(id.startsWith(QLatin1String("pack-")) && id.endsWith(QLatin1Char('.') + e.id),
              "bad installed id", input);
    }
    const auto again = StampPack::read(QJsonDocument(pack.toJson()).toJson(), exists);
    check(std::holds_alternative<StampPack>(again) && std::get<StampPack>(again) == pack,
          "an accepted pack doesn't read back to itself", input);
    return 0;
}
