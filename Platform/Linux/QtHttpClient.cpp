/*
 * Sends GET and POST requests through one shared QNetworkAccessManager and reports each outcome to
 * a completion callback. A request is first put into Qt's form, then its reply is watched until it
 * finishes, where status, failure text and body are settled together. The calls don't wait for the
 * answer, which arrives through the event loop.
 */
#include "Platform/Linux/QtHttpClient.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
QNetworkRequest qtRequest(const HttpClient::Request& request)
{
    QNetworkRequest q(request.url);
    for (const auto& [name, value] : request.headers)
        q.setRawHeader(name, value);
    if (!request.tlsPeerName.isEmpty()) q.setPeerVerifyName(request.tlsPeerName);
    // Qt restarts this timeout whenever bytes move, so it bounds a stall and not the whole
    // transfer: with 5000, a download may take a minute as long as no gap reaches five seconds.
    if (request.stallTimeoutMs > 0) q.setTransferTimeout(request.stallTimeoutMs);
    q.setAttribute(QNetworkRequest::RedirectPolicyAttribute, request.redirects == HttpClient::Redirects::none
                                                                 ? QNetworkRequest::ManualRedirectPolicy
                                                                 : QNetworkRequest::NoLessSafeRedirectPolicy);
    q.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    q.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    return q;
}

QString tooLarge(qint64 limit)
{
    return QStringLiteral("the answer is larger than %1 bytes").arg(limit);
}

// A negative limit switches off both size checks; a limit of 0 lets an empty body through.
void watch(QNetworkReply* reply, qint64 limit, HttpClient::Completion completion)
{
    // A body that streams in is given up as soon as it passes the limit; one that came whole is
    // measured at the end.
    auto cut = std::make_shared<bool>(false);
    if (limit >= 0)
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [reply, limit, cut](qint64 received, qint64) {
                             if (received <= limit) return;
                             *cut = true;
                             // Aborting emits finished before it returns, so the flag has to be
                             // set first for the failure to name the size and not a cancelled
                             // operation.
                             reply->abort();
                         });
    QObject::connect(
        reply, &QNetworkReply::finished, reply, [reply, limit, cut, completion = std::move(completion)] {
            // Deletion is deferred because the reply is still emitting the signal handled here.
            reply->deleteLater();
            HttpClient::Response response;
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (status.isValid()) response.status = status.toInt();
            response.url = reply->url();
            const bool over = *cut || (limit >= 0 && reply->isOpen() && reply->bytesAvailable() > limit);
            if (over)
                response.failure = tooLarge(limit);
            else if (reply->error() != QNetworkReply::NoError)
                response.failure = reply->errorString();
            // An HTTP error such as 404 can bring a body too, so failure and body may both be set.
            if (reply->isOpen() && !over) response.body = reply->readAll();
            completion(response);
        });
}
} // namespace

QtHttpClient::QtHttpClient() = default;

QtHttpClient::~QtHttpClient()
{
    // The application object owns the manager too. If it went first, the QPointer is null and the
    // delete does nothing.
    delete m_manager.data();
}

QNetworkAccessManager& QtHttpClient::manager()
{
    if (!m_manager) m_manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *m_manager;
}

void QtHttpClient::get(const Request& request, Completion completion)
{
    watch(manager().get(qtRequest(request)), request.maxBodySize, std::move(completion));
}

void QtHttpClient::post(const Request& request, const QByteArray& body, Completion completion)
{
    watch(manager().post(qtRequest(request), body), request.maxBodySize, std::move(completion));
}
