/*
 * Loads one JSON object from disk into memory when constructed, and writes the whole object back
 * after each change that really alters it. What loading finds decides whether saving is allowed: a
 * missing, sound or successfully moved file leaves it on, while a file that had to stay where it
 * was turns it off. That decision travels in m_lastWriteError, which otherwise holds the text of
 * the latest failed save. Trouble goes both to the system log and, in fuller words, to
 * reportTrouble.
 */
#include "Platform/Linux/FileDefaults.h"

#include "KettlewingKit/Core/StoredFile.h"
#include "KettlewingKit/Core/SupportFolder.h"
#include "Platform/AtomicFile.h"
#include "Platform/SystemLog.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <system_error>

namespace fs = std::filesystem;

namespace {
// A path as the user reads it; bytes that aren't UTF-8 show as replacement marks.
QString shown(const fs::path& path)
{
    return QString::fromUtf8(QByteArray::fromStdString(path.native()));
}
} // namespace

FileDefaults::FileDefaults(fs::path file) : m_file(std::move(file))
{
    // The only call to load(), so a refusal to save that it sets lasts as long as the object.
    load();
}

fs::path FileDefaults::standardFile()
{
    // The generic location carries no application folder, so the next line adds it.
    const auto base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return fs::path(QFile::encodeName(base).toStdString()) / "Kettlewing" / "preferences.json";
}

void FileDefaults::load()
{
    const StoredFile::Read read = StoredFile::read(m_file, maximumSize);
    // Nothing to report: the values stay empty and the first change creates the file.
    if (read.status == StoredFile::Status::missing) return;
    // A FIFO, device or link would block the start or feed anything: leave it, keep changes in memory.
    if (read.status == StoredFile::Status::notRegular) {
        systemLog(
            QStringLiteral("The preferences path is not a regular file; using defaults without saving."));
        // save() compares against this exact word; changing it in one place only would let the
        // next change replace the file.
        m_lastWriteError = QStringLiteral("unreadable");
        reportTrouble(
            QStringLiteral("Kettlewing couldn't read its preferences: %1 is not a regular file. It started "
                           "from its defaults, and changes last only until it quits.")
                .arg(shown(m_file)));
        return;
    }
    if (read.status == StoredFile::Status::tooLarge) {
        // Moving the file away frees its path, so later changes can still be saved.
        setAside(QStringLiteral("larger than %1 bytes").arg(maximumSize));
        return;
    }
    if (!read.ok()) {
        // Unreadable but possibly intact: leave it where it is and keep changes in memory only.
        const QString why = QString::fromLocal8Bit(read.reason().c_str());
        systemLog(QStringLiteral("Couldn't read the preferences (%1); using defaults.").arg(why));
        m_lastWriteError = QStringLiteral("unreadable");
        reportTrouble(QStringLiteral("Kettlewing couldn't read its preferences (%1): %2. It started from its "
                                     "defaults, and changes last only until it quits.")
                          .arg(shown(m_file), why));
        return;
    }
    const QByteArray bytes = QByteArray::fromStdString(read.bytes);
    QJsonParseError err{};
    const auto doc = QJsonDocument::fromJson(bytes, &err);
    // An empty file fails here too, since no bytes are not valid JSON.
    if (err.error != QJsonParseError::NoError) {
        setAside(err.errorString());
        return;
    }
    // Valid JSON such as [] gets this far; doc.object() would turn it into an empty object, and
    // the next save would overwrite the file.
    if (!doc.isObject()) {
        setAside(QStringLiteral("not a JSON object"));
        return;
    }
    m_values = doc.object();
}

void FileDefaults::setAside(const QString& reason)
{
    const auto stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
    fs::path target;
    // A rename replaces an existing target, so a free name is looked for first. Two damaged files
    // within one second end in the bare stamp and then in the stamp plus "-1". If exists() itself
    // fails it returns false, and the rename reports the problem.
    for (int n = 0; n < 1000; ++n) {
        target = m_file;
        target += ".damaged-" + stamp + (n ? "-" + std::to_string(n) : "");
        std::error_code ec;
        if (!fs::exists(target, ec)) break;
    }
    std::error_code ec;
    fs::rename(m_file, target, ec);
    if (ec) {
        // Could not move it: never overwrite what may still be recovered, keep changes in memory.
        m_lastWriteError = QStringLiteral("damaged file could not be moved");
        systemLog(QStringLiteral("The preferences file is damaged (%1) and couldn't be moved aside (%2); "
                                 "using defaults without saving.")
                      .arg(reason, QString::fromStdString(ec.message())));
        reportTrouble(
            QStringLiteral("Kettlewing's preferences file (%1) is damaged and couldn't be moved aside. It "
                           "started from its defaults, and changes last only until it quits.")
                .arg(shown(m_file)));
        return;
    }
    // m_lastWriteError stays empty on this path, so saving remains on.
    m_damagedCopy = target;
    reportTrouble(
        QStringLiteral("Kettlewing's preferences file was damaged, so it started from its defaults. The "
                       "old file is kept as %1.")
            .arg(shown(target)));
    systemLog(
        QStringLiteral("The preferences file was damaged (%1); kept it as %2 and started from defaults.")
            .arg(reason, QString::fromStdString(target.filename().string())));
}

void FileDefaults::setValue(const QString& key, const QJsonValue& value)
{
    // Null and undefined both mean removal, so a null is never stored by this method.
    const bool remove = value.isUndefined() || value.isNull();
    if (remove) {
        if (!m_values.contains(key)) return;
        m_values.remove(key);
    } else {
        // An equal value costs no disk write. After a failed save, the next real change writes
        // this one too, as the whole object goes out.
        if (m_values.value(key) == value && m_values.contains(key)) return;
        m_values.insert(key, value);
    }
    save();
}

void FileDefaults::save()
{
    // Returning before the assignment at the end keeps the marker in place for later calls.
    if (m_lastWriteError == QLatin1String("unreadable") ||
        m_lastWriteError == QLatin1String("damaged file could not be moved"))
        return;
    std::error_code ec;
    makePrivateFolder(m_file.parent_path());
    // Narrows a folder that already existed with wider permissions. A failure lands in ec and
    // doesn't stop the save.
    fs::permissions(m_file.parent_path(), fs::perms::owner_all, fs::perm_options::replace, ec);
    const QByteArray bytes = QJsonDocument(m_values).toJson(QJsonDocument::Indented);
    const auto error =
        AtomicFile::write(m_file, std::string_view(bytes.constData(), size_t(bytes.size())), 0600);
    const auto text = QString::fromStdString(error);
    // Logs a failure only when it differs from the last outcome: errors A, A, B give two lines,
    // and A after a success is logged again.
    if (!text.isEmpty() && text != m_lastWriteError)
        systemLog(QStringLiteral("Couldn't save the preferences: %1").arg(text));
    // Said once a run: a read-only disk would otherwise speak at every change.
    if (!text.isEmpty() && !m_toldWriteError) {
        m_toldWriteError = true;
        reportTrouble(
            QStringLiteral("Kettlewing can't save its preferences to %1 (%2). It keeps running, but "
                           "changes last only until it quits.")
                .arg(shown(m_file), text));
    }
    // Empty after a success, which lets the same error be logged anew; m_toldWriteError is not
    // reset.
    m_lastWriteError = text;
}
