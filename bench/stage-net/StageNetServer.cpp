// The guest server for bench/stage-net/bench.mjs: the real server on 127.0.0.1 (ports picked by
// the system) with an owner that claims each hello and answers every guest message with a small
// host message ({"type":"shown"}). Prints {"page":P,"live":L} once listening; ends with stdin.
#include "KettlewingNet/StageServer.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

namespace {
class Answering : public GuestOwner {
public:
    bool isOpen() const override { return true; }
    void received(const GuestMessage& message, GuestConnection* from) override
    {
        if (std::holds_alternative<GuestMessage::Hello>(message.value)) from->guest = ++m_guests;
        from->send(m_answer);
    }
    void gone(GuestConnection*) override {}

private:
    const QByteArray m_answer = HostMessage::shown().json();
    qint64 m_guests = 0;
};
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    StageServer::Config config;
    config.address = [] { return std::optional<QString>(QStringLiteral("127.0.0.1")); };
    config.pagePort = 0;
    config.livePort = 0;
    StageServer server(config);
    Answering owner;
    server.setOwners(&owner, nullptr);
    if (const auto error = server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(*error));
        return 1;
    }
    std::printf("{\"page\":%d,\"live\":%d}\n", server.pagePort(), server.livePort());
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) QCoreApplication::quit();
    });
    return app.exec();
}
