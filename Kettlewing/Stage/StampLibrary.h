#pragma once

#include "KettlewingKit/Stage/StampPack.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <filesystem>
#include <memory>
#include <optional>

class FileOperations;
class ImageDecoder;
class Trash;

// Every stamp the Stage can draw: the built-in stamps, the user's own pictures and the installed
// stamp packs, kept as files in the Stamps folder. Main thread only.
class StampLibrary : public QObject {
    Q_OBJECT

public:
    struct Entry {
        QString id;
        QString name;
        QString source; // "Stage", "Yours" or the pack's name
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    struct Pack {
        QString id; // the installed folder's name, "Science.stagestamps"
        StampPack pack;
        std::filesystem::path folder;
    };

    // How a stamp id is drawn.
    struct Look {
        enum class Kind { symbol, word, picture, missing };
        Kind kind = Kind::missing;
        QString text; // the symbol's name or the word
        QImage image;
        bool tint = false; // the picture takes the mark's colour
    };

    // The library of `$XDG_DATA_HOME/Kettlewing/Stamps`, made and scanned on first use.
    static StampLibrary& shared();
    static std::filesystem::path defaultFolder();

    // A library of `folder` reading and writing through the given services; scans at once.
    StampLibrary(std::filesystem::path folder, std::shared_ptr<FileOperations> files,
                 std::shared_ptr<Trash> trash, std::shared_ptr<ImageDecoder> decoder,
                 QObject* parent = nullptr);
    ~StampLibrary() override;

    const std::filesystem::path& folder() const { return m_folder; }
    // The own pictures, in the order the file manager shows names ("c9" before "c10").
    const QList<Entry>& custom() const { return m_custom; }
    // The installed packs that pass their check, by name.
    const QList<Pack>& packs() const { return m_packs; }
    // Built-in stamps, then own pictures, then each pack's stamps in its own order.
    QList<Entry> all() const;
    // Whether any stamp has this id (built in, or a picture in the folder).
    bool knows(const QString& id) const;

    // Decoded pictures are kept until the next rescan; a picture that doesn't read is tried again.
    Look look(const QString& id);

    // Each answers nothing on success, else the message to show. The installed copy is put in
    // place only once it is whole, so a failure never loses the one installed before.
    std::optional<QString> addPicture(const std::filesystem::path& file);
    std::optional<QString> addPack(const std::filesystem::path& folder);
    // To the Trash; failures are silent and the lists show what the rescan finds.
    void removeCustom(const QString& id);
    void removePack(const Pack& pack);

    void reload();

    // Limits for what comes from outside.
    static constexpr qint64 maxPictureBytes = 16LL * 1024 * 1024;
    static constexpr qint64 maxDescriptionBytes = 1024 * 1024;
    static constexpr qint64 maxPictureSide = 4096;

signals:
    void changed();

private:
    struct Picture {
        std::filesystem::path file;
        bool tint = false;
    };
    std::optional<QString> install(const std::filesystem::path& staged,
                                   const std::filesystem::path& destination);
    std::filesystem::path stagingName(const std::filesystem::path& destination) const;
    void removeTree(const std::filesystem::path& item);

    std::filesystem::path m_folder;
    std::shared_ptr<FileOperations> m_files;
    std::shared_ptr<Trash> m_trash;
    std::shared_ptr<ImageDecoder> m_decoder;
    QList<Entry> m_custom;
    QList<Pack> m_packs;
    QHash<QString, Picture> m_pictures;
    QHash<QString, QImage> m_cache;
};
