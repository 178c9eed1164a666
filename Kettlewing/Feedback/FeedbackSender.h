#pragma once

#include <QString>
#include <functional>
#include <optional>

// The kinds of report the feedback window group takes; the raw value is the case name.
enum class FeedbackKind {
    bug,
    feature,
};

QString rawValue(FeedbackKind kind);
std::optional<FeedbackKind> feedbackKindFromRaw(const QString& raw);

// Sends the reports waiting in the outbox. The outbox and the sender come with the feedback
// form; until then there is nothing to send and the completion runs at once.
class FeedbackSender {
public:
    // Sends the waiting reports one after another, stopping at the first failure that can be
    // retried, then calls `completion` on the main thread. Start-up does not wait for it.
    static void flushOutbox(std::function<void()> completion);
};
