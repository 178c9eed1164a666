/*
 * Gives the keys tests one shared XSession with two screens, wrapped as an XvfbServer.
 */
#include "tests/Platform/Keys/XvfbServer.h"

#include <memory>

namespace {
XSession::Options twoScreens()
{
    XSession::Options o;
    o.screens = {QSize(640, 480), QSize(320, 240)};
    return o;
}
} // namespace

XvfbServer* XvfbServer::shared()
{
    // Runs once, on the first call; a failed start stays nullptr for later calls too.
    static std::unique_ptr<XvfbServer> server = []() -> std::unique_ptr<XvfbServer> {
        XSession* session = XSession::shared(twoScreens());
        if (!session) return nullptr;
        return std::unique_ptr<XvfbServer>(new XvfbServer(session->display().toStdString()));
    }();
    return server.get();
}

QString XvfbServer::error()
{
    QString why;
    XSession::shared(twoScreens(), &why);
    return why;
}
