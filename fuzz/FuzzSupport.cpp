/*
 * Gives fuzz targets a JSON value made from raw bytes, a trip through written JSON, a log that
 * drops its messages and a temporary folder made on first use. A broken invariant ends in `fail`,
 * which prints what broke and aborts, so libFuzzer reports the input as a crash.
 */
#include "fuzz/FuzzSupport.h"

#include "Platform/Platform.h"
#include "Platform/SystemLog.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonDocument>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace fs = std::filesystem;

namespace FuzzSupport {

const fs::path& scratchFolder()
{
    static const fs::path folder = [] {
        std::error_code ec;
        // tmpfs makes the store's fsync free; the fuzz runs write a file per input.
        fs::path base = fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
                            ? fs::path("/dev/shm")
                            : fs::temp_directory_path();
        // `mkdtemp` replaces the six X's in place, so the pattern must be a writable string and
        // holds the real path afterwards.
        std::string pattern = (base / "kettlewing-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            fail("couldn't make a scratch folder");
        fs::path made(pattern);
        std::atexit([] { std::error_code e; fs::remove_all(scratchFolder(), e); });
        return made;
    }();
    return folder;
}

namespace {
class DroppedLog : public SystemLog {
public:
    void write(const QString&) override {}
};
} // namespace

void silenceLog()
{
    Platform::install<SystemLog>(std::make_shared<DroppedLog>());
}

QJsonValue jsonValue(const uint8_t* data, size_t size)
{
    const QByteArray in = bytes(data, size);
    QJsonParseError err{};
    const auto doc = QJsonDocument::fromJson(in, &err);
    if (err.error == QJsonParseError::NoError)
        return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    // A bare scalar may be refused at the top level, so the input is retried as an array's
    // content: `42` becomes `[42]` and yields 42, while `1,2` or empty input gives two or no
    // elements and ends as Undefined.
    const auto wrapped = QJsonDocument::fromJson("[" + in + "]", &err);
    if (err.error == QJsonParseError::NoError && wrapped.array().size() == 1)
        return wrapped.array().at(0);
    return QJsonValue(QJsonValue::Undefined);
}

QJsonValue throughText(const QJsonValue& value)
{
    // The one-element array lets scalars be written too, as a document's root must be an array or
    // object.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Indented);
    QJsonParseError err{};
    const auto doc = QJsonDocument::fromJson(text, &err);
    check(err.error == QJsonParseError::NoError, "written JSON doesn't read back", text);
    return doc.array().at(0);
}

void fail(const char* what, const QByteArray& detail)
{
    std::fprintf(stderr, "fuzz invariant broken: %s\n%s\n", what, detail.constData());
    std::abort();
}

} // namespace FuzzSupport
