/*
 * Turns a settings page id into the program and panel that show it on GNOME or KDE, and starts
 * that program detached. The constructor settles the session's desktops and finds the matching
 * program once; has() and open() then pair that stored path with what command() answers from a
 * fixed table. A page counts as present when both halves are there: an installed program and a
 * panel name for this desktop.
 */
#include "Platform/Linux/DesktopSettingsOpener.h"

#include <QProcess>
#include <QStandardPaths>

namespace {
// A null pointer means the desktop has no panel for the page, so test it before making a string of
// it.
struct Panels {
    const char* gnome;
    const char* kde;
};

const QHash<QString, Panels>& panels()
{
    static const QHash<QString, Panels> table{
        {QStringLiteral("com.apple.wifi-settings-extension"), {"wifi", "kcm_networkmanagement"}},
        {QStringLiteral("com.apple.BluetoothSettings"), {"bluetooth", "kcm_bluetooth"}},
        {QStringLiteral("com.apple.Network-Settings.extension"), {"network", "kcm_networkmanagement"}},
        {QStringLiteral("com.apple.Notifications-Settings.extension"),
         {"notifications", "kcm_notifications"}},
        {QStringLiteral("com.apple.Sound-Settings.extension"), {"sound", "kcm_pulseaudio"}},
        {QStringLiteral("com.apple.SystemProfiler.AboutExtension"), {"info-overview", "kcm_about-distro"}},
        {QStringLiteral("com.apple.Date-Time-Settings.extension"), {"datetime", "kcm_clock"}},
        {QStringLiteral("com.apple.Localization-Settings.extension"), {"region", "kcm_regionandlang"}},
        {QStringLiteral("com.apple.LoginItems-Settings.extension"), {nullptr, "kcm_autostart"}},
        {QStringLiteral("com.apple.Sharing-Settings.extension"), {"sharing", nullptr}},
        {QStringLiteral("com.apple.Appearance-Settings.extension"), {"background", "kcm_lookandfeel"}},
        {QStringLiteral("com.apple.Accessibility-Settings.extension"), {"universal-access", "kcm_access"}},
        {QStringLiteral("com.apple.Desktop-Settings.extension"),
         {"multitasking", "kcm_kwin_virtualdesktops"}},
        {QStringLiteral("com.apple.Displays-Settings.extension"), {"display", "kcm_kscreen"}},
        {QStringLiteral("com.apple.Wallpaper-Settings.extension"), {"background", nullptr}},
        {QStringLiteral("com.apple.Battery-Settings.extension"), {"power", "kcm_powerdevilprofilesconfig"}},
        {QStringLiteral("com.apple.Lock-Screen-Settings.extension"), {"screen", "kcm_screenlocker"}},
        {QStringLiteral("com.apple.Users-Groups-Settings.extension"), {"user-accounts", "kcm_users"}},
        {QStringLiteral("com.apple.Internet-Accounts-Settings.extension"),
         {"online-accounts", "kcm_kaccounts"}},
        {QStringLiteral("com.apple.Keyboard-Settings.extension"), {"keyboard", "kcm_keyboard"}},
        {QStringLiteral("com.apple.Mouse-Settings.extension"), {"mouse", "kcm_mouse"}},
        {QStringLiteral("com.apple.Trackpad-Settings.extension"), {"mouse", "kcm_touchpad"}},
        {QStringLiteral("com.apple.Print-Scanner-Settings.extension"), {"printers", "kcm_printer_manager"}},
        {QStringLiteral("com.apple.settings.PrivacySecurity.extension"), {"location", nullptr}},
    };
    return table;
}

bool isKde(const QStringList& desktops)
{
    return desktops.contains(QStringLiteral("KDE"), Qt::CaseInsensitive);
}

bool isGnome(const QStringList& desktops)
{
    // Whole list items are compared, not parts of them, so "GNOME-Classic" needs its own name
    // here. "ubuntu:GNOME" arrives already split in two, and either half is enough.
    for (const char* d : {"GNOME", "Unity", "ubuntu", "GNOME-Classic", "GNOME-Flashback"})
        if (desktops.contains(QString::fromLatin1(d), Qt::CaseInsensitive)) return true;
    return false;
}
} // namespace

DesktopSettingsOpener::DesktopSettingsOpener(QStringList currentDesktops)
    : m_desktops(currentDesktops.isEmpty()
                     ? qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts)
                     : std::move(currentDesktops))
{
    // The search of $PATH happens here alone: a program installed later goes unnoticed by this
    // object, and on other desktops the path stays empty, which makes has() and open() answer
    // false.
    if (isKde(m_desktops))
        m_program = QStandardPaths::findExecutable(QStringLiteral("systemsettings"));
    else if (isGnome(m_desktops))
        m_program = QStandardPaths::findExecutable(QStringLiteral("gnome-control-center"));
}

// The Sharing page gives {"gnome-control-center", "sharing"} on GNOME, but an empty list on KDE,
// where its panel is null. An unknown id gives an empty list too.
QStringList DesktopSettingsOpener::command(const QString& pageID, const QStringList& currentDesktops)
{
    const auto it = panels().constFind(pageID);
    if (it == panels().cend()) return {};
    if (isKde(currentDesktops) && it->kde)
        return {QStringLiteral("systemsettings"), QString::fromLatin1(it->kde)};
    if (isGnome(currentDesktops) && it->gnome)
        return {QStringLiteral("gnome-control-center"), QString::fromLatin1(it->gnome)};
    return {};
}

bool DesktopSettingsOpener::has(const QString& pageID)
{
    return !m_program.isEmpty() && !command(pageID, m_desktops).isEmpty();
}

bool DesktopSettingsOpener::open(const QString& pageID)
{
    const QStringList argv = command(pageID, m_desktops);
    if (m_program.isEmpty() || argv.isEmpty()) return false;
    // The first word is the bare program name, which the full path in m_program replaces; what is
    // left is the panel, such as "wifi". The result tells whether the process started, not whether
    // the panel opened.
    return QProcess::startDetached(m_program, argv.mid(1));
}
