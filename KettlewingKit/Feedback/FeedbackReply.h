#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// How the endpoint's answer to one POST is read: "ticket", "id" and "error" from a JSON object
// body, the status code for the rest.
namespace FeedbackReply {

struct SendError {
    QString message;
    // Keep the report and try again later; false: the endpoint refused it for good.
    bool retryable = true;
    friend bool operator==(const SendError&, const SendError&) = default;
};

struct Result {
    bool delivered = false;
    // The endpoint's reference when delivered, if it gave one.
    std::optional<QString> reference;
    SendError error;
    friend bool operator==(const Result&, const Result&) = default;
};

// No response reached us: retryable, "Couldn't reach the website (<description>).".
Result unreachable(const QString& description);
// An HTTP response; `status` 0 when it was not one. Redirects are not followed, so a 3xx is
// "any other status".
Result classify(int status, const QByteArray& body);

} // namespace FeedbackReply
