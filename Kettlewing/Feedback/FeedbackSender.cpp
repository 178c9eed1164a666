#include "Kettlewing/Feedback/FeedbackSender.h"

QString rawValue(FeedbackKind kind)
{
    return kind == FeedbackKind::bug ? QStringLiteral("bug") : QStringLiteral("feature");
}

std::optional<FeedbackKind> feedbackKindFromRaw(const QString& raw)
{
    if (raw == QLatin1String("bug")) return FeedbackKind::bug;
    if (raw == QLatin1String("feature")) return FeedbackKind::feature;
    return std::nullopt;
}

void FeedbackSender::flushOutbox(std::function<void()> completion)
{
    if (completion) completion();
}
