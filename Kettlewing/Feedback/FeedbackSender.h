#pragma once

#include "KettlewingKit/Feedback/FeedbackKind.h"

#include <functional>

// Sends the reports waiting in the outbox. The outbox and the sender come with the feedback
// form; until then there is nothing to send and the completion runs at once.
class FeedbackSender {
public:
    // Sends the waiting reports one after another, stopping at the first failure that can be
    // retried, then calls `completion` on the main thread. Start-up does not wait for it.
    static void flushOutbox(std::function<void()> completion);
};
