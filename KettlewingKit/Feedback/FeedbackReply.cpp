/*
 * Sorts the outcome of one send into delivered, refused for good or worth another try, with a
 * message for the two failures. classify goes by the status code alone; the body only supplies the
 * reference or the wording.
 */
#include "KettlewingKit/Feedback/FeedbackReply.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
std::optional<QString> replyText(const QJsonObject& reply, const char* key)
{
    const auto v = reply.value(QLatin1String(key));
    return v.isString() ? std::optional(v.toString()) : std::nullopt;
}
} // namespace

namespace FeedbackReply {

Result unreachable(const QString& description)
{
    return {false,
            std::nullopt,
            {QStringLiteral("Couldn't reach the website (") + description + QStringLiteral(")."), true}};
}

Result classify(int status, const QByteArray& body)
{
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(body, &error);
    // A body that isn't a JSON object becomes an empty one, so the lookups below give none and the
    // fallback texts apply.
    const QJsonObject reply =
        error.error == QJsonParseError::NoError && doc.isObject() ? doc.object() : QJsonObject();

    if (status >= 200 && status <= 299) {
        // "ticket" wins over "id". A ticket sent as a number counts as missing, and delivery
        // stands without either.
        auto reference = replyText(reply, "ticket");
        if (!reference) reference = replyText(reply, "id");
        return {true, reference, {}};
    }
    const QString code = QString::number(status);
    if (status == 400 || status == 413 || status == 422) {
        return {false,
                std::nullopt,
                {replyText(reply, "error")
                     .value_or(QStringLiteral("The website rejected the report (HTTP ") + code +
                               QStringLiteral(").")),
                 false}};
    }
    // Everything else may be retried: 0, 302, 404 and 503 all end here.
    return {false,
            std::nullopt,
            {replyText(reply, "error")
                 .value_or(QStringLiteral("The website couldn't take it right now (HTTP ") + code +
                           QStringLiteral(").")),
             true}};
}

} // namespace FeedbackReply
