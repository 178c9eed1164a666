#pragma once

#include "KettlewingKit/Run/RavelookLink.h"

#include <QString>
#include <memory>

// The local socket of Ravelook, the separate file-search application.
class SearchApp {
public:
    virtual ~SearchApp() = default;
    // Asks Ravelook one question and waits at most `timeout` seconds for the answer. Blocks:
    // call it off the main thread; any number may run at once.
    virtual RavelookLink::Outcome search(const QString& query, qint64 limit, bool countOnly,
                                         double timeout) = 0;
    // Where the socket is.
    virtual QString socketPath() const = 0;

    // Nobody at the socket.
    static std::shared_ptr<SearchApp> unavailable();
};
