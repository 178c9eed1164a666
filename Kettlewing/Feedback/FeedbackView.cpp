/*
 * Builds a feedback window's content and turns what was typed into a report. buildForm() and
 * buildDone() make two pages, and refresh() derives what they show from the fields and the m_
 * flags, so a state change sets members first and calls refresh() last. send() passes payload() to
 * FeedbackSender, whose completion reaches finish(), which switches to the done page or leaves the
 * form up with an error. another() clears the form for a further report, while a close followed by
 * a new show goes through startOver(), which also makes the view ignore an outcome still on its
 * way.
 */
#include "Kettlewing/Feedback/FeedbackView.h"

#include "Kettlewing/Look/Keys.h"
#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/Theme.h"
#include "Kettlewing/Look/WrapButton.h"
#include "KettlewingKit/Core/Catalog.h"
#include "KettlewingKit/Feedback/CrashReport.h"
#include "KettlewingKit/Feedback/FeedbackConfig.h"
#include "Platform/AppControl.h"
#include "Platform/Clock.h"
#include "Platform/CoredumpJournal.h"
#include "Platform/Defaults.h"
#include "Platform/Platform.h"
#include "Platform/SystemSnapshot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace FeedbackText {
QString cut(const QString& text, int limit)
{
    // Boundaries are positions in UTF-16 units, so the cut never splits a character made of
    // several. With limit 3, "abcde" stops at position 3 and gives "abc"; "ab" runs out at count 2
    // and comes back whole.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (count < limit && graphemes.toNextBoundary() >= 0)
        ++count;
    return count < limit ? text : text.left(graphemes.position());
}

int length(const QString& text)
{
    // The start isn't counted, only the end of each character, so an empty text gives 0 and an
    // emoji made of two UTF-16 units gives 1.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (graphemes.toNextBoundary() >= 0)
        ++count;
    return count;
}

QString trimSpacesAndTabs(const QString& text)
{
    return FeedbackConfig::trimSpacesAndTabs(text);
}
} // namespace FeedbackText

FeedbackView::FeedbackView(FeedbackKind kind, DiagnosticsSource diagnostics, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_diagnostics(std::move(diagnostics)), m_reportId(newReportId())
{
    setObjectName(QStringLiteral("FeedbackView"));
    Theme::tint(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    setFixedWidth(560);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* icon = new QLabel(this);
    const bool bug = kind == FeedbackKind::bug;
    icon->setPixmap(Symbols::pixmap(feedbackSymbol(kind), 28,
                                    bug ? QColor(Qt::red) : QColor(0xF5, 0xC2, 0x11), devicePixelRatioF()));
    header->addWidget(icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* heading = new QLabel(feedbackTitle(kind), this);
    QFont hf = heading->font();
    hf.setPointSizeF(hf.pointSizeF() * 1.4);
    hf.setBold(true);
    heading->setFont(hf);
    titles->addWidget(heading);
    auto* sub = new QLabel(bug ? QStringLiteral("Thanks for testing! Tell us what went wrong.")
                               : QStringLiteral("Ideas welcome, big or small. A new tool counts."),
                           this);
    QPalette sp = sub->palette();
    sp.setColor(QPalette::WindowText, sp.color(QPalette::PlaceholderText));
    sub->setPalette(sp);
    titles->addWidget(sub);
    header->addLayout(titles, 1);
    column->addLayout(header);

    // Two pages, one shown: a hidden one takes no room, so the window is as tall as the page
    // it shows (a stack would keep the room of the taller one).
    m_formPage = buildForm();
    m_donePage = buildDone();
    column->addWidget(m_formPage);
    column->addWidget(m_donePage);
    // Needs both pages, since refresh() sets widgets on each; it also hides the done page.
    refresh();
}

QWidget* FeedbackView::buildForm()
{
    auto* form = new QWidget(this);
    auto* v = new QVBoxLayout(form);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    const bool bug = m_kind == FeedbackKind::bug;

    auto* about = new QHBoxLayout;
    about->addWidget(new QLabel(QStringLiteral("About"), form));
    m_area = new QComboBox(form);
    // Its data is empty, which payload() takes to mean no area.
    m_area->addItem(QStringLiteral("Kettlewing as a whole"), QString());
    m_area->addItem(QStringLiteral("Settings"), QStringLiteral("settings"));
    m_area->addItem(QStringLiteral("The menu"), QStringLiteral("menu"));
    m_area->insertSeparator(m_area->count());
    for (const ToolInfo& tool : Catalog::tools()) {
        // A bug can't be reported for a tool that isn't available yet, but an idea for it can be
        // sent.
        if (bug && !tool.available) continue;
        m_area->addItem(tool.available ? tool.name : tool.name + QStringLiteral(" (coming)"),
                        rawValue(tool.id));
    }
    if (!bug) {
        m_area->insertSeparator(m_area->count());
        m_area->addItem(QStringLiteral("A new tool"), QStringLiteral("new-tool"));
    }
    about->addWidget(m_area, 1);
    v->addLayout(about);

    m_title = new QLineEdit(form);
    m_title->setPlaceholderText(
        bug ? QStringLiteral("Short summary (e.g. \u201CAwake stopped after 10 minutes\u201D)")
            : QStringLiteral("Short summary (e.g. \u201CA timer in the menu bar\u201D)"));
    v->addWidget(m_title);

    m_details = new QPlainTextEdit(form);
    m_details->setMinimumHeight(160);
    m_details->setTabChangesFocus(true);
    m_details->setPlaceholderText(
        bug ? QStringLiteral(
                  "What happened?\n\nWhat did you expect instead?\n\nSteps to make it happen again:")
            : QStringLiteral("What would you like Kettlewing to do?\n\nWhy would it help you?"));
    v->addWidget(m_details);

    m_email = new QLineEdit(form);
    m_email->setPlaceholderText(QStringLiteral("Email (optional, only if you'd like a reply)"));
    // Filled in before textChanged is connected below, so restoring the address doesn't write it
    // back or call refresh() while widgets are still missing.
    m_email->setText(Platform::get<Defaults>().text(QString::fromLatin1(emailKey)).value_or(QString()));
    v->addWidget(m_email);

    auto* options = new QVBoxLayout;
    options->setSpacing(4);
    // Long texts: on two lines where the form is narrower than one.
    m_includeSystem = new WrapCheckBox(
        QStringLiteral("Include app version, system version, computer model, tools on, and permissions"),
        form);
    m_includeSystem->setChecked(true);
    options->addWidget(m_includeSystem);
    m_includeCrash = new WrapCheckBox(form);
    m_includeCrash->setChecked(true);
    m_includeCrash->setVisible(false);
    options->addWidget(m_includeCrash);
    m_showWhatsSent = new QToolButton(form);
    m_showWhatsSent->setText(QStringLiteral("What will be sent"));
    m_showWhatsSent->setCheckable(true);
    m_showWhatsSent->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_showWhatsSent->setArrowType(Qt::RightArrow);
    m_showWhatsSent->setAutoRaise(true);
    options->addWidget(m_showWhatsSent);
    m_preview = new QPlainTextEdit(form);
    m_preview->setReadOnly(true);
    m_preview->setFixedHeight(150);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(mono.pointSizeF() * 0.85);
    m_preview->setFont(mono);
    m_preview->setVisible(false);
    options->addWidget(m_preview);
    options->addWidget(Look::caption(
        QStringLiteral("Never sent: your files, file names, or anything on your screen."), form));
    v->addLayout(options);

    m_resultLabel = new QLabel(form);
    m_resultLabel->setWordWrap(true);
    m_resultLabel->setVisible(false);
    v->addWidget(m_resultLabel);

    auto* buttons = new QHBoxLayout;
    m_waiting = Look::caption(QString(), form);
    m_waiting->setWordWrap(false);
    buttons->addWidget(m_waiting);
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), form);
    m_cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    m_send = new QPushButton(QStringLiteral("Send"), form);
    m_send->setDefault(true);
    Look::returnPressesDefault(this);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_send);
    v->addLayout(buttons);

    // Connected after the fields have their first values: refresh() also uses widgets that
    // buildDone() makes later, so a signal during the building would reach null pointers.
    connect(m_area, &QComboBox::currentIndexChanged, this, &FeedbackView::refresh);
    connect(m_title, &QLineEdit::textChanged, this, &FeedbackView::refresh);
    connect(m_details, &QPlainTextEdit::textChanged, this, &FeedbackView::refresh);
    // Stored on every edit, so the address is kept whether or not the report is sent.
    connect(m_email, &QLineEdit::textChanged, this, [this](const QString& text) {
        Platform::get<Defaults>().setText(QString::fromLatin1(emailKey), text);
        refresh();
    });
    connect(m_includeSystem, &QCheckBox::toggled, this, &FeedbackView::refresh);
    connect(m_includeCrash, &QCheckBox::toggled, this, &FeedbackView::refresh);
    // The preview's text is written only while it is open, so opening it has to refresh.
    connect(m_showWhatsSent, &QToolButton::toggled, this, [this](bool on) {
        m_showWhatsSent->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
        m_preview->setVisible(on);
        refresh();
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] { window()->close(); });
    connect(m_send, &QPushButton::clicked, this, &FeedbackView::send);
    return form;
}

QWidget* FeedbackView::buildDone()
{
    auto* done = new QWidget(this);
    auto* v = new QVBoxLayout(done);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    auto* line = new QHBoxLayout;
    auto* check = new QLabel(done);
    const QColor green(0x2E, 0xA0, 0x43);
    check->setPixmap(
        Symbols::pixmap(QStringLiteral("checkmark.circle.fill"), 18, green, devicePixelRatioF()));
    line->addWidget(check);
    m_doneLabel = new QLabel(done);
    m_doneLabel->setWordWrap(true);
    QFont f = m_doneLabel->font();
    f.setBold(true);
    m_doneLabel->setFont(f);
    QPalette p = m_doneLabel->palette();
    p.setColor(QPalette::WindowText, green);
    m_doneLabel->setPalette(p);
    line->addWidget(m_doneLabel, 1);
    v->addLayout(line);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_another = new QPushButton(m_kind == FeedbackKind::bug ? QStringLiteral("Report Another")
                                                            : QStringLiteral("Suggest Another"),
                                done);
    m_close = new QPushButton(QStringLiteral("Close"), done);
    buttons->addWidget(m_another);
    buttons->addWidget(m_close);
    v->addLayout(buttons);
    connect(m_another, &QPushButton::clicked, this, &FeedbackView::another);
    connect(m_close, &QPushButton::clicked, this, [this] { window()->close(); });
    return done;
}

bool FeedbackView::canSend() const
{
    // m_sending keeps a second click from posting the same report twice.
    if (m_sending || FeedbackText::trimSpacesAndTabs(m_title->text()).isEmpty()) return false;
    // Counted after trimming and in whole characters: "  ok  " is 2 and too short, "a b c" is 5
    // and enough.
    return FeedbackText::length(m_details->toPlainText().trimmed()) >= 5;
}

FeedbackPayload FeedbackView::payload() const
{
    FeedbackPayload p;
    // The id stays the same until another() or startOver(), so trying again after a failure sends
    // the same id.
    p.id = m_reportId;
    p.type = m_kind;
    p.title = FeedbackText::cut(m_title->text().trimmed(), titleLimit);
    p.description = FeedbackText::cut(m_details->toPlainText().trimmed(), detailsLimit);
    const QString email = FeedbackText::trimSpacesAndTabs(m_email->text());
    if (!email.isEmpty()) p.email = FeedbackText::cut(email, emailLimit);
    p.app = {QStringLiteral("Kettlewing"), FeedbackSettings::version(), FeedbackSettings::build(),
             Platform::get<AppControl>().bundleIdentifier()};
    // Unticking this also leaves out the diagnostics and with them the crash, even if the crash
    // box is ticked.
    if (m_includeSystem->isChecked()) {
        p.system = Diagnostics::system(Platform::get<SystemSnapshot>().facts());
        // Without a source an empty block is used, so the optional holds a value when the crash is
        // set in it below.
        p.diagnostics = m_diagnostics ? m_diagnostics() : FeedbackPayload::Diagnostics{};
        // The crash travels only inside the diagnostics block, and only in a bug report.
        p.diagnostics->crash =
            m_kind == FeedbackKind::bug && m_includeCrash->isChecked() ? m_crash : std::nullopt;
    }
    // Rounded down to a whole number, so 12.9 becomes 12. The time is taken at each call, so the
    // report sent can bear a later one than the preview.
    p.createdAt = FeedbackTime::iso8601(qint64(std::floor(Platform::get<Clock>().now())));
    const QString area = m_area->currentData().toString();
    if (!area.isEmpty()) p.area = area;
    return p;
}

QString FeedbackView::previewJSON() const
{
    return QString::fromUtf8(payload().encodeIndented());
}

// Reads the fields and flags and writes only what is displayed, so it can be called again after
// each change without side effects on the report.
void FeedbackView::refresh()
{
    m_send->setText(m_sending ? QStringLiteral("Sending\u2026") : QStringLiteral("Send"));
    m_send->setEnabled(canSend());
    const bool crashShown = m_kind == FeedbackKind::bug && m_crash.has_value();
    m_includeCrash->setVisible(crashShown);
    if (crashShown)
        m_includeCrash->setText(QStringLiteral("Include the most recent Kettlewing crash (") +
                                m_crash->time.left(10) + QLatin1Char(')'));
    if (m_showWhatsSent->isChecked()) {
        const QString json = previewJSON();
        // Setting the text resets the scroll position and selection, so equal text is left alone.
        if (m_preview->toPlainText() != json) m_preview->setPlainText(json);
    }
    // finish() sets m_done for a sent or saved report, so on the form this line only shows
    // failures.
    m_resultLabel->setVisible(m_result.has_value() && !m_done);
    m_resultLabel->setText(m_result.value_or(QString()));
    QPalette rp = m_resultLabel->palette();
    rp.setColor(QPalette::WindowText,
                m_resultIsError ? QColor(Qt::red) : palette().color(QPalette::PlaceholderText));
    m_resultLabel->setPalette(rp);
    const int waiting = FeedbackSender::queuedCount();
    m_waiting->setVisible(waiting >= 1);
    m_waiting->setText(QString::number(waiting) + QStringLiteral(" report(s) waiting to send"));
    m_doneLabel->setText(m_result.value_or(QStringLiteral("Sent. Thank you!")));
    m_formPage->setVisible(!m_done);
    m_donePage->setVisible(m_done);
    // The default button moves to the page shown, so Return doesn't aim at a hidden one.
    m_close->setDefault(m_done);
    m_send->setDefault(!m_done);
}

void FeedbackView::send()
{
    if (!canSend()) return;
    // Set before FeedbackSender::send(), which with no endpoint calls finish() before it returns;
    // set afterwards, m_sending would stay true and block the form.
    m_sending = true;
    m_result.reset();
    refresh();
    // The view may be destroyed while the request runs; the pointer then reads as null.
    QPointer<FeedbackView> self(this);
    const int generation = m_generation;
    FeedbackSender::send(payload(), [self, generation](FeedbackSender::Outcome outcome) {
        // A dropped outcome affects the display only: FeedbackSender has by then delivered, queued
        // or given up the report.
        if (self && self->m_generation == generation) self->finish(outcome);
    });
}

void FeedbackView::finish(const FeedbackSender::Outcome& outcome)
{
    m_sending = false;
    switch (outcome.kind) {
    case FeedbackSender::Outcome::Kind::sent:
        m_result = QStringLiteral("Sent. Thank you!") +
                   (outcome.text ? QStringLiteral(" Reference: ") + *outcome.text : QString());
        m_resultIsError = false;
        m_done = true;
        break;
    case FeedbackSender::Outcome::Kind::queued:
        m_result = QStringLiteral("Saved. ") + outcome.text.value_or(QString()) +
                   QStringLiteral(" It will be sent automatically later.");
        m_resultIsError = false;
        m_done = true;
        break;
    case FeedbackSender::Outcome::Kind::rejected:
    case FeedbackSender::Outcome::Kind::notSaved:
        // m_done stays false, so the form remains with its text and can be sent again.
        m_result = outcome.text.value_or(QString());
        m_resultIsError = true;
        break;
    }
    refresh();
}

// The area, the tick boxes, the e-mail and the crash are kept. The summary, the details and the
// last result go, and a new id marks this as a separate report.
void FeedbackView::another()
{
    m_title->clear();
    m_details->clear();
    m_result.reset();
    m_resultIsError = false;
    m_done = false;
    m_reportId = newReportId();
    refresh();
}

// Leaves the e-mail as it is and doesn't refresh; showEvent() does that after looking for a crash.
void FeedbackView::startOver()
{
    // From here the completion of a send still running no longer matches and is dropped.
    ++m_generation;
    // Without the blockers each setter would run refresh() on a half-reset form. Blocking also
    // silences the handler of the preview toggle, so its arrow and the preview are reset by hand
    // below.
    const QSignalBlocker blockArea(m_area), blockTitle(m_title), blockDetails(m_details),
        blockSystem(m_includeSystem), blockCrash(m_includeCrash), blockPreview(m_showWhatsSent);
    m_area->setCurrentIndex(0);
    m_title->clear();
    m_details->clear();
    m_includeSystem->setChecked(true);
    m_includeCrash->setChecked(true);
    m_showWhatsSent->setChecked(false);
    m_showWhatsSent->setArrowType(Qt::RightArrow);
    m_preview->setVisible(false);
    m_preview->clear();
    m_sending = false;
    m_result.reset();
    m_resultIsError = false;
    m_done = false;
    // Empty again, so that showEvent() looks for a crash anew.
    m_crash.reset();
    m_reportId = newReportId();
}

void FeedbackView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The view may be put into its window after construction, so the filter is installed at the
    // first show inside one; m_watching keeps it to one install.
    if (!m_watching && window() != this) {
        window()->installEventFilter(this);
        m_watching = true;
    }
    // The reset waits for the next show; hiding and showing the window without a close keeps what
    // was typed.
    if (m_closed) {
        m_closed = false;
        startOver();
    }
    // Looked for until one is found, then kept while the window stays open, so the report's crash
    // doesn't change under the user.
    if (m_kind == FeedbackKind::bug && !m_crash) {
        const double now = Platform::get<Clock>().now();
        m_crash = Diagnostics::latestCrash(
            Diagnostics::crashFolder(), now,
            Platform::get<CoredumpJournal>().coredumps(now - Diagnostics::crashAgeLimit));
    }
    refresh();
}

bool FeedbackView::eventFilter(QObject* watched, QEvent* event)
{
    // Only noted: the event goes on to the window, which closes as usual.
    if (watched == window() && event->type() == QEvent::Close) m_closed = true;
    return QWidget::eventFilter(watched, event);
}
