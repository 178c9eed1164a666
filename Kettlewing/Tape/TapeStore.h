#pragma once

#include "Kettlewing/Tape/TapeExport.h"
#include "Kettlewing/Tape/TapePlayer.h"
#include "KettlewingKit/Core/StoredFile.h"
#include "KettlewingKit/Tape/TapeInfo.h"
#include "KettlewingKit/Tape/TapeTrack.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class DesktopOpener;
class MovieReader;
class MovieWriter;
class QScreen;
class Trash;

// One recording as the store drives it; the tape recorder is one.
class TapeRecording {
public:
    virtual ~TapeRecording() = default;
    // Begins recording; `done` comes once, on the main thread: nothing, or why it failed.
    virtual void start(std::function<void(std::optional<QString>)> done) = 0;
    // Seconds since the first frame written, 0 before it.
    virtual double recordingTime() const = 0;
    // Called every 0.25 s while recording.
    virtual void samplePointer() = 0;
    virtual void addChapter() = 0;
    // Ends recording (also while the start is still under way); `done` comes once, on the main
    // thread, with the new tape's description, or nothing when no usable movie was written.
    virtual void stop(std::function<void(std::optional<TapeInfo>)> done) = 0;
};

// The one tape store: where lesson tapes live, their list, their files, the recording under
// way, one player window per tape and the export. Main thread only.
class StageTape : public QObject {
    Q_OBJECT
public:
    using RecorderMaker = std::function<std::shared_ptr<TapeRecording>(const QUuid& id, QScreen* screen,
                                                                       const std::filesystem::path& folder)>;
    using PlayerWindowMaker = std::function<QWidget*(TapePlayer& player)>;
    using PanelMaker = std::function<QWidget*()>;
    // Asks where to write an export, suggesting a file name; nothing when cancelled.
    using DestinationAsker =
        std::function<std::optional<std::filesystem::path>(const TapeInfo& info, const QString& suggested)>;

    struct Services {
        std::filesystem::path folder; // the Tapes folder
        std::shared_ptr<Trash> trash;
        std::shared_ptr<DesktopOpener> opener;
        std::shared_ptr<MovieReader> reader;
        std::shared_ptr<MovieWriter> writer;
        // Empty: no recording can start.
        RecorderMaker recorder;
        // Whether recording the screen is allowed; false after showing why not. Empty: allowed.
        std::function<bool()> permission;
        // The display to record. Empty: the Stage palette's, else the primary one.
        std::function<QScreen*()> screen;
        DestinationAsker destination;
        // What the export draws stamps and the pointer with. Empty: the Stage's own.
        std::function<TapeExport::Looks(const TapeTrack&)> looks;
        // The window of a player, made by the player window; empty: no window opens.
        PlayerWindowMaker playerWindow;
        PanelMaker panel;
    };

    // A folder named as a tape that holds a movie but isn't listed as one: its description
    // doesn't read, or its recording was cut short and its movie can't be read now. Nothing in
    // it is touched; the panel lists it with why, and the movie can be shown.
    struct Damaged {
        std::filesystem::path folder;
        // The name a description still gives, else empty.
        QString name;
        QString why;
        std::filesystem::path movie() const { return folder / TapeInfo::movieFile.toStdString(); }
        friend bool operator==(const Damaged&, const Damaged&) = default;
    };

    static inline const QString startFailed = QStringLiteral("Couldn't record the screen: ");
    static inline const QString notSaved = QStringLiteral("The recording couldn't be saved.");
    static inline const QString exportFailed = QStringLiteral("The movie couldn't be written: ");
    static inline const QString descriptionUnreadable = QStringLiteral("Its description couldn't be read.");
    static inline const QString descriptionMissing = QStringLiteral("Its description is missing.");
    static inline const QString cutShortUnreadable =
        QStringLiteral("Its recording was cut short, and its description couldn't be read.");
    // Followed by the reader's own words.
    static inline const QString movieUnreadable =
        QStringLiteral("Its recording was cut short, and its movie couldn't be read.");
    static inline const QString notShown =
        QStringLiteral("The file manager couldn't be opened. The movie is in ");

    // Recovers the tapes an interrupted recording left (see recover), then lists the tapes.
    explicit StageTape(Services services, QObject* parent = nullptr);
    ~StageTape() override;

    // Over the installed services and `defaultFolder()`, made on first use.
    static StageTape& shared();
    // "$XDG_DATA_HOME/Kettlewing/Tapes"
    static std::filesystem::path defaultFolder();
    // The app's asker of an export's destination: a save dialog in front of every window,
    // opening in the Videos folder.
    static std::optional<std::filesystem::path> askDestination(const TapeInfo& info,
                                                               const QString& suggested);
    // A tape's folder: its id as upper-case text in the Tapes folder. Creates nothing.
    std::filesystem::path folder(const QUuid& id) const;
    const std::filesystem::path& tapesFolder() const { return m_services.folder; }

    // The app's wiring sets these once the windows and the recorder exist.
    void setRecorderMaker(RecorderMaker maker) { m_services.recorder = std::move(maker); }
    void setPlayerWindowMaker(PlayerWindowMaker maker) { m_services.playerWindow = std::move(maker); }
    void setPanelMaker(PanelMaker maker) { m_services.panel = std::move(maker); }
    void setDestinationAsker(DestinationAsker asker) { m_services.destination = std::move(asker); }
    const Services& services() const { return m_services; }

    bool recording() const { return m_recording; }
    double elapsed() const { return m_elapsed; }
    // Newest first.
    const QList<TapeInfo>& tapes() const { return m_tapes; }
    // In the order of their folders' names.
    const QList<Damaged>& damaged() const { return m_damaged; }
    struct Exporting {
        QString name;
        double progress = 0;
        friend bool operator==(const Exporting&, const Exporting&) = default;
    };
    const std::optional<Exporting>& exporting() const { return m_exporting; }
    const std::optional<QString>& problem() const { return m_problem; }
    // The player of the window opened last, while it is open.
    TapePlayer* playing() const { return m_playing; }
    QWidget* playerWindow(const QUuid& id) const { return m_players.value(id); }
    TapeRecording* recorder() const { return m_recorder.get(); }

    void reload();
    // Writes "tape.json" (failures are silent), then reloads.
    void save(const TapeInfo& info);
    // A version's track (the current one without a version); empty when it can't be read.
    TapeTrack track(const TapeInfo& info, std::optional<int> version = std::nullopt) const;
    // Writes one version's track; failures are silent; the list is not reloaded.
    void save(const TapeTrack& track, const TapeInfo& info, int version);
    // A blank name (spaces and tabs only) keeps the old one; any other is kept untrimmed.
    void rename(const TapeInfo& info, const QString& name);
    // The tape's folder to the Trash, then reloads.
    void remove(const TapeInfo& info);
    void remove(const Damaged& tape);
    // Shows a damaged tape's movie selected in the file manager; where none opens, the problem
    // says which folder holds it.
    void reveal(const Damaged& tape);

    void start();
    void stop();
    // The phone's Stop: ends a recording, else pauses the current player.
    void remoteStop();
    // The recording's chapter; nothing without one.
    void addChapter();
    // Opens or fronts the tape's player window.
    void play(const TapeInfo& info);
    // Asks for a file and writes the tape's movie with the marks drawn in. One export at a
    // time: asking while one runs does nothing.
    void exportMovie(const TapeInfo& info);
    void openPanel();
    QWidget* panel() const { return m_panel; }

    // The file name the export suggests: the tape's name without "/" or control characters,
    // then ".mov".
    static QString suggestedName(const QString& tapeName);

    // A recording the app never stopped leaves a folder with TapeInfo::unfinishedFile and no
    // "tape.json". With a movie that plays, it becomes a tape lasting as long as the movie;
    // when the movie holds nothing (missing, empty, no pictures in it), the folder goes to the
    // Trash. A movie that can't be read, now or at all (a damaged header), is left as it is, and
    // the tape listed as damaged.
    // Folders whose name isn't their tape's id are left alone.
    void recover();

signals:
    void changed();

private:
    void setProblem(const std::optional<QString>& problem);
    void startFailed_(const std::shared_ptr<TapeRecording>& recorder, const QUuid& id,
                      const QString& message);
    void stopped(const QUuid& id, const std::optional<TapeInfo>& info);
    void finishExport(const std::filesystem::path& destination, const QString& error);
    QScreen* screenToRecord() const;
    // The folder as a damaged tape, or nothing when it isn't one; `description` is how its
    // "tape.json" read.
    std::optional<Damaged> damagedTape(const std::filesystem::path& entry,
                                       StoredFile::Status description) const;

    Services m_services;
    bool m_recording = false;
    double m_elapsed = 0;
    QList<TapeInfo> m_tapes;
    QList<Damaged> m_damaged;
    // The folders of recordings cut short whose movie `recover` couldn't read, with why.
    QHash<QString, QString> m_unreadMovies;
    std::optional<Exporting> m_exporting;
    std::optional<QString> m_problem;
    QPointer<QWidget> m_panel;
    std::shared_ptr<TapeRecording> m_recorder;
    QUuid m_recordingID;
    QTimer m_clock;
    QHash<QUuid, QPointer<QWidget>> m_players;
    QPointer<TapePlayer> m_playing;
};
