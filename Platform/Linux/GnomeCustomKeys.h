#pragma once

#include "Platform/Linux/CommandHotKeys.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// GNOME's custom key bindings as the hot keys' store (GNOME before 48, whose portal has no
// global shortcuts): each key is an entry of the media-keys plugin's `custom-keybindings` list, at
// a path of the app's mark (…/custom-keybindings/kettlewing-<id>/), with its name, command and
// binding. GNOME's settings daemon runs the command when the key is pressed, whatever window has
// the focus. An entry whose binding another entry already has is not made.
class GnomeCustomKeys : public CommandHotKeys::Store {
public:
    // The GSettings calls (the desktop engine's): a key's texts at a path (empty: the schema's
    // own), writing them, resetting a path, and whether a schema is installed.
    struct Settings {
        std::function<std::optional<QStringList>(const QString& schema, const QString& path,
                                                 const QString& key)>
            read;
        std::function<bool(const QString& schema, const QString& path, const QString& key,
                           const QStringList& value)>
            write;
        std::function<bool(const QString& schema, const QString& path)> reset;
        std::function<bool(const QString& schema)> installed;
    };
    explicit GnomeCustomKeys(Settings settings);

    bool available() override;
    void removeLeftovers() override;
    bool bind(quint32 id, const QString& keysym, quint32 modifiers, const QStringList& command,
              const QString& description) override;
    void unbind(quint32 id) override;

    // GNOME's form of a combination: "<Super><Control><Alt><Shift>c".
    static QString accelerator(const QString& keysym, quint32 modifiers);
    // An accelerator in one form for comparing (modifier names canonical and ordered, key lower case).
    static QString normalized(const QString& accelerator);
    // The entry's path of a key's id.
    static QString path(quint32 id);

    static constexpr const char* listSchema = "org.gnome.settings-daemon.plugins.media-keys";
    static constexpr const char* listKey = "custom-keybindings";
    static constexpr const char* entrySchema =
        "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
    static constexpr const char* folder = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";
    // What the app's entries are named in that folder, before the id.
    static constexpr const char* mark = "kettlewing-";

private:
    QStringList entries() const;
    bool setEntries(const QStringList& paths) const;
    static bool isOurs(const QString& path);

    Settings m_settings;
};
