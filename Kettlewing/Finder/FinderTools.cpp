#include "Kettlewing/Finder/FinderTools.h"

#include "KettlewingKit/Core/Catalog.h"
#include "Platform/Defaults.h"
#include "Platform/Platform.h"
#include "Platform/SystemLog.h"

#include <QUrlQuery>
#include <QUuid>

namespace {
// Compares without stopping at the first difference, so timing tells nothing about the token.
bool sameSecret(const QByteArray& a, const QByteArray& b)
{
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

void refuse(const QString& action, const QString& reason)
{
    if (action.isEmpty())
        systemLog(QStringLiteral("Finder request refused: ") + reason);
    else
        systemLog(QStringLiteral("Finder request \"") + action + QStringLiteral("\" refused: ") + reason);
}
} // namespace

FinderTools& FinderTools::shared()
{
    static FinderTools* tools = new FinderTools;
    return *tools;
}

void FinderTools::start()
{
    Defaults& defaults = Platform::get<Defaults>();
    const auto token = defaults.text(QString::fromLatin1(tokenKey));
    if (token && !token->isEmpty()) return;
    // Two random UUIDs from the system's random source.
    defaults.setText(QString::fromLatin1(tokenKey), QUuid::createUuid().toString(QUuid::WithoutBraces) +
                                                        QUuid::createUuid().toString(QUuid::WithoutBraces));
}

std::optional<ToolID> FinderTools::toolForAction(const QString& action) const
{
    const auto it = m_actions.find(action);
    if (it == m_actions.end()) return std::nullopt;
    return it->second;
}

void FinderTools::handle(const QUrl& url)
{
    if (url.scheme() != QLatin1String("kettlewing") || url.host() != QLatin1String("finder")) {
        refuse({}, QStringLiteral("not a Finder request"));
        return;
    }
    QString action = url.path();
    if (action.startsWith(QLatin1Char('/'))) action.remove(0, 1);
    const auto tool = toolForAction(action);
    if (!tool) {
        // The unknown text is not logged: it is the sender's, not ours.
        refuse({}, QStringLiteral("unknown action"));
        return;
    }
    const QString sent = QUrlQuery(url).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    const auto stored = Platform::get<Defaults>().text(QString::fromLatin1(tokenKey));
    if (!stored || stored->isEmpty() || !sameSecret(sent.toUtf8(), stored->toUtf8())) {
        refuse(action, QStringLiteral("wrong token"));
        return;
    }
    const bool on = m_isOn ? m_isOn(*tool)
                           : Platform::get<Defaults>()
                                 .textList(QStringLiteral("tools.enabled"))
                                 .value_or(QStringList())
                                 .contains(rawValue(*tool));
    if (!on) {
        refuse(action, Catalog::info(*tool).name + QStringLiteral(" is off"));
        return;
    }
    emit accepted(*tool, url);
}
