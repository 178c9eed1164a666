/*
 * Turns the Stamps folder into lists of stamps and a table from stamp id to picture file, and
 * decodes a picture when it is first drawn. The folder is the only record: adding or removing
 * changes files and then rescans, which replaces the lists, drops the decoded pictures and tells
 * listeners. Additions are checked, copied under a hidden name beside their destination and then
 * moved into place, with what stood there put back if the move fails.
 */
#include "Kettlewing/Stage/StampLibrary.h"

#include "Kettlewing/Core/SharedObjects.h"
#include "KettlewingKit/Core/StoredFile.h"
#include "KettlewingKit/Core/SupportFolder.h"
#include "KettlewingKit/Stage/StampSet.h"
#include "Platform/FileOperations.h"
#include "Platform/ImageDecoder.h"
#include "Platform/Platform.h"
#include "Platform/Trash.h"

#include <QCollator>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <algorithm>

namespace fs = std::filesystem;

namespace {
QString nameOf(const fs::path& p)
{
    return QFile::decodeName(QByteArray::fromStdString(p.filename().native()));
}

fs::path pathOf(const QString& name)
{
    return fs::path(QFile::encodeName(name).toStdString());
}

// The part after the last dot; a name whose only dot leads it has none.
QString extensionOf(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? QString() : name.mid(dot + 1);
}

QString withoutExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "cat.png" gives "cat"; ".png" stays whole, since its dot is at 0.
    return dot <= 0 ? name : name.left(dot);
}

// Never through a symbolic link: a pack may only bring the files it holds.
bool isRegularFile(const fs::path& p)
{
    std::error_code ec;
    // A missing or unreadable item has another type, so errors answer false without a check of ec.
    return fs::symlink_status(p, ec).type() == fs::file_type::regular;
}

std::optional<QByteArray> readSmallFile(const fs::path& p, qint64 maxBytes)
{
    // The limit is unsigned there: a negative one would wrap to a huge number, so it is raised to
    // 0 first.
    const StoredFile::Read read = StoredFile::read(p, std::uintmax_t(std::max<qint64>(maxBytes, 0)));
    if (!read.ok()) return std::nullopt;
    return QByteArray::fromStdString(read.bytes);
}

ImageDecoder::Request stampRequest()
{
    ImageDecoder::Request r;
    r.maxFileBytes = StampLibrary::maxPictureBytes;
    // 4096 × 4096, about 16.8 million pixels: the limit is on the area, so a long thin picture may
    // have a side over 4096.
    r.maxPixels = StampLibrary::maxPictureSide * StampLibrary::maxPictureSide;
    // Sharp at the largest stamp size on a display of twice the density.
    r.vectorSide = 512;
    return r;
}

std::function<bool(const QString&)> fileTestIn(const fs::path& folder)
{
    // The folder is captured by value, so the test stays valid after the caller's path is gone.
    return [folder](const QString& name) {
        // A path ends at its first NUL for the system, so a name holding one would test a
        // different file from the one it spells.
        return !name.contains(QChar(0)) && isRegularFile(folder / pathOf(name));
    };
}

QString quotedMessage(const QString& value, const char* tail)
{
    return QStringLiteral("\u201C") + value + QStringLiteral("\u201D") + QString::fromUtf8(tail);
}
} // namespace

StampLibrary& StampLibrary::shared()
{
    static QPointer<StampLibrary> library;
    return SharedObjects::one(library, [] {
        return new StampLibrary(defaultFolder(), Platform::shared<FileOperations>(),
                                Platform::shared<Trash>(), Platform::shared<ImageDecoder>());
    });
}

fs::path StampLibrary::defaultFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return fs::path(QFile::encodeName(data).toStdString()) / "Kettlewing" / "Stamps";
}

StampLibrary::StampLibrary(fs::path folder, std::shared_ptr<FileOperations> files,
                           std::shared_ptr<Trash> trash, std::shared_ptr<ImageDecoder> decoder,
                           QObject* parent)
    : QObject(parent), m_folder(std::move(folder)), m_files(std::move(files)), m_trash(std::move(trash)),
      m_decoder(std::move(decoder))
{
    // Nothing can be connected to changed() yet, so the first scan is silent and the lists are
    // filled before anyone sees the library.
    reload();
}

StampLibrary::~StampLibrary() = default;

QList<StampLibrary::Entry> StampLibrary::all() const
{
    QList<Entry> out;
    for (const BuiltInStamp& s : StampSet::builtIn())
        out.append({s.id, s.name, QStringLiteral("Stage")});
    out.append(m_custom);
    for (const Pack& p : m_packs)
        for (const StampPack::Entry& e : p.pack.stamps)
            out.append({StampPack::installedID(p.pack.name, e.id), e.name, p.pack.name});
    return out;
}

bool StampLibrary::knows(const QString& id) const
{
    return StampSet::builtIn(id) || m_pictures.contains(id);
}

StampLibrary::Look StampLibrary::look(const QString& id)
{
    // Built-in stamps are looked up first, so a file in the folder can't take over one of their
    // ids.
    if (const BuiltInStamp* s = StampSet::builtIn(id))
        return {s->lookKind == BuiltInStamp::LookKind::symbol ? Look::Kind::symbol : Look::Kind::word,
                s->lookText,
                {},
                false};
    const auto it = m_pictures.constFind(id);
    if (it == m_pictures.constEnd()) return {};
    auto cached = m_cache.constFind(id);
    if (cached == m_cache.constEnd()) {
        const ImageDecoder::Result r = m_decoder->decodeFile(it->file, stampRequest());
        // The default Look has the kind missing. Nothing goes into the cache here, which is what
        // makes the next call try the file again.
        if (!r.ok()) return {};
        cached = m_cache.insert(id, r.image);
    }
    return {Look::Kind::picture, {}, *cached, it->tint};
}

void StampLibrary::reload()
{
    std::error_code ec;
    makePrivateFolder(m_folder);

    // The scan fills locals and the members are replaced together at the end. A folder that can't
    // be opened gives empty lists, not the old ones.
    QList<Entry> custom;
    QList<Pack> packs;
    QHash<QString, Picture> pictures;
    for (fs::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path item = it->path();
        const QString name = nameOf(item);
        // Lower case for the comparison only: "Cat.PNG" is taken, and its id keeps the capital,
        // "custom.Cat".
        const QString ext = extensionOf(name).toLower();
        if (StampPack::pictureTypes().contains(ext)) {
            if (!isRegularFile(item)) continue;
            const QString base = withoutExtension(name);
            const QString id = QStringLiteral("custom.") + base;
            custom.append({id, base, QStringLiteral("Yours")});
            pictures.insert(id, {item, false});
        } else if (ext == QLatin1String(StampPack::folderExtension)) {
            std::error_code typeError;
            // The link itself is looked at, so a link to a pack folder is skipped, as is a plain
            // file with the pack extension.
            if (fs::symlink_status(item, typeError).type() != fs::file_type::directory) continue;
            const auto bytes = readSmallFile(item / StampPack::descriptionFile, maxDescriptionBytes);
            if (!bytes) continue;
            const auto result = StampPack::read(*bytes, fileTestIn(item));
            const auto* pack = std::get_if<StampPack>(&result);
            // A pack is listed whole or not at all: one whose description is unreadable, too large
            // or refused by the check is passed over without a message.
            if (!pack) continue;
            packs.append({name, *pack, item});
            for (const StampPack::Entry& e : pack->stamps)
                pictures.insert(StampPack::installedID(pack->name, e.id),
                                {item / pathOf(e.file), e.tint.value_or(false)});
        }
    }

    // The order the file manager shows; the C locale would compare code points only.
    QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names that compare equal, such as "cat" and "Cat", keep the order the folder gave them.
    std::stable_sort(custom.begin(), custom.end(),
                     [&](const Entry& a, const Entry& b) { return collator.compare(a.name, b.name) < 0; });
    std::stable_sort(packs.begin(), packs.end(),
                     [](const Pack& a, const Pack& b) { return a.pack.name < b.pack.name; });

    m_custom = custom;
    m_packs = packs;
    m_pictures = pictures;
    // A replaced file keeps its id, so a picture decoded before the scan could be the old one.
    m_cache.clear();
    // Last, so listeners that read the lists find the new ones.
    emit changed();
}

std::optional<QString> StampLibrary::addPicture(const fs::path& chosen)
{
    if (!StampPack::pictureTypes().contains(extensionOf(nameOf(chosen)).toLower()))
        return QStringLiteral("Stamps can be PNG, SVG or PDF pictures.");
    // The user picked this file; a link they picked is followed once, here.
    std::error_code ec;
    fs::path file = fs::canonical(chosen, ec);
    if (ec) file = chosen;
    // The picture is decoded before anything is written, so a refused one leaves the folder as it
    // was.
    if (!m_decoder->decodeFile(file, stampRequest()).ok())
        return QStringLiteral("That picture couldn't be read.");
    makePrivateFolder(m_folder);
    // The name comes from what was picked, not from where a link leads: a link "cat.png" to
    // "img7.png" is installed as "cat.png", the name whose extension was checked above.
    const fs::path destination = m_folder / chosen.filename();
    // Picked from the Stamps folder itself: it is installed already.
    if (fs::equivalent(file, destination, ec)) {
        reload();
        return std::nullopt;
    }
    const fs::path staged = stagingName(destination);
    const FileOperations::Outcome copied = m_files->copyNoFollow(file, staged, maxPictureBytes);
    if (!copied.ok()) {
        // A copy that stopped halfway may have left a part behind.
        removeTree(staged);
        return QString::fromStdString(copied.message);
    }
    // On failure install has already removed the staged copy.
    if (auto failed = install(staged, destination)) return failed;
    reload();
    return std::nullopt;
}

std::optional<QString> StampLibrary::addPack(const fs::path& chosen)
{
    std::error_code ec;
    fs::path folder = fs::canonical(chosen, ec);
    if (ec) folder = chosen;
    const auto bytes = readSmallFile(folder / StampPack::descriptionFile, maxDescriptionBytes);
    if (!bytes) return QStringLiteral("That folder has no stamps.json.");
    const auto result = StampPack::read(*bytes, fileTestIn(folder));
    if (const auto* problem = std::get_if<StampPack::Problem>(&result)) return problem->message();
    const StampPack& pack = std::get<StampPack>(result);

    makePrivateFolder(m_folder);
    // The pack extension is taken off before it is put on, so "Science" and "Science.stagestamps"
    // both land in "Science.stagestamps", and adding either again replaces the installed pack.
    const fs::path destination = m_folder / pathOf(withoutExtension(nameOf(folder)) + QLatin1Char('.') +
                                                   QLatin1String(StampPack::folderExtension));
    // False too when there is no such destination yet. A pack picked from the Stamps folder is
    // only checked and rescanned, never copied over itself.
    const bool alreadyThere = fs::equivalent(folder, destination, ec);

    // Only stamps.json and the plain files it names go in: no links, nothing else in the folder.
    fs::path source = folder;
    fs::path staged;
    if (!alreadyThere) {
        staged = stagingName(destination);
        if (!fs::create_directory(staged, ec) || ec) return QString::fromStdString(ec.message());
        QList<fs::path> names{fs::path(StampPack::descriptionFile)};
        // Several stamps may share one picture file, which is then copied once.
        for (const StampPack::Entry& e : pack.stamps)
            if (!names.contains(pathOf(e.file))) names.append(pathOf(e.file));
        for (const fs::path& name : names) {
            const FileOperations::Outcome copied =
                m_files->copyNoFollow(folder / name, staged / name, maxPictureBytes);
            if (!copied.ok()) {
                removeTree(staged);
                return QString::fromStdString(copied.message);
            }
        }
        source = staged;
    }
    // Read from the copy, so what is checked is what gets installed.
    for (const StampPack::Entry& e : pack.stamps) {
        if (!m_decoder->decodeFile(source / pathOf(e.file), stampRequest()).ok()) {
            // Without a copy, the source is the installed pack itself, which must survive a failed
            // check.
            if (!alreadyThere) removeTree(staged);
            return quotedMessage(e.file, " couldn't be read as a picture.");
        }
    }
    if (!alreadyThere) {
        if (auto failed = install(staged, destination)) return failed;
    }
    reload();
    return std::nullopt;
}

void StampLibrary::removeCustom(const QString& id)
{
    const auto it = m_pictures.constFind(id);
    if (it == m_pictures.constEnd()) return;
    // The iterator is used before the rescan, which replaces the table it points into.
    m_trash->moveToTrash(it->file);
    reload();
}

void StampLibrary::removePack(const Pack& pack)
{
    // The caller may pass an element of packs(), which the rescan replaces, so the pack must not
    // be read after reload().
    m_trash->moveToTrash(pack.folder);
    reload();
}

fs::path StampLibrary::stagingName(const fs::path& destination) const
{
    // Hidden, and with an extension the scan ignores.
    const QString tag = QString::number(QRandomGenerator::global()->generate64(), 36);
    // For "cat.png" the name is ".cat.png.adding-" and the random tag: its last dot makes
    // "adding-…" the extension, so a rescan passes over a copy left behind. Being in the same
    // folder keeps the final move on one file system.
    return m_folder / pathOf(QLatin1Char('.') + nameOf(destination) + QStringLiteral(".adding-") + tag);
}

std::optional<QString> StampLibrary::install(const fs::path& staged, const fs::path& destination)
{
    std::error_code ec;
    // Asked of the item itself, so even a link that leads nowhere counts as present and is moved
    // aside.
    const bool replacing = fs::exists(fs::symlink_status(destination, ec));
    fs::path old;
    if (replacing) {
        const QString tag = QString::number(QRandomGenerator::global()->generate64(), 36);
        old = m_folder / pathOf(QLatin1Char('.') + nameOf(destination) + QStringLiteral(".replaced-") + tag);
        // Neither move overwrites, so the destination has to be emptied first. The old item is
        // kept under a hidden name until the new one is in place.
        const FileOperations::Outcome aside = m_files->moveNoReplace(destination, old);
        if (!aside.ok()) {
            removeTree(staged);
            return QString::fromStdString(aside.message);
        }
    }
    const FileOperations::Outcome placed = m_files->moveNoReplace(staged, destination);
    if (!placed.ok()) {
        // Puts the earlier item back under its own name before the failure is reported.
        if (replacing) m_files->moveNoReplace(old, destination);
        removeTree(staged);
        return QString::fromStdString(placed.message);
    }
    if (replacing) removeTree(old);
    return std::nullopt;
}

void StampLibrary::removeTree(const fs::path& item)
{
    std::error_code ec;
    // A link to a folder is not a folder here: the link is removed and what it leads to is left
    // alone.
    if (fs::symlink_status(item, ec).type() == fs::file_type::directory) {
        // The children are listed before any is removed, so the folder isn't changed while it is
        // being read.
        QList<fs::path> children;
        for (fs::directory_iterator it(item, ec), end; !ec && it != end; it.increment(ec))
            children.append(it->path());
        for (const fs::path& child : children)
            removeTree(child);
    }
    // By now a folder's children have been dealt with, so it goes after its contents. The outcome
    // is ignored: this is cleaning up, and the caller reports its own error.
    m_files->removeItem(item);
}
