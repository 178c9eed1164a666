/*
 * Turns a desktop id and an optional path into one launcher call, handing the file over as a
 * percent-encoded file URL.
 */
#include "Kettlewing/Reopen/ReopenLaunch.h"

#include "Platform/AppLauncher.h"
#include "Platform/Platform.h"

#include <QFile>
#include <QUrl>

bool launchDesktopApp(const QString& appID, const std::optional<std::filesystem::path>& file)
{
    QString id = appID;
    if (id.endsWith(QLatin1String(".desktop"))) id.chop(8);
    QStringList uris;
    if (file)
        uris << QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(file->string())))
                    .toString(QUrl::FullyEncoded);
    // The launcher's result holds a value on failure, hence the negation.
    return !Platform::get<AppLauncher>().launchWithURIs(id, uris).has_value();
}
