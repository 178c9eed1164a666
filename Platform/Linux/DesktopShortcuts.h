#pragma once

#include "Platform/SystemShortcuts.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The desktop's own keyboard shortcuts: GNOME's key bindings from GSettings, or KDE's
// global shortcuts from kglobalshortcutsrc. Entries that have a counterpart in the name
// table get its identifier; the others keep one of our own ("gnome:<schema>/<key>",
// "kde:<component>/<action>") and are shown with the generic name.
class DesktopShortcuts : public SystemShortcuts {
public:
    enum class Desktop { Other, Gnome, Kde };

    // The virtual key code that types an X keysym on the current layout.
    using KeysymResolver = std::function<std::optional<quint32>(quint32 keysym)>;

    // Records read from GSettings-like values: (schema, key) → accelerators.
    using GnomeReader = std::function<std::optional<QStringList>(const QString& schema, const QString& key)>;
    using GnomeKeyLister = std::function<QStringList(const QString& schema)>;
    // Where GNOME's key bindings are read (GSettings, through the desktop engine); without
    // both functions GNOME has no shortcuts.
    struct GnomeSettings {
        GnomeKeyLister keys;
        GnomeReader read;
    };

    // `kdeFile` is the kglobalshortcutsrc to read on KDE.
    DesktopShortcuts(Desktop desktop, QString kdeFile, KeysymResolver resolver, GnomeSettings gnome = {});

    // From $XDG_CURRENT_DESKTOP ("ubuntu:GNOME", "KDE", ...).
    static Desktop detect(const QString& currentDesktop);
    // The kglobalshortcutsrc in the user's configuration folder.
    static QString standardKdeFile();

    std::vector<SystemShortcut> shortcuts() const override;
    std::vector<SystemShortcut> windowKeys() const override;

    // The window manager's own name as it publishes it ("IceWM 3.3.1 (Linux…)"), asked at each
    // read, and IceWM's preferences files, read in order (later ones win). Metacity's and
    // mutter's window keys ("Metacity", "GNOME Shell") are GNOME's settings, read through the
    // GnomeSettings given, whatever the session's desktop says.
    using NameSource = std::function<QString()>;
    void setWindowManager(NameSource name, QStringList iceWmFiles);
    // IceWM's files: its documented defaults, the system's settings, then the user's
    // ($ICEWM_PRIVCFG or ~/.icewm).
    static QStringList standardIceWmFiles();
    // The window keys of IceWM's preferences files (contents, in order): every Key... setting,
    // also in the commented lines of the documented defaults ("# KeyWinMenu=\"Alt+Space\""),
    // which a later uncommented setting replaces.
    std::vector<SystemShortcut> iceWmKeys(const QStringList& contents) const;

    // One key combination as the desktop writes it.
    struct Combination {
        quint32 keysym = 0;
        quint64 flags = 0; // key-event flags, Super as command
    };
    // GTK accelerator text ("<Super>space", "<Primary><Alt>t"); none for "disabled", empty
    // text or anything this model cannot hold (Hyper, Meta, an unknown key name).
    static std::optional<Combination> parseGtkAccelerator(const QString& text);
    // IceWM's key text ("Alt+Space", "Ctrl+Alt+Delete"); none for "" or what the model cannot
    // hold (Meta, Hyper, AltGr, an unknown key name).
    static std::optional<Combination> parseIceWmKey(const QString& text);
    // KDE's key text ("Meta+Shift+Print"); none for "none" or what the model cannot hold.
    static std::optional<Combination> parseKdeKey(const QString& text);
    // The active shortcuts of a kglobalshortcutsrc value "active,default,friendly name",
    // where several active keys are separated by "\t".
    static QStringList kdeActiveKeys(const QString& value);

    // Where metacity or mutter runs, the GNOME keys it binds on each window are its window keys,
    // left out here.
    std::vector<SystemShortcut> gnomeShortcuts(const GnomeKeyLister& keys, const GnomeReader& read) const;
    // The keys metacity or mutter (`manager`, as it publishes its name) binds on each window: its
    // window menu (Alt-Space), maximise, move, ..., from GNOME's settings.
    std::vector<SystemShortcut> gnomeWindowKeys(const QString& manager) const;
    std::vector<SystemShortcut> kdeShortcuts(const QString& fileContents) const;

private:
    void add(std::vector<SystemShortcut>& out, const QString& id, const std::optional<Combination>& c) const;

    Desktop m_desktop;
    QString m_kdeFile;
    KeysymResolver m_resolver;
    GnomeSettings m_gnome;
    NameSource m_windowManager;
    QStringList m_iceWmFiles;
};
