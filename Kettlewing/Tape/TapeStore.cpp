/*
 * Keeps lesson tapes as folders on disk and runs recording, playback and export over them. The
 * lists are rebuilt from the folders by reload(), which the saving and removing calls run after
 * touching the disk, so the disk and not memory decides what is shown. A recording moves from
 * start() to stop() to stopped(), with its id telling a late answer which folder it belongs to.
 * While a description is still missing, the unfinished file marks the folder, and recover() must
 * run before reload() to turn such folders into tapes. Listeners learn of new state through
 * changed().
 */
#include "Kettlewing/Tape/TapeStore.h"

#include "Kettlewing/Core/SharedObjects.h"
#include "Kettlewing/Stage/StageController.h"
#include "Kettlewing/Stage/StagePalette.h"
#include "Kettlewing/Stage/StampLibrary.h"
#include "Kettlewing/Tape/TapeExport.h"
#include "Kettlewing/Tape/TapePlayer.h"
#include "Kettlewing/Windows/PermissionGate.h"
#include "Kettlewing/Windows/WindowFit.h"
#include "KettlewingKit/Core/StoredFile.h"
#include "KettlewingKit/Core/SupportFolder.h"
#include "Platform/AtomicFile.h"
#include "Platform/DesktopOpener.h"
#include "Platform/MovieReader.h"
#include "Platform/MovieWriter.h"
#include "Platform/Platform.h"
#include "Platform/RunningApps.h"
#include "Platform/Trash.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace fs = std::filesystem;

namespace {
// Far above what a lesson's description or track holds; a bigger file doesn't read.
constexpr std::uintmax_t maxTapeFileBytes = 128 * 1024 * 1024;

// Folds missing, oversized and unreadable into one empty answer. Where the difference matters, as
// in reload() and damagedTape(), StoredFile::read is called directly for its status.
std::optional<QByteArray> readFile(const fs::path& path)
{
    const StoredFile::Read read = StoredFile::read(path, maxTapeFileBytes);
    if (!read.ok()) return std::nullopt;
    return QByteArray::fromStdString(read.bytes);
}

// Goes through the encoded bytes that Qt itself uses for file names, so the path names the same
// file Qt's dialog showed.
fs::path fromQt(const QString& path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

// Pauses a player and forgets its window when the window closes.
class CloseWatch : public QObject {
public:
    CloseWatch(QObject* parent, std::function<void()> closed) : QObject(parent), m_closed(std::move(closed))
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Runs before the window handles the event itself. The base class's answer lets the event
        // go on, so the close still takes place.
        if (event->type() == QEvent::Close && m_closed) m_closed();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_closed;
};

} // namespace

// Blocks in the dialog's own event loop until the user answers, while timers and other windows go
// on running.
std::optional<fs::path> StageTape::askDestination(const TapeInfo&, const QString& suggested)
{
    QFileDialog dialog(nullptr, QStringLiteral("The movie, with the marks drawn in. No sound."));
    // Above the Lesson Tape panel, which stays on top of other windows.
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("QuickTime movie (*.mov)"));
    // Added when the typed name has no suffix: "Lesson" comes back as "Lesson.mov".
    dialog.setDefaultSuffix(QStringLiteral("mov"));
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (!videos.isEmpty()) dialog.setDirectory(videos);
    dialog.selectFile(suggested);
    // A zero timer fires once exec() is running its event loop, when there is a shown dialog to
    // raise. The dialog is also the timer's context, so the captured reference isn't used after
    // the dialog is gone.
    QTimer::singleShot(0, &dialog, [&dialog] {
        dialog.raise();
        dialog.activateWindow();
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return fromQt(dialog.selectedFiles().constFirst());
}

StageTape::StageTape(Services services, QObject* parent) : QObject(parent), m_services(std::move(services))
{
    if (!m_services.trash) m_services.trash = Trash::unavailable();
    if (!m_services.opener) m_services.opener = DesktopOpener::unavailable();
    if (!m_services.reader) m_services.reader = MovieReader::unavailable();
    if (!m_services.writer) m_services.writer = MovieWriter::unavailable();
    m_clock.setInterval(250);
    // Drives the recording display: each tick, every 250 ms, reads the time, has the pointer
    // sampled and tells listeners. It runs only between start() and the stop or failure of a
    // recording.
    connect(&m_clock, &QTimer::timeout, this, [this] {
        if (!m_recorder) return;
        m_elapsed = m_recorder->recordingTime();
        m_recorder->samplePointer();
        emit changed();
    });
    // Recovery comes first because it writes descriptions that reload() then finds, and fills
    // m_unreadMovies, without which damagedTape() leaves a cut-short recording off the list.
    recover();
    reload();
}

StageTape::~StageTape()
{
    // The players read and write through this store.
    for (const QPointer<QWidget>& window : std::as_const(m_players))
        delete window.data();
}

// The makers of recorders, player windows and the panel are still empty here. Until their setters
// are called, start() reports that recording isn't available, and play() and openPanel() open
// nothing.
StageTape& StageTape::shared()
{
    static QPointer<StageTape> store;
    return SharedObjects::one(store, [] {
        Services s;
        s.folder = defaultFolder();
        s.trash = Platform::shared<Trash>();
        s.opener = Platform::shared<DesktopOpener>();
        s.reader = Platform::shared<MovieReader>();
        s.writer = Platform::shared<MovieWriter>();
        s.permission = [] { return PermissionGate::require(Permission::screenRecording, ToolID::stage); };
        s.destination = askDestination;
        return new StageTape(std::move(s));
    });
}

fs::path StageTape::defaultFolder()
{
    return supportFolder() / "Tapes";
}

fs::path StageTape::folder(const QUuid& id) const
{
    return m_services.folder / TapeInfo::folderName(id).toStdString();
}

// Holds one problem at a time: a new one replaces the last, and nullopt clears it.
void StageTape::setProblem(const std::optional<QString>& problem)
{
    m_problem = problem;
    emit changed();
}

// Files

void StageTape::reload()
{
    // Made first, so that a first run finds an empty folder to list. Both lists are then built
    // aside and put in place together, and listeners hear of it only when they are complete.
    makePrivateFolder(m_services.folder);
    std::error_code ec;
    QList<TapeInfo> found;
    QList<Damaged> damaged;
    // The error-code forms don't throw. A folder that can't be opened gives empty lists, and an
    // error midway ends the walk with what was found so far.
    for (fs::directory_iterator it(m_services.folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path entry = it->path();
        const StoredFile::Read described =
            StoredFile::read(entry / TapeInfo::infoFile.toStdString(), maxTapeFileBytes);
        auto info =
            described.ok() ? TapeInfo::decoded(QByteArray::fromStdString(described.bytes)) : std::nullopt;
        // A tape is addressed by its id: one whose folder has another name would have another
        // tape's files written or trashed in its place.
        if (info && entry.filename() == TapeInfo::folderName(info->id).toStdString()) {
            found.append(std::move(*info));
            continue;
        }
        // Entries without a usable description end here. One whose description decodes but carries
        // another tape's id comes too, and is reported as unreadable if the folder passes the
        // other tests.
        if (auto tape = damagedTape(entry, described.status)) damaged.append(std::move(*tape));
    }
    // Tapes made at the same moment keep the order the directory gave them. Damaged folders need
    // no stable sort, since their paths differ.
    std::stable_sort(found.begin(), found.end(),
                     [](const TapeInfo& a, const TapeInfo& b) { return a.made > b.made; });
    std::sort(damaged.begin(), damaged.end(),
              [](const Damaged& a, const Damaged& b) { return a.folder < b.folder; });
    m_tapes = std::move(found);
    m_damaged = std::move(damaged);
    emit changed();
}

std::optional<StageTape::Damaged> StageTape::damagedTape(const fs::path& entry,
                                                         StoredFile::Status description) const
{
    // Only a folder named as a tape, holding something where its movie goes, is a tape: what
    // else lies here, or can't be looked into, is not listed.
    const QString name = QFile::decodeName(QByteArray::fromStdString(entry.filename().string()));
    // Turning the id back into a folder name rejects other spellings of a valid id, such as one in
    // braces. The recording under way is passed over because its folder has no description yet by
    // design.
    const QUuid id = QUuid::fromString(name);
    if (id.isNull() || TapeInfo::folderName(id) != name || id == m_recordingID) return std::nullopt;
    std::error_code ec;
    // Looks at the entry itself and not at what a link points to, so a link to a folder isn't
    // listed. For the movie below, a link does count as something being there.
    if (!fs::is_directory(fs::symlink_status(entry, ec))) return std::nullopt;
    const auto movie = fs::symlink_status(entry / TapeInfo::movieFile.toStdString(), ec);
    if (ec || !fs::exists(movie)) return std::nullopt;
    Damaged tape{entry, {}, {}};
    // Any status but missing means that a description is there but was of no use, and the
    // unfinished file isn't consulted.
    if (description != StoredFile::Status::missing) {
        tape.why = descriptionUnreadable;
        return tape;
    }
    // With no description, this file tells the cases apart: absent too, the description was lost;
    // present but undecodable or with another id, the recording was cut short and can't be named.
    const StoredFile::Read unfinished =
        StoredFile::read(entry / TapeInfo::unfinishedFile.toStdString(), maxTapeFileBytes);
    if (unfinished.status == StoredFile::Status::missing) {
        tape.why = descriptionMissing;
        return tape;
    }
    const auto info =
        unfinished.ok() ? TapeInfo::decoded(QByteArray::fromStdString(unfinished.bytes)) : std::nullopt;
    if (!info || info->id != id) {
        tape.why = cutShortUnreadable;
        return tape;
    }
    // Listed once the start's recovery found its movie unreadable; a recording that failed to
    // stop in this run stays unlisted until the next start looks at its movie.
    const auto unread = m_unreadMovies.constFind(name);
    if (unread == m_unreadMovies.constEnd()) return std::nullopt;
    tape.name = info->name;
    tape.why = movieUnreadable;
    // Adds the reader's words as a sentence of their own, with one full stop: both "Bad header"
    // and "Bad header." end up as "Bad header.".
    if (!unread->isEmpty())
        tape.why += QLatin1Char(' ') + *unread +
                    (unread->endsWith(QLatin1Char('.')) ? QString() : QStringLiteral("."));
    return tape;
}

// The write's result is dropped, but the reload reads the description back from disk, so the list
// shows what is stored there and not what was asked for.
void StageTape::save(const TapeInfo& info)
{
    (void)AtomicFile::write(folder(info.id) / TapeInfo::infoFile.toStdString(), info.encoded().toStdString());
    reload();
}

// An unreadable track and one without marks look the same to the caller: both come back empty.
TapeTrack StageTape::track(const TapeInfo& info, std::optional<int> version) const
{
    const int n = version.value_or(info.current);
    const auto bytes = readFile(folder(info.id) / TapeInfo::trackFile(n).toStdString());
    if (!bytes) return {};
    return TapeTrack::decoded(*bytes).value_or(TapeTrack());
}

void StageTape::save(const TapeTrack& track, const TapeInfo& info, int version)
{
    (void)AtomicFile::write(folder(info.id) / TapeInfo::trackFile(version).toStdString(),
                            track.encoded().toStdString());
}

// The two scans only find out whether something other than spaces and tabs is left. For " Intro "
// they stop around the word and the name is stored with its spaces; for two spaces begin meets end
// and the old name stays. The description is rewritten either way.
void StageTape::rename(const TapeInfo& info, const QString& name)
{
    TapeInfo copy = info;
    qsizetype begin = 0, end = name.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(name[begin]))
        ++begin;
    while (end > begin && blank(name[end - 1]))
        --end;
    if (begin < end) copy.name = name;
    save(copy);
}

// If the move fails, the folder is still there and the reload simply lists the tape again.
void StageTape::remove(const TapeInfo& info)
{
    (void)m_services.trash->moveToTrash(folder(info.id));
    reload();
}

void StageTape::remove(const Damaged& tape)
{
    (void)m_services.trash->moveToTrash(tape.folder);
    reload();
}

void StageTape::reveal(const Damaged& tape)
{
    if (m_services.opener->reveal(tape.movie())) return;
    setProblem(notShown + QFile::decodeName(QByteArray::fromStdString(tape.folder.string())) +
               QStringLiteral("."));
}

// Takes each folder through the same gates: no description, a readable unfinished file, a folder
// name matching its id, and not the recording under way. The movie then decides between making a
// tape, leaving the folder alone and moving it to the Trash.
void StageTape::recover()
{
    std::error_code ec;
    for (fs::directory_iterator it(m_services.folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path entry = it->path();
        // A folder that can't be looked into is left alone: unreadable tapes are not listed.
        std::error_code statusError;
        const auto described = fs::symlink_status(entry / TapeInfo::infoFile.toStdString(), statusError);
        // A description that exists, even a damaged one, means there is nothing to recover:
        // writing a new one would replace it.
        if (!fs::status_known(described) || fs::exists(described)) continue;
        const auto bytes = readFile(entry / TapeInfo::unfinishedFile.toStdString());
        if (!bytes) continue;
        auto info = TapeInfo::decoded(*bytes);
        if (!info || entry.filename() != TapeInfo::folderName(info->id).toStdString()) continue;
        if (info->id == m_recordingID) continue;
        QString error;
        // Starts as the cautious answer: if the reader fails without saying how, the folder is
        // kept and not moved to the Trash.
        auto failure = MovieReader::Failure::unreadable;
        const auto movie =
            m_services.reader->open(entry / TapeInfo::movieFile.toStdString(), &error, &failure);
        if (!movie && failure != MovieReader::Failure::noMovie) {
            // It may be whole: denied to this user, on a failing disk, no movie engine here, or
            // pictures behind a damaged header.
            m_unreadMovies.insert(TapeInfo::folderName(info->id), error);
            continue;
        }
        const double length = movie ? movie->info().duration : 0;
        // Written as a negated comparison so that a length that is not a number counts as empty
        // too, along with zero and negative ones.
        if (!movie || !(length > 0)) {
            // Nothing was recorded in it.
            (void)m_services.trash->moveToTrash(entry);
            continue;
        }
        info->duration = length;
        // The description must be stored before the unfinished file goes. If the write fails, that
        // file stays and the next start tries again; if only the removal fails, the description's
        // presence makes later recoveries skip the folder.
        const auto written =
            AtomicFile::write(entry / TapeInfo::infoFile.toStdString(), info->encoded().toStdString());
        std::error_code removed;
        if (written.empty()) fs::remove(entry / TapeInfo::unfinishedFile.toStdString(), removed);
    }
}

// Recording

QScreen* StageTape::screenToRecord() const
{
    // An injected choice is final, even when it is null. Otherwise the order is the palette's
    // screen, the primary one, then the first known; with no screens the result is null and goes
    // on to the recorder maker.
    if (m_services.screen) return m_services.screen();
    if (StagePalette* palette = StageController::shared().palette())
        if (QScreen* s = palette->screen()) return s;
    if (QScreen* s = QGuiApplication::primaryScreen()) return s;
    const auto all = QGuiApplication::screens();
    return all.isEmpty() ? nullptr : all.constFirst();
}

void StageTape::start()
{
    if (m_recording) return;
    if (m_services.permission && !m_services.permission()) return;
    m_problem.reset();
    QScreen* screen = screenToRecord();
    const QUuid id = QUuid::createUuid();
    const fs::path where = folder(id);
    // The recorder expects its folder to exist, so it is made before the maker is called and
    // removed again when no recorder comes back.
    makePrivateFolder(where);
    std::error_code ec;
    std::shared_ptr<TapeRecording> recorder =
        m_services.recorder ? m_services.recorder(id, screen, where) : nullptr;
    if (!recorder) {
        fs::remove_all(where, ec);
        setProblem(startFailed + QStringLiteral("recording isn't available here"));
        return;
    }
    // The state is complete before listeners or the recorder are called. With the id set, a reload
    // from here on leaves the new folder out of the damaged list, and a failure reported at once
    // finds a recording to end.
    m_recorder = recorder;
    m_recordingID = id;
    m_recording = true;
    m_elapsed = 0;
    emit changed();
    // Held weakly: a recorder the store has let go answers into nothing it could harm.
    std::weak_ptr<TapeRecording> weak = recorder;
    QPointer<StageTape> self(this);
    // Success needs no action here, since the recording already counts as running.
    recorder->start([self, weak, id](std::optional<QString> failure) {
        if (!self || !failure) return;
        self->startFailed_(weak.lock(), id, *failure);
    });
    // A start that failed within the call has already reset m_recorder, and the clock must not run
    // for it.
    if (m_recorder == recorder) m_clock.start();
}

// Each recording has a fresh id, so the failed one's folder can be removed whether or not a newer
// recording has taken its place.
void StageTape::startFailed_(const std::shared_ptr<TapeRecording>& recorder, const QUuid& id,
                             const QString& message)
{
    // Only the recording that failed is ended: a newer one started since carries on.
    if (recorder && m_recorder == recorder) {
        m_recording = false;
        m_recorder.reset();
        m_recordingID = QUuid();
        m_clock.stop();
        m_problem = startFailed + message;
    }
    std::error_code ec;
    fs::remove_all(folder(id), ec);
    emit changed();
}

void StageTape::stop()
{
    if (!m_recording || !m_recorder) return;
    // The store is free again before the recorder is asked to finish, so a new recording can start
    // while the old movie is still being completed. The answer carries the old id and leaves the
    // newer recording's state alone.
    m_recording = false;
    m_clock.stop();
    std::shared_ptr<TapeRecording> recorder = std::move(m_recorder);
    const QUuid id = m_recordingID;
    m_recordingID = QUuid();
    emit changed();
    QPointer<StageTape> self(this);
    // The recorder stays alive until it has answered.
    recorder->stop([self, recorder, id](std::optional<TapeInfo> info) {
        if (self) self->stopped(id, info);
    });
}

// Without a description the folder is left as it is, for recover() to judge by its movie at the
// next start.
void StageTape::stopped(const QUuid& id, const std::optional<TapeInfo>& info)
{
    if (!info) {
        setProblem(notSaved);
        return;
    }
    save(*info);
    // save() doesn't report a failed write, so the description is looked for on disk. Until it is
    // there, the unfinished file is what the next start can rebuild the tape from.
    const fs::path where = folder(id);
    std::error_code ec;
    if (fs::exists(where / TapeInfo::infoFile.toStdString(), ec))
        fs::remove(where / TapeInfo::unfinishedFile.toStdString(), ec);
}

// A recording goes before playback: with both under way, the first call ends the recording and a
// second pauses the player.
void StageTape::remoteStop()
{
    if (m_recording) {
        stop();
    } else if (m_playing) {
        m_playing->pause();
    }
}

void StageTape::addChapter()
{
    if (m_recorder) m_recorder->addChapter();
}

// Windows

void StageTape::play(const TapeInfo& info)
{
    // Null for a tape not opened yet as well as for a window already destroyed, so both get a new
    // one. Fronting an open window doesn't make its player the current one.
    if (QWidget* open = m_players.value(info.id)) {
        open->show();
        open->raise();
        open->activateWindow();
        return;
    }
    if (!m_services.playerWindow) return;
    // The player has no owner until the window exists, hence the delete when none is made.
    // Afterwards it is the window's child and goes with it.
    auto* player = new TapePlayer(info, *this);
    QWidget* window = m_services.playerWindow(*player);
    if (!window) {
        delete player;
        return;
    }
    player->setParent(window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(info.name);
    const QUuid id = info.id;
    QPointer<TapePlayer> weakPlayer(player);
    window->installEventFilter(new CloseWatch(window, [this, id, weakPlayer] {
        if (weakPlayer) weakPlayer->pause();
        // Dropped at the close, before the window's own deletion, so playing the tape again makes
        // a new window and doesn't front the one going away.
        m_players.remove(id);
        // Closing an older window leaves the player opened after it as the current one.
        if (m_playing == weakPlayer) m_playing = nullptr;
        emit changed();
    }));
    m_players.insert(id, window);
    m_playing = player;
    emit changed();
    window->show();
    window->raise();
    window->activateWindow();
}

void StageTape::openPanel()
{
    // Made on first use and kept. m_panel turns null if the panel is destroyed, and the next call
    // then makes and places a new one.
    if (!m_panel && m_services.panel) {
        m_panel = m_services.panel();
        // At its own size where the screen has room for it with its frame, else at what it has,
        // centred on the screen new windows open on; fronting it again leaves it where it is.
        if (m_panel) {
            WindowFit::setMinimum(m_panel, m_panel->minimumSize());
            WindowFit::open(m_panel, m_panel->size());
        }
    }
    if (!m_panel) return;
    m_panel->show();
    m_panel->raise();
    // Over whatever desktop the presenter goes to, as the palette and the guests' panel are.
    Platform::get<RunningApps>().setOnAllDesktops(m_panel->winId());
}

// Export

QString StageTape::suggestedName(const QString& tapeName)
{
    // Characters are dropped, not replaced: "Unit 3/4" gives "Unit 34.mov". Trimming serves only
    // the tests below, so outer spaces stay in the name, while a tape called ".." gives
    // "Lesson.mov".
    QString name;
    name.reserve(tapeName.size());
    for (QChar c : tapeName) {
        if (c == QLatin1Char('/') || c.category() == QChar::Other_Control) continue;
        name.append(c);
    }
    // A name of dots alone would name this folder or the one above it.
    if (name.trimmed().isEmpty() || name.trimmed() == QLatin1String(".") ||
        name.trimmed() == QLatin1String(".."))
        name = QStringLiteral("Lesson");
    return name + QStringLiteral(".mov");
}

void StageTape::exportMovie(const TapeInfo& info)
{
    if (m_exporting) return;
    if (!m_services.destination) return;
    // Asked before the export is marked as running, so a cancelled dialog changes nothing that
    // listeners see.
    const auto destination = m_services.destination(info, suggestedName(info.name));
    if (!destination || destination->empty()) return;
    m_exporting = Exporting{info.name, 0};
    emit changed();

    TapeExport::Job job;
    // The job gets its own copies of the description, the current track and the looks, all
    // gathered before it starts, so later edits to the tape don't reach an export under way.
    job.info = info;
    job.track = track(info);
    job.movie = folder(info.id) / TapeInfo::movieFile.toStdString();
    job.destination = *destination;
    job.looks = m_services.looks ? m_services.looks(job.track)
                                 : TapeExport::snapshot(job.track, StampLibrary::shared(),
                                                        StageController::shared().pointer());
    job.reader = m_services.reader;
    job.writer = m_services.writer;
    QPointer<StageTape> self(this);
    const fs::path target = *destination;
    // Reports are queued to the application object's thread, whichever thread they come from. The
    // store is checked there, at the time of use, since it may be gone before a report arrives.
    TapeExport::start(std::move(job), [self, target](double progress, bool done, const QString& error) {
        QMetaObject::invokeMethod(
            qApp,
            [self, target, progress, done, error] {
                if (!self) return;
                if (!done) {
                    if (self->m_exporting) {
                        self->m_exporting->progress = progress;
                        emit self->changed();
                    }
                    return;
                }
                self->finishExport(target, error);
            },
            Qt::QueuedConnection);
    });
}

void StageTape::finishExport(const fs::path& destination, const QString& error)
{
    // Cleared before listeners are told, on failure as on success, so that a new export can be
    // asked for right away.
    m_exporting.reset();
    if (!error.isEmpty()) {
        setProblem(exportFailed + error);
        return;
    }
    emit changed();
    m_services.opener->reveal(destination);
}
