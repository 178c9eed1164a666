#include "KettlewingKit/Windows/WindowManagerDrag.h"

#include <QXmlStreamReader>

namespace {
const QStringList order{QStringLiteral("shift"), QStringLiteral("option"), QStringLiteral("control"),
                        QStringLiteral("command")};

// "A-Left" → "option"; none for a button with no key or with more than one.
std::optional<QString> keyOfLeftButton(const QString& button)
{
    const QStringList parts = button.split(u'-');
    if (parts.size() != 2 || parts[1].compare(QLatin1String("Left"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QString m = parts[0];
    if (m == QLatin1String("S")) return QStringLiteral("shift");
    if (m == QLatin1String("A") || m == QLatin1String("Mod1")) return QStringLiteral("option");
    if (m == QLatin1String("C")) return QStringLiteral("control");
    if (m == QLatin1String("W") || m == QLatin1String("Mod4")) return QStringLiteral("command");
    return std::nullopt;
}
} // namespace

QString WindowManagerDrag::keyName(const QString& key)
{
    if (key == QLatin1String("option")) return QStringLiteral("Alt");
    if (key == QLatin1String("control")) return QStringLiteral("Control");
    if (key == QLatin1String("command")) return QStringLiteral("Super");
    return QStringLiteral("Shift");
}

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
                if (!found.contains(*bindingKey)) found << *bindingKey;
            }
        } else if (xml.isEndElement()) {
            if (name == QLatin1String("context")) inFrame = false;
            if (name == QLatin1String("mousebind")) bindingKey.reset();
        }
    }
    if (xml.hasError() || !openbox) return std::nullopt;
    QStringList sorted;
    for (const QString& key : order)
        if (found.contains(key)) sorted << key;
    return sorted;
}

QString WindowManagerDrag::advice(const QString& manager, const QStringList& working, const QString& chosen)
{
    const QString key = order.contains(chosen) ? chosen : QStringLiteral("shift");
    if (working.contains(key)) return {};
    if (working.isEmpty())
        return QStringLiteral("%1 moves no window dragged with a key held, so dragging can't snap here; "
                              "the number keys still do.")
            .arg(manager);
    return QStringLiteral("%1 doesn't move a window dragged with %2 held: hold %3 instead.")
        .arg(manager, keyName(key), keyName(working.front()));
}
