#pragma once

#include "Platform/SearchApp.h"

// Ravelook over its Unix-domain socket. Only a socket of the user's own, answered by a process
// of the user's own, is asked.
class UnixSearchApp : public SearchApp {
public:
    // The socket in $XDG_DATA_HOME (or ~/.local/share) unless one is given.
    explicit UnixSearchApp(QString socketPath = {});

    RavelookLink::Outcome search(const QString& query, qint64 limit, bool countOnly, double timeout) override;
    QString socketPath() const override;

private:
    QString m_socketPath;
};
