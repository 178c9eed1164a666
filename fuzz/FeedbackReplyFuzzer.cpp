// The feedback endpoint's reply body is outside input. Any body gives a result whose texts are
// the endpoint's own or ours, and a delivered reply never carries an error.
#include "FuzzSupport.h"
#include "KettlewingKit/Feedback/FeedbackPayload.h"
#include "KettlewingKit/Feedback/FeedbackReply.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
// The only failure without a message is one whose reply names an empty "error" text: decided on
// the document, as the endpoint's JSON may spell the key with escapes.
bool repliesAnEmptyError(const QByteArray& bytes)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    const QJsonValue error = doc.isObject() ? doc.object().value(QLatin1String("error")) : QJsonValue();
    return error.isString() && error.toString().isEmpty();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = FuzzSupport::bytes(data, size);
    const bool emptyError = repliesAnEmptyError(bytes);
    for (const int status : {0, 200, 204, 302, 413, 500}) {
        const auto r = FeedbackReply::classify(status, bytes);
        FuzzSupport::check(r.delivered == (status / 100 == 2), "delivery by status", bytes);
        FuzzSupport::check(r.delivered || !r.error.message.isEmpty() || emptyError,
                           "a failure without a message", bytes);
        FuzzSupport::check(!r.delivered || r.error.message.isEmpty(), "a delivery with an error", bytes);
        FuzzSupport::check(r.error.retryable == (status != 413), "retry by status", bytes);
    }
    // A report decoded from any text encodes to a document that decodes to the same report.
    if (const auto p = FeedbackPayload::decode(bytes))
        FuzzSupport::check(FeedbackPayload::decode(p->encode()) == p, "a decoded report does not round-trip",
                           bytes);
    return 0;
}
