#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>

// Everything the user sets in the rename window. Stored as JSON under "rename.options" with
// all eleven keys; a stored value missing a key or holding a wrong type or raw value is
// unreadable as a whole, so the defaults apply.
struct RenameOptions {
    // Which part of each name changes.
    enum class Scope { name, ext, whole };
    static constexpr std::array<Scope, 3> allScopes{Scope::name, Scope::ext, Scope::whole};
    enum class TextCase { unchanged, lower, upper, title, sentence };
    static constexpr std::array<TextCase, 5> allTextCases{
        TextCase::unchanged, TextCase::lower, TextCase::upper, TextCase::title, TextCase::sentence};

    // "name", "ext", "whole" and "unchanged", "lower", ...: what is stored.
    static QString rawValue(Scope scope);
    static QString rawValue(TextCase textCase);
    static std::optional<Scope> scopeFromRaw(QStringView raw);
    static std::optional<TextCase> textCaseFromRaw(QStringView raw);
    // The labels of the window's pickers: "Name", "Extension", ... and "lowercase", ...
    static QString title(Scope scope);
    static QString title(TextCase textCase);

    QString find;
    QString replace;
    bool regex = false;
    bool matchCase = false;
    bool everyMatch = true;
    Scope scope = Scope::name;
    TextCase textCase = TextCase::unchanged;
    qint64 counterStart = 1;
    qint64 counterStep = 1;
    bool includeFiles = true;
    bool includeFolders = true;

    friend bool operator==(const RenameOptions&, const RenameOptions&) = default;

    QJsonObject toJson() const;
    // Nothing when any key is missing or holds a wrong value; counters must be whole numbers.
    static std::optional<RenameOptions> fromJson(const QJsonValue& json);
};
