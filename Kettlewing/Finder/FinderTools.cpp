/*
 * Keeps the request token in the preferences and filters incoming URLs. handle parses a URL, then
 * checks the token, the action, whether the tool is on and the paths, in that order; the first
 * failure is logged and ends it, and a request that passes goes out through accepted. setActions
 * must have run first, or no action finds a tool. setToolIsOn is optional.
 */
#include "Kettlewing/Finder/FinderTools.h"

#include "Kettlewing/Core/SharedObjects.h"
#include "Platform/Defaults.h"
#include "Platform/Platform.h"
#include "Platform/SystemLog.h"

#include <QRandomGenerator>
#include <QUuid>
#include <array>

namespace {
// A version 4 UUID from the system's random source, upper-case.
QString randomUuid()
{
    std::array<quint32, 4> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QByteArray bytes(reinterpret_cast<const char*>(words.data()), 16);
    // The high four bits become the version, and the top two bits of byte 8 the variant: 0xAB
    // turns into 0x4B here, and 0xFF into 0xBF below.
    bytes[6] = char((bytes[6] & 0x0F) | 0x40);
    bytes[8] = char((bytes[8] & 0x3F) | 0x80);
    return QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces).toUpper();
}

std::string stdString(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}
} // namespace

FinderTools& FinderTools::shared()
{
    static QPointer<FinderTools> tools;
    return SharedObjects::one(tools, [] { return new FinderTools; });
}

void FinderTools::start()
{
    ensureToken();
    emit started();
}

void FinderTools::ensureToken()
{
    Defaults& defaults = Platform::get<Defaults>();
    const auto token = defaults.text(QString::fromLatin1(tokenKey));
    // A stored token of the right form is kept, so whoever already holds it can go on using it. A
    // new one is two 36-character UUIDs joined, 72 characters.
    if (!token || !FinderShared::isTokenForm(stdString(*token)))
        defaults.setText(QString::fromLatin1(tokenKey), randomUuid() + randomUuid());
}

std::optional<ToolID> FinderTools::toolForAction(const QString& action) const
{
    const auto it = m_actions.find(action);
    if (it == m_actions.end()) return std::nullopt;
    return it->second;
}

void FinderTools::handle(std::string_view url)
{
    const auto request = FinderRequest::fromUrl(url);
    if (!request) {
        systemLog(QStringLiteral("not a Finder request"));
        return;
    }
    const auto stored = Platform::get<Defaults>().text(QString::fromLatin1(tokenKey));
    // An empty stored token is refused before the comparison, so it can't match an empty one in
    // the request.
    if (!stored || stored->isEmpty() || !FinderShared::sameToken(request->token, stdString(*stored))) {
        systemLog(QStringLiteral("ignored a kettlewing:// address without the right token"));
        return;
    }
    const QString action = QString::fromLatin1(rawValue(request->action));
    const auto tool = toolForAction(action);
    if (!tool) {
        systemLog(QStringLiteral("no tool carries out ") + action);
        return;
    }
    // Until setToolIsOn is called, the stored list decides, and a missing list means every tool is
    // off.
    const bool on = m_isOn ? m_isOn(*tool)
                           : Platform::get<Defaults>()
                                 .textList(QStringLiteral("tools.enabled"))
                                 .value_or(QStringList())
                                 .contains(rawValue(*tool));
    if (!on) {
        systemLog(rawValue(*tool) + QStringLiteral(" is off"));
        return;
    }
    // A relative path would be read against the app's working folder; ".." climbs out of the
    // folder the file manager showed.
    if (!request->hasSafePaths()) {
        systemLog(QStringLiteral("refused a Finder request with a path that isn't absolute and normalised"));
        return;
    }
    emit accepted(*tool, *request);
}
