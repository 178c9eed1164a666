/*
 * Builds the launcher's settings pane and keeps its controls in step with RunTool, which holds the
 * settings themselves. A change by the user goes to a RunTool setter, whose settingsChanged signal
 * brings sync() back to read the values again, so the pane keeps no copy of its own. Showing the
 * pane also starts check(), which asks Ravelook on a worker thread and posts one line of text back
 * to the main thread.
 */
#include "Kettlewing/Run/RunOptions.h"

#include "Kettlewing/Look/FormRow.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/WrapButton.h"
#include "Kettlewing/Run/RunTool.h"
#include "KettlewingKit/Core/Permission.h"
#include "KettlewingKit/Core/Wording.h"
#include "Platform/PermissionProbe.h"
#include "Platform/Platform.h"
#include "Platform/SearchApp.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

using Look::Font;

// Touches no widget and no member, so check() can call it on a worker thread. What is left after
// the three tests is taken as not running, and only there does installed matter: it picks between
// a Ravelook that is here but stopped and one that isn't on this Mac.
QString RunOptions::ravelookLine(const RavelookLink::Outcome& outcome, bool installed)
{
    // The total is grouped the way the user's locale writes numbers: 1234567 becomes 1,234,567
    // under US English.
    if (const auto* found = std::get_if<RavelookLink::Found>(&outcome))
        return QStringLiteral("Ravelook is running: ") + QLocale().toString(found->total) +
               QStringLiteral(" files and folders in its list.");
    if (const auto* error = std::get_if<RavelookLink::Error>(&outcome))
        return QStringLiteral("Ravelook answered with an error: ") + error->text;
    if (std::holds_alternative<RavelookLink::NoAnswer>(outcome))
        return QStringLiteral(
            "Ravelook didn't answer. If it's still building its list, try again in a moment.");
    return installed
               ? Wording::local("Ravelook is on this Mac but not running. Run uses Spotlight until it is.")
               : Wording::local("Ravelook isn't on this Mac. Run uses Spotlight for files.");
}

RunOptions::RunOptions(RunTool& run, QWidget* parent) : QWidget(parent), m_run(run)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(Look::label(tr("How to use it"), Font::headline, false, false, this));
    column->addWidget(Look::label(
        Wording::local(
            "Press the shortcut above (Option-Space to start with) and type. Run finds apps, Kettlewing's "
            "own tools, System Settings pages and files; it adds up sums (12*4+3, 15% of 80) and "
            "converts units (5 km to mi, 72 f in c). Return opens the first row, or copies the answer. "
            "↑↓ choose another, ⌘Return shows it in the Finder, ⇧⌘C copies its path, Esc closes."),
        Font::callout, false, true, this));
    m_sums = new WrapCheckBox(tr("Sums and units"), this);
    m_pages = new WrapCheckBox(Wording::local("System Settings pages"), this);
    column->addWidget(m_sums);
    column->addWidget(m_pages);

    column->addWidget(Look::label(tr("Open windows"), Font::headline, false, false, this));
    m_windows = new WrapCheckBox(tr("Search the text in open windows"), this);
    column->addWidget(m_windows);
    column->addWidget(Look::label(tr("Type a few words you can see in a window (a line in an email, "
                                     "a figure in a spreadsheet) and Run lists "
                                     "the windows that show them; Return brings that window forward. "
                                     "Start with w: to look only in windows, "
                                     "as in w: invoice 1042."),
                                  Font::callout, false, true, this));
    const QString screenTitle = permissionTitle(Permission::screenRecording);
    // The warning sits in a widget of its own so that sync() can show or hide its text and button
    // together.
    m_warning = new QWidget(this);
    auto* warningRow = new FormRow(m_warning);
    warningRow->addWidget(Look::symbolLabel(QStringLiteral("exclamationmark.triangle"),
                                            QStringLiteral("Needs ") + screenTitle, Font::callout,
                                            Look::systemOrange(), m_warning));
    auto* allow = new WrapButton(tr("Allow…"), m_warning);
    connect(allow, &QPushButton::clicked, this,
            [] { Platform::get<PermissionProbe>().request(Permission::screenRecording); });
    warningRow->addWidget(allow);
    column->addWidget(m_warning);
    column->addWidget(Look::label(
        Wording::local(
            "Why it needs %1: to read a window, Run takes a still picture of each open window when it "
            "opens and reads the words with the Mac's own text recognition, on this Mac. The pictures "
            "are never kept, and the words are forgotten the moment Run closes. Bringing the exact "
            "window forward uses %2 if Kettlewing has it; without it, Run brings its app forward.")
            .arg(screenTitle, permissionTitle(Permission::accessibility)),
        Font::caption, true, true, this));

    column->addWidget(Look::label(tr("Files"), Font::headline, false, false, this));
    m_files = new WrapCheckBox(tr("Find files"), this);
    column->addWidget(m_files);
    auto* limitRow = new FormRow;
    column->addLayout(limitRow);
    limitRow->addWidget(Look::label(tr("Show up to"), Font::body, false, true, this));
    m_limit = new QComboBox(this);
    // Each item carries its number as data, since its text is translated; sync() finds an item by
    // that number and the picker's handler reads it back.
    for (int n : {6, 12, 20, 30})
        m_limit->addItem(tr("%1 files").arg(n), n);
    limitRow->addWidget(m_limit);
    m_spotlight = new WrapCheckBox(Wording::local("Use Spotlight when Ravelook isn't running"), this);
    column->addWidget(m_spotlight);
    auto* checkRow = new FormRow;
    column->addLayout(checkRow);
    QWidget* ravelookRow =
        Look::symbolLabel(QStringLiteral("bolt.horizontal"), tr("Checking…"), Font::callout, QColor(), this);
    // Only the text part of the row is kept, found by its object name; check() replaces the words
    // and leaves the symbol beside them alone.
    m_ravelook = ravelookRow->findChild<QLabel*>(QStringLiteral("text"));
    checkRow->addWidget(ravelookRow);
    auto* again = new WrapButton(tr("Check Again"), this);
    connect(again, &QPushButton::clicked, this, &RunOptions::check);
    checkRow->addWidget(again);
    column->addWidget(Look::label(
        Wording::local(
            "When Ravelook is running, Run asks it for files over its private socket on this Mac, so "
            "every file on every drive is there in milliseconds. When it isn't, Run asks Spotlight, "
            "which skips some folders and drives. Nothing is sent anywhere."),
        Font::caption, true, true, this));

    // The controls get their stored values here; the connections below are for later changes.
    sync();
    connect(m_sums, &QCheckBox::toggled, this, [this](bool on) { m_run.setSums(on); });
    connect(m_pages, &QCheckBox::toggled, this, [this](bool on) { m_run.setSettingsPages(on); });
    // The setter already leads to sync() through settingsChanged, but that is before the
    // permission is asked for. The second sync() sets the warning by what the probe says after the
    // request. Turning the switch off asks for nothing.
    connect(m_windows, &QCheckBox::toggled, this, [this](bool on) {
        m_run.setSearchWindows(on);
        auto& probe = Platform::get<PermissionProbe>();
        if (on && !probe.isGranted(Permission::screenRecording)) probe.request(Permission::screenRecording);
        sync();
    });
    connect(m_files, &QCheckBox::toggled, this, [this](bool on) { m_run.setSearchFiles(on); });
    // activated comes only from a choice by the user, not from setCurrentIndex() in sync().
    connect(m_limit, &QComboBox::activated, this,
            [this](int index) { m_run.setFileLimit(m_limit->itemData(index).toInt()); });
    connect(m_spotlight, &QCheckBox::toggled, this, [this](bool on) { m_run.setUseSpotlight(on); });
    connect(&m_run, &RunTool::settingsChanged, this, &RunOptions::sync);
}

void RunOptions::sync()
{
    // The setters in RunTool emit settingsChanged, which leads back here. Without the blockers,
    // setChecked() would emit toggled and call the setters again, storing values that were only
    // being shown.
    const QSignalBlocker b1(m_sums), b2(m_pages), b3(m_windows), b4(m_files), b5(m_limit), b6(m_spotlight);
    m_sums->setChecked(m_run.sums());
    m_pages->setChecked(m_run.settingsPages());
    m_windows->setChecked(m_run.searchWindows());
    m_files->setChecked(m_run.searchFiles());
    // A stored limit that isn't offered, such as 15, makes findData() return -1 and leaves the
    // picker with nothing chosen; the setting itself stays 15.
    m_limit->setCurrentIndex(m_limit->findData(m_run.fileLimit()));
    m_spotlight->setChecked(m_run.useSpotlight());
    m_limit->setEnabled(m_run.searchFiles());
    m_spotlight->setEnabled(m_run.searchFiles());
    m_warning->setVisible(m_run.searchWindows() &&
                          !Platform::get<PermissionProbe>().isGranted(Permission::screenRecording));
}

void RunOptions::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The permission can change in System Settings while the pane is hidden, and no signal
    // connected here tells of it, so each showing reads it again.
    sync();
    check();
}

void RunOptions::check()
{
    m_ravelook->setText(tr("Checking…"));
    const bool installed = RunTool::ravelookInstalled();
    auto app = Platform::shared<SearchApp>();
    // The pane can be deleted while the worker waits for an answer. The worker only carries this
    // pointer along; it is tested on the main thread, where widgets are deleted, so no deletion
    // can fall between the test and setText().
    QPointer<QLabel> label(m_ravelook);
    QThreadPool::globalInstance()->start([app, installed, label] {
        // The zero stands where RunTool passes its limit for hits: this check needs the total, not
        // the files.
        const QString line = ravelookLine(app->search(QString(), 0, true, 1.0), installed);
        QMetaObject::invokeMethod(
            qApp,
            [label, line] {
                if (label) label->setText(line);
            },
            Qt::QueuedConnection);
    });
}
