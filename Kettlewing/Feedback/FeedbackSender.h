#pragma once

#include "KettlewingKit/Feedback/FeedbackKind.h"
#include "KettlewingKit/Feedback/FeedbackPayload.h"
#include "KettlewingKit/Feedback/FeedbackReply.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <optional>

// Delivers feedback reports to the endpoint and keeps every report that wasn't delivered in the
// outbox, which is sent again after launch and after every report the endpoint accepts. No
// timer. Main thread only; every completion runs on the main thread.
class FeedbackSender {
public:
    struct Outcome {
        enum class Kind {
            // Accepted; `text` is the endpoint's reference, if any.
            sent,
            // Kept in the outbox; `text` says why it wasn't delivered now.
            queued,
            // Refused for good; `text` says why. Kept nowhere.
            rejected,
            // Not delivered and the outbox couldn't take it either; `text` says why.
            notSaved,
        };
        Kind kind;
        std::optional<QString> text;
    };

    // The report as posted and stored: compact, keys sorted.
    static QByteArray encode(const FeedbackPayload& payload);
    // Posts one report, or queues it when there is no endpoint or the failure may pass. The
    // completion is called once: before returning when there is no endpoint, else when the
    // request has finished.
    static void send(const FeedbackPayload& payload, std::function<void(Outcome)> completion);
    // Writes the report into the outbox; an empty text on success, else why not.
    static QString queue(const QByteArray& data, const QString& id);
    // One POST (20 s without progress, certificates checked, redirects not followed).
    static void post(const QByteArray& data, const QUrl& endpoint,
                     std::function<void(FeedbackReply::Result)> completion);
    // One run over the outbox, oldest first, one post at a time. An unreadable file is skipped;
    // a failure that may pass ends the run and keeps the rest. A run already going, no endpoint
    // or nothing to send: the completion runs before returning.
    static void flushOutbox(std::function<void()> completion = {});
    // How many reports wait; read afresh.
    static int queuedCount();

    // The endpoint: the override when set, else the configured one.
    static std::optional<QUrl> endpoint();
    // Tests point these elsewhere; the app never does.
    static std::filesystem::path outbox();
    static void setOutbox(std::filesystem::path folder);
    static void setEndpointOverride(std::optional<QUrl> endpoint);
    static bool isFlushing();

    static constexpr int timeoutMs = 20000;
    static constexpr const char* noEndpointText = "Feedback isn't connected to the website yet.";
};

// The build's and the user's feedback settings: "FeedbackURL" and "FeedbackKey" in the
// preferences, else what the build names (KETTLEWING_FEEDBACK_URL, KETTLEWING_FEEDBACK_KEY).
namespace FeedbackSettings {
std::optional<QUrl> endpoint();
std::optional<QString> appKey();
QString version();
QString build();
} // namespace FeedbackSettings
