// The window managers' settings the zones read for the keys that move a window: openbox's
// rc.xml, fluxbox's keys file and KWin's kwinrc, each the whole input. Whatever they hold, each
// reading names only drag keys, each once, in their order, and the page's advice names a key
// only when the chosen one doesn't work.
#include "KettlewingKit/Windows/WindowManagerDrag.h"
#include "fuzz/FuzzSupport.h"

using FuzzSupport::check;

namespace {
const QStringList dragKeys{QStringLiteral("shift"), QStringLiteral("option"), QStringLiteral("control"),
                           QStringLiteral("command")};

void checkKeys(const QStringList& keys, const QByteArray& input)
{
    qsizetype last = -1;
    for (const QString& key : keys) {
        const qsizetype at = dragKeys.indexOf(key);
        check(at >= 0, "a key that is no drag key", input);
        check(at > last, "keys out of order or named twice", input);
        last = at;
    }
}

void checkAdvice(const QString& manager, const QStringList& working, const QStringList& tiling,
                 const QByteArray& input)
{
    for (const QString& chosen : dragKeys) {
        const QString advice = WindowManagerDrag::advice(manager, working, chosen, tiling);
        check(advice.isEmpty() == working.contains(chosen),
              "advice for a key that works, or none for one that doesn't", input);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    if (const auto openbox = WindowManagerDrag::openboxMoveKeys(input)) {
        checkKeys(*openbox, input);
        checkAdvice(QStringLiteral("Openbox"), *openbox, {}, input);
    }
    const QStringList fluxbox = WindowManagerDrag::fluxboxMoveKeys(input);
    checkKeys(fluxbox, input);
    checkAdvice(QStringLiteral("Fluxbox"), fluxbox, {}, input);
    // One file, or the input split as a system's and a user's at its first empty line.
    const qsizetype split = input.indexOf("\n\n");
    for (const QList<QByteArray>& files :
         {QList<QByteArray>{input}, QList<QByteArray>{input.left(split), input.mid(split + 2)}}) {
        const auto kwin = WindowManagerDrag::kwinDragKeys(files);
        checkKeys(kwin.moving, input);
        checkKeys(kwin.tiling, input);
        checkAdvice(QStringLiteral("KWin"), kwin.moving, kwin.tiling, input);
    }
    return 0;
}
