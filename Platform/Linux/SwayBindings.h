#pragma once

#include "Platform/Linux/CommandHotKeys.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <filesystem>
#include <map>
#include <optional>

// sway's key bindings as the hot keys' store, over its IPC (the i3 IPC protocol on $SWAYSOCK):
// `bindsym --no-repeat <keys> exec <command>` binds, `unbindsym <keys>` removes. sway keeps run-time
// bindings in memory and lists none, so the bindings made are written to a record file (with the
// socket of the sway that has them); the next start of the app removes those the same sway
// still has. A combination sway's own configuration binds is never taken over.
class SwayBindings : public CommandHotKeys::Store {
public:
    SwayBindings(QByteArray socket, std::filesystem::path record);

    bool available() override;
    void removeLeftovers() override;
    bool bind(quint32 id, const QString& keysym, quint32 modifiers, const QStringList& command,
              const QString& description) override;
    void unbind(quint32 id) override;

    // sway's form of a key combination: "Mod4+Ctrl+Alt+Shift+c" (Command = Super = Mod4).
    static QString combination(const QString& keysym, quint32 modifiers);
    // A combination in one form for comparing: modifier names made canonical and in a fixed
    // order, the key in lower case.
    static QString normalized(const QString& combination);
    // The combinations the configuration's text binds (bindsym lines and blocks, with its `set`
    // variables replaced), normalised.
    static QSet<QString> configBindings(const QString& config);

    // The i3 IPC message types used.
    static constexpr quint32 runCommand = 0;
    static constexpr quint32 getVersion = 7;
    static constexpr quint32 getConfig = 9;
    // How long one exchange may take.
    static constexpr int answerMs = 2000;

private:
    std::optional<QByteArray> ask(quint32 type, const QByteArray& payload) const;
    bool run(const QString& command) const;
    QSet<QString> configured() const;
    void writeRecord() const;

    QByteArray m_socket;
    std::filesystem::path m_record;
    std::map<quint32, QString> m_bound;
};
