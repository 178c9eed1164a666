#pragma once

#include "Platform/GlobalHotKeys.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

// Global hot keys on Wayland desktops whose own key bindings run a command (sway, GNOME before
// 48): each key is a binding in the desktop's store running `<program> --hotkey <id>`, and that
// start hands the press to the running app over the instance channel, which passes it on to
// commandPressed(). The bindings carry the app's mark: those an earlier run left (a crash) are
// removed before the first binding is made, and each one goes when its key is released and when
// the backend goes (the app quits).
class CommandHotKeys : public GlobalHotKeys {
public:
    // One desktop's binding store.
    class Store {
    public:
        virtual ~Store() = default;
        // Whether the desktop can be asked at all.
        virtual bool available() = 0;
        // Removes the bindings with the app's mark that an earlier run left.
        virtual void removeLeftovers() = 0;
        // Binds the key that types `keysym` (its xkbcommon name) with `modifiers` (Carbon mask)
        // to run `command`, under `id`. False when the desktop refused it, or binds that
        // combination to something else already.
        virtual bool bind(quint32 id, const QString& keysym, quint32 modifiers, const QStringList& command,
                          const QString& description) = 0;
        virtual void unbind(quint32 id) = 0;
    };

    // `program` is the app's own executable; `keysymName` names the keysym a key code types on
    // the current layout (empty when none).
    CommandHotKeys(std::unique_ptr<Store> store, QString program,
                   std::function<QString(quint32 keyCode)> keysymName);
    ~CommandHotKeys() override;
    CommandHotKeys(const CommandHotKeys&) = delete;
    CommandHotKeys& operator=(const CommandHotKeys&) = delete;

    bool isAvailable() const override;
    bool registerKey(quint32 id, const Shortcut& shortcut) override;
    void unregisterKey(quint32 id) override;
    void setPressHandler(PressHandler handler) override;
    void commandPressed(quint32 id) override;

    // The command a binding runs: the program, "--hotkey" and the id. Empty when the program's
    // path is not plain (absolute, of letters, digits and "/._+-" only), since the desktops
    // read the command through a shell or a shell's rules.
    static QStringList command(const QString& program, quint32 id);
    static constexpr const char* argument = "--hotkey";
    // What a desktop's settings show for a binding: the tool's name, or the app's for an extra key.
    static QString description(quint32 id);

private:
    bool ready() const;

    std::unique_ptr<Store> m_store;
    QString m_program;
    std::function<QString(quint32)> m_keysymName;
    std::map<quint32, Shortcut> m_held;
    PressHandler m_handler;
    mutable bool m_cleaned = false;
    mutable std::optional<bool> m_available;
};
