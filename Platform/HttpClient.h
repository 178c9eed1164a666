#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// Plain HTTP and HTTPS requests for the parts of the app that talk to a web server (the update
// feed, feedback reports). get() and post() return at once; the completion runs later, on the
// main thread, once per request (never when the service itself is dropped first, which only
// tests and the app's exit do). Answers are never cached; servers' certificates are checked
// against the system's authorities. Main thread only.
class HttpClient {
public:
    enum class Redirects {
        // A 3xx answer is handed back as it came.
        none,
        // Followed, except from https to plain http.
        noLessSafe,
    };

    struct Request {
        QUrl url;
        // Sent as given ("Host" replaces the one the address names).
        QList<std::pair<QByteArray, QByteArray>> headers;
        Redirects redirects = Redirects::none;
        // Given up when nothing arrives or leaves for this long; 0: never.
        int stallTimeoutMs = 0;
        // The name the server's certificate must carry when it isn't the address's host.
        QString tlsPeerName;
        // A longer body is given up (as soon as it passes the limit when it streams in) and the
        // request fails; negative: no limit.
        qint64 maxBodySize = -1;
    };

    struct Response {
        // The server's status, whenever it answered (also with a failure of 400 and up).
        std::optional<int> status;
        // The body as it came, also with an error status; none past the limit.
        QByteArray body;
        // Where the answer came from, after the redirects followed.
        QUrl url;
        // Why there is no good answer, worded by the network layer (no server, a certificate
        // refused, a time-out, an error status) or by this service (the body limit); empty on
        // success.
        QString failure;

        bool ok() const { return failure.isEmpty(); }
    };

    using Completion = std::function<void(const Response&)>;

    virtual ~HttpClient() = default;

    virtual void get(const Request& request, Completion completion) = 0;
    // Sends `body` as it is; the request's headers say what it is.
    virtual void post(const Request& request, const QByteArray& body, Completion completion) = 0;

    // Fails every request, on the next turn of the event loop, with unavailableText().
    static std::shared_ptr<HttpClient> unavailable();
    static QString unavailableText();
};
