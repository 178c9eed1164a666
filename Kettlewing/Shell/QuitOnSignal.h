#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into an orderly QCoreApplication::quit() on the main thread,
// so tools stop and files are written whole before the process ends.
class QuitOnSignal : public QObject {
    Q_OBJECT
public:
    explicit QuitOnSignal(QObject* parent = nullptr);
    ~QuitOnSignal() override;

signals:
    void received(int signal);

private:
    QSocketNotifier* m_notifier = nullptr;
};
