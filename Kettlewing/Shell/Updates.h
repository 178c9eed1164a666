#pragma once

#include "KettlewingKit/Core/UpdateFeed.h"

#include <QDateTime>
#include <QObject>
#include <QUrl>
#include <memory>
#include <optional>

class QTimer;

// The optional updater. A build gets one only when it names an https feed and a public
// signing key (CMake: KETTLEWING_UPDATE_FEED, KETTLEWING_UPDATE_KEY); every other build runs
// without one and offers no update commands. The updater only reads the signed feed and,
// when a newer release is signed by the build's key, offers its download page; it never
// downloads or runs a program.
class Updates : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QString feed;
        QString publicKey;
    };
    // What this build names.
    static Settings buildSettings();

    explicit Updates(Settings settings = buildSettings(), QObject* parent = nullptr);
    ~Updates() override;

    // Whether this build has an updater; decided once, here.
    bool isAvailable() const { return m_feed.has_value(); }
    // A check the user asked for; without an updater only the change notice happens.
    void checkForUpdates();
    // Whether the updater checks by itself, once a day; false without an updater.
    bool automaticallyChecks() const;
    void setAutomaticallyChecks(bool on);
    // When the updater last read the feed; none without an updater or before its first look.
    std::optional<QDateTime> lastCheck() const;
    // The newer release the last check found, if any.
    std::optional<UpdateItem> offer() const { return m_offer; }
    // Opens the offered release's page in the browser.
    void openOffer();
    // What the last check the user asked for came to, worded: checking, up to date, the
    // offer, or why it failed. Empty until the user asks; automatic checks say nothing here.
    QString checkStatus() const { return m_status; }
    // The step after the network: the feed's bytes, or the reason none came. The request's
    // completion calls it; tests may call it directly instead of answering a request.
    void takeFeed(const std::optional<QByteArray>& feed, const QString& failure = {});

    static constexpr const char* automaticKey = "updates.automaticallyChecks";
    static constexpr const char* lastCheckKey = "updates.lastCheck";
    static QString currentVersion();

signals:
    void changed();

private:
    void startCheck();
    void scheduleAutomaticCheck();

    std::optional<QUrl> m_feed;
    QByteArray m_key;
    std::optional<UpdateItem> m_offer;
    QString m_status;
    bool m_userAsked = false;
    bool m_checking = false;
    QTimer* m_daily = nullptr;
};
