/*
 * Finds settings pages by name or keyword. panes holds a fixed table, scored runs the query over
 * its rows and sorts what fits, and search is scored with the numbers taken off, so the two give
 * the same pages in the same order. Names go through RunMatch; keywords are a fallback tried only
 * when neither form of the name fits. An empty or blank query gives an empty list.
 */
#include "KettlewingKit/Run/RunSettings.h"

#include "KettlewingKit/Core/Wording.h"
#include "KettlewingKit/Run/RunMatch.h"
#include "KettlewingKit/Run/RunText.h"

#include <algorithm>

namespace RunSettings {

const std::vector<SettingsPane>& panes()
{
    // Built on the first call and kept for the life of the program, so the reference stays good;
    // C++ builds it once even if several threads make that first call.
    static const std::vector<SettingsPane> table = [] {
        // Each row is title, identifier, keywords. Write keywords in lower case: they are compared
        // with a lower-cased query without being folded themselves.
        const char* rows[][3] = {
            {"Wi-Fi", "com.apple.wifi-settings-extension", "wireless network internet"},
            {"Bluetooth", "com.apple.BluetoothSettings", "headphones mouse keyboard"},
            {"Network", "com.apple.Network-Settings.extension", "ethernet vpn firewall internet"},
            {"Notifications", "com.apple.Notifications-Settings.extension", "alerts banners"},
            {"Sound", "com.apple.Sound-Settings.extension", "volume audio output input microphone"},
            {"Focus", "com.apple.Focus-Settings.extension", "do not disturb"},
            {"Screen Time", "com.apple.Screen-Time-Settings.extension", "limits"},
            {"General", "com.apple.systempreferences.GeneralSettings", ""},
            {"About This Mac", "com.apple.SystemProfiler.AboutExtension", "serial model version"},
            {"Software Update", "com.apple.Software-Update-Settings.extension", "upgrade macos"},
            {"Storage", "com.apple.settings.Storage", "disk space"},
            {"Date & Time", "com.apple.Date-Time-Settings.extension", "clock time zone"},
            {"Language & Region", "com.apple.Localization-Settings.extension", "locale"},
            {"Login Items & Extensions", "com.apple.LoginItems-Settings.extension",
             "startup open at login finder extension"},
            {"Sharing", "com.apple.Sharing-Settings.extension", "file sharing remote screen sharing airdrop"},
            {"Time Machine", "com.apple.Time-Machine-Settings.extension", "backup"},
            {"Appearance", "com.apple.Appearance-Settings.extension", "dark mode light accent"},
            {"Accessibility", "com.apple.Accessibility-Settings.extension", "voiceover zoom"},
            {"Control Center", "com.apple.ControlCenter-Settings.extension", "menu bar"},
            {"Desktop & Dock", "com.apple.Desktop-Settings.extension",
             "stage manager hot corners mission control"},
            {"Displays", "com.apple.Displays-Settings.extension",
             "monitor resolution night shift brightness"},
            {"Wallpaper", "com.apple.Wallpaper-Settings.extension", "background desktop picture"},
            {"Screen Saver", "com.apple.ScreenSaver-Settings.extension", ""},
            {"Battery", "com.apple.Battery-Settings.extension", "energy power sleep"},
            {"Lock Screen", "com.apple.Lock-Screen-Settings.extension", "sleep password"},
            {"Touch ID & Password", "com.apple.Touch-ID-Settings.extension", "fingerprint"},
            {"Users & Groups", "com.apple.Users-Groups-Settings.extension", "accounts"},
            {"Passwords", "com.apple.Passwords-Settings.extension", ""},
            {"Internet Accounts", "com.apple.Internet-Accounts-Settings.extension", "mail calendar"},
            {"Keyboard", "com.apple.Keyboard-Settings.extension", "shortcuts input sources dictation"},
            {"Mouse", "com.apple.Mouse-Settings.extension", "pointer scrolling"},
            {"Trackpad", "com.apple.Trackpad-Settings.extension", "gestures click"},
            {"Printers & Scanners", "com.apple.Print-Scanner-Settings.extension", "printer"},
            {"Privacy & Security", "com.apple.settings.PrivacySecurity.extension",
             "permissions filevault gatekeeper"},
        };
        std::vector<SettingsPane> out;
        for (const auto& r : rows)
            out.push_back({QString::fromUtf8(r[0]), QString::fromUtf8(r[1]), QString::fromUtf8(r[2])});
        return out;
    }();
    return table;
}

std::vector<std::pair<SettingsPane, int>> scored(const QString& query)
{
    std::vector<std::pair<SettingsPane, int>> kept;
    // Counted in user-perceived characters, so two letters don't reach the keywords, whatever
    // marks they carry.
    const bool keywordsToo = RunText::length(query) >= 3;
    const QString lowered = RunText::lower(query);
    for (const SettingsPane& pane : panes()) {
        // The user types what Run shows (this desktop's words) or the name they know.
        auto s = RunMatch::score(query, Wording::local(pane.name));
        // The better of the two names counts, and a tie keeps the first score. "blue" gets 891 on
        // "Bluetooth" (900 less 9 characters) even where the desktop's wording doesn't match it.
        if (const auto asNamed = RunMatch::score(query, pane.name); asNamed && (!s || *asNamed > *s))
            s = asNamed;
        if (s) {
            // A name match, however weak, skips the keywords, so a page can't be listed twice.
            kept.emplace_back(pane, *s);
            continue;
        }
        if (!keywordsToo) continue;
        const QStringList words = pane.keywords.split(u' ', Qt::SkipEmptyParts);
        // 400 lies between two tiers of RunMatch: below a name that contains the query (501 at
        // least) and above one that only has its letters in order (299 at most). Several fitting
        // keywords still add one entry.
        if (std::any_of(words.begin(), words.end(), [&](const QString& w) { return w.startsWith(lowered); }))
            kept.emplace_back(pane, 400);
    }
    // Pages with equal scores, as all keyword matches have, keep the table's order only because
    // the sort is stable.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return kept;
}

std::vector<SettingsPane> search(const QString& query)
{
    std::vector<SettingsPane> out;
    for (auto& [pane, score] : scored(query))
        out.push_back(pane);
    return out;
}

} // namespace RunSettings
