// Feeds arbitrary bytes to the kit's readers of stored and desktop-provided values: none may
// crash, and whatever they accept must read back the same after writing.
#include "KettlewingKit/Core/RGB8.h"
#include "KettlewingKit/Core/Shortcut.h"
#include "KettlewingKit/Core/SystemShortcut.h"
#include "KettlewingKit/Keyboard/KeyRemap.h"
#include "KettlewingKit/Menu/IconStyle.h"
#include "KettlewingKit/Menu/MenuOrder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cstdlib>

// The same bytes go to every reader in turn with no early return, so one input can exercise
// several of them. A broken rule ends the process through std::abort, which libFuzzer records as a
// crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = QString::fromUtf8(bytes);

    if (const auto c = RGB8::fromHex(text)) {
        // Comparing optionals also catches a written colour that is refused on reading.
        if (RGB8::fromHex(c->hex()) != c)
            std::abort();
    }

    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    // Bytes that aren't JSON give a null document, whose object() is empty, so the readers below
    // then get an empty object rather than an undefined value.
    const QJsonValue value = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());

    if (const auto s = Shortcut::fromJson(value)) {
        // One object serves twice here, as the shortcut and as the desktop's shortcut table; for a
        // top-level array the table is an empty object.
        if (Shortcut::fromJson(s->toJson()) != s) std::abort();
        (void)s->display();
        (void)s->systemConflict(SystemShortcut::fromSymbolicHotKeys(doc.object()));
    }
    if (const auto style = IconStyle::fromJson(value)) {
        if (IconStyle::fromJson(style->toJson()) != style) std::abort();
        (void)style->color(ToolID::stage, std::nullopt);
        // Asks for colours by the names the style itself holds, which arbitrary input would seldom
        // hit otherwise.
        for (const auto& [section, hex] : style->sections)
            (void)style->color(std::nullopt, section);
    }
    if (const auto c = RGB8::fromJson(value.toObject()))
        (void)c->hex();

    // The keyboard tool's stored lists: a list it accepts writes back to itself.
    if (const auto keys = KeyRemap::listFromJson(value)) {
        if (KeyRemap::listFromJson(KeyRemap::listToJson(*keys)) != keys) std::abort();
        (void)HIDUtil::json(*keys);
        if (HIDUtil::clashes(*keys).size() > qsizetype(keys->size())) std::abort();
    }
    if (const auto remaps = ShortcutRemap::listFromJson(value)) {
        if (ShortcutRemap::listFromJson(ShortcutRemap::listToJson(*remaps)) != remaps) std::abort();
        // Each accepted remap must be found by its own keys and app. Only the keys of the hit are
        // compared, so another entry with the same ones passes too.
        for (const auto& r : *remaps) {
            const ShortcutRemap* hit =
                ShortcutRemap::match(*remaps, r.from.keyCode, r.from.modifiers, r.appBundleID);
            if (!hit || hit->from != r.from) std::abort();
        }
    }

    QStringList names;
    // An element that isn't text becomes an empty name instead of being skipped: ["a", 5] gives
    // "a" and "". An object or unreadable input gives no names at all.
    for (const auto& v : doc.array())
        names << v.toString();
    const QStringList order = MenuOrder::normalized(names);
    // Whatever the names were, the order must have as many sections as the standard one; only the
    // count is compared here.
    if (order.size() != MenuOrder::standard().size()) std::abort();
    return 0;
}
