/*
 * Carries a hot-key press to the running app as a URL and checks it on arrival. url() writes the
 * id and token in the form parse() reads back, and receive() passes the id on only when the token
 * also matches the one kept in Defaults. Both directions use the same two text constants, so
 * writer and reader stay in step.
 */
#include "Kettlewing/Keys/HotKeyRequest.h"

#include "KettlewingKit/Finder/FinderRequest.h"
#include "Platform/Defaults.h"
#include "Platform/GlobalHotKeys.h"
#include "Platform/Platform.h"
#include "Platform/SystemLog.h"

namespace {
constexpr std::string_view prefix = "kettlewing://hotkey/";
constexpr std::string_view tokenField = "?token=";
} // namespace

QByteArray HotKeyRequest::url(quint32 id, const QString& token)
{
    return QByteArray(prefix.data(), qsizetype(prefix.size())) + QByteArray::number(id) +
           QByteArray(tokenField.data(), qsizetype(tokenField.size())) + token.toLatin1();
}

std::optional<HotKeyRequest::Parsed> HotKeyRequest::parse(std::string_view url)
{
    if (!url.starts_with(prefix)) return std::nullopt;
    url.remove_prefix(prefix.size());
    std::size_t digits = 0;
    quint32 id = 0;
    // Reads five digits at most, so the id cannot overflow: 99999 is the largest, and a sixth
    // digit fails the ?token= test below.
    while (digits < url.size() && digits < 5 && url[digits] >= '0' && url[digits] <= '9')
        id = id * 10 + quint32(url[digits++] - '0');
    // The count is tested first, so url[0] is not read from empty text. A leading zero is refused,
    // which leaves one spelling for each id.
    if (digits == 0 || id == 0 || url[0] == '0') return std::nullopt;
    url.remove_prefix(digits);
    if (!url.starts_with(tokenField)) return std::nullopt;
    url.remove_prefix(tokenField.size());
    if (!FinderShared::isTokenForm(url)) return std::nullopt;
    return Parsed{id, std::string(url)};
}

bool HotKeyRequest::receive(const QByteArray& url)
{
    const std::string_view text(url.constData(), std::size_t(url.size()));
    if (!text.starts_with(prefix)) return false;
    const auto request = parse(text);
    const auto stored = Platform::get<Defaults>().text(
        QString::fromLatin1(FinderShared::tokenKey.data(), qsizetype(FinderShared::tokenKey.size())));
    const QByteArray storedToken = stored.value_or(QString()).toLatin1();
    // With no token stored, every request is refused, even a well-formed one.
    if (!request || storedToken.isEmpty() ||
        !FinderShared::sameToken(
            request->token, std::string_view(storedToken.constData(), std::size_t(storedToken.size())))) {
        systemLog(QStringLiteral("ignored a hot-key request without the right token"));
        return true;
    }
    Platform::get<GlobalHotKeys>().commandPressed(request->id);
    return true;
}
