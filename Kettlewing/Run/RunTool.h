#pragma once

#include "Kettlewing/Run/RunWindows.h"
#include "Kettlewing/Windows/KeyPanel.h"
#include "KettlewingKit/Core/Shortcut.h"
#include "KettlewingKit/Core/ToolID.h"
#include "KettlewingKit/Run/RavelookLink.h"
#include "KettlewingKit/Run/WindowSearch.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QTimer;

// One row of the launcher.
struct RunItem {
    enum class Kind { answer, app, tool, setting, file, folder, window, openRavelook };

    // "answer", "app:<path>", "tool:<raw><title>", "kw-settings", "pane:<id>", "win:<n>",
    // "file:<path>", "open-ravelook".
    QString id;
    Kind kind = Kind::answer;
    QString title;
    QString subtitle;
    // The file the row stands for, when there is one (reveal and copy need it).
    std::optional<QString> path;
    std::optional<QString> symbol;
    std::optional<ToolID> tool;
    // What using the row does; main thread.
    std::function<void()> action;
    // The path with its symbolic links resolved, worked out off the main thread when the row
    // was made; empty when the row has no path or it could not be resolved.
    QString resolved;
    // An application's own icon: a theme name or a file; empty for the others.
    QString iconName;
};

// The Run launcher: its panel, the query, the rows from the three sources (local rows at
// every keystroke, file rows 0.09 s after typing stops, window rows from the windows read at
// opening) and its six settings. Main thread only; background work hands back by generation.
class RunTool : public QObject {
    Q_OBJECT
public:
    // Where the file rows came from.
    struct FileSource {
        enum class Case { ravelook, spotlightBecause, ravelookError, none, spotlight, off };
        Case kind = Case::none;
        qint64 total = 0;
        double ms = 0;
        // The reason (spotlightBecause) or Ravelook's error text.
        QString text;

        static FileSource ravelook(qint64 total, double ms) { return {Case::ravelook, total, ms, {}}; }
        static FileSource spotlightBecause(QString why)
        {
            return {Case::spotlightBecause, 0, 0, std::move(why)};
        }
        static FileSource ravelookError(QString text) { return {Case::ravelookError, 0, 0, std::move(text)}; }
        static FileSource none() { return {}; }
        static FileSource spotlight() { return {Case::spotlight, 0, 0, {}}; }
        static FileSource off() { return {Case::off, 0, 0, {}}; }
        friend bool operator==(const FileSource&, const FileSource&) = default;
    };

    // What the launcher uses of the rest of the app; the registry's unless a test sets it.
    struct Host {
        std::function<std::set<ToolID>()> enabled;
        std::function<std::optional<Shortcut>(ToolID)> shortcut;
        std::function<void(ToolID)> runTool;
        // Brings the app forward and opens one of its windows by identifier ("settings").
        std::function<void(const QString&)> openWindow;
        // Whether the panel is put on screen (tests without a screen leave it off).
        bool showPanel = true;
    };

    // Preference keys.
    static constexpr const char* filesKey = "run.files";
    static constexpr const char* spotlightKey = "run.spotlight";
    static constexpr const char* fileLimitKey = "run.fileLimit";
    static constexpr const char* sumsKey = "run.sums";
    static constexpr const char* settingsPagesKey = "run.settingsPages";
    static constexpr const char* windowsKey = "run.windows";

    // The 13 tool actions, in order.
    static const std::vector<std::pair<ToolID, QString>>& toolActions();

    // Reads the settings from the installed Defaults.
    explicit RunTool(Host host, RunWindows windows = RunWindows::standard(), QObject* parent = nullptr);
    ~RunTool() override;
    // The app's launcher over the registry, built on first use.
    static RunTool& shared();
    // Replaces the window system's part (the lead connects the live capture here).
    void setWindows(RunWindows windows) { m_windows = std::move(windows); }

    // Shows the launcher with the query; an open one only comes forward.
    void open(const QString& query = {});
    // Hides the launcher and forgets the query, rows and windows read.
    void close();
    bool isOpen() const { return m_panel != nullptr; }
    // The registry's run entry: closes an open launcher, else opens it.
    void toggle();

    const QString& query() const { return m_query; }
    void setQuery(const QString& query);
    const std::vector<RunItem>& items() const { return m_items; }
    int selected() const { return m_selected; }
    void setSelected(int index);
    const FileSource& fileSource() const { return m_fileSource; }
    const std::optional<QString>& windowStatus() const { return m_windowStatus; }
    const std::vector<WindowText>& windowTexts() const { return m_windowTexts; }
    KeyPanel* panel() const { return m_panel; }

    bool searchFiles() const { return m_searchFiles; }
    bool useSpotlight() const { return m_useSpotlight; }
    int fileLimit() const { return m_fileLimit; }
    bool sums() const { return m_sums; }
    bool settingsPages() const { return m_settingsPages; }
    bool searchWindows() const { return m_searchWindows; }
    void setSearchFiles(bool on);
    void setUseSpotlight(bool on);
    void setFileLimit(int limit);
    void setSums(bool on);
    void setSettingsPages(bool on);
    void setSearchWindows(bool on);

    // Recomputes the local rows now and searches files 0.09 s later, replacing a pending search.
    void schedule();
    void recomputeLocal();
    void combine();
    void findFiles();
    void readWindows();
    // Lists the installed applications again in the background.
    void loadApps();
    std::vector<RunItem> windowRows(const QString& query, int limit) const;

    // Uses, reveals or copies the selected row.
    void activate();
    void reveal();
    void copySelection();

    // Whether Ravelook is installed; asked afresh each time.
    static bool ravelookInstalled();

    // Whether a pending file search waits; for tests.
    bool fileSearchPending() const;

signals:
    void queryChanged();
    void itemsChanged();
    void selectedChanged();
    void fileSourceChanged();
    void windowStatusChanged();
    void settingsChanged();
    void openChanged();

private:
    struct App {
        QString name;
        QString path;
        QString resolved;
        QString icon;
    };
    struct FileHit {
        QString path;
        bool isFolder = false;
        QString resolved;
    };

    void setFiles(std::vector<RunItem> rows, FileSource source, int generation);
    void spotlightSearch(const QString& query, int limit, const QString& why, int generation);
    void handleRavelook(const RavelookLink::Outcome& outcome, const QString& query, int limit,
                        int generation);
    RunItem fileItem(const FileHit& hit);
    RunItem openRavelookItem();
    void setWindowStatus(std::optional<QString> status);
    void readNextWindow(int generation, QList<RunWindowInfo> windows, int index, int read);
    void stopFallback();
    // Runs `work` on a worker thread and `done` with its result on the main thread, unless the
    // launcher is gone by then.
    template <typename T> void offMain(std::function<T()> work, std::function<void(T)> done);

    Host m_host;
    RunWindows m_windows;
    QString m_query;
    std::vector<RunItem> m_items;
    FileSource m_fileSource;
    int m_selected = 0;
    bool m_searchFiles = true;
    bool m_useSpotlight = true;
    int m_fileLimit = 12;
    bool m_sums = true;
    bool m_settingsPages = true;
    bool m_searchWindows = false;
    std::optional<QString> m_windowStatus;
    std::vector<WindowText> m_windowTexts;
    QHash<quint32, QRectF> m_windowFrames;
    int m_windowGeneration = 0;
    bool m_windowsReading = false;
    QPointer<KeyPanel> m_panel;
    std::vector<App> m_apps;
    std::vector<RunItem> m_local;
    std::vector<RunItem> m_fileItems;
    int m_generation = 0;
    QTimer* m_debounce;
    std::shared_ptr<std::atomic<bool>> m_fallbackCancel;
    std::shared_ptr<bool> m_alive;
};
