/*
 * Lays out the General page as a column of cards and keeps two of them, login and updates, in step
 * with the objects behind them. A user's click goes to Caddow or Updates; their change signals,
 * and each showing of the page, lead to the two refresh methods, which read the state again and
 * rewrite the widgets. The constructor connects everything first and refreshes last, when the
 * widgets exist. Without an update feed the update controls are never made and stay null. Feedback
 * and welcome go out through the callbacks handed in.
 */
#include "Kettlewing/Settings/GeneralPage.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Look/Card.h"
#include "Kettlewing/Look/FlowLayout.h"
#include "Kettlewing/Look/FormRow.h"
#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/WrapButton.h"
#include "Kettlewing/Menu/MenuSettings.h"
#include "Kettlewing/Settings/KeyCard.h"
#include "Kettlewing/Settings/SettingsLook.h"
#include "Kettlewing/Shell/Updates.h"
#include "KettlewingKit/Core/ShortTime.h"
#include "Platform/LoginItem.h"
#include "Platform/Platform.h"

#include <QCheckBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

using Look::Font;

namespace {
// A wrapping button with a symbol before its text; the parent given here owns it.
QPushButton* symbolButton(const QString& text, const QString& symbol, QWidget* parent)
{
    auto* b = new WrapButton(text, parent);
    b->setIcon(Symbols::icon(symbol));
    return b;
}
} // namespace

QString GeneralPage::lastCheckedText(const QDateTime& when)
{
    const QLocale locale;
    // Date and time are both taken from this one local value, so they cannot disagree around
    // midnight. A check at 23:30 UTC on March 3 reads as March 4 for a user one hour ahead.
    const QDateTime local = when.toLocalTime();
    const QString date = locale.toString(local.date(), QStringLiteral("MMM d, yyyy"));
    const QString time = shortTime(local.time(), locale);
    return QStringLiteral("Last checked %1").arg(date + QStringLiteral(" at ") + time);
}

GeneralPage::GeneralPage(Caddow& caddow, Updates& updates, IconTheme& iconTheme, Actions actions,
                         QWidget* parent)
    : QWidget(parent), m_caddow(caddow), m_updates(updates), m_actions(std::move(actions))
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    v->addWidget(new PageTitle(QStringLiteral("General"),
                               QStringLiteral("How Kettlewing looks, starts and stays up to date.")));
    v->addWidget(new IconColorSettings(iconTheme, this));
    v->addWidget(new MenuOrderSettings(caddow, this));
    v->addWidget(new KeyCardSettings(&caddow, this));

    // Opening at login: the toggle shows what the system reports, never what was asked.
    auto* login = new Card(this);
    m_login = new WrapCheckBox(QStringLiteral("Open Kettlewing when you log in"), login);
    login->addWidget(m_login);
    // Starts empty; refreshLogin() fills it and hides it again when there is no error.
    m_loginError = Look::label(QString(), Font::caption, false, true, login);
    QPalette orange = m_loginError->palette();
    orange.setColor(QPalette::WindowText, Look::systemOrange());
    m_loginError->setPalette(orange);
    // Wrapped texts take the card's whole width, so they go in without the card's alignment.
    login->contentLayout()->addWidget(m_loginError);
    // Uses clicked rather than toggled because setChecked() does not emit clicked. The refresh can
    // then correct the box without sending the value back as a new request.
    connect(m_login, &QCheckBox::clicked, this, [this](bool on) { m_caddow.setLaunchAtLogin(on); });
    // After a change the box is set from the system's status, so a request that did not take
    // effect does not leave it ticked.
    connect(&m_caddow, &Caddow::launchAtLoginChanged, this, &GeneralPage::refreshLogin);
    v->addWidget(login);

    auto* updatesCard = new Card(this);
    updatesCard->addWidget(Look::headline(QStringLiteral("Updates")));
    // Asked once, while the page is built. refreshUpdates() relies on this choice: the toggle,
    // both buttons and both labels of this branch exist together or not at all.
    if (m_updates.isAvailable()) {
        m_automatic = new WrapCheckBox(QStringLiteral("Check for updates automatically"), updatesCard);
        updatesCard->addWidget(m_automatic);
        connect(m_automatic, &QCheckBox::clicked, this,
                [this](bool on) { m_updates.setAutomaticallyChecks(on); });
        // When it was last checked beside the button, or under it in a narrow column.
        auto* row = new FormRow(nullptr, FormRow::Grows::trailing);
        updatesCard->contentLayout()->addLayout(row);
        m_checkNow = new WrapButton(QStringLiteral("Check Now"), updatesCard);
        connect(m_checkNow, &QPushButton::clicked, this, [this] { m_updates.checkForUpdates(); });
        row->addWidget(m_checkNow);
        m_lastChecked = Look::label(QString(), Font::caption, true, true, updatesCard);
        row->addWidget(m_lastChecked);
        auto* offerRow = new FormRow;
        updatesCard->contentLayout()->addLayout(offerRow);
        m_checkStatus = Look::label(QString(), Font::callout, false, true, updatesCard);
        offerRow->addWidget(m_checkStatus);
        m_download = new WrapButton(QStringLiteral("Download\u2026"), updatesCard);
        connect(m_download, &QPushButton::clicked, this, [this] { m_updates.openOffer(); });
        offerRow->addWidget(m_download);
        // The status beside it can wrap to several lines; the button then stays level with the
        // first.
        offerRow->setAlignment(m_download, Qt::AlignTop);
        // Connected only in this branch, since without a feed there is nothing to refresh.
        connect(&m_updates, &Updates::changed, this, &GeneralPage::refreshUpdates);
    } else {
        m_noFeed = Look::label(
            QStringLiteral("This build doesn't have an update feed yet.") + QLatin1Char(' ') +
                QStringLiteral("Updates turn on with the first build published on Orrindale's web site."),
            Font::callout, true, true, updatesCard);
        updatesCard->contentLayout()->addWidget(m_noFeed);
    }
    v->addWidget(updatesCard);

    auto* feedback = new Card(this);
    feedback->addWidget(Look::headline(QStringLiteral("Help shape Kettlewing")));
    feedback->contentLayout()->addWidget(Look::label(
        QStringLiteral("Reports go to Orrindale. They never include your files or what's on your screen."),
        Font::callout, true, true, feedback));
    auto* buttons = new FlowLayout;
    feedback->contentLayout()->addLayout(buttons);
    m_bug = symbolButton(QStringLiteral("Report a Bug"), QStringLiteral("ladybug"), feedback);
    m_feature = symbolButton(QStringLiteral("Request a Feature"), QStringLiteral("lightbulb"), feedback);
    connect(m_bug, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a page built without this callback ignores the
        // click.
        if (m_actions.openFeedback) m_actions.openFeedback(FeedbackKind::bug);
    });
    connect(m_feature, &QPushButton::clicked, this, [this] {
        if (m_actions.openFeedback) m_actions.openFeedback(FeedbackKind::feature);
    });
    buttons->addWidget(m_bug);
    buttons->addWidget(m_feature);
    v->addWidget(feedback);

    auto* welcome = new Card(this);
    auto* welcomeRow = new FormRow;
    welcome->contentLayout()->addLayout(welcomeRow);
    welcomeRow->addWidget(
        Look::label(QStringLiteral("Show the welcome screen again"), Font::body, false, true, welcome));
    m_showWelcome = new WrapButton(QStringLiteral("Show"), welcome);
    connect(m_showWelcome, &QPushButton::clicked, this, [this] {
        // The window is named by identifier, so this text must match the one the welcome window is
        // registered under.
        if (m_actions.openWindow) m_actions.openWindow(QStringLiteral("welcome"));
    });
    welcomeRow->addWidget(m_showWelcome);
    v->addWidget(welcome);
    v->addStretch(1);

    // The labels were made empty and the boxes unticked, so both refreshes run here once to give
    // them their first state.
    refreshLogin();
    refreshUpdates();
}

void GeneralPage::showEvent(QShowEvent* event)
{
    // The login item may have been removed elsewhere since the page was last shown.
    refreshLogin();
    // Updates are read again too, so the page is current before it appears.
    refreshUpdates();
    QWidget::showEvent(event);
}

void GeneralPage::refreshLogin()
{
    // Only the status Enabled ticks the box; whatever else the system reports shows as off.
    m_login->setChecked(Platform::get<LoginItem>().status() == LoginItem::Status::Enabled);
    const QString error = m_caddow.launchAtLoginError();
    m_loginError->setText(error);
    // Hidden when empty, so the card keeps no blank line for it.
    m_loginError->setVisible(!error.isEmpty());
}

void GeneralPage::refreshUpdates()
{
    // The toggle stands for the whole group of update controls: when it is null, the pointers used
    // below are null as well.
    if (!m_automatic) return;
    m_automatic->setChecked(m_updates.automaticallyChecks());
    const auto last = m_updates.lastCheck();
    // The last check is optional. Before the first one the text is cleared and the label hidden,
    // so no made-up date appears.
    m_lastChecked->setText(last ? lastCheckedText(*last) : QString());
    m_lastChecked->setVisible(last.has_value());
    const QString status = m_updates.checkStatus();
    m_checkStatus->setText(status);
    m_checkStatus->setVisible(!status.isEmpty());
    // The button shows only while there is an offer for openOffer() to open, whatever the status
    // text says.
    m_download->setVisible(m_updates.offer().has_value());
}
