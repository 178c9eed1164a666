/*
 * Stands in for the real guest server until one is needed. The first start() loads the engine
 * module, has it make the server and passes on the owners kept so far; after that, calls are
 * forwarded. Before it, stop() does nothing, isRunning() is false and url() is empty.
 */
#include "Kettlewing/Stage/Guests/LazyGuestServer.h"

#include "KettlewingNet/GuestEngine.h"
#include "Platform/Linux/EngineModule.h"
#include "Platform/LocalAddress.h"
#include "Platform/Platform.h"

#include <QHash>

GuestServer::Config GuestServer::appConfig()
{
    Config c;
    // Looked up at each call, so a change of network is seen without a new config.
    c.address = [] { return Platform::get<LocalAddress>().address(); };
    return c;
}

LazyGuestServer::LazyGuestServer(Config config, std::filesystem::path module, QObject* parent)
    : QObject(parent), m_config(std::move(config)),
      m_module(EngineModule::orBeside(std::move(module), GuestEngine::moduleName))
{
}

GuestEngine* LazyGuestServer::engine(const std::filesystem::path& module, QString* why)
{
    // One engine per module file; main thread only, so no lock.
    static QHash<QString, GuestEngine*> loaded;
    // Resolved before the lookup, so an empty path and the full path to the same file share one
    // engine.
    const std::filesystem::path file = EngineModule::orBeside(module, GuestEngine::moduleName);
    const QString key = QString::fromStdString(file.string());
    if (GuestEngine* known = loaded.value(key)) return known;
    GuestEngine* made = nullptr;
    QString reason;
    if (auto create = reinterpret_cast<GuestEngine* (*)()>(
            EngineModule::symbol(file, GuestEngine::factoryName, "guest engine", &reason)))
        made = create();
    if (made)
        loaded.insert(key, made);
    else if (why)
        *why = reason.isEmpty() ? QStringLiteral("the guest engine made nothing") : reason;
    return made;
}

void LazyGuestServer::setOwners(GuestOwner* guests, RemoteOwner* remote)
{
    m_guests = guests;
    m_remote = remote;
    if (m_server) m_server->setOwners(guests, remote);
}

std::optional<QString> LazyGuestServer::start()
{
    if (!m_server) {
        QString why;
        GuestEngine* guests = engine(m_module, &why);
        if (!guests) return QStringLiteral("its network module is missing (%1)").arg(why);
        m_server = guests->server(m_config, this);
        // Owners are set before the server starts, so they are in place for the first connection.
        m_server->setOwners(m_guests, m_remote);
    }
    return m_server->start();
}

void LazyGuestServer::stop()
{
    // The server object is kept, so the next start() reuses it.
    if (m_server) m_server->stop();
}

bool LazyGuestServer::isRunning() const
{
    return m_server && m_server->isRunning();
}

std::optional<QString> LazyGuestServer::url(const QString& path, const QString& token) const
{
    return m_server ? m_server->url(path, token) : std::nullopt;
}
