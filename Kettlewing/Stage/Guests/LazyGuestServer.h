#pragma once

#include "KettlewingNet/GuestServer.h"

#include <QObject>
#include <QString>
#include <filesystem>

class GuestEngine;

// The app's guest server. Qt Network, Qt WebSockets and ZXing are the guest engine, a module
// beside the program: this loads it and makes the module's server at the first start (an invite
// or the phone remote), so a start of the app maps none of it. A module that is missing fails
// every start with the reason, and nothing listens. Main thread only.
class LazyGuestServer final : public QObject, public GuestServer {
public:
    // `module` empty: the guest engine beside the running program.
    explicit LazyGuestServer(Config config, std::filesystem::path module = {}, QObject* parent = nullptr);

    // Kept, and handed to the module's server once it is made.
    void setOwners(GuestOwner* guests, RemoteOwner* remote) override;
    [[nodiscard]] std::optional<QString> start() override;
    void stop() override;
    bool isRunning() const override;
    std::optional<QString> url(const QString& path, const QString& token) const override;

    // Whether the module's server has been made (the module is loaded).
    bool isLoaded() const { return m_server != nullptr; }

    // The engine of the module (`module` empty: beside the program), loaded at the first ask and
    // kept for the app's life; null, with the reason in `why`, when the module or its factory is
    // missing. Asked again after a failure, so a module put back is found.
    static GuestEngine* engine(const std::filesystem::path& module = {}, QString* why = nullptr);

private:
    Config m_config;
    std::filesystem::path m_module;
    GuestOwner* m_guests = nullptr;
    RemoteOwner* m_remote = nullptr;
    GuestServer* m_server = nullptr;
};
