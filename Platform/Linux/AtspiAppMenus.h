#pragma once

#include "Platform/AppMenus.h"

#include <QDBusConnection>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <memory>
#include <vector>

class QDBusMessage;

// Other apps' menus over the accessibility bus (AT-SPI 2), spoken directly with QtDBus:
// calls are thread-safe, each carries the time left of its read's one deadline, and the calls
// of a whole menu level go out together instead of one round trip per attribute.
class AtspiAppMenus : public QObject, public AppMenus {
    Q_OBJECT
public:
    // `address`: the accessibility bus; empty takes $AT_SPI_BUS_ADDRESS, else asks the session
    // bus for it.
    explicit AtspiAppMenus(QString address = {});
    ~AtspiAppMenus() override;

    bool available() override;
    AppMenuRead read(qint64 pid, double deadline) override;
    std::optional<QStringList> findItem(qint64 pid, const std::function<bool(const QString&)>& match,
                                        double deadline) override;
    bool press(qint64 pid, const QStringList& path, const std::function<bool(const QString&)>& match,
               double deadline) override;
    std::optional<QString> document(qint64 pid, const QString& title, double deadline) override;
    std::optional<ActiveWindow> activeWindow(double deadline) override;
    std::shared_ptr<void> watch(qint64 pid, AppMenuEvents events) override;
    std::optional<AppMenuItem> itemAt(qint64 pid, QPointF point) override;

private slots:
    void stateChanged(const QDBusMessage& message);

private:
    struct Watch;
    std::optional<QDBusConnection> bus();
    QString busNameOf(qint64 pid, double deadline);
    qint64 pidOf(const QString& busName);
    void listen(bool on);

    QString m_address;
    QMutex m_mutex;
    std::optional<QDBusConnection> m_bus;
    QHash<QString, qint64> m_pids;
    std::vector<std::weak_ptr<Watch>> m_watches;
    bool m_listening = false;
    // Open popup menus by bus name: object paths.
    QHash<QString, QSet<QString>> m_showing;
};
