#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>
#include <array>
#include <filesystem>
#include <optional>
#include <variant>
#include <vector>

// A named box offered by the image resizer; the name is also its identity.
struct ResizePreset {
    QString name;
    qint64 width = 0;
    qint64 height = 0;

    const QString& id() const { return name; }
    friend bool operator==(const ResizePreset&, const ResizePreset&) = default;

    static const std::vector<ResizePreset>& builtIn();

    QJsonObject toJson() const;
    // Nothing when a key is missing or a side isn't a whole number; sides are clamped.
    static std::optional<ResizePreset> fromJson(const QJsonValue& json);
};

// How the pictures of one run are to be resized. Stored as JSON under "resize.options"; a
// stored value missing a key or holding a wrong type or raw value is unreadable as a whole, so
// the defaults apply. Numbers from a hand-edited file are clamped on reading.
struct ResizeOptions {
    // A box in pixels; a non-empty label (the preset's name) names the new files.
    struct Box {
        qint64 width = 0;
        qint64 height = 0;
        QString label;
        friend bool operator==(const Box&, const Box&) = default;
    };
    // Per cent of the original's width and height.
    struct Percent {
        double value = 100;
        friend bool operator==(const Percent&, const Percent&) = default;
    };
    using Size = std::variant<Box, Percent>;

    enum class Fit { fit, fill, stretch };
    static constexpr std::array<Fit, 3> allFits{Fit::fit, Fit::fill, Fit::stretch};
    enum class Format { same, jpeg, png, heic };
    static constexpr std::array<Format, 4> allFormats{Format::same, Format::jpeg, Format::png, Format::heic};

    static QString rawValue(Fit fit);
    static QString rawValue(Format format);
    static std::optional<Fit> fitFromRaw(QStringView raw);
    static std::optional<Format> formatFromRaw(QStringView raw);
    static QString title(Fit fit);
    static QString title(Format format);

    // Bounds applied to stored numbers. A side beyond what JPEG or PNG can hold is never useful.
    static constexpr qint64 maxSide = 65535;
    static constexpr double minPercent = 1;
    static constexpr double maxPercent = 1000;

    Size size = Box{1366, 768, QStringLiteral("Medium")};
    Fit fit = Fit::fit;
    bool onlyShrink = true;
    bool ignoreOrientation = true;
    Format format = Format::same;
    double quality = 0.85;
    bool replaceOriginals = false;

    friend bool operator==(const ResizeOptions&, const ResizeOptions&) = default;

    QJsonObject toJson() const;
    static QJsonObject sizeToJson(const Size& size);
    static std::optional<Size> sizeFromJson(const QJsonValue& json);
    static std::optional<ResizeOptions> fromJson(const QJsonValue& json);
};

// The result of resizing one picture.
struct ResizeOutcome {
    enum class Kind { resized, skipped, failed };
    Kind kind = Kind::failed;
    std::filesystem::path path; // resized: the file written
    qint64 width = 0;
    qint64 height = 0;
    QString message; // skipped: the reason; failed: what went wrong

    static ResizeOutcome resized(std::filesystem::path path, qint64 width, qint64 height)
    {
        return {Kind::resized, std::move(path), width, height, {}};
    }
    static ResizeOutcome skipped(QString reason) { return {Kind::skipped, {}, 0, 0, std::move(reason)}; }
    static ResizeOutcome failed(QString message) { return {Kind::failed, {}, 0, 0, std::move(message)}; }

    friend bool operator==(const ResizeOutcome&, const ResizeOutcome&) = default;
};
