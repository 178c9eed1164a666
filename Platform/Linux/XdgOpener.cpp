/*
 * Hands URLs to the desktop's handler and shows files in the file manager. openUrl turns down
 * unusable addresses before choosing between Qt and the external program. reveal is revealAll with
 * one item, and revealAll asks over the session bus first, then falls back to the base class.
 */
#include "Platform/Linux/XdgOpener.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>

bool XdgOpener::openUrl(const QUrl& url)
{
    if (!url.isValid() || url.scheme().isEmpty()) return false;
    // Another system's settings addresses would start a browser or an error dialog here.
    const QString scheme = url.scheme().toLower();
    if (scheme.startsWith(QLatin1String("x-apple")) || scheme == QLatin1String("ms-settings")) return false;
    // The cast gives null for a console application or none at all; QDesktopServices needs a GUI
    // application.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return QDesktopServices::openUrl(url);
    // A URL with a scheme never starts with "-", so xdg-open can't take it for an option.
    return QProcess::startDetached(m_program, {url.toString(QUrl::FullyEncoded)});
}

bool XdgOpener::reveal(const std::filesystem::path& item)
{
    if (item.empty()) return false;
    return revealAll({item});
}

bool XdgOpener::revealAll(const std::vector<std::filesystem::path>& items)
{
    QStringList urls;
    for (const auto& item : items)
        if (!item.empty())
            urls << QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(item.string())))
                        .toString(QUrl::FullyEncoded);
    if (urls.isEmpty()) return false;
    auto bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        auto call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << urls << QString();
        // Blocks for at most 2000 ms, so a stuck file manager can't hold the caller longer. An
        // error or timeout isn't a ReplyMessage and leads to the fallback below.
        const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
        if (reply.type() == QDBusMessage::ReplyMessage) return true;
    }
    return DesktopOpener::revealAll(items);
}
