#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <string>
#include <string_view>

// A hot key's press that the desktop reported by running `kettlewing --hotkey <id>` (desktops
// whose key bindings run a command): that start hands kettlewing://hotkey/<id>?token=<token> to
// the running app over the instance channel, with the stored request token, as the file
// manager's requests do.
namespace HotKeyRequest {
QByteArray url(quint32 id, const QString& token);
// The id and token of a well-formed request; none for any other text.
struct Parsed {
    quint32 id = 0;
    std::string token;
};
std::optional<Parsed> parse(std::string_view url);
// Every URL the app receives comes here first. True when it is a hot-key request: passed to the
// hot-key service when its token is the stored one, else logged (never the token) and dropped.
bool receive(const QByteArray& url);
} // namespace HotKeyRequest
