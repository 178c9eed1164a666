/*
 * Collects the keyboard shortcuts the desktop already holds, as SystemShortcut values. shortcuts()
 * gives the desktop-wide ones from GNOME's settings or KDE's shortcut file, and windowKeys() the
 * ones a window manager binds on each window, from GNOME's settings or IceWM's preferences. Each
 * source has its own parser that turns key text into a Combination of X keysym and modifier flags;
 * add() then has the resolver turn the keysym into a key code and drops what it can't place.
 * Settings are read anew on each call, so nothing here needs refreshing, but setWindowManager()
 * has to come before windowKeys() can give anything.
 */
#include "Platform/Linux/DesktopShortcuts.h"

#include "Platform/Linux/SessionType.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QKeySequence>
#include <QMap>
#include <QStandardPaths>
#include <xkbcommon/xkbcommon.h>

namespace {

// Each flag is a bit of its own and the parsers OR them together, so neither the order of the
// modifiers nor a repeated one matters. Alt becomes optionFlag, and Super, Win or Meta becomes
// commandFlag.
constexpr quint64 shiftFlag = 0x20000;
constexpr quint64 controlFlag = 0x40000;
constexpr quint64 optionFlag = 0x80000;
constexpr quint64 commandFlag = 0x100000;

// gnomeShortcuts() walks the schemas in this order, which is also the order of its result.
const char* const gnomeSchemas[] = {
    "org.gnome.desktop.wm.keybindings",
    "org.gnome.shell.keybindings",
    "org.gnome.settings-daemon.plugins.media-keys",
};

// Desktop entries that stand for one of the named system shortcuts.
const QHash<QString, QString>& gnomeIds()
{
    // The lookup text is "schema/key", just as gnomeShortcuts() joins it. Two entries may share an
    // identifier: both "screenshot" keys stand for "28", so a result can hold that id more than
    // once.
    static const QHash<QString, QString> ids{
        {QStringLiteral("org.gnome.desktop.wm.keybindings/show-desktop"), QStringLiteral("36")},
        {QStringLiteral("org.gnome.desktop.wm.keybindings/switch-to-workspace-left"), QStringLiteral("79")},
        {QStringLiteral("org.gnome.desktop.wm.keybindings/switch-to-workspace-right"), QStringLiteral("81")},
        {QStringLiteral("org.gnome.desktop.wm.keybindings/switch-input-source"), QStringLiteral("61")},
        {QStringLiteral("org.gnome.desktop.wm.keybindings/switch-input-source-backward"),
         QStringLiteral("60")},
        {QStringLiteral("org.gnome.shell.keybindings/toggle-overview"), QStringLiteral("32")},
        {QStringLiteral("org.gnome.shell.keybindings/toggle-application-view"), QStringLiteral("162")},
        {QStringLiteral("org.gnome.shell.keybindings/toggle-message-tray"), QStringLiteral("163")},
        {QStringLiteral("org.gnome.shell.keybindings/screenshot"), QStringLiteral("28")},
        {QStringLiteral("org.gnome.shell.keybindings/show-screenshot-ui"), QStringLiteral("184")},
        {QStringLiteral("org.gnome.settings-daemon.plugins.media-keys/screenshot"), QStringLiteral("28")},
        {QStringLiteral("org.gnome.settings-daemon.plugins.media-keys/screenshot-clip"),
         QStringLiteral("29")},
        {QStringLiteral("org.gnome.settings-daemon.plugins.media-keys/area-screenshot"),
         QStringLiteral("30")},
        {QStringLiteral("org.gnome.settings-daemon.plugins.media-keys/area-screenshot-clip"),
         QStringLiteral("31")},
    };
    return ids;
}

const QHash<QString, QString>& kdeIds()
{
    // The lookup text is "group/action" as kdeShortcuts() joins it, with the group exactly as it
    // stands between the brackets of the file. The match is by letter case and by blank, so a
    // changed spelling here falls back to a "kde:" id.
    static const QHash<QString, QString> ids{
        {QStringLiteral("kwin/Show Desktop"), QStringLiteral("36")},
        {QStringLiteral("kwin/Switch One Desktop to the Left"), QStringLiteral("79")},
        {QStringLiteral("kwin/Switch One Desktop to the Right"), QStringLiteral("81")},
        {QStringLiteral("kwin/Overview"), QStringLiteral("32")},
        {QStringLiteral("kwin/ExposeClass"), QStringLiteral("33")},
        {QStringLiteral("org.kde.krunner.desktop/_launch"), QStringLiteral("64")},
        {QStringLiteral("org.kde.spectacle.desktop/_launch"), QStringLiteral("184")},
        {QStringLiteral("org.kde.spectacle.desktop/FullScreenScreenShot"), QStringLiteral("28")},
        {QStringLiteral("org.kde.spectacle.desktop/RectangularRegionScreenShot"), QStringLiteral("30")},
        {QStringLiteral("KDE Keyboard Layout Switcher/Switch to Next Keyboard Layout"), QStringLiteral("61")},
        {QStringLiteral("KDE Keyboard Layout Switcher/Switch to Last-Used Keyboard Layout"),
         QStringLiteral("60")},
    };
    return ids;
}

// What a window manager's window key does, as the user knows it ("IceWM's window menu"), from
// IceWM's setting or GNOME's key; other settings by their own name.
QString windowKeyLabel(const QString& manager, const QString& setting)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("KeyWinMenu"), QStringLiteral("window menu")},
        {QStringLiteral("KeyWinClose"), QStringLiteral("Close window")},
        {QStringLiteral("KeyWinMaximize"), QStringLiteral("Maximize window")},
        {QStringLiteral("KeyWinMinimize"), QStringLiteral("Minimize window")},
        {QStringLiteral("KeyWinMove"), QStringLiteral("Move window")},
        {QStringLiteral("KeyWinSize"), QStringLiteral("Resize window")},
        {QStringLiteral("KeyWinRestore"), QStringLiteral("Restore window")},
        {QStringLiteral("KeyWinNext"), QStringLiteral("Next window")},
        {QStringLiteral("KeyWinPrev"), QStringLiteral("Previous window")},
        {QStringLiteral("activate-window-menu"), QStringLiteral("window menu")},
        {QStringLiteral("close"), QStringLiteral("Close window")},
        {QStringLiteral("toggle-maximized"), QStringLiteral("Maximize window")},
        {QStringLiteral("maximize"), QStringLiteral("Maximize window")},
        {QStringLiteral("minimize"), QStringLiteral("Minimize window")},
        {QStringLiteral("begin-move"), QStringLiteral("Move window")},
        {QStringLiteral("begin-resize"), QStringLiteral("Resize window")},
        {QStringLiteral("unmaximize"), QStringLiteral("Restore window")},
    };
    // "Metacity" and "close" give "Metacity's Close window"; a setting missing from the table,
    // such as "raise", gives "Metacity's raise". Both parts are filled in by one arg() call, so a
    // "%2" inside the manager's name would not be replaced.
    return QStringLiteral("%1's %2").arg(manager, labels.value(setting, setting));
}

// Metacity and mutter (GNOME Shell's window manager) take their window keys from GNOME's
// settings; Muffin, mutter's Cinnamon copy, from Cinnamon's.
bool readsGnomeWindowKeys(const QString& manager)
{
    // This test has to come first, because "Mutter (Muffin)" also begins with "Mutter" and would
    // pass the one below.
    if (manager.startsWith(QLatin1String("Mutter (Muffin)"), Qt::CaseInsensitive)) return false;
    return manager.startsWith(QLatin1String("Metacity"), Qt::CaseInsensitive) ||
           manager.startsWith(QLatin1String("Mutter"), Qt::CaseInsensitive) ||
           manager.compare(QLatin1String("GNOME Shell"), Qt::CaseInsensitive) == 0;
}

const QString gnomeWindowSchema = QStringLiteral("org.gnome.desktop.wm.keybindings");

// The keys of that schema that metacity and mutter bind on each window (its frame) rather than
// for the whole screen: a key the app holds for the whole screen reaches it first.
const QStringList& gnomeWindowKeyNames()
{
    // Built once, on the first call. gnomeWindowKeys() reads these keys and gnomeShortcuts()
    // leaves the same ones out, so a name added here moves from one result to the other.
    static const QStringList names = [] {
        QStringList n{QStringLiteral("activate-window-menu"),
                      QStringLiteral("toggle-fullscreen"),
                      QStringLiteral("toggle-maximized"),
                      QStringLiteral("toggle-above"),
                      QStringLiteral("maximize"),
                      QStringLiteral("unmaximize"),
                      QStringLiteral("toggle-shaded"),
                      QStringLiteral("minimize"),
                      QStringLiteral("close"),
                      QStringLiteral("begin-move"),
                      QStringLiteral("begin-resize"),
                      QStringLiteral("toggle-on-all-workspaces"),
                      QStringLiteral("always-on-top"),
                      QStringLiteral("move-to-workspace-last"),
                      QStringLiteral("raise-or-lower"),
                      QStringLiteral("raise"),
                      QStringLiteral("lower"),
                      QStringLiteral("maximize-vertically"),
                      QStringLiteral("maximize-horizontally"),
                      QStringLiteral("move-to-center")};
        // The numbered and directional names follow a pattern: twelve workspaces, four ways for
        // workspace and monitor each, four corners and four sides, which with the 20 names above
        // makes 48.
        for (int i = 1; i <= 12; ++i)
            n << QStringLiteral("move-to-workspace-%1").arg(i);
        for (const char* way : {"left", "right", "up", "down"})
            n << QStringLiteral("move-to-workspace-") + QLatin1String(way)
              << QStringLiteral("move-to-monitor-") + QLatin1String(way);
        for (const char* corner : {"nw", "ne", "sw", "se"})
            n << QStringLiteral("move-to-corner-") + QLatin1String(corner);
        for (const char* side : {"n", "s", "e", "w"})
            n << QStringLiteral("move-to-side-") + QLatin1String(side);
        return n;
    }();
    return names;
}

// Qt's key numbers to X keysyms, for the keys a desktop shortcut can use.
std::optional<quint32> keysymOfQtKey(int key)
{
    // The function keys run without a gap in both numberings, so the distance from F1 carries
    // over: F5 is 0xffbe + 4 = 0xffc2.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return 0xffbe + (key - Qt::Key_F1);
    // For printable ASCII both Qt's key number and the keysym are the character code, but Qt names
    // letters by their capital. Lowering it gives the keysym of the key without Shift: Key_D,
    // 0x44, becomes 0x64. Shift itself travels in the flags.
    if (key >= 0x20 && key <= 0x7e) return static_cast<quint32>(QChar(key).toLower().unicode());
    switch (key) {
    case Qt::Key_Escape:
        return 0xff1b;
    case Qt::Key_Tab:
        return 0xff09;
    case Qt::Key_Backspace:
        return 0xff08;
    case Qt::Key_Return:
        return 0xff0d;
    // Qt's Enter is the one on the keypad, which has a keysym apart from Return's.
    case Qt::Key_Enter:
        return 0xff8d;
    case Qt::Key_Insert:
        return 0xff63;
    case Qt::Key_Delete:
        return 0xffff;
    case Qt::Key_Print:
        return 0xff61;
    case Qt::Key_Home:
        return 0xff50;
    case Qt::Key_End:
        return 0xff57;
    case Qt::Key_Left:
        return 0xff51;
    case Qt::Key_Up:
        return 0xff52;
    case Qt::Key_Right:
        return 0xff53;
    case Qt::Key_Down:
        return 0xff54;
    case Qt::Key_PageUp:
        return 0xff55;
    case Qt::Key_PageDown:
        return 0xff56;
    default:
        // No value makes parseKdeKey() drop the shortcut, so a key missing from this switch goes
        // unreported.
        return std::nullopt;
    }
}

} // namespace

// Only stores what it is given; no file or setting is read yet. Until setWindowManager() is
// called, windowKeys() is empty and gnomeShortcuts() keeps the window keys in its own result.
DesktopShortcuts::DesktopShortcuts(Desktop desktop, QString kdeFile, KeysymResolver resolver,
                                   GnomeSettings gnome)
    : m_desktop(desktop), m_kdeFile(std::move(kdeFile)), m_resolver(std::move(resolver)),
      m_gnome(std::move(gnome))
{
}

DesktopShortcuts::Desktop DesktopShortcuts::detect(const QString& currentDesktop)
{
    // With no default label, the compiler can point out a desktop added to SessionType later. The
    // wlroots desktops count as Other, for which shortcuts() gives nothing.
    switch (SessionType::desktopFrom(currentDesktop)) {
    case SessionType::Desktop::kde:
        return Desktop::Kde;
    case SessionType::Desktop::gnome:
        return Desktop::Gnome;
    case SessionType::Desktop::wlroots:
    case SessionType::Desktop::other:
        break;
    }
    return Desktop::Other;
}

QString DesktopShortcuts::standardKdeFile()
{
    // The generic folder is the one all programs share, not this application's own sub-folder of
    // it.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/kglobalshortcutsrc");
}

std::vector<SystemShortcut> DesktopShortcuts::shortcuts() const
{
    switch (m_desktop) {
    case Desktop::Gnome:
        // Both functions are needed, one to list a schema's keys and one to read them; with either
        // unset the result is empty.
        if (!m_gnome.keys || !m_gnome.read) return {};
        return gnomeShortcuts(m_gnome.keys, m_gnome.read);
    case Desktop::Kde: {
        QFile file(m_kdeFile);
        if (!file.open(QIODevice::ReadOnly)) return {};
        // At most 1 << 20 bytes, 1048576, are taken, which bounds the memory used; whatever a
        // longer file holds after that is ignored.
        return kdeShortcuts(QString::fromUtf8(file.read(1 << 20)));
    }
    case Desktop::Other:
        break;
    }
    return {};
}

void DesktopShortcuts::setWindowManager(NameSource name, QStringList iceWmFiles)
{
    // The name source is kept and asked again on each use, not just once here, so a window manager
    // that changes during the session can be followed.
    m_windowManager = std::move(name);
    m_iceWmFiles = std::move(iceWmFiles);
}

QStringList DesktopShortcuts::standardIceWmFiles()
{
    QString user = qEnvironmentVariable("ICEWM_PRIVCFG");
    if (user.isEmpty()) user = QDir::homePath() + QStringLiteral("/.icewm");
    // The order matters: iceWmKeys() lets a later file win, so the user's own file has to come
    // last, after the shipped and the system-wide one.
    return {QStringLiteral("/usr/share/icewm/preferences"), QStringLiteral("/etc/icewm/preferences"),
            user + QStringLiteral("/preferences")};
}

// The manager's name picks the source: GNOME's settings for Metacity and mutter, the preference
// files for IceWM, nothing for others. A preference file that is missing or can't be opened is
// passed over and the rest still count.
std::vector<SystemShortcut> DesktopShortcuts::windowKeys() const
{
    if (!m_windowManager) return {};
    const QString name = m_windowManager();
    if (readsGnomeWindowKeys(name)) return gnomeWindowKeys(name);
    if (!name.startsWith(QLatin1String("IceWM"), Qt::CaseInsensitive)) return {};
    QStringList contents;
    for (const QString& path : m_iceWmFiles) {
        // Settings files only: never through a link to something else, never a device.
        const QFileInfo info(path);
        // isFile() follows a link and answers for its target, so the link needs a test of its own.
        if (info.isSymLink() || !info.isFile()) continue;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) contents << QString::fromUtf8(file.read(1 << 20));
    }
    return iceWmKeys(contents);
}

// The last part between '+' signs is the key and the ones before it are modifiers. "Alt+Ctrl+t"
// gives the flags 0x80000 | 0x40000 = 0xc0000 and the keysym 0x74.
std::optional<DesktopShortcuts::Combination> DesktopShortcuts::parseIceWmKey(const QString& text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('+'));
    // Empty text and text that ends in '+', such as "Ctrl+", leave an empty last part, which names
    // no key.
    if (parts.isEmpty() || parts.last().trimmed().isEmpty()) return std::nullopt;
    Combination c;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QString mod = parts[i].trimmed().toLower();
        if (mod == QLatin1String("shift"))
            c.flags |= shiftFlag;
        else if (mod == QLatin1String("ctrl") || mod == QLatin1String("control"))
            c.flags |= controlFlag;
        else if (mod == QLatin1String("alt"))
            c.flags |= optionFlag;
        else if (mod == QLatin1String("super") || mod == QLatin1String("win"))
            c.flags |= commandFlag;
        else
            return std::nullopt;
    }
    const QByteArray key = parts.last().trimmed().toLatin1();
    // Where two keysym names differ only in case, this flag gives the lower-case one, so "T" and
    // "t" both come out as 0x74, in line with keysymOfQtKey().
    const xkb_keysym_t sym = xkb_keysym_from_name(key.constData(), XKB_KEYSYM_CASE_INSENSITIVE);
    if (sym == XKB_KEY_NoSymbol) return std::nullopt;
    c.keysym = sym;
    return c;
}

// Works in two passes: first the lines of all files are merged into one value per setting, then
// each value left is parsed and added. Parsing only afterwards keeps an overridden key out of the
// result. The map is sorted, so the result comes in the order of the setting names.
std::vector<SystemShortcut> DesktopShortcuts::iceWmKeys(const QStringList& contents) const
{
    // Setting name → its key text, the last file's winning.
    QMap<QString, QString> keys;
    for (const QString& file : contents) {
        for (const QString& raw : file.split(QLatin1Char('\n'))) {
            QString line = raw.trimmed();
            // The documented defaults are commented out: "# KeyWinMenu=\"Alt+Space\"".
            const bool commented = line.startsWith(QLatin1Char('#'));
            if (commented) line = line.mid(1).trimmed();
            if (!line.startsWith(QLatin1String("Key"))) continue;
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            // "Key" takes three characters, so an '=' at 3 would leave the name nothing more. The
            // same test catches a line without any '=', where the index is -1.
            if (eq <= 3) continue;
            const QString name = line.left(eq).trimmed();
            // Ordinary comment text can get this far too, as "# Key names = ..." does; a blank
            // within the name gives it away.
            if (name.contains(QLatin1Char(' '))) continue;
            QString value = line.mid(eq + 1).trimmed();
            if (!value.startsWith(QLatin1Char('"'))) continue;
            const qsizetype close = value.indexOf(QLatin1Char('"'), 1);
            if (close < 0) continue;
            // Only what stands between the quotes counts, and text after the closing one is
            // ignored. An empty value is kept on purpose of the merge: KeyWinMenu="" replaces an
            // earlier "Alt+Space" and then parses to no key, so the setting yields no shortcut.
            value = value.mid(1, close - 1);
            // A commented line only gives a default: it never undoes a setting read before it.
            if (commented && keys.contains(name)) continue;
            keys[name] = value;
        }
    }
    std::vector<SystemShortcut> out;
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        // add() may append nothing. Without comparing sizes, back() would relabel the setting
        // before this one, or be called on an empty vector.
        const std::size_t before = out.size();
        add(out, QStringLiteral("icewm:") + it.key(), parseIceWmKey(it.value()));
        if (out.size() > before) out.back().label = windowKeyLabel(QStringLiteral("IceWM"), it.key());
    }
    return out;
}

// Takes the "<...>" modifiers off the front one at a time and looks up what is left as a key name.
// "<Shift><Super>Left" gives 0x20000 | 0x100000 = 0x120000 and the keysym 0xff51; "Print" gives
// its keysym with no flags.
std::optional<DesktopShortcuts::Combination> DesktopShortcuts::parseGtkAccelerator(const QString& text)
{
    Combination c;
    QString rest = text.trimmed();
    while (rest.startsWith(QLatin1Char('<'))) {
        const qsizetype close = rest.indexOf(QLatin1Char('>'));
        // A '<' that is never closed makes the text unreadable, and it is refused as a whole, as
        // an unknown modifier is below.
        if (close < 0) return std::nullopt;
        const QString mod = rest.mid(1, close - 1).toLower();
        rest = rest.mid(close + 1);
        if (mod == QLatin1String("shift"))
            c.flags |= shiftFlag;
        else if (mod == QLatin1String("control") || mod == QLatin1String("ctrl") ||
                 mod == QLatin1String("primary") || mod == QLatin1String("ctl"))
            c.flags |= controlFlag;
        else if (mod == QLatin1String("alt") || mod == QLatin1String("mod1"))
            c.flags |= optionFlag;
        else if (mod == QLatin1String("super") || mod == QLatin1String("mod4"))
            c.flags |= commandFlag;
        else
            return std::nullopt;
    }
    // Modifiers with no key after them end here as well, such as "<Super>" alone.
    if (rest.isEmpty() || rest == QLatin1String("disabled")) return std::nullopt;
    const QByteArray name = rest.toLatin1();
    const xkb_keysym_t sym = xkb_keysym_from_name(name.constData(), XKB_KEYSYM_CASE_INSENSITIVE);
    if (sym == XKB_KEY_NoSymbol) return std::nullopt;
    c.keysym = sym;
    return c;
}

// Qt reads the text in its portable form, which doesn't depend on the user's language.
// "Meta+Shift+S" gives the keysym 0x73 and the flags 0x100000 | 0x20000 = 0x120000.
std::optional<DesktopShortcuts::Combination> DesktopShortcuts::parseKdeKey(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0) return std::nullopt;
    const QKeySequence sequence = QKeySequence::fromString(t, QKeySequence::PortableText);
    // A sequence of several strokes, such as "Ctrl+K, Ctrl+T", can't be told as one Combination,
    // so it is left out.
    if (sequence.count() != 1) return std::nullopt;
    const QKeyCombination combo = sequence[0];
    const auto sym = keysymOfQtKey(combo.key());
    if (!sym) return std::nullopt;
    Combination c{*sym, 0};
    const Qt::KeyboardModifiers mods = combo.keyboardModifiers();
    // A modifier without a flag here refuses the key. "Num+5" carries the keypad modifier and
    // would otherwise pass for the plain 5.
    if (mods & ~(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return std::nullopt;
    if (mods & Qt::ShiftModifier) c.flags |= shiftFlag;
    if (mods & Qt::ControlModifier) c.flags |= controlFlag;
    if (mods & Qt::AltModifier) c.flags |= optionFlag;
    if (mods & Qt::MetaModifier) c.flags |= commandFlag;
    return c;
}

// Gives the keys in the first comma-separated field. The file text Ctrl+\,\tMeta+X,none,Name gives
// "Ctrl+," and "Meta+X"; a first field of "none" gives an empty list.
QStringList DesktopShortcuts::kdeActiveKeys(const QString& value)
{
    // Commas inside a key ("Ctrl+,") are written escaped; the first bare comma ends the field.
    QString active;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // Only a backslash right before a comma is dropped. Others stay, since the split below
        // needs the one in "\t".
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size() && value[i + 1] == QLatin1Char(',')) {
            active += QLatin1Char(',');
            ++i;
        } else if (value[i] == QLatin1Char(',')) {
            break;
        } else {
            active += value[i];
        }
    }
    QStringList keys;
    // The separator is the two characters backslash and t as they stand in the file, not a tab
    // character.
    for (const QString& k : active.split(QStringLiteral("\\t"), Qt::SkipEmptyParts)) {
        // A key of only blanks is no key.
        const QString key = k.trimmed();
        if (!key.isEmpty() && key.compare(QLatin1String("none"), Qt::CaseInsensitive) != 0) keys << key;
    }
    return keys;
}

// The one way from a parsed key to the result. It appends one shortcut or nothing: nothing when
// the text didn't parse, no resolver is set, or the resolver has no key code for the keysym.
// Callers compare the size before and after to learn which. The label is left empty for them to
// fill.
void DesktopShortcuts::add(std::vector<SystemShortcut>& out, const QString& id,
                           const std::optional<Combination>& c) const
{
    if (!c || !m_resolver) return;
    const auto keyCode = m_resolver(c->keysym);
    if (!keyCode) return;
    out.push_back(SystemShortcut{id, true, *keyCode, c->flags, {}});
}

// Reads the named window keys and the manager's two tiling keys, and labels each with the
// manager's name. Of "Metacity 3.44" the label keeps "Metacity", while a name that begins with
// "GNOME" stays whole, as its first word alone would not name the manager.
std::vector<SystemShortcut> DesktopShortcuts::gnomeWindowKeys(const QString& manager) const
{
    if (!m_gnome.read) return {};
    // Each manager's own tiling keys, on each window too.
    const QString own = manager.startsWith(QLatin1String("Metacity"), Qt::CaseInsensitive)
                            ? QStringLiteral("org.gnome.metacity.keybindings")
                            : QStringLiteral("org.gnome.mutter.keybindings");
    QList<std::pair<QString, QString>> settings;
    for (const QString& key : gnomeWindowKeyNames())
        settings.append({gnomeWindowSchema, key});
    for (const char* key : {"toggle-tiled-left", "toggle-tiled-right"})
        settings.append({own, QString::fromLatin1(key)});
    // The name it publishes, without a version after it.
    const QString label = manager.startsWith(QLatin1String("GNOME"), Qt::CaseInsensitive)
                              ? manager
                              : manager.section(QLatin1Char(' '), 0, 0);
    std::vector<SystemShortcut> out;
    for (const auto& [schema, key] : settings) {
        const auto accelerators = m_gnome.read(schema, key);
        // A key the reader has no value for is skipped without ending the loop, so a schema that
        // lacks some of these names still gives the others.
        if (!accelerators) continue;
        // A setting can hold several accelerators. Each becomes a shortcut of its own, with the
        // same id and label.
        for (const QString& a : *accelerators) {
            const std::size_t before = out.size();
            add(out, QStringLiteral("gnome:") + schema + QLatin1Char('/') + key, parseGtkAccelerator(a));
            if (out.size() > before) out.back().label = windowKeyLabel(label, key);
        }
    }
    return out;
}

std::vector<SystemShortcut> DesktopShortcuts::gnomeShortcuts(const GnomeKeyLister& keys,
                                                             const GnomeReader& read) const
{
    // Where metacity or mutter runs, the keys it binds on each window are its window keys.
    const bool windowKeysApart = m_windowManager && readsGnomeWindowKeys(m_windowManager());
    std::vector<SystemShortcut> out;
    for (const char* schemaName : gnomeSchemas) {
        const QString schema = QString::fromLatin1(schemaName);
        for (const QString& key : keys(schema)) {
            // Keeps such a key from turning up both here and in windowKeys(). The schema is
            // compared as well, because a key of the same name in another schema is no window key.
            if (windowKeysApart && schema == gnomeWindowSchema && gnomeWindowKeyNames().contains(key))
                continue;
            const auto accelerators = read(schema, key);
            // A setting without a value leaves no entry at all, unlike one read as an empty list:
            // "show-desktop" with an empty list still gives id "36", marked as off.
            if (!accelerators) continue;
            const QString entry = schema + QLatin1Char('/') + key;
            const QString id = gnomeIds().value(entry, QStringLiteral("gnome:") + entry);
            const std::size_t before = out.size();
            for (const QString& a : *accelerators)
                add(out, id, parseGtkAccelerator(a));
            // A named entry the user turned off still stands for its identifier.
            if (out.size() == before && gnomeIds().contains(entry))
                out.push_back(SystemShortcut{id, false, 0, 0, {}});
        }
    }
    return out;
}

// Goes through the file line by line and remembers the group it is in. Under [kwin], the line
// "Show Desktop=Meta+D,none,Peek" makes the entry "kwin/Show Desktop", so the id is "36", with the
// keysym 0x64 and commandFlag.
std::vector<SystemShortcut> DesktopShortcuts::kdeShortcuts(const QString& contents) const
{
    std::vector<SystemShortcut> out;
    QString group;
    for (const QString& raw : contents.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // Only the outer brackets go, so a nested header "[a][b]" becomes the group "a][b".
            group = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Covers a line without '=' (-1), one with no name before it (0), and lines ahead of the
        // first group. As the first '=' is the one that splits, a key such as "Ctrl+=" stays whole
        // in the value.
        if (eq <= 0 || group.isEmpty()) continue;
        const QString action = line.left(eq).trimmed();
        // This line carries a name to show for the group, not keys.
        if (action.startsWith(QLatin1String("_k_friendly_name"))) continue;
        const QString entry = group + QLatin1Char('/') + action;
        const QString id = kdeIds().value(entry, QStringLiteral("kde:") + entry);
        const std::size_t before = out.size();
        for (const QString& key : kdeActiveKeys(line.mid(eq + 1)))
            add(out, id, parseKdeKey(key));
        // As with GNOME, a named action that gave no shortcut is still listed, marked as off; an
        // action outside kdeIds() leaves nothing behind.
        if (out.size() == before && kdeIds().contains(entry))
            out.push_back(SystemShortcut{id, false, 0, 0, {}});
    }
    return out;
}
