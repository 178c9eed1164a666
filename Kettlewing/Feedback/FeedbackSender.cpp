#include "Kettlewing/Feedback/FeedbackSender.h"

void FeedbackSender::flushOutbox(std::function<void()> completion)
{
    if (completion) completion();
}
