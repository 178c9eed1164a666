#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

// What later starts hand over (and the URL this start was given): a URL for the Finder tools,
// or nothing, which asks for the panel. Until start-up has finished, everything waits here and
// is then passed on in the order it came.
class UrlInbox : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // One message: a URL's text, or empty. Text that is not a URL is dropped without a word; a
    // URL is passed on as it came, byte for byte.
    void receive(const QByteArray& message);
    // Start-up has finished: pass on what waited, then everything as it comes.
    void open();
    bool isOpen() const { return m_open; }

signals:
    void urlArrived(const QByteArray& url);
    void panelRequested();

private:
    void deliver(const QByteArray& message);
    bool m_open = false;
    QList<QByteArray> m_waiting;
};
