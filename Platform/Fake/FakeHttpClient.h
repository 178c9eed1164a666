#pragma once

#include "Platform/HttpClient.h"

#include <vector>

// Records every request; a test answers them, oldest first, with respond().
class FakeHttpClient : public HttpClient {
public:
    struct Call {
        QByteArray method;
        Request request;
        QByteArray body;
        Completion completion;
        bool answered = false;
    };

    void get(const Request& request, Completion completion) override
    {
        calls.push_back({"GET", request, {}, std::move(completion)});
    }
    void post(const Request& request, const QByteArray& body, Completion completion) override
    {
        calls.push_back({"POST", request, body, std::move(completion)});
    }

    // Requests not answered yet.
    int pending() const
    {
        int n = 0;
        for (const Call& c : calls)
            n += c.answered ? 0 : 1;
        return n;
    }
    // Answers the oldest request not answered yet; false when none waits. The response's
    // address is the request's when the test gives none.
    bool respond(Response response)
    {
        for (Call& c : calls) {
            if (c.answered) continue;
            c.answered = true;
            if (response.url.isEmpty()) response.url = c.request.url;
            c.completion(response);
            return true;
        }
        return false;
    }
    // A server's answer with this status and body; a status of 400 and up fails as Qt words it.
    static Response answer(int status, const QByteArray& body = {})
    {
        Response r;
        r.status = status;
        r.body = body;
        if (status >= 400) r.failure = QStringLiteral("server replied: HTTP %1").arg(status);
        return r;
    }
    // No answer from any server.
    static Response failure(const QString& why)
    {
        Response r;
        r.failure = why;
        return r;
    }

    std::vector<Call> calls;
};
