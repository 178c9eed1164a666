#include "Platform/Linux/XdgOpener.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>

bool XdgOpener::openUrl(const QUrl& url)
{
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    // Another system's settings addresses would start a browser or an error dialog here.
    const QString scheme = url.scheme().toLower();
    if (scheme.startsWith(QLatin1String("x-apple")) || scheme == QLatin1String("ms-settings"))
        return false;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QDesktopServices::openUrl(url);
    // A URL with a scheme never starts with "-", so xdg-open can't take it for an option.
    return QProcess::startDetached(m_program, {url.toString(QUrl::FullyEncoded)});
}
