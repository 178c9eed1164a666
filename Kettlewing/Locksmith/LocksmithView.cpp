/*
 * Shows which processes hold the given items open and lets the user quit them. look() starts a
 * scan on a worker thread, scanned() takes its result back on the GUI thread, and follow()
 * rebuilds the visible parts from m_result, where no value means a scan is still running.
 * m_generation ties a result to the scan that asked for it. Quitting goes from a row's button
 * through askToQuit() to quit(), which signals only processes in m_processes and then schedules a
 * new scan, so the list follows what really happened.
 */
#include "Kettlewing/Locksmith/LocksmithView.h"

#include "Kettlewing/Locksmith/LocksmithTool.h"
#include "Kettlewing/Look/Card.h"
#include "Kettlewing/Look/FileIcons.h"
#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Windows/ToolWindows.h"
#include "Platform/Platform.h"
#include "Platform/RunningApps.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace fs = std::filesystem;
using Look::Font;

namespace {
// For display only: bytes that aren't valid UTF-8 are replaced, so the text may not lead back to
// the file.
QString fromBytes(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

QLabel* elided(const QString& s, QWidget* parent)
{
    auto* l = Look::label(QString(), Font::caption, true, false, parent);
    l->setToolTip(s);
    // Cut on the left, so the end of a long path, with the file name, stays readable. The tooltip
    // has the whole text.
    l->setText(QFontMetrics(l->font()).elidedText(s, Qt::ElideLeft, 380));
    return l;
}

// The icon of the program's desktop entry, else the one a desktop theme gives its process name,
// else a plain program's.
QString shownName(const FileHolder& holder)
{
    return holder.appName.isEmpty() ? holder.name : holder.appName;
}

QIcon programIcon(const FileHolder& holder)
{
    // A leading slash means an image file, anything else a theme icon's name. If neither gives an
    // icon, the process name is tried next.
    if (holder.icon.startsWith(u'/')) {
        const QIcon file(holder.icon);
        if (!file.isNull()) return file;
    } else if (!holder.icon.isEmpty() && QIcon::hasThemeIcon(holder.icon)) {
        return QIcon::fromTheme(holder.icon);
    }
    // Lower case, as theme icon names usually are: a process called Firefox finds the icon
    // firefox.
    const QString name = holder.name.toLower();
    if (!name.isEmpty() && QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    return QIcon::fromTheme(QStringLiteral("application-x-executable"),
                            Look::fileIcons().icon(QFileIconProvider::File));
}
} // namespace

LocksmithView::LocksmithView(std::vector<fs::path> items, std::function<void()> close, QWidget* parent)
    : QWidget(parent), m_items(std::move(items)), m_close(std::move(close))
{
    // The scan runs while the window is built and mapped; it is most of the wait.
    look();
    setMinimumSize(520, 360);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* icon = new QLabel(this);
    // front() on an empty vector is undefined, so without items the label stays blank.
    if (!m_items.empty())
        icon->setPixmap(Look::fileIcons()
                            .icon(QFileInfo(QString::fromLocal8Bit(m_items.front().c_str())))
                            .pixmap(36, 36));
    header->addWidget(icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    // Shortened in the middle to the room the header leaves it.
    QLabel* title = Look::oneLine(this->title(), {}, this, Qt::ElideMiddle);
    title->setFont(Look::font(Font::title3, true));
    titles->addWidget(title);
    m_subtitle = Look::label(QString(), Font::callout, true, false, this);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    m_checkAgain = new QPushButton(Symbols::icon(QStringLiteral("arrow.clockwise")),
                                   QStringLiteral("Check Again"), this);
    header->addWidget(m_checkAgain);
    column->addLayout(header);

    m_looking = new QWidget(this);
    auto* looking = new QVBoxLayout(m_looking);
    looking->addStretch(1);
    auto* spinner = new QProgressBar(m_looking);
    // An equal minimum and maximum makes QProgressBar show a busy indicator, since the scan
    // reports no progress.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(160);
    looking->addWidget(spinner, 0, Qt::AlignHCenter);
    looking->addWidget(new QLabel(QStringLiteral("Looking…"), m_looking), 0, Qt::AlignHCenter);
    looking->addStretch(1);
    column->addWidget(m_looking, 1);

    auto* nothing = new Card(this);
    nothing->addWidget(Look::symbolLabel(QStringLiteral("lock.open"),
                                         QStringLiteral("Nothing of yours has it open."), Font::headline,
                                         palette().color(QPalette::WindowText), nothing));
    nothing->addWidget(Look::label(
        QStringLiteral(
            "If the file manager still says it's in use, it may be the system itself or another person's "
            "process, which apps aren't allowed to see."),
        Font::callout, true, true, nothing));
    m_nothing = nothing;
    column->addWidget(m_nothing);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    m_list = scroll;
    auto* listContent = new QWidget(scroll);
    m_listLayout = new QVBoxLayout(listContent);
    m_listLayout->setContentsMargins(6, 6, 6, 6);
    m_listLayout->setSpacing(0);
    // The stretch stays the last item and pushes the rows to the top. follow() counts on it being
    // there when it inserts.
    m_listLayout->addStretch(1);
    scroll->setWidget(listContent);
    column->addWidget(m_list, 1);

    m_note = Look::label(QString(), Font::caption, true, true, this);
    column->addWidget(m_note);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setDefault(true);
    footer->addWidget(m_done);
    column->addLayout(footer);

    connect(m_checkAgain, &QPushButton::clicked, this, &LocksmithView::refresh);
    connect(m_done, &QPushButton::clicked, this, [this] {
        if (m_close) m_close();
    });
    // Return and the keypad's Enter are different keys to Qt, so each needs its own shortcut.
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), this);
        connect(enter, &QShortcut::activated, this, [this] {
            if (m_close) m_close();
        });
    }
    // The first call, now that the widgets it changes exist. The scan began earlier, but its
    // result is queued to the event loop and can't reach the view before the constructor is done.
    follow();
}

QString LocksmithView::title() const
{
    if (m_items.empty()) return {};
    QString t = fromBytes(m_items.front().filename().string());
    // A path that ends in a slash has an empty filename(), as the root does, so the whole path is
    // shown: /media/disk/ rather than nothing.
    if (t.isEmpty()) t = fromBytes(m_items.front().string());
    // Names the first item and counts the others: three items starting with a.txt give "a.txt and
    // 2 more".
    if (m_items.size() > 1) t += QStringLiteral(" and %1 more").arg(m_items.size() - 1);
    return t;
}

QString LocksmithView::subtitle() const
{
    if (!m_result) return QStringLiteral("Checking which apps have it open");
    const size_t n = m_result->holders.size();
    if (n == 0) return QStringLiteral("Not held open by your apps");
    if (n == 1) return QStringLiteral("1 app or process has it open");
    return QStringLiteral("%1 apps or processes have it open").arg(n);
}

void LocksmithView::refresh()
{
    // look() first, as it clears m_result. follow() then removes the old rows and shows the
    // waiting state.
    look();
    follow();
}

void LocksmithView::look()
{
    // Only the scan started last is shown: one that started earlier but ends later would hide
    // what a quit changed.
    const quint64 generation = ++m_generation;
    m_result.reset();
    // Cleared together with the result, so no process of an earlier scan can be signalled while a
    // new one runs.
    m_processes.clear();
    std::vector<std::string> targets;
    for (const auto& p : m_items)
        targets.push_back(p.string());
    // This app's own process is passed as one to leave out, so it isn't offered for quitting.
    const std::set<qint32> excluding{qint32(QCoreApplication::applicationPid())};
    auto table = Platform::shared<ProcessTable>();
    QPointer<LocksmithView> view(this);
    // The worker gets copies and touches no member, as the view may be destroyed during the scan.
    // The QPointer is only tested in the queued call, on the GUI thread where the view lives, so
    // it can't turn null between the test and the use.
    QThread* worker = QThread::create([view, generation, targets, excluding, table] {
        ProcessTable::Scan scan = table->holders(targets, excluding);
        QMetaObject::invokeMethod(
            qApp,
            [view, generation, scan = std::move(scan)]() mutable {
                if (view) view->scanned(generation, std::move(scan));
            },
            Qt::QueuedConnection);
    });
    // The thread has no parent and deletes itself when done, so closing the window doesn't wait
    // for the scan.
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void LocksmithView::scanned(quint64 generation, ProcessTable::Scan scan)
{
    // If scan 3 ends after scan 4 was started, m_generation is 4 and the result of 3 is dropped.
    if (generation != m_generation) return;
    m_result = std::move(scan.result);
    m_processes = std::move(scan.processes);
    follow();
}

void LocksmithView::follow()
{
    m_subtitle->setText(subtitle());
    // The three conditions exclude each other: no result, a result without holders, a result with
    // holders. So one of the three parts is visible at a time.
    m_looking->setVisible(!m_result);
    m_nothing->setVisible(m_result && m_result->holders.empty());
    m_list->setVisible(m_result && !m_result->holders.empty());
    // Deleting a row at once also takes it out of the layout, so the insert position below counts
    // just the new rows and the stretch.
    for (QWidget* r : m_rows)
        delete r;
    m_rows.clear();
    if (m_result)
        for (const auto& h : m_result->holders) {
            QWidget* r = row(h);
            // The last place belongs to the stretch. With two rows in, count() is 3 and the next
            // row goes to index 2, after them and before the stretch.
            m_listLayout->insertWidget(m_listLayout->count() - 1, r);
            // Now, not on a later turn of the event loop, as the layout would (see below).
            r->show();
            m_rows.push_back(r);
        }
    // Zero while a scan runs, which hides the note until there is a number to show.
    const qint64 unreadable = m_result ? m_result->unreadable : 0;
    m_note->setVisible(unreadable > 0);
    m_note->setText(
        QStringLiteral("The system doesn't let an app look inside processes of other users (%1 of them, "
                       "mostly the system's). They're not shown.")
            .arg(unreadable));
    // Laid out now, not over the next turns of the event loop: the result is then painted once,
    // not once more as each new row settles.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PolishRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

QWidget* LocksmithView::row(const FileHolder& holder)
{
    auto* r = new QWidget(m_listLayout->parentWidget());
    // The process id as object name lets a row be found from outside by its process.
    r->setObjectName(QString::number(holder.pid));
    auto* l = new QHBoxLayout(r);
    l->setContentsMargins(0, 3, 0, 3);
    l->setSpacing(10);
    auto* icon = new QLabel(r);
    icon->setPixmap(programIcon(holder).pixmap(28, 28));
    l->addWidget(icon, 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    first->addWidget(Look::label(shownName(holder), Font::headline, false, false, r));
    first->addWidget(Look::label(QStringLiteral("PID %1").arg(holder.pid), Font::caption, true, false, r));
    first->addStretch(1);
    lines->addLayout(first);
    // Four paths at most, so a process with many open files doesn't fill the list. With six, four
    // are shown and the line below says "and 2 more".
    for (size_t i = 0; i < holder.holds.size() && i < 4; ++i)
        lines->addWidget(elided(fromBytes(holder.holds[i]), r));
    if (holder.holds.size() > 4) {
        auto* more = Look::label(QStringLiteral("and %1 more").arg(holder.holds.size() - 4), Font::caption,
                                 false, false, r);
        QPalette p = more->palette();
        p.setColor(QPalette::WindowText, Look::tertiary(r));
        more->setPalette(p);
        lines->addWidget(more);
    }
    l->addLayout(lines, 1);
    auto* quit = new QPushButton(QStringLiteral("Quit…"), r);
    quit->setObjectName(QStringLiteral("quit"));
    l->addWidget(quit, 0, Qt::AlignTop);
    // The holder is captured by value: the reference points into m_result, which the next refresh
    // clears.
    connect(quit, &QPushButton::clicked, this, [this, holder] { askToQuit(holder); });
    return r;
}

void LocksmithView::askToQuit(const FileHolder& holder)
{
    // Starts as cancel, so closing the box without choosing a quit button changes nothing.
    Answer answer = Answer::cancel;
    // A callback, when set, takes the place of the message box, as m_warn does for the second
    // question in quit().
    if (m_ask) {
        answer = m_ask(holder);
    } else {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Quit ") + shownName(holder) + u'?',
                        QStringLiteral("Quit ") + shownName(holder) + u'?', QMessageBox::NoButton, this);
        box.setInformativeText(QStringLiteral(
            "Quitting asks it to save and close. Force Quit stops it at once, and unsaved work is lost."));
        QPushButton* quit = box.addButton(QStringLiteral("Quit"), QMessageBox::AcceptRole);
        QPushButton* force = box.addButton(QStringLiteral("Force Quit"), QMessageBox::DestructiveRole);
        box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(quit);
        box.exec();
        if (box.clickedButton() == quit) answer = Answer::quit;
        if (box.clickedButton() == force) answer = Answer::forceQuit;
    }
    if (answer == Answer::cancel) return;
    quit(holder, answer == Answer::forceQuit);
}

void LocksmithView::quit(const FileHolder& holder, bool force)
{
    // Only a forced quit asks again, as it gives a process that runs the session no chance to save
    // or refuse. Declining returns before anything is signalled and without a new scan.
    if (force && Locksmith::sessionCritical(holder.name.toStdString(), holder.program)) {
        const bool goOn =
            m_warn ? m_warn(holder)
                   : ToolWindows::confirm(
                         QStringLiteral("Force quit %1?").arg(shownName(holder)),
                         QStringLiteral(
                             "%1 runs your session. Ending it may close every window and log you out.")
                             .arg(shownName(holder)),
                         QStringLiteral("Force Quit"), ToolWindows::Risk::destructive);
        if (!goOn) return;
    }
    // Only the process this scan saw: one that ended since is never signalled, whoever has its
    // id now.
    const auto it = m_processes.find(holder.pid);
    if (it != m_processes.end()) {
        ProcessTable& table = Platform::get<ProcessTable>();
        if (force) {
            // Doesn't ask the windows first: a forced quit has to work on an app that no longer
            // answers.
            table.signal(*it->second, ProcessTable::Signal::kill);
        } else if (!LocksmithTool::closeWindowsOf(holder.pid)) {
            // Reached when no window could be asked, such as for a background process, so the
            // request to end goes by signal at once.
            table.signal(*it->second, ProcessTable::Signal::terminate);
        } else {
            // Its windows were asked to close. Should it still run a moment later with none of
            // them left (an app that lingers without a window), SIGTERM follows. One that still
            // shows a window is asking the user something (save?), and is left to the answer.
            std::shared_ptr<ProcessTable::Process> pinned = it->second;
            // Copied, since the holder reference may be gone when the timer fires. The shared
            // pointer keeps the process entry alive in the same way after a refresh has cleared
            // m_processes.
            const qint32 pid = holder.pid;
            // With the view as context the timer is dropped when the view is destroyed, and then
            // no signal follows.
            QTimer::singleShot(m_politeWait, this, [this, pinned, pid] {
                ProcessTable& processes = Platform::get<ProcessTable>();
                // Tested on the pinned entry and not on the number, as the process may have ended
                // during the wait.
                if (!processes.running(*pinned)) return;
                if (!Platform::get<RunningApps>().appWindows(pid).isEmpty()) return;
                processes.signal(*pinned, ProcessTable::Signal::terminate);
                // Another scan, because the one scheduled below counts from the click and may run
                // before this signal has had its effect.
                QTimer::singleShot(1200, this, &LocksmithView::refresh);
            });
        }
    }
    // Runs even when the process wasn't found, so a row that is out of date goes away. The delay
    // gives the process time to end; one that is still there is simply listed again.
    QTimer::singleShot(1200, this, &LocksmithView::refresh);
}
