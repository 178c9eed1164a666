#pragma once

#include <QString>
#include <array>
#include <optional>

// Which of the two feedback forms a window shows; the raw value is the case name and also its
// JSON form.
enum class FeedbackKind {
    bug,
    feature,
};

inline constexpr std::array<FeedbackKind, 2> allFeedbackKinds{FeedbackKind::bug, FeedbackKind::feature};

QString rawValue(FeedbackKind kind);
// Exactly "bug" or "feature", case-sensitive; anything else gives none.
std::optional<FeedbackKind> feedbackKindFromRaw(const QString& raw);
// "Report a Bug" or "Request a Feature".
QString feedbackTitle(FeedbackKind kind);
// The symbol shown beside the title: "ladybug" or "lightbulb".
QString feedbackSymbol(FeedbackKind kind);
