/*
 * Maps the two kinds of feedback to their fixed words and back. rawValue and feedbackKindFromRaw
 * must use the same words, because FeedbackPayload writes a report's type with one and reads it
 * with the other.
 */
#include "KettlewingKit/Feedback/FeedbackKind.h"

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

QString feedbackTitle(FeedbackKind kind)
{
    return kind == FeedbackKind::bug ? QStringLiteral("Report a Bug") : QStringLiteral("Request a Feature");
}

QString feedbackSymbol(FeedbackKind kind)
{
    return kind == FeedbackKind::bug ? QStringLiteral("ladybug") : QStringLiteral("lightbulb");
}
