/*
 * Supplies a client that fails each request without touching the network. Both get() and post()
 * end in one helper, which queues the completion on the application object, or calls it directly
 * when there is none to queue on.
 */
#include "Platform/HttpClient.h"

#include <QCoreApplication>

namespace {
class NoHttp : public HttpClient {
public:
    void get(const Request& request, Completion completion) override { fail(request, std::move(completion)); }
    void post(const Request& request, const QByteArray&, Completion completion) override
    {
        fail(request, std::move(completion));
    }

private:
    static void fail(const Request& request, Completion completion)
    {
        // `status` stays empty because no server answered. The completion is called unchecked, so
        // it must hold a function.
        Response response;
        response.url = request.url;
        response.failure = unavailableText();
        // Later, as a real request's answer would come: callers may start the next request from
        // the completion.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [completion = std::move(completion), response] { completion(response); },
                Qt::QueuedConnection);
        else
            completion(response);
    }
};
} // namespace

std::shared_ptr<HttpClient> HttpClient::unavailable()
{
    return std::make_shared<NoHttp>();
}

QString HttpClient::unavailableText()
{
    return QStringLiteral("network access isn't available");
}
