// Arbitrary bytes as the preferences file. The store must either hold exactly the object the
// file holds, or set the file aside untouched and start empty; every typed read must agree with
// the stored value; and what it keeps must survive its own save and a reload. The keyboard
// tool's two lists are read from the store as the tool reads them: a list accepted there is
// saved and read back as itself.
#include "Kettlewing/Keyboard/KeyboardTools.h"
#include "KettlewingKit/Keyboard/KeyRemap.h"
#include "KettlewingKit/Present/BreakTimer.h"
#include "KettlewingKit/Present/Drawing.h"
#include "Platform/Linux/FileDefaults.h"
#include "fuzz/FuzzSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <cstdint>
#include <fstream>

namespace fs = std::filesystem;
using FuzzSupport::check;

namespace {

// A key no input holds, so writing it always changes the document.
const QString touchedKey = QStringLiteral("\x01touched");

void checkTypedReads(const FileDefaults& d, const QString& key)
{
    const QJsonValue v = d.value(key);
    check(d.contains(key) == !v.isUndefined(), "contains disagrees with value");
    check(d.boolValue(key).has_value() == v.isBool(), "boolValue reads another type");
    check(d.text(key).has_value() == v.isString(), "text reads another type");
    if (const auto n = d.number(key)) {
        check(v.isDouble() && std::isfinite(*n), "number reads a non-number");
        // Any stored number is a usable start zoom, taken as stored: what the view shows stays
        // inside the still. It is a usable break length ("present.*"), and the break clock reads it.
        const QSizeF still(1920, 1080);
        const QRectF shown = ZoomMath::source(still, QPointF(1900, 10), *n);
        check(shown.left() >= 0 && shown.top() >= 0 && shown.right() <= still.width() &&
                  shown.bottom() <= still.height() && shown.width() > 0 && shown.height() > 0,
              "start zoom shows beyond the still");
        const double minutes = PresentLimits::breakMinutes(*n);
        check(minutes >= PresentLimits::minBreakMinutes && minutes <= PresentLimits::maxBreakMinutes,
              "break length out of range");
        check(!BreakTimer::clock(*n * 60).isEmpty(), "no clock text");
    }
    if (const auto i = d.integer(key)) {
        const auto n = d.number(key);
        check(n && double(*i) == *n, "integer and number disagree");
    }
    if (const auto list = d.textList(key)) {
        check(v.isArray() && list->size() == v.toArray().size(), "textList reads another value");
    }
}

// The keyboard tool's lists as it reads them at start (a list it refuses reads as empty), then
// saved through the store as the tool saves a change, and read back from the file.
void checkKeyboardLists(FileDefaults& d, const fs::path& file, const QByteArray& bytes)
{
    const QString keysKey = QLatin1String(KeyboardTools::keysKey);
    const QString shortcutsKey = QLatin1String(KeyboardTools::shortcutsKey);
    const auto keys = KeyRemap::listFromJson(d.value(keysKey));
    const auto shortcuts = ShortcutRemap::listFromJson(d.value(shortcutsKey));
    if (keys) {
        check(HIDUtil::clashes(*keys).size() <= qsizetype(keys->size()), "more clashes than key remaps",
              bytes);
        (void)HIDUtil::json(*keys);
    }
    if (shortcuts) {
        for (const ShortcutRemap& r : *shortcuts) {
            const ShortcutRemap* hit =
                ShortcutRemap::match(*shortcuts, r.from.keyCode, r.from.modifiers, r.appBundleID);
            check(hit && hit->from == r.from, "a stored shortcut remap does not match its own keys", bytes);
        }
    }
    if (!keys && !shortcuts) return;
    if (keys) d.setValue(keysKey, KeyRemap::listToJson(*keys));
    if (shortcuts) d.setValue(shortcutsKey, ShortcutRemap::listToJson(*shortcuts));
    FileDefaults again(file);
    check(again.damagedCopy().empty(), "saved keyboard lists read as damaged", bytes);
    if (keys)
        check(KeyRemap::listFromJson(again.value(keysKey)) == keys, "key remaps changed by a save and reload",
              bytes);
    if (shortcuts)
        check(ShortcutRemap::listFromJson(again.value(shortcutsKey)) == shortcuts,
              "shortcut remaps changed by a save and reload", bytes);
}

void clearFolder(const fs::path& dir)
{
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        fs::remove_all(e.path(), ec);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::silenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fs::path dir = FuzzSupport::scratchFolder();
    const fs::path file = dir / "preferences.json";
    clearFolder(dir);
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    std::ofstream(file, std::ios::binary).write(bytes.constData(), std::streamsize(bytes.size()));

    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    const bool readable = err.error == QJsonParseError::NoError && doc.isObject();

    FileDefaults d(file);
    if (!readable) {
        check(!d.damagedCopy().empty(), "unreadable file not set aside", bytes);
        check(!fs::exists(file), "unreadable file left in place", bytes);
        check(fs::file_size(d.damagedCopy()) == size, "set-aside copy differs from the file", bytes);
        return 0;
    }
    check(d.damagedCopy().empty(), "readable file set aside", bytes);
    const QJsonObject stored = doc.object();
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        check(d.value(it.key()) == it.value(), "store holds another value than the file", bytes);
        checkTypedReads(d, it.key());
    }

    // The store's own save must be a file it reads back the same.
    d.setBool(touchedKey, true);
    FileDefaults again(file);
    check(again.damagedCopy().empty(), "saved file reads as damaged", bytes);
    check(again.boolValue(touchedKey) == true, "saved change lost", bytes);
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        if (it.key() == touchedKey) continue;
        check(again.value(it.key()) == it.value(), "value changed by a save and reload", bytes);
    }
    checkKeyboardLists(again, file, bytes);
    return 0;
}
