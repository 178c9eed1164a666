/*
 * Holds one parsed hosts file in memory and moves it between the disk, the editor windows and the
 * backups. load() reads bytes through the writer, decodes and parses them, and keeps bytes and
 * text as the baseline for changed() and save(). Edits arrive by setFile() and the two replace
 * calls, which raise m_version and then signal. save() stores the baseline bytes as a backup and
 * starts a write; its callback clears m_saving and, on success, loads again. restore() feeds a
 * backup's text through the same save().
 */
#include "Kettlewing/Hosts/HostsEditor.h"

#include "Kettlewing/Core/SharedObjects.h"
#include "Kettlewing/Hosts/HostsEditorView.h"
#include "Kettlewing/Windows/ToolWindows.h"
#include "KettlewingKit/Core/StoredFile.h"
#include "KettlewingKit/Core/SupportFolder.h"
#include "Platform/AtomicFile.h"
#include "Platform/Clock.h"
#include "Platform/Platform.h"
#include "Platform/PrivilegedHostsWriter.h"

#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QTimeZone>
#include <algorithm>
#include <cstring>

namespace fs = std::filesystem;

namespace {

// Backups as loaded, so the biggest hosts file we read is the biggest backup we read back.
constexpr qint64 maxBackup = 64 * 1024 * 1024;

// Fractions of a second are cut off, and UTC with fixed-width fields makes the order of names the
// order of time: 0 gives 1970-01-01T00-00-00.
QString stamp(double seconds)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(qint64(seconds), Qt::UTC);
    return t.toString(QStringLiteral("yyyy-MM-dd'T'HH-mm-ss"));
}

} // namespace

HostsEditor::HostsEditor(std::shared_ptr<PrivilegedHostsWriter> writer, std::shared_ptr<Clock> clock,
                         fs::path backups, QObject* parent)
    : QObject(parent), m_writer(std::move(writer)), m_clock(std::move(clock)), m_backups(std::move(backups))
{
}

HostsEditor::~HostsEditor() = default;

HostsEditor& HostsEditor::shared()
{
    static QPointer<HostsEditor> editor;
    return SharedObjects::one(editor, [] {
        return new HostsEditor(Platform::shared<PrivilegedHostsWriter>(), Platform::shared<Clock>(),
                               supportFolder() / "Hosts Backups");
    });
}

void HostsEditor::setFile(HostsFile file)
{
    m_file = std::move(file);
    ++m_version;
    emit fileChanged();
}

void HostsEditor::replaceLines(size_t first, size_t count, std::vector<HostsFile::Line> lines)
{
    const auto span = m_file.replaceLines(first, count, std::move(lines));
    ++m_version;
    emit linesChanged(span.first, span.removed, span.added);
}

void HostsEditor::replaceRawLines(size_t rawLines, size_t first, size_t count, QStringView text)
{
    const auto span = m_file.replaceRawLines(rawLines, first, count, text);
    ++m_version;
    emit linesChanged(span.first, span.removed, span.added);
}

QString HostsEditor::path() const
{
    return m_writer->path();
}

void HostsEditor::load()
{
    const auto loaded = m_writer->read();
    std::optional<QString> text;
    QString problem = loaded.error;
    if (problem.isEmpty()) {
        text = HostsFile::decode(loaded.bytes);
        if (!text) problem = QStringLiteral("%1 isn't UTF-8 text, so it can't be edited here.").arg(path());
    }
    // A failed read leaves empty bytes, empty text and a parse of empty text; m_loaded is what
    // tells this from a hosts file that really is empty.
    m_loaded = text.has_value();
    m_loadedBytes = m_loaded ? loaded.bytes : QByteArray();
    m_original = text.value_or(QString());
    m_file = HostsFile::parse(m_original);
    ++m_version;
    if (!m_loaded)
        m_note = problem;
    else if (const QString setup = m_writer->setupNote(); !setup.isEmpty())
        m_note = setup;
    else
        m_note.reset();
    emit fileChanged();
    emit stateChanged();
}

bool HostsEditor::changed() const
{
    // Without writing the text: this runs on every keystroke.
    return !m_file.hasText(m_original) && !m_file.hasText(m_original, true);
}

void HostsEditor::open()
{
    load();
    ToolWindows::show(QStringLiteral("Hosts Editor"), QSize(760, 560), [](const ToolWindows::Close& close) {
        return new HostsEditorView(HostsEditor::shared(), close);
    });
}

fs::path HostsEditor::backups() const
{
    makePrivateFolder(m_backups);
    return m_backups;
}

std::vector<fs::path> HostsEditor::backupList() const
{
    std::vector<fs::path> list;
    std::error_code ec;
    for (fs::directory_iterator it(backups(), ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().rfind("hosts-", 0) == 0) list.push_back(it->path());
    }
    // In descending order a name comes after its own longer form, so hosts-…-00-2 stands above
    // hosts-…-00, the earlier save of that second.
    std::stable_sort(list.begin(), list.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() > b.filename().string();
    });
    return list;
}

void HostsEditor::setNote(std::optional<QString> note)
{
    m_note = std::move(note);
    emit stateChanged();
}

void HostsEditor::writeBackup()
{
    // Never over an earlier backup: two saves in one second keep both, the later with a suffix.
    const fs::path folder = backups();
    const std::string base = "hosts-" + stamp(m_clock->now()).toStdString();
    for (int n = 1; n < 1000; ++n) {
        const fs::path candidate = folder / (n == 1 ? base : base + "-" + std::to_string(n));
        QFile reserve(QFile::decodeName(QByteArray::fromStdString(candidate.string())));
        // NewOnly creates the file or fails in one step, so the name is claimed before anything is
        // written; a taken name moves on to the next suffix, -2 up to -999.
        if (!reserve.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (reserve.exists()) continue;
            return;
        }
        reserve.close();
        // A non-empty result is an error: the reserved file is then removed, so that backupList()
        // doesn't offer an empty one.
        if (!AtomicFile::write(candidate,
                               std::string_view(m_loadedBytes.constData(), size_t(m_loadedBytes.size())))
                 .empty()) {
            std::error_code ec;
            fs::remove(candidate, ec);
        }
        return;
    }
}

void HostsEditor::save(const QString& text)
{
    if (m_saving) return;
    if (!m_loaded) {
        setNote(
            QStringLiteral("Not saved: %1 couldn't be read, so it can't be replaced safely.").arg(path()));
        return;
    }
    m_saving = true;
    emit stateChanged();
    writeBackup();

    // The helper refuses it as root; nobody should be asked for a password to be refused.
    if (text.contains(QChar(0))) {
        // The writer's callback doesn't run on this path, so the flag is cleared here; left set,
        // it would turn away each later save.
        m_saving = false;
        setNote(QStringLiteral("Not saved: the text holds a NUL character."));
        return;
    }
    // The result can arrive after the editor is destroyed; the guarded pointer is null by then and
    // the callback returns.
    QPointer<HostsEditor> self(this);
    m_writer->write(text.toUtf8(), m_loadedBytes, [self](const PrivilegedHostsWriter::Result& result) {
        if (!self) return;
        self->m_saving = false;
        using Outcome = PrivilegedHostsWriter::Outcome;
        switch (result.outcome) {
        case Outcome::Saved:
            // load() comes first because it clears or replaces the note. It also makes the new
            // bytes the baseline, so the next backup holds what was just saved.
            self->load();
            self->setNote(QString::fromLatin1(savedNote));
            break;
        // From here on the file and the baseline stay as they were, so unsaved edits remain and
        // can be saved again.
        case Outcome::Cancelled:
            self->setNote(QString::fromLatin1(cancelledNote));
            break;
        case Outcome::Failed:
            self->setNote(QStringLiteral("Not saved: %1.").arg(result.message));
            break;
        case Outcome::Unavailable:
            self->setNote(result.message);
            break;
        }
    });
}

bool HostsEditor::restore(const fs::path& backup)
{
    const QString name = QFile::decodeName(QByteArray::fromStdString(backup.filename().string()));
    const StoredFile::Read read = StoredFile::read(backup, std::uintmax_t(maxBackup));
    if (!read.ok()) {
        QString why;
        switch (read.status) {
        case StoredFile::Status::notRegular:
            why = QStringLiteral("it isn't a regular file");
            break;
        case StoredFile::Status::tooLarge:
            why = QStringLiteral("it is larger than %1 MiB").arg(maxBackup / (1024 * 1024));
            break;
        default:
            why = QString::fromLocal8Bit(std::strerror(read.error));
            break;
        }
        setNote(QStringLiteral("Not restored: %1 couldn't be read (%2).").arg(name, why));
        return false;
    }
    const auto text = HostsFile::decode(QByteArray::fromStdString(read.bytes));
    if (!text) {
        setNote(QStringLiteral("Not restored: %1 isn't UTF-8 text.").arg(name));
        return false;
    }
    // The text goes straight to save() without touching m_file: a cancelled prompt keeps the edits
    // in the windows, while a finished save reloads over them. The true below means the text was
    // handed on, not that it was written.
    save(*text);
    return true;
}
