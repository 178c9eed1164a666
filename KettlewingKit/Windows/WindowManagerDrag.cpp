/*
 * Works out from a window manager's configuration text which of four modifier keys, held alone,
 * let the user drag a window, and words a hint for the settings page. There is one reader for
 * openbox XML, one for fluxbox key lines and one for KWin's ini groups; each takes raw bytes and
 * keeps nothing between calls. The openbox reader can answer that the text isn't its format, while
 * the other two give a result for whatever text they get. The key lists they return are in the
 * form advice expects for its working and tiling arguments.
 */
#include "KettlewingKit/Windows/WindowManagerDrag.h"

#include <QMap>
#include <QXmlStreamReader>
#include <optional>

namespace {
// Both the vocabulary of drag keys and their order in results. The openbox and fluxbox readers
// sort by walking this list, and advice suggests the first working key, so reordering it changes
// which key the user is told to hold.
const QStringList order{QStringLiteral("shift"), QStringLiteral("option"), QStringLiteral("control"),
                        QStringLiteral("command")};

// "A-Left" → "option"; none for a button with no key or with more than one.
std::optional<QString> keyOfLeftButton(const QString& button)
{
    // Exactly two parts means exactly one modifier: "Left" splits into one part and "C-A-Left"
    // into three, and both are refused.
    const QStringList parts = button.split(u'-');
    if (parts.size() != 2 || parts[1].compare(QLatin1String("Left"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    // Modifier letters are matched with their case, unlike the button name: "A-left" gives option,
    // "a-Left" gives nothing.
    const QString m = parts[0];
    if (m == QLatin1String("S")) return QStringLiteral("shift");
    if (m == QLatin1String("A") || m == QLatin1String("Mod1")) return QStringLiteral("option");
    if (m == QLatin1String("C")) return QStringLiteral("control");
    if (m == QLatin1String("W") || m == QLatin1String("Mod4")) return QStringLiteral("command");
    return std::nullopt;
}
} // namespace

// Unknown text falls through to Shift, which agrees with advice treating an unknown choice as
// shift.
QString WindowManagerDrag::keyName(const QString& key)
{
    if (key == QLatin1String("option")) return QStringLiteral("Alt");
    if (key == QLatin1String("control")) return QStringLiteral("Control");
    if (key == QLatin1String("command")) return QStringLiteral("Super");
    return QStringLiteral("Shift");
}

// Makes one streaming pass in which outer elements set flags that the inner ones test: context
// sets inFrame, mousebind sets bindingKey and drag, and a Move action inside them records the key.
// An openbox file without such a binding gives an empty list, which is a different answer from
// none.
std::optional<QStringList> WindowManagerDrag::openboxMoveKeys(const QByteArray& rcXml)
{
    QXmlStreamReader xml(rcXml);
    bool openbox = false;
    bool inFrame = false;
    std::optional<QString> bindingKey;
    bool drag = false;
    QStringList found;
    while (!xml.atEnd()) {
        xml.readNext();
        const QStringView name = xml.name();
        if (xml.isStartElement()) {
            if (name == QLatin1String("openbox_config")) openbox = true;
            if (name == QLatin1String("context")) {
                const QStringView context = xml.attributes().value(QLatin1String("name"));
                // Each context start sets the flag afresh, so a context of any other name turns it
                // off and its mousebinds are passed over.
                inFrame = context.compare(QLatin1String("Frame"), Qt::CaseInsensitive) == 0 ||
                          context.compare(QLatin1String("Titlebar"), Qt::CaseInsensitive) == 0;
            } else if (name == QLatin1String("mousebind") && inFrame) {
                bindingKey = keyOfLeftButton(xml.attributes().value(QLatin1String("button")).toString());
                drag = xml.attributes()
                           .value(QLatin1String("action"))
                           .compare(QLatin1String("Drag"), Qt::CaseInsensitive) == 0;
            } else if (name == QLatin1String("action") && bindingKey && drag &&
                       xml.attributes()
                               .value(QLatin1String("name"))
                               .compare(QLatin1String("Move"), Qt::CaseInsensitive) == 0) {
                // The same key may be bound under both the frame and the title bar; it is listed
                // once.
                if (!found.contains(*bindingKey)) found << *bindingKey;
            }
        } else if (xml.isEndElement()) {
            // Clearing the state on the closing tags keeps a later action from being credited to
            // an earlier binding. Without the reset of bindingKey, a Move action in a keyboard
            // binding further down would count as a mouse drag.
            if (name == QLatin1String("context")) inFrame = false;
            if (name == QLatin1String("mousebind")) bindingKey.reset();
        }
    }
    // A parse error also ends the loop, so this check discards keys found before the text broke
    // off.
    if (xml.hasError() || !openbox) return std::nullopt;
    QStringList sorted;
    for (const QString& key : order)
        if (found.contains(key)) sorted << key;
    return sorted;
}

// Works in two passes: the first records the last command for every binding it understands,
// whatever the command is, and the second keeps those that start a move. Testing for the move in
// the first pass would miss a later line that rebinds the same keys to something else.
QStringList WindowManagerDrag::fluxboxMoveKeys(const QByteArray& keysFile)
{
    // The command bound last to each (keys, context, button), by what a line names before its ':'.
    QMap<QString, QString> bound;
    for (const QByteArray& raw : keysFile.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u'!')) continue;
        const qsizetype colon = line.indexOf(u':');
        // Skips a line with no colon and one with nothing before it.
        if (colon <= 0) continue;
        QStringList keys;
        QString context, button;
        bool other = false;
        for (const QString& word : line.left(colon).split(u' ', Qt::SkipEmptyParts)) {
            const QString w = word.toLower();
            if (w == QLatin1String("shift"))
                keys << QStringLiteral("shift");
            else if (w == QLatin1String("mod1"))
                keys << QStringLiteral("option");
            else if (w == QLatin1String("control"))
                keys << QStringLiteral("control");
            else if (w == QLatin1String("mod4"))
                keys << QStringLiteral("command");
            else if (w == QLatin1String("none") || w == QLatin1String("mod2"))
                continue; // no key; Num Lock, which fluxbox leaves aside
            else if (w == QLatin1String("onwindow") || w == QLatin1String("ontitlebar"))
                context = w;
            else if (w == QLatin1String("mouse1") || w == QLatin1String("move1"))
                button = w;
            else
                other = true; // another context, key or button, a double click, a chain
        }
        // A line with any unknown word is dropped whole, so it neither adds a binding nor replaces
        // one.
        if (other || context.isEmpty() || button.isEmpty()) continue;
        // Sorting and removing duplicates makes the map key independent of word order: "Shift Mod1
        // OnTitlebar Mouse1" and "Mod1 Shift OnTitlebar Mouse1" both become
        // "option+shift|ontitlebar|mouse1".
        keys.removeDuplicates();
        keys.sort();
        bound.insert(keys.join(u'+') + u'|' + context + u'|' + button, line.mid(colon + 1).toLower());
    }
    QStringList found;
    for (auto it = bound.cbegin(); it != bound.cend(); ++it) {
        const QString keys = it.key().section(u'|', 0, 0);
        // Only a single key name is in the order list, so a binding without keys and a combination
        // such as "option+shift" drop out here. The command was lower-cased when stored, and a
        // longer command that includes startmoving counts too.
        if (order.contains(keys) && it.value().contains(QLatin1String("startmoving"))) found << keys;
    }
    QStringList sorted;
    for (const QString& key : order)
        if (found.contains(key)) sorted << key;
    return sorted;
}

// Later files overwrite the values of earlier ones, so the caller's list order decides which
// setting wins. With no files, or none that set these names, option, control and command move the
// window.
WindowManagerDrag::KWinDrag WindowManagerDrag::kwinDragKeys(const QList<QByteArray>& kwinrcs)
{
    std::optional<QString> allKey;
    QString allFirst = QStringLiteral("Move");
    for (const QByteArray& file : kwinrcs) {
        // Declared inside the file loop so that a group left open at the end of one file doesn't
        // reach into the next.
        QString group;
        for (const QByteArray& raw : file.split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.startsWith(u'[') && line.endsWith(u']')) {
                group = line.mid(1, line.size() - 2);
                continue;
            }
            const qsizetype eq = line.indexOf(u'=');
            if (group != QLatin1String("MouseBindings") || eq <= 0 || line.startsWith(u'#')) continue;
            // "CommandAllKey[$i]": a flag after the name changes nothing of its value.
            const QString name = line.left(eq).section(u'[', 0, 0).trimmed();
            // Split at the first '=', so the value may itself contain one.
            const QString value = line.mid(eq + 1).trimmed();
            if (name == QLatin1String("CommandAllKey"))
                allKey = value;
            else if (name == QLatin1String("CommandAll1"))
                allFirst = value;
        }
    }
    KWinDrag drag;
    drag.tiling = {QStringLiteral("shift")};
    drag.moving = {QStringLiteral("option"), QStringLiteral("control"), QStringLiteral("command")};
    // With CommandAll1 set to Resize, a CommandAllKey of Meta leaves option and control, Alt
    // leaves control and command, and no CommandAllKey leaves control alone.
    if (allFirst.compare(QLatin1String("Move"), Qt::CaseInsensitive) != 0) {
        // Unnamed, the key is Alt or Meta as its version has it: neither can be counted on.
        if (!allKey || allKey->compare(QLatin1String("Alt"), Qt::CaseInsensitive) == 0)
            drag.moving.removeAll(QStringLiteral("option"));
        if (!allKey || allKey->compare(QLatin1String("Meta"), Qt::CaseInsensitive) == 0)
            drag.moving.removeAll(QStringLiteral("command"));
    }
    return drag;
}

// The order of the tests matters: a working key is silent even if it is also in tiling, and each
// sentence that names a replacement is reached only with a non-empty working list, as front()
// requires. For example, shift chosen with working option, control, command and tiling shift gives
// the tiling sentence with "hold Alt instead".
QString WindowManagerDrag::advice(const QString& manager, const QStringList& working, const QString& chosen,
                                  const QStringList& tiling)
{
    const QString key = order.contains(chosen) ? chosen : QStringLiteral("shift");
    if (working.contains(key)) return {};
    // The strings go to a single arg call, which replaces all the markers in one pass, so a
    // manager name containing "%2" is left as it is.
    if (tiling.contains(key) && !working.isEmpty())
        return QStringLiteral("%1 lays out a window dragged with %2 held in tiles of its own, against the "
                              "zones: hold %3 instead.")
            .arg(manager, keyName(key), keyName(working.front()));
    if (working.isEmpty())
        return QStringLiteral("%1 moves no window dragged with a key held, so dragging can't snap here; "
                              "the number keys still do.")
            .arg(manager);
    return QStringLiteral("%1 doesn't move a window dragged with %2 held: hold %3 instead.")
        .arg(manager, keyName(key), keyName(working.front()));
}
