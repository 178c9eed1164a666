/*
 * Scans the settings file line by line on each call and takes the first animation key found in its
 * [Settings] section. A missing file, section or key means that motion isn't reduced.
 */
#include "Platform/Linux/GtkAppearance.h"

#include <QFile>
#include <QStandardPaths>

GtkAppearance::GtkAppearance(QString settingsFile) : m_file(std::move(settingsFile)) {}

QString GtkAppearance::standardFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/gtk-3.0/settings.ini");
}

bool GtkAppearance::reduceMotion() const
{
    QFile file(m_file);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    bool inSettings = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(4096).trimmed();
        if (line.startsWith('[')) {
            inSettings = line == "[Settings]";
            continue;
        }
        const int eq = line.indexOf('=');
        if (!inSettings || eq < 0 || line.left(eq).trimmed() != "gtk-enable-animations")
            continue;
        const QByteArray v = line.mid(eq + 1).trimmed().toLower();
        // The key enables animations, so the answer is inverted; anything but "0" or "false"
        // counts as enabled.
        return v == "0" || v == "false";
    }
    return false;
}
