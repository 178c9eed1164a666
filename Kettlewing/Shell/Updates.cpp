/*
 * Looks in a signed feed for a newer release and words the outcome. The user's check and the daily
 * timer both go through startCheck, which fetches, and takeFeed, which verifies the feed, compares
 * versions and emits changed. m_checking keeps a second request from starting while one runs, and
 * m_userAsked remembers that someone is waiting for the answer. The automatic switch and the time
 * of the last check are read from Defaults whenever they are needed.
 */
#include "Kettlewing/Shell/Updates.h"

#include "BuildInfo.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/DesktopOpener.h"
#include "Platform/HttpClient.h"
#include "Platform/Platform.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {
constexpr qint64 dayMs = 24LL * 60 * 60 * 1000;
}

Updates::Settings Updates::buildSettings()
{
    return {QString::fromUtf8(BuildInfo::updateFeed), QString::fromUtf8(BuildInfo::updateKey)};
}

QString Updates::currentVersion()
{
    return QString::fromUtf8(BuildInfo::version);
}

Updates::Updates(Settings settings, QObject* parent) : QObject(parent)
{
    m_feed = UpdateFeed::feedURL(settings.feed, settings.publicKey);
    if (!m_feed) return;
    m_key = UpdateFeed::decodeKey(settings.publicKey);
    scheduleAutomaticCheck();
}

Updates::~Updates() = default;

bool Updates::automaticallyChecks() const
{
    return isAvailable() &&
           Platform::get<Defaults>().boolValue(QString::fromLatin1(automaticKey)).value_or(false);
}

void Updates::setAutomaticallyChecks(bool on)
{
    if (isAvailable()) {
        Platform::get<Defaults>().setBool(QString::fromLatin1(automaticKey), on);
        scheduleAutomaticCheck();
    }
    emit changed();
}

std::optional<QDateTime> Updates::lastCheck() const
{
    if (!isAvailable()) return std::nullopt;
    const auto seconds = Platform::get<Defaults>().number(QString::fromLatin1(lastCheckKey));
    if (!seconds) return std::nullopt;
    // The stored number counts from the reference date, so the offset that takeFeed subtracted is
    // added back to get Unix time.
    return QDateTime::fromSecsSinceEpoch(qint64(*seconds + referenceDateOffset), Qt::UTC);
}

void Updates::checkForUpdates()
{
    if (QWidget* w = QApplication::activeWindow()) w->raise();
    if (isAvailable()) {
        // Set before startCheck: if an automatic check is already running, startCheck returns at
        // once and the running check's answer is reported to the user.
        m_userAsked = true;
        m_status = QStringLiteral("Checking for updates\u2026");
        startCheck();
    }
    emit changed();
}

void Updates::openOffer()
{
    if (m_offer) Platform::get<DesktopOpener>().openUrl(m_offer->url);
}

void Updates::scheduleAutomaticCheck()
{
    // Only a switched-on automatic check keeps a timer; idle costs nothing otherwise.
    if (!automaticallyChecks()) {
        delete m_daily;
        m_daily = nullptr;
        return;
    }
    if (!m_daily) {
        m_daily = new QTimer(this);
        m_daily->setSingleShot(true);
        m_daily->setTimerType(Qt::VeryCoarseTimer);
        connect(m_daily, &QTimer::timeout, this, [this] {
            startCheck();
            scheduleAutomaticCheck();
        });
    }
    // What is left of a day since the last check: 20 hours after it, 4 more. After 30 hours, or
    // with no check recorded, it is 0, which the floor below raises to one minute. A last check
    // dated in the future waits one day at most.
    qint64 wait = 0;
    if (const auto last = lastCheck())
        wait = std::clamp<qint64>(dayMs - last->msecsTo(QDateTime::currentDateTimeUtc()), 0, dayMs);
    m_daily->start(std::chrono::milliseconds(std::max<qint64>(wait, 60 * 1000)));
}

void Updates::startCheck()
{
    if (!m_feed || m_checking) return;
    m_checking = true;
    HttpClient::Request request;
    request.url = *m_feed;
    request.redirects = HttpClient::Redirects::noLessSafe;
    request.stallTimeoutMs = 30000;
    request.maxBodySize = UpdateFeed::maxSize;
    Platform::get<HttpClient>().get(request, [self = QPointer<Updates>(this)](const HttpClient::Response& r) {
        if (!self) return;
        self->m_checking = false;
        if (!r.ok())
            self->takeFeed(std::nullopt, r.failure);
        else if (r.url.scheme() != QLatin1String("https"))
            self->takeFeed(std::nullopt, QStringLiteral("the feed was redirected away from https"));
        else
            self->takeFeed(r.body);
    });
}

void Updates::takeFeed(const std::optional<QByteArray>& feed, const QString& failure)
{
    // Read and cleared in one step, so a later automatic check isn't reported as one the user
    // asked for.
    const bool told = std::exchange(m_userAsked, false);
    if (!feed) {
        if (told) m_status = QStringLiteral("Couldn't check for updates: %1.").arg(failure);
        emit changed();
        return;
    }
    // Noted before the signature is verified: a feed that arrived counts as a look even if it is
    // then refused, while a failed download leaves the time alone.
    Platform::get<Defaults>().setNumber(QString::fromLatin1(lastCheckKey),
                                        double(Platform::get<Clock>().now() - referenceDateOffset));
    const auto item = UpdateFeed::verify(*feed, m_key);
    if (item && UpdateFeed::compareVersions(item->version, currentVersion()) > 0) m_offer = item;
    // A found release is offered whoever started the check; the other outcomes are said only
    // to the user who asked.
    if (m_offer)
        m_status = QStringLiteral("Kettlewing %1 is available.").arg(m_offer->version);
    else if (told && !item)
        m_status = QStringLiteral("Couldn't check for updates: the feed isn't signed with this build's key.");
    else if (told)
        m_status = QStringLiteral("Kettlewing %1 is up to date.").arg(currentVersion());
    emit changed();
}
