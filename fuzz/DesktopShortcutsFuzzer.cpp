// The desktop's own shortcuts as the desktop stores them: KDE's kglobalshortcutsrc and GNOME's
// accelerator texts. The input is read as a whole kglobalshortcutsrc, and each of its lines
// as GNOME accelerators; every record read must be a key combination the model can hold.
#include "Platform/Linux/DesktopShortcuts.h"
#include "fuzz/FuzzSupport.h"

using FuzzSupport::check;

namespace {
// Every keysym types key code 1; none is unknown, so every parsed combination is kept.
const DesktopShortcuts& desktop()
{
    static const DesktopShortcuts d(DesktopShortcuts::Desktop::Other, QString(),
                                    [](quint32 keysym) -> std::optional<quint32> {
                                        if (keysym == 0)
                                            FuzzSupport::fail("asked for the code of no key");
                                        return 1;
                                    });
    return d;
}

void checkRecords(const std::vector<SystemShortcut>& records, const QByteArray& input)
{
    for (const SystemShortcut& s : records) {
        check(!s.id.isEmpty(), "a desktop shortcut without an identifier", input);
        check((s.flags & ~quint64(0x20000 | 0x40000 | 0x80000 | 0x100000)) == 0, "a modifier the desktop has no name for", input);
        check(s.enabled || (s.keyCode == 0 && s.flags == 0), "a turned-off shortcut with a key", input);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    const QString text = QString::fromUtf8(input);
    checkRecords(desktop().kdeShortcuts(text), input);

    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines.mid(0, 16)) {
        DesktopShortcuts::parseGtkAccelerator(line);
        DesktopShortcuts::parseKdeKey(line);
        for (const QString& key : DesktopShortcuts::kdeActiveKeys(line))
            check(!key.isEmpty(), "an empty active key", input);
    }
    // GNOME: every schema lists one key per line, whose accelerators are the line's words.
    const auto records = desktop().gnomeShortcuts(
        [&](const QString&) {
            QStringList keys;
            for (qsizetype i = 0; i < std::min<qsizetype>(lines.size(), 16); ++i)
                keys << QString::number(i);
            return keys;
        },
        [&](const QString&, const QString& key) -> std::optional<QStringList> {
            const QString line = lines.value(key.toInt());
            if (line.startsWith(QLatin1Char('#')))
                return std::nullopt;
            return line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        });
    checkRecords(records, input);
    return 0;
}
