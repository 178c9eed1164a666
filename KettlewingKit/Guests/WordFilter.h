#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>

// The words a guest's handwriting must not contain. Matching ignores case, spacing and
// punctuation and reads look-alike digits and signs as letters.
struct WordFilter {
    QStringList words; // as the presenter typed them, in list order

    WordFilter() = default;
    explicit WordFilter(QStringList words) : words(std::move(words)) {}

    static const WordFilter& starter();

    // The first word of the list (as written there) found in the text, or none. Words whose
    // normal form has fewer than 3 letters never match.
    std::optional<QString> blocked(const QString& text) const;
    // Lower-cased, look-alikes replaced by their letters, everything but letters dropped.
    static QString normal(const QString& text);

    // {"words":[...]}; reading requires the member.
    QJsonObject toJson() const;
    static std::optional<WordFilter> fromJson(const QJsonValue& json);

    friend bool operator==(const WordFilter&, const WordFilter&) = default;
};
