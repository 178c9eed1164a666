/*
 * Sorts an item into one way of printing by looking its name up in the shared MIME database. The
 * order of the tests carries the meaning: folders first, then PDF, images, RTF, HTML and plain
 * text, and what is left is compared with the set of refused types. Formats are recognised by
 * inheritance, refusals by exact name. A name that passes every test goes to its application.
 */
#include "KettlewingKit/Finder/PrintRouter.h"

#include <QMimeDatabase>
#include <QSet>

namespace {
// Exact types: word-processor documents and Java archives are kinds of zip, so a kind-of test
// would refuse documents and miss nothing else.
const QSet<QString>& notPrintableTypes()
{
    // Built on the first call and shared by later ones. The set is compared with the name the
    // database reports, so a format that may go by two names, such as RAR, is listed under both.
    static const QSet<QString> types = {
        // Programs and things the desktop runs when it opens them.
        QStringLiteral("application/x-executable"),
        QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-pie-executable"),
        QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/x-msdownload"),
        QStringLiteral("application/x-msi"),
        QStringLiteral("application/x-ms-shortcut"),
        QStringLiteral("application/x-desktop"),
        QStringLiteral("application/vnd.appimage"),
        QStringLiteral("application/x-iso9660-appimage"),
        QStringLiteral("application/x-java-archive"),
        QStringLiteral("application/x-java-jnlp-file"),
        QStringLiteral("application/vnd.flatpak"),
        QStringLiteral("application/vnd.flatpak.ref"),
        QStringLiteral("application/vnd.flatpak.repo"),
        QStringLiteral("application/x-deb"),
        QStringLiteral("application/vnd.debian.binary-package"),
        QStringLiteral("application/x-rpm"),
        QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/x-executable-script"),
        QStringLiteral("application/vnd.android.package-archive"),
        QStringLiteral("application/x-mach-binary"),
        // Archives.
        QStringLiteral("application/zip"),
        QStringLiteral("application/x-tar"),
        QStringLiteral("application/gzip"),
        QStringLiteral("application/x-compressed-tar"),
        QStringLiteral("application/x-bzip"),
        QStringLiteral("application/x-bzip2"),
        QStringLiteral("application/x-bzip-compressed-tar"),
        QStringLiteral("application/x-xz"),
        QStringLiteral("application/x-xz-compressed-tar"),
        QStringLiteral("application/zstd"),
        QStringLiteral("application/x-zstd-compressed-tar"),
        QStringLiteral("application/x-7z-compressed"),
        QStringLiteral("application/vnd.rar"),
        QStringLiteral("application/x-rar"),
        QStringLiteral("application/x-lzma"),
        QStringLiteral("application/x-lz4"),
        QStringLiteral("application/x-cpio"),
        QStringLiteral("application/x-archive"),
        QStringLiteral("application/x-lzip"),
        QStringLiteral("application/x-compress"),
        // Disk images.
        QStringLiteral("application/x-cd-image"),
        QStringLiteral("application/x-apple-diskimage"),
        QStringLiteral("application/x-raw-disk-image"),
        QStringLiteral("application/x-qemu-disk"),
        QStringLiteral("application/x-virtualbox-vdi"),
        QStringLiteral("application/x-vhd-disk"),
    };
    return types;
}

bool isA(const QMimeType& type, const QString& name)
{
    // The second half follows the database's parent types, so a source-code type derived from
    // text/plain counts as text/plain.
    return type.name() == name || type.inherits(name);
}
} // namespace

PrintRoute PrintRouter::route(const QString& fileName, bool isFolder)
{
    if (isFolder) return PrintRoute::notPrintable;
    static const QMimeDatabase db;
    // Several types can claim the same pattern. The first one decides the format below; the whole
    // list is kept for the refusal test.
    const QList<QMimeType> matches = db.mimeTypesForFileName(fileName);
    if (matches.isEmpty()) return PrintRoute::app;
    const QMimeType type = matches.first();
    if (isA(type, QStringLiteral("application/pdf"))) return PrintRoute::pdf;
    if (type.name().startsWith(QLatin1String("image/"))) return PrintRoute::image;
    // The image tests must come before the text ones: SVG is also XML, and so a kind of plain
    // text, and would otherwise be printed as its source.
    for (const QString& parent : type.allAncestors())
        if (parent.startsWith(QLatin1String("image/"))) return PrintRoute::image;
    // RTF and HTML are kinds of text/plain too. If the plain-text test ran first, both would be
    // printed with their markup showing.
    if (isA(type, QStringLiteral("text/rtf")) || isA(type, QStringLiteral("application/rtf")))
        return PrintRoute::richText;
    if (isA(type, QStringLiteral("text/html"))) return PrintRoute::app;
    if (isA(type, QStringLiteral("text/plain"))) return PrintRoute::plainText;
    // One refused type among the matches is enough, even if it is not the first. A .zip name is
    // refused here, while a .docx name, whose type merely derives from zip, falls through to its
    // application.
    for (const QMimeType& match : matches)
        if (notPrintableTypes().contains(match.name())) return PrintRoute::notPrintable;
    return PrintRoute::app;
}
