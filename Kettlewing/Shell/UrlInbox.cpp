#include "Kettlewing/Shell/UrlInbox.h"

#include <QUrl>

void UrlInbox::receive(const QByteArray& message)
{
    if (!m_open) {
        m_waiting.append(message);
        return;
    }
    deliver(message);
}

void UrlInbox::open()
{
    if (m_open) return;
    m_open = true;
    const QList<QByteArray> waiting = std::exchange(m_waiting, {});
    for (const QByteArray& message : waiting)
        deliver(message);
}

void UrlInbox::deliver(const QByteArray& message)
{
    if (message.isEmpty()) {
        emit panelRequested();
        return;
    }
    // Only checked here: a QUrl writes its scheme and host in lower case, which a request must not
    // be read through.
    const QUrl url(QString::fromUtf8(message), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return;
    emit urlArrived(message);
}
