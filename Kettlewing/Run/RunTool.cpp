/*
 * Turns the typed text into rows and acts on the chosen one. setQuery() builds the local rows at
 * once and starts a timer; when typing pauses, findFiles() asks Ravelook, then Spotlight if needed
 * and allowed, and combine() joins both sets into m_items. Slow work goes through offMain(), which
 * answers on the main thread, where the members are changed. Answers can arrive after a newer
 * query or after close(), so m_generation and m_windowGeneration number the file and window work,
 * and results with an old number are dropped.
 */
#include "Kettlewing/Run/RunTool.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/SharedObjects.h"
#include "Kettlewing/Menu/OpenWindowBridge.h"
#include "Kettlewing/Run/RunView.h"
#include "Kettlewing/Windows/HUD.h"
#include "Kettlewing/Windows/KeyPanel.h"
#include "Kettlewing/Windows/UsableArea.h"
#include "Kettlewing/Windows/WindowFit.h"
#include "KettlewingKit/Core/Catalog.h"
#include "KettlewingKit/Core/Wording.h"
#include "KettlewingKit/Run/RunCalc.h"
#include "KettlewingKit/Run/RunFiles.h"
#include "KettlewingKit/Run/RunMatch.h"
#include "KettlewingKit/Run/RunSettings.h"
#include "KettlewingKit/Run/RunText.h"
#include "KettlewingKit/Run/RunUnits.h"
#include "Platform/AppCatalog.h"
#include "Platform/Clipboard.h"
#include "Platform/Defaults.h"
#include "Platform/DesktopOpener.h"
#include "Platform/FileNameSearch.h"
#include "Platform/Platform.h"
#include "Platform/SearchApp.h"
#include "Platform/SettingsOpener.h"
#include "Platform/TextRecognizer.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFuture>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace {
constexpr int debounceMs = 90;
constexpr int mostFiles = 1000;

// Resolves symbolic links; the path itself when it can't be resolved. Touches the disk: never
// on the main thread.
QString resolvedPath(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// Trailing slashes are cut first so that a folder written with one still gives its parent:
// /opt/tool/ gives /opt. A path whose only slash is the first, or that has none, gives the root,
// so /etc gives /.
QString folderOf(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : p.left(slash);
}

QString abbreviated(const QString& folder)
{
    const QString home = QDir::homePath();
    if (folder == home) return QStringLiteral("~");
    // The slash in the test keeps a neighbour with a longer name whole: with /Users/me as home,
    // /Users/me/Docs becomes ~/Docs and /Users/melon stays as it is.
    if (folder.startsWith(home + u'/')) return u'~' + folder.mid(home.size());
    return folder;
}

// Filters the launcher's panel's loss of activation into a close.
class ResignWatch : public QObject {
public:
    ResignWatch(RunTool& run, QObject* parent) : QObject(parent), m_run(run) {}

protected:
    // The close waits for the next turn of the event loop, so the panel isn't taken down in the
    // middle of its own event. The launcher is the timer's context, which drops the call if the
    // launcher is destroyed first.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only the panel that is open now closes the launcher; one being hidden does not.
        if (event->type() == QEvent::WindowDeactivate && watched == m_run.panel())
            QTimer::singleShot(0, &m_run, [run = &m_run] { run->close(); });
        // The event is only watched, so it still reaches the panel.
        return false;
    }

private:
    RunTool& m_run;
};
} // namespace

// Runs work on a pool thread and hands its result to done on the main thread. done may capture the
// raw this, since it is skipped once the RunTool is gone. work has no such guard and can outlive
// the object, so it must hold copies or shared pointers and leave the members alone.
template <typename T> void RunTool::offMain(std::function<T()> work, std::function<void(T)> done)
{
    QPointer<RunTool> self(this);
    QThreadPool::globalInstance()->start([work = std::move(work), done = std::move(done), self]() mutable {
        T result = work();
        QMetaObject::invokeMethod(
            qApp,
            [result = std::move(result), done = std::move(done), self]() mutable {
                if (self) done(std::move(result));
            },
            Qt::QueuedConnection);
    });
}

// The order here decides ties between tools, because recomputeLocal() sorts stably. Tools the host
// doesn't report as enabled are skipped there. The list is built once, on the first call.
const std::vector<std::pair<ToolID, QString>>& RunTool::toolActions()
{
    static const std::vector<std::pair<ToolID, QString>> actions{
        {ToolID::awake, Wording::local("Keep the Mac Awake")},
        {ToolID::colorPicker, QStringLiteral("Pick a Color")},
        {ToolID::textExtractor, QStringLiteral("Copy Text from the Screen")},
        {ToolID::screenRuler, QStringLiteral("Measure the Screen")},
        {ToolID::shortcutGuide, QStringLiteral("Show Shortcuts")},
        {ToolID::zoomDraw, QStringLiteral("Zoom")},
        {ToolID::mouseTools, QStringLiteral("Find the Pointer")},
        {ToolID::windowMirror, QStringLiteral("Mirror a Window")},
        {ToolID::stage, QStringLiteral("Open Stage")},
        {ToolID::advancedPaste, QStringLiteral("Paste from History")},
        {ToolID::hostsEditor, QStringLiteral("Edit the Hosts File")},
        {ToolID::fileJournal, QStringLiteral("File Journal")},
        {ToolID::reopenWindow, QStringLiteral("Reopen Closed Window")},
    };
    return actions;
}

RunTool::RunTool(Host host, RunWindows windows, QObject* parent)
    : QObject(parent), m_host(std::move(host)), m_windows(std::move(windows)), m_debounce(new QTimer(this))
{
    // A setting that was never stored gets the value given here: 12 files, and every switch on
    // except reading windows. A stored limit of 5000000000 is cut to 2147483647 here and to 1000
    // in findFiles().
    const Defaults& d = Platform::get<Defaults>();
    m_searchFiles = d.boolValue(QString::fromLatin1(filesKey)).value_or(true);
    m_useSpotlight = d.boolValue(QString::fromLatin1(spotlightKey)).value_or(true);
    // Taken as stored (within an int); the searches hold it to what the panel can show.
    m_fileLimit = int(std::clamp<qint64>(d.integer(QString::fromLatin1(fileLimitKey)).value_or(12),
                                         std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    m_sums = d.boolValue(QString::fromLatin1(sumsKey)).value_or(true);
    m_settingsPages = d.boolValue(QString::fromLatin1(settingsPagesKey)).value_or(true);
    m_searchWindows = d.boolValue(QString::fromLatin1(windowsKey)).value_or(false);
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(debounceMs);
    connect(m_debounce, &QTimer::timeout, this, &RunTool::findFiles);
}

// The panel's view was built with a reference to this object, so the panel is deleted here, while
// the members still exist. A Spotlight search still running is told to stop, and offMain() drops
// its answer.
RunTool::~RunTool()
{
    stopFallback();
    if (m_panel) delete m_panel.data();
}

RunTool& RunTool::shared()
{
    static QPointer<RunTool> run;
    return SharedObjects::one(run, [] {
        Host host;
        host.enabled = [] { return Caddow::shared().enabled(); };
        host.shortcut = [](ToolID tool) { return Caddow::shared().workingShortcut(tool); };
        host.runTool = [](ToolID tool) { Caddow::shared().runTool(tool); };
        host.openWindow = [](const QString& id) {
            if (auto& open = OpenWindowBridge::action()) open(id);
        };
        return new RunTool(std::move(host), RunWindows::standard());
    });
}

void RunTool::toggle()
{
    if (isOpen())
        close();
    else
        open({});
}

void RunTool::open(const QString& query)
{
    // A launcher that is already open keeps what was typed: it is only brought forward, and the
    // query passed in is not used.
    if (m_panel) {
        if (m_host.showPanel) m_panel->present();
        return;
    }
    // The apps are read again at each opening, in the background. Until they arrive, rows come
    // from the list of the last opening, since close() leaves m_apps alone; the first time there
    // is none.
    loadApps();
    readWindows();

    QScreen* screen = WindowFit::screenForNewWindow();
    const QRect area = usableArea(screen);
    const QSize size = WindowFit::fitted(QSize(640, 470), area);
    auto* view = new RunView(*this);
    view->setFixedSize(size);
    m_panel = new KeyPanel(view, size, true);
    m_panel->setWindowTitle(QStringLiteral("Run"));
    // On an area 1440 wide and 900 high that starts at 0, 0, a panel of 640 by 470 goes to x 720 -
    // 320 = 400 and y 198. On one 600 high, y would be 132 and the bottom 602, which is the case
    // inside() is there for.
    if (screen) {
        // Its top 22% of the way down, unless that would take its bottom off a low screen.
        const QRect at(
            QPoint(area.left() + area.width() / 2 - size.width() / 2, area.top() + int(0.22 * area.height())),
            size);
        m_panel->move(WindowFit::inside(at, area));
    }
    // Called even for an empty query, so the rows are settled before the panel is shown.
    setQuery(query);
    setSelected(0);
    // The watch is a child of the panel and is deleted along with it, so each opening makes a new
    // one.
    m_panel->installEventFilter(new ResignWatch(*this, m_panel));
    if (m_host.showPanel) m_panel->present();
    emit openChanged();
}

// Puts the query, rows and window words back to empty, and can also run when no panel is open. The
// apps and the settings stay. Both generation counters go up, so file and window answers still on
// their way are dropped when they arrive.
void RunTool::close()
{
    stopFallback();
    if (m_panel) {
        KeyPanel* panel = m_panel;
        // m_panel is cleared before hide(), which can deactivate the window: ResignWatch then no
        // longer sees it as the open panel and asks for no second close. deleteLater() keeps the
        // panel alive while a key press or click from inside it is still being handled.
        m_panel = nullptr;
        panel->hide();
        panel->deleteLater();
        emit openChanged();
    }
    ++m_generation;
    m_debounce->stop();
    m_local.clear();
    m_fileItems.clear();
    m_items.clear();
    m_fileSource = FileSource::none();
    m_selected = 0;
    emit itemsChanged();
    emit fileSourceChanged();
    emit selectedChanged();
    ++m_windowGeneration;
    m_windowsReading = false;
    m_windowTexts.clear();
    m_windowFrames.clear();
    setWindowStatus(std::nullopt);
    // setQuery() starts the timer again through schedule(), so it has to be stopped once more;
    // otherwise a file search would run for a closed launcher.
    if (!m_query.isEmpty()) {
        setQuery(QString());
        m_debounce->stop();
    }
}

void RunTool::setQuery(const QString& query)
{
    const bool changed = query != m_query;
    m_query = query;
    if (changed) emit queryChanged();
    // Runs even when the text is the same, so open() gets rows and a file search for a query that
    // didn't change.
    schedule();
}

void RunTool::setSelected(int index)
{
    if (index == m_selected) return;
    m_selected = index;
    emit selectedChanged();
}

// True only during the pause after typing; once findFiles() has started, a search still under way
// no longer counts.
bool RunTool::fileSearchPending() const
{
    return m_debounce->isActive();
}

namespace {
void store(const char* key, const QJsonValue& value)
{
    Platform::get<Defaults>().setValue(QString::fromLatin1(key), value);
}
} // namespace

void RunTool::setSearchFiles(bool on)
{
    m_searchFiles = on;
    store(filesKey, on);
    emit settingsChanged();
    schedule();
}

void RunTool::setUseSpotlight(bool on)
{
    m_useSpotlight = on;
    store(spotlightKey, on);
    emit settingsChanged();
    schedule();
}

// The limit is held to 0 to 1000 before it is stored, so 5000 is saved as 1000. The files shown
// depend on it, so the search runs again.
void RunTool::setFileLimit(int limit)
{
    m_fileLimit = std::clamp(limit, 0, mostFiles);
    store(fileLimitKey, m_fileLimit);
    emit settingsChanged();
    schedule();
}

// No new search follows: the switch is read the next time recomputeLocal() runs, and the file
// results don't depend on it.
void RunTool::setSums(bool on)
{
    m_sums = on;
    store(sumsKey, on);
    emit settingsChanged();
}

void RunTool::setSettingsPages(bool on)
{
    m_settingsPages = on;
    store(settingsPagesKey, on);
    emit settingsChanged();
}

// Reading starts only from open(), so turning this on while the launcher is open has its effect at
// the next opening.
void RunTool::setSearchWindows(bool on)
{
    m_searchWindows = on;
    store(windowsKey, on);
    emit settingsChanged();
}

// Stopping first gives each key the full 90 ms again, so fast typing sets off one file search
// after the last key and not one per key. The local rows don't wait for the timer.
void RunTool::schedule()
{
    m_debounce->stop();
    recomputeLocal();
    m_debounce->start();
}

// Builds the rows that don't wait for a file search. An answer comes first, then at most eight
// apps, tools and settings pages by score, then at most three windows, so 1 + 8 + 3 = 12 rows at
// most. combine() puts the file rows after them; those of the previous query stay until setFiles()
// replaces them, so the list doesn't lose them at every key.
void RunTool::recomputeLocal()
{
    const QString q = RunText::trimSpaces(m_query);
    if (q.isEmpty()) {
        m_local.clear();
        m_fileItems.clear();
        m_items.clear();
        m_fileSource = FileSource::none();
        emit itemsChanged();
        emit fileSourceChanged();
        return;
    }
    // With the window prefix only windows are listed, up to 12 in place of 3, and the file rows go
    // at once. findFiles() makes the same test, so the timer doesn't bring files back.
    if (const auto rest = WindowSearch::prefixed(q)) {
        m_local = windowRows(*rest, 12);
        m_fileItems.clear();
        m_fileSource = FileSource::none();
        emit fileSourceChanged();
        combine();
        return;
    }

    // The actions live in rows that can be copied and called later, so they hold a guarded pointer
    // and test it before they use the launcher.
    QPointer<RunTool> self(this);
    auto copier = [self](const QString& text) {
        return [self, text] {
            if (!self) return;
            Platform::get<Clipboard>().setText(text);
            self->close();
            HUD::show(QStringLiteral("Copied"), text, std::nullopt, 1.8);
        };
    };

    std::vector<RunItem> local;
    if (m_sums) {
        // Units are tried only when the text isn't a sum, so there is at most one answer row.
        if (const auto v = RunCalc::evaluate(q)) {
            const QString f = RunCalc::format(*v);
            local.push_back({QStringLiteral("answer"),
                             RunItem::Kind::answer,
                             QStringLiteral("= ") + f,
                             QStringLiteral("Return copies ") + f,
                             std::nullopt,
                             QStringLiteral("plusminus"),
                             std::nullopt,
                             copier(f),
                             {},
                             {}});
        } else if (const auto a = RunUnits::convert(q)) {
            // The row shows the whole conversion, but Return copies the number alone.
            const QString f = RunCalc::format(a->value);
            local.push_back({QStringLiteral("answer"),
                             RunItem::Kind::answer,
                             a->text,
                             QStringLiteral("Return copies ") + f,
                             std::nullopt,
                             QStringLiteral("ruler"),
                             std::nullopt,
                             copier(f),
                             {},
                             {}});
        }
    }

    std::vector<std::pair<int, RunItem>> candidates;
    for (const App& app : m_apps) {
        const auto s = RunMatch::score(q, app.name);
        if (!s) continue;
        const QString path = app.path;
        // Five extra points lift an app over a tool that matches slightly better: an app at 60
        // counts as 65 and beats a tool at 63. On a tie the app also comes first, as it was added
        // first and the sort is stable.
        candidates.push_back({*s + 5,
                              {QStringLiteral("app:") + path, RunItem::Kind::app, app.name, folderOf(path),
                               path, std::nullopt, std::nullopt,
                               [self, path] {
                                   if (!self) return;
                                   self->close();
                                   Platform::get<AppCatalog>().launch(path);
                               },
                               app.resolved, app.icon}});
    }

    const std::set<ToolID> on = m_host.enabled ? m_host.enabled() : std::set<ToolID>{};
    for (const auto& [tool, title] : toolActions()) {
        if (!on.count(tool)) continue;
        const ToolInfo& info = Catalog::info(tool);
        // The tool's name is tried only if the title doesn't match, so the title's score stands
        // even where the name would score higher.
        auto s = RunMatch::score(q, title);
        if (!s) s = RunMatch::score(q, info.name);
        if (!s) continue;
        QString subtitle = info.name;
        if (m_host.shortcut)
            if (const auto shortcut = m_host.shortcut(tool))
                subtitle += QStringLiteral(" · ") + shortcut->display();
        const ToolID t = tool;
        candidates.push_back({*s,
                              {QStringLiteral("tool:") + rawValue(tool) + title,
                               RunItem::Kind::tool,
                               title,
                               subtitle,
                               std::nullopt,
                               info.symbol,
                               tool,
                               [self, t] {
                                   if (!self) return;
                                   self->close();
                                   // The tool starts 200 ms after close(), which gives the hidden
                                   // panel time to leave the screen; a tool that copies text from
                                   // the screen could otherwise find it there. The launcher may be
                                   // gone by then, so the pointer is tested again.
                                   QTimer::singleShot(200, self, [self, t] {
                                       if (self && self->m_host.runTool) self->m_host.runTool(t);
                                   });
                               },
                               {},
                               {}}});
    }

    if (const auto s = RunMatch::score(q, QStringLiteral("Kettlewing Settings"))) {
        candidates.push_back({*s,
                              {QStringLiteral("kw-settings"),
                               RunItem::Kind::tool,
                               QStringLiteral("Kettlewing Settings"),
                               QStringLiteral("Kettlewing"),
                               std::nullopt,
                               QStringLiteral("gearshape"),
                               std::nullopt,
                               [self] {
                                   if (!self) return;
                                   self->close();
                                   if (self->m_host.openWindow)
                                       self->m_host.openWindow(QStringLiteral("settings"));
                               },
                               {},
                               {}}});
    }

    if (m_settingsPages) {
        auto& opener = Platform::get<SettingsOpener>();
        // Counts the pages offered, not those looked at, so a page that is skipped uses up none of
        // the four places.
        int i = 0;
        for (const auto& [pane, score] : RunSettings::scored(q)) {
            if (i >= 4) break;
            // Pages this desktop has no panel for are not offered.
            if (!opener.has(pane.id)) continue;
            const QString id = pane.id;
            // Pages rank below apps and tools with the same score, and each later page loses one
            // point more: with scores of 50, the first gets 48 and the third 46. Zero is the
            // floor.
            candidates.push_back({std::max(score - 2 - i, 0),
                                  {QStringLiteral("pane:") + id,
                                   RunItem::Kind::setting,
                                   Wording::local(pane.name),
                                   Wording::local("System Settings"),
                                   std::nullopt,
                                   QStringLiteral("gearshape.2"),
                                   std::nullopt,
                                   [self, id] {
                                       if (!self) return;
                                       self->close();
                                       Platform::get<SettingsOpener>().open(id);
                                   },
                                   {},
                                   {}}});
            ++i;
        }
    }

    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = 0; i < candidates.size() && i < 8; ++i)
        local.push_back(std::move(candidates[i].second));
    // One or two letters would match words in nearly every window, so windows join the other rows
    // from three on.
    if (RunText::length(q) >= 3)
        for (RunItem& row : windowRows(q, 3))
            local.push_back(std::move(row));
    m_local = std::move(local);
    combine();
}

// Joins the local and file rows, leaving out a file whose resolved path a local row already has,
// so an app found both ways is listed once. The selection keeps its index while that exists: index
// 9 of 12 rows becomes 0 when 5 are left. selectedChanged goes out even if the index stays, since
// another row may now stand there.
void RunTool::combine()
{
    QSet<QString> localPaths;
    for (const RunItem& row : m_local)
        if (row.path) localPaths.insert(row.resolved.isEmpty() ? *row.path : row.resolved);
    std::vector<RunItem> items = m_local;
    for (const RunItem& row : m_fileItems)
        if (!row.path || !localPaths.contains(row.resolved.isEmpty() ? *row.path : row.resolved))
            items.push_back(row);
    m_items = std::move(items);
    if (m_selected >= int(m_items.size())) m_selected = 0;
    emit itemsChanged();
    emit selectedChanged();
}

void RunTool::loadApps()
{
    auto catalog = Platform::shared<AppCatalog>();
    offMain<std::vector<App>>(
        [catalog] {
            // The names are put in composed form, where an accented letter is one character,
            // however the catalog spells them. The sort by name settles the order of apps with
            // equal scores, as the later sort by score is stable.
            std::vector<App> apps;
            for (const InstalledApp& a : catalog->apps())
                apps.push_back(
                    {a.name.normalized(QString::NormalizationForm_C), a.path, resolvedPath(a.path), a.icon});
            std::stable_sort(apps.begin(), apps.end(),
                             [](const App& a, const App& b) { return a.name < b.name; });
            return apps;
        },
        [this](std::vector<App> apps) {
            m_apps = std::move(apps);
            recomputeLocal();
        });
}

// File search

bool RunTool::ravelookInstalled()
{
    return Platform::get<AppCatalog>().hasApp(QString::fromLatin1(RavelookLink::bundleID));
}

// The running search holds its own share of the flag, so it can still read it after reset() drops
// this one.
void RunTool::stopFallback()
{
    if (m_fallbackCancel) m_fallbackCancel->store(true);
    m_fallbackCancel.reset();
}

// Counts the generation up first, so answers to earlier searches are refused while the early
// returns below pass the test in setFiles(). Text under two characters, a window query or
// switched-off files clear the file rows without asking Ravelook or Spotlight.
void RunTool::findFiles()
{
    const int g = ++m_generation;
    const QString q = RunText::trimSpaces(m_query);
    stopFallback();
    if (RunText::length(q) < 2 || WindowSearch::prefixed(q)) return setFiles({}, FileSource::none(), g);
    if (!m_searchFiles) return setFiles({}, FileSource::off(), g);
    // The panel makes a row of widgets for each file: thousands would stall every keystroke.
    // Below zero counts as none.
    const int limit = std::clamp(m_fileLimit, 0, mostFiles);
    auto app = Platform::shared<SearchApp>();
    offMain<std::pair<RavelookLink::Outcome, std::vector<FileHit>>>(
        [app, q, limit] {
            auto outcome = app->search(q, limit, false, 1.5);
            std::vector<FileHit> hits;
            if (const auto* found = std::get_if<RavelookLink::Found>(&outcome))
                for (const auto& h : found->hits) {
                    // Holds the rows to the limit even if the answer has more, and so also the
                    // number of paths resolved on disk.
                    if (int(hits.size()) >= limit) break;
                    hits.push_back({h.path, h.isFolder, resolvedPath(h.path)});
                }
            return std::pair{std::move(outcome), std::move(hits)};
        },
        [this, q, limit, g](std::pair<RavelookLink::Outcome, std::vector<FileHit>> answer) {
            if (const auto* found = std::get_if<RavelookLink::Found>(&answer.first)) {
                std::vector<RunItem> rows;
                for (const FileHit& hit : answer.second)
                    rows.push_back(fileItem(hit));
                return setFiles(std::move(rows), FileSource::ravelook(found->total, found->ms), g);
            }
            handleRavelook(answer.first, q, limit, g);
        });
}

// Decides what follows when Ravelook gave no list. An error it reported is passed on with no
// second search. Otherwise the reason goes along to Spotlight, or, with Spotlight switched off,
// becomes the source of an empty result.
void RunTool::handleRavelook(const RavelookLink::Outcome& outcome, const QString& q, int limit, int g)
{
    if (const auto* error = std::get_if<RavelookLink::Error>(&outcome))
        return setFiles({}, FileSource::ravelookError(error->text), g);
    QString why;
    if (std::holds_alternative<RavelookLink::NoAnswer>(outcome))
        why = QStringLiteral("Ravelook didn't answer");
    else if (ravelookInstalled())
        why = QStringLiteral("Ravelook isn't running");
    if (m_useSpotlight)
        spotlightSearch(q, limit, why, g);
    else
        setFiles({}, FileSource::spotlightBecause(why), g);
}

void RunTool::spotlightSearch(const QString& q, int limit, const QString& why, int g)
{
    stopFallback();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_fallbackCancel = cancel;
    auto search = Platform::shared<FileNameSearch>();
    struct Found {
        bool started = false;
        std::vector<FileHit> hits;
    };
    offMain<Found>(
        [search, cancel, q, limit] {
            // Asks for four times the limit, 48 paths for 12 rows, so that rank() has more to
            // choose from. The worker's copy of the flag is what lets stopFallback() end the
            // search early.
            const auto result = search->search(q, 4 * limit, 2.0, *cancel);
            Found found{result.started, {}};
            for (const QString& path : RunFiles::rank(q, result.paths, limit)) {
                const QFileInfo info(path);
                const bool folder = info.isDir() && !path.endsWith(QStringLiteral(".desktop"));
                found.hits.push_back({path, folder, resolvedPath(path)});
            }
            return found;
        },
        [this, why, g](Found found) {
            // A search that didn't start gives no files, only the reason it was needed.
            if (!found.started) return setFiles({}, FileSource::spotlightBecause(why), g);
            std::vector<RunItem> rows;
            for (const FileHit& hit : found.hits)
                rows.push_back(fileItem(hit));
            setFiles(std::move(rows),
                     why.isEmpty() ? FileSource::spotlight() : FileSource::spotlightBecause(why), g);
        });
}

// File results enter here, on the main thread, and only those of the latest search get in: if
// search 7 answers after search 8 has begun, its rows are dropped. close() counts up too, so
// nothing lands in a closed launcher.
void RunTool::setFiles(std::vector<RunItem> rows, FileSource source, int generation)
{
    if (generation != m_generation) return;
    // Where Spotlight stands in for an installed Ravelook, a row to open Ravelook goes last. This
    // also covers Spotlight being switched off, since handleRavelook() gives the same kind of
    // source then. The row has no path, so combine() doesn't take it for a duplicate.
    if ((source.kind == FileSource::Case::spotlightBecause || source.kind == FileSource::Case::spotlight) &&
        ravelookInstalled())
        rows.push_back(openRavelookItem());
    m_fileSource = source;
    m_fileItems = std::move(rows);
    emit fileSourceChanged();
    combine();
}

RunItem RunTool::fileItem(const FileHit& hit)
{
    const QString path = hit.path;
    const RavelookLink::Hit named{path, hit.isFolder};
    RunItem row;
    row.id = QStringLiteral("file:") + path;
    // A desktop entry found as a file is an application, as a bundle is elsewhere.
    const bool app = path.endsWith(QStringLiteral(".desktop"));
    row.kind = app ? RunItem::Kind::app : hit.isFolder ? RunItem::Kind::folder : RunItem::Kind::file;
    // The 8 characters cut are those of the ending: editor.desktop is shown as editor.
    row.title = app ? named.name().chopped(8) : named.name();
    row.subtitle = abbreviated(folderOf(path));
    row.path = path;
    row.resolved = hit.resolved;
    QPointer<RunTool> self(this);
    row.action = [self, path, app] {
        if (!self) return;
        self->close();
        if (app)
            Platform::get<AppCatalog>().launch(path);
        else
            Platform::get<DesktopOpener>().openFile(
                std::filesystem::path(QFile::encodeName(path).toStdString()));
    };
    return row;
}

// Choosing this row doesn't call close(). Once the launch calls back, schedule() runs 1.5 seconds
// later and searches again for whatever is typed by then, so Ravelook gets a chance to answer
// itself.
RunItem RunTool::openRavelookItem()
{
    QPointer<RunTool> self(this);
    return {QStringLiteral("open-ravelook"),
            RunItem::Kind::openRavelook,
            QStringLiteral("Open Ravelook"),
            QStringLiteral("For every file on every drive, in milliseconds"),
            std::nullopt,
            QStringLiteral("bolt.horizontal"),
            std::nullopt,
            [self] {
                Platform::get<AppCatalog>().launchInBackground(QString::fromLatin1(RavelookLink::bundleID),
                                                               [self] {
                                                                   if (self)
                                                                       QTimer::singleShot(1500, self, [self] {
                                                                           if (self) self->schedule();
                                                                       });
                                                               });
            },
            {},
            {}};
}

// Rows

void RunTool::activate()
{
    // Also covers an empty list, where the selection is 0 and there is no row.
    if (m_selected < 0 || m_selected >= int(m_items.size())) return;
    // Copied out because most actions call close(), which clears m_items and would destroy the
    // function while it runs.
    const auto action = m_items[size_t(m_selected)].action;
    if (action) action();
}

void RunTool::reveal()
{
    if (m_selected < 0 || m_selected >= int(m_items.size())) return;
    // A copy, since close() empties the rows before the path is used. Rows without a path, such as
    // answers and windows, leave the launcher open.
    const auto path = m_items[size_t(m_selected)].path;
    if (!path) return;
    close();
    Platform::get<DesktopOpener>().reveal(std::filesystem::path(QFile::encodeName(*path).toStdString()));
}

// A row with a path copies that path. An answer has none, so its own action does the copying, the
// closing and the message. Other rows, such as tools and windows, do nothing here.
void RunTool::copySelection()
{
    if (m_selected < 0 || m_selected >= int(m_items.size())) return;
    const RunItem row = m_items[size_t(m_selected)];
    if (row.path) {
        Platform::get<Clipboard>().setText(*row.path);
        close();
        HUD::show(QStringLiteral("Copied"), *row.path, std::nullopt, 1.8);
    } else if (row.kind == RunItem::Kind::answer && row.action) {
        row.action();
    }
}

// Windows

void RunTool::setWindowStatus(std::optional<QString> status)
{
    if (status == m_windowStatus) return;
    m_windowStatus = std::move(status);
    emit windowStatusChanged();
}

std::vector<RunItem> RunTool::windowRows(const QString& query, int limit) const
{
    std::vector<RunItem> rows;
    QPointer<RunTool> self(const_cast<RunTool*>(this));
    for (const WindowSearch::Hit& hit : WindowSearch::search(m_windowTexts, query, limit)) {
        const WindowText window = hit.window;
        std::optional<QRectF> frame;
        // The frame is copied into the action because close() empties m_windowFrames before
        // raise() is called.
        if (m_windowFrames.contains(window.id)) frame = m_windowFrames.value(window.id);
        RunItem row;
        row.id = QStringLiteral("win:") + QString::number(window.id);
        row.kind = RunItem::Kind::window;
        row.title = window.title.isEmpty() ? window.app : window.app + QStringLiteral(" — ") + window.title;
        row.subtitle = hit.line;
        row.symbol = QStringLiteral("macwindow");
        row.action = [self, window, frame] {
            if (!self) return;
            const auto raise = self->m_windows.raise;
            self->close();
            if (raise) raise(window, frame);
        };
        rows.push_back(std::move(row));
    }
    return rows;
}

// Runs once per opening and adds to lists that close() left empty. The new generation number
// belongs to this reading alone; each later step compares it with the current one.
void RunTool::readWindows()
{
    if (!m_searchWindows || !m_windows.canRead || !m_windows.canRead()) return;
    const int g = ++m_windowGeneration;
    setWindowStatus(QStringLiteral("Reading open windows…"));
    const RunWindowList listed = m_windows.windows ? m_windows.windows() : RunWindowList{};
    if (!listed.error.isEmpty()) {
        m_windowsReading = false;
        setWindowStatus(QStringLiteral("Couldn't read the windows: ") + listed.error);
        return;
    }
    QList<RunWindowInfo> taken;
    const qint64 own = QCoreApplication::applicationPid();
    for (const RunWindowInfo& w : listed.windows) {
        // Takes windows at layer 0 that are more than 160 wide and more than 100 high and belong
        // to another process. A window of 160 by 400 is skipped, one of 161 by 101 is taken. The
        // first 30 that pass are read.
        if (w.layer != 0 || w.frame.width() <= 160 || w.frame.height() <= 100 || w.pid <= 0 || w.pid == own)
            continue;
        taken.append(w);
        if (taken.size() == 30) break;
    }
    m_windowsReading = true;
    readNextWindow(g, taken, 0, 0);
}

// Takes one window through picture, recognition and storing, then calls itself for the next, so
// one picture is worked on at a time. read counts only windows that gave a picture: of five where
// the second gives none, the last progress says 4 of 5 and the end says 4 open windows read.
void RunTool::readNextWindow(int g, QList<RunWindowInfo> windows, int index, int read)
{
    if (g != m_windowGeneration) return;
    if (index >= windows.size()) {
        m_windowsReading = false;
        setWindowStatus(QString::number(m_windowTexts.size()) + QStringLiteral(" open windows read"));
        return;
    }
    const RunWindowInfo w = windows[index];
    auto still = m_windows.still;
    offMain<QImage>(
        [still, id = w.id] { return still ? still(id) : QImage(); },
        [this, g, windows, index, read, w](QImage image) {
            // close() may have run while the picture was being taken. The number is tested again
            // after each wait, so a reading that was given up stores no words.
            if (g != m_windowGeneration) return;
            if (image.isNull()) return readNextWindow(g, windows, index + 1, read);
            auto recognizer = Platform::shared<TextRecognizer>();
            QPointer<RunTool> self(this);
            recognizer->lines(image).then(this, [self, g, windows, index, read, w](QStringList lines) {
                // The picture is gone once read; only the words stay, until the launcher closes.
                if (!self || g != self->m_windowGeneration) return;
                self->m_windowTexts.push_back({w.id, w.pid, w.app, w.title, lines});
                self->m_windowFrames.insert(w.id, w.frame);
                self->setWindowStatus(
                    QStringLiteral("Reading open windows… %1 of %2").arg(read + 1).arg(windows.size()));
                // The new words can match what is already typed, so the rows are built again as
                // each window comes in.
                if (!self->m_query.isEmpty()) self->recomputeLocal();
                self->readNextWindow(g, windows, index + 1, read + 1);
            });
        });
}
