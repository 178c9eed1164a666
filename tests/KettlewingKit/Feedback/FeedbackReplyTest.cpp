/*
 * An HTTP status and body are reduced to one outcome: delivered, perhaps with a reference, or
 * failed with a message and a flag for trying again. A table drives classify through the statuses.
 * A connection that never got an answer has no status to classify, so it is built by unreachable
 * and checked apart.
 */
#include "KettlewingKit/Feedback/FeedbackReply.h"

#include <gtest/gtest.h>

using FeedbackReply::classify;

TEST(FeedbackReply, theReplyTable)
{
    struct Case {
        int status;
        QByteArray body;
        bool delivered;
        std::optional<QString> reference;
        QString message;
        bool retryable;
    };
    // The ticket is the reference if it is a string, otherwise the id: with ticket 5 the result is
    // "x". A 2xx counts as delivered even when the body is empty or an array. Of the failures
    // listed, 400, 413 and 422 are final and the others may be retried. An error text replaces the
    // standard message just when it is a string.
    const std::vector<Case> cases = {
        {201, R"({"ticket":"T-1","id":"x"})", true, "T-1", "", true},
        {200, R"({"id":"x"})", true, "x", "", true},
        {200, R"({"ticket":5,"id":"x"})", true, "x", "", true},
        {204, "", true, std::nullopt, "", true},
        {200, "[\"ticket\"]", true, std::nullopt, "", true},
        {413, R"({"error":"Too large"})", false, std::nullopt, "Too large", false},
        {422, "", false, std::nullopt, "The website rejected the report (HTTP 422).", false},
        {400, R"({"error":7})", false, std::nullopt, "The website rejected the report (HTTP 400).", false},
        {503, R"({"error":"Busy"})", false, std::nullopt, "Busy", true},
        {404, "<html>nope</html>", false, std::nullopt, "The website couldn't take it right now (HTTP 404).",
         true},
        {307, "", false, std::nullopt, "The website couldn't take it right now (HTTP 307).", true},
        {0, "", false, std::nullopt, "The website couldn't take it right now (HTTP 0).", true},
    };
    for (const auto& c : cases) {
        const auto r = classify(c.status, c.body);
        EXPECT_EQ(r.delivered, c.delivered) << c.status;
        EXPECT_EQ(r.reference, c.reference) << c.status;
        // A delivered report has no error to compare, so the last two columns of those rows are
        // fillers.
        if (!c.delivered) {
            EXPECT_EQ(r.error.message, c.message) << c.status;
            EXPECT_EQ(r.error.retryable, c.retryable) << c.status;
        }
    }
    const auto down = FeedbackReply::unreachable("Connection refused");
    EXPECT_FALSE(down.delivered);
    EXPECT_TRUE(down.error.retryable);
    EXPECT_EQ(down.error.message, "Couldn't reach the website (Connection refused).");
}
