#pragma once

#include "Platform/HttpClient.h"

#include <QPointer>

class QNetworkAccessManager;

// HTTP through Qt Network, in the network engine module. One access manager, made at the first
// request and kept by the application object: it goes with the app (and with this backend,
// whichever goes first), its requests unanswered.
class QtHttpClient : public HttpClient {
public:
    QtHttpClient();
    ~QtHttpClient() override;

    void get(const Request& request, Completion completion) override;
    void post(const Request& request, const QByteArray& body, Completion completion) override;

private:
    QNetworkAccessManager& manager();

    QPointer<QNetworkAccessManager> m_manager;
};
