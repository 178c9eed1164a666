#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <variant>

// The description of a stamp pack: a folder "<Name>.stagestamps" holding "stamps.json" and the
// PNG, SVG or PDF pictures it names, side by side. Packs are made outside the app.
struct StampPack {
    struct Entry {
        QString id; // 1 to 40 of a-z, 0-9 and "-", unique in the pack
        QString name;
        QString file;               // beside stamps.json
        std::optional<double> size; // 16 to 512 when given
        std::optional<bool> tint;   // a one-colour picture recoloured with the mark's colour

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // Why a pack is refused; `message()` is what the user reads.
    struct Problem {
        enum class Kind {
            newerVersion,
            badID,
            repeatedID,
            badFile,
            missingFile,
            badSize,
            notJSON,
            wrongFormat,
            noName,
            noStamps
        };
        Kind kind = Kind::notJSON;
        QString value; // the id or file named; the version for newerVersion
        QString message() const;
        friend bool operator==(const Problem&, const Problem&) = default;
    };

    QString format = QString::fromLatin1(formatName);
    qint64 version = 1;
    QString name;
    std::optional<QString> author;
    QList<Entry> stamps;

    static constexpr const char* formatName = "stage-stamps";
    static constexpr const char* folderExtension = "stagestamps";
    static constexpr const char* descriptionFile = "stamps.json";
    // "png", "svg", "pdf": pack pictures and own pictures alike (compared lower-cased).
    static const QSet<QString>& pictureTypes();

    // Checks the bytes of a stamps.json; `fileExists` answers whether a file of that name is in
    // the pack's folder. The first problem found wins, in a fixed order.
    static std::variant<StampPack, Problem> read(const QByteArray& data,
                                                 const std::function<bool(const QString&)>& fileExists);
    static bool isPlainID(const QString& text);
    // "pack-" + the slug of the pack's name + "." + the stamp's id.
    static QString installedID(const QString& packName, const QString& stampID);
    static QString slug(const QString& packName);

    // Optional fields are left out while absent.
    QJsonObject toJson() const;

    friend bool operator==(const StampPack&, const StampPack&) = default;
};
