/*
 * Collects facts about the machine from the os-release reader, a product name file, sysconf and
 * the system locale. This class keeps no results, so a new call gathers them again.
 */
#include "Platform/Linux/LinuxSystemSnapshot.h"

#include "Platform/Linux/OsRelease.h"

#include <QFile>
#include <QLocale>
#include <unistd.h>

LinuxSystemSnapshot::LinuxSystemSnapshot(std::filesystem::path productName)
    : m_productName(std::move(productName))
{
}

SystemFacts LinuxSystemSnapshot::facts() const
{
    SystemFacts f;
    const auto release = OsRelease().read();
    f.osVersion = release.versionId;
    f.prettyName = release.prettyName;

    QFile product(QFile::decodeName(QByteArray(m_productName.c_str())));
    if (product.open(QIODevice::ReadOnly)) f.model = QString::fromUtf8(product.read(256)).trimmed();

    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    // sysconf returns -1 for a value it can't tell. Both factors are widened first, as the product
    // can exceed a 32-bit long.
    if (pages > 0 && pageSize > 0) f.memoryBytes = qint64(pages) * qint64(pageSize);

    const QLocale locale = QLocale::system();
    f.locale = locale.name();
    f.languages = locale.uiLanguages();
    return f;
}
