/*
 * Builds the window content that explains why a tool can't run yet and what the user can do about
 * it. Both GateView constructors follow the same order: header() installs the column layout, the
 * constructor adds its texts and perhaps a Continue button, and finish() adds the button row and
 * the keys. finish() reads m_continue to choose the labels and the default button, so that member
 * must be settled first. StaleGrantHelp is a panel placed inside the gate when a grant can go
 * stale, and it carries its own reset button and failure note.
 */
#include "Kettlewing/Windows/GateView.h"

#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Look/Theme.h"
#include "Kettlewing/Look/ToolTile.h"
#include "Kettlewing/Windows/GrantHelp.h"
#include "Kettlewing/Windows/PermissionGate.h"
#include "KettlewingKit/Core/Catalog.h"
#include "KettlewingKit/Core/PermissionAdvice.h"
#include "KettlewingKit/Core/Wording.h"
#include "Platform/PermissionProbe.h"
#include "Platform/Platform.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {
// Sizes are relative to the application font, so the gate follows the user's font setting: at 10
// points, a factor of 0.85 gives 8.5.
QFont scaledFont(qreal factor, QFont::Weight weight = QFont::Normal)
{
    QFont f = QApplication::font();
    f.setPointSizeF(f.pointSizeF() * factor);
    f.setWeight(weight);
    return f;
}

// Plain text is forced because QLabel otherwise guesses the format, and a tool name or reason that
// looks like markup would be rendered as such. Secondary labels borrow the palette's placeholder
// colour, which keeps them in step with the theme.
QLabel* wrappingLabel(const QString& text, const QFont& font, bool secondary, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    if (secondary) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, p.color(QPalette::PlaceholderText));
        label->setPalette(p);
    }
    return label;
}

// Decides whether the panel offers a reset: without a service name for the permission there is no
// record to clear.
bool hasPrivacyRecord(Permission permission)
{
    return PermissionAdvice::tccService(permission).has_value();
}
} // namespace

StaleGrantHelp::StaleGrantHelp(Permission permission, const QString& tool, QWidget* parent)
    : QFrame(parent), m_permission(permission)
{
    auto* column = new QVBoxLayout(this);
    column->setSpacing(6);
    column->setContentsMargins(10, 10, 10, 10);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    auto* icon = new QLabel(this);
    // The icon is as tall as a line of the heading's font, so the two stay matched when the font
    // size changes.
    const int side = QFontMetrics(scaledFont(0.95)).height();
    icon->setPixmap(Symbols::pixmap(QStringLiteral("questionmark.circle"), side,
                                    palette().color(QPalette::WindowText), devicePixelRatioF()));
    heading->addWidget(icon);
    heading->addWidget(wrappingLabel(Wording::local(QStringLiteral(
                                         "Already switched on in System Settings, and still not working?")),
                                     scaledFont(0.95, QFont::DemiBold), false, this),
                       1);
    column->addLayout(heading);

    const QFont caption = scaledFont(0.85);
    column->addWidget(
        wrappingLabel(Wording::local(QStringLiteral(
                          "macOS gives a permission to one exact build of an app. Each Kettlewing test build "
                          "is a new app to macOS, so a switch left on from an earlier build does nothing.")),
                      caption, true, this));
    // The steps come unnumbered; the loop puts i + 1 in front, so the first reads "1. ".
    const QStringList steps = PermissionAdvice::staleSteps(permission, tool);
    for (int i = 0; i < steps.size(); ++i)
        column->addWidget(
            wrappingLabel(QString::number(i + 1) + QStringLiteral(". ") + steps[i], caption, true, this));

    // For other permissions m_reset and m_note stay null, which is why note() tests the pointer
    // first.
    if (hasPrivacyRecord(permission)) {
        auto* row = new QHBoxLayout;
        m_reset = new QPushButton(QStringLiteral("Reset and Reopen Kettlewing"), this);
        m_reset->setFont(caption);
        // Inside a dialog, an auto-default button could be pressed by Return. A reset should take
        // a deliberate click.
        m_reset->setAutoDefault(false);
        row->addWidget(m_reset);
        // Created empty and hidden, so that it shows only after a reset has failed.
        m_note = wrappingLabel(QString(), caption, false, this);
        QPalette p = m_note->palette();
        p.setColor(QPalette::WindowText, QColor(0xFF, 0x95, 0x00));
        m_note->setPalette(p);
        m_note->hide();
        row->addWidget(m_note, 1);
        column->addLayout(row);
        connect(m_reset, &QPushButton::clicked, this, [this] {
            // A returned value is the failure text. It replaces the text of an earlier failure, so
            // the note tells of the latest one.
            const auto failure = PermissionGate::resetAndReopen(m_permission);
            if (failure) {
                m_note->setText(*failure);
                m_note->show();
            }
        });
    }
}

QString StaleGrantHelp::note() const
{
    // isHidden() reports only an explicit hide, while isVisible() would also be false whenever the
    // window itself is not on screen. The text is therefore still returned when the panel is not
    // showing.
    return m_note && !m_note->isHidden() ? m_note->text() : QString();
}

void StaleGrantHelp::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    // Tinting with 5% of the text colour gives a faint plate on both light and dark palettes.
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.05f);
    p.fillPath(shape, fill);
}

// Must run once, before anything else is added: it installs the column as this widget's layout,
// and finish() later fetches it back through layout(). The title is passed in because the two
// constructors word it differently, while the symbol and summary come from the catalogue.
QVBoxLayout* GateView::header(ToolID tool, const QString& title)
{
    Theme::tint(this);
    const ToolInfo& info = Catalog::info(tool);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(14);
    column->setContentsMargins(22, 22, 22, 22);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(new ToolTile(info.symbol, 44, false, this), 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(wrappingLabel(title, scaledFont(1.25, QFont::Bold), false, this));
    names->addWidget(wrappingLabel(info.summary, QApplication::font(), true, this));
    top->addLayout(names, 1);
    column->addLayout(top);
    return column;
}

// Takes one of two paths. If the session refuses the permission, only the reason and an OK button
// appear, and m_continue stays null. Otherwise the gate explains the need, offers Continue and,
// where it applies, adds the stale-grant panel.
GateView::GateView(ToolID tool, Permission permission, std::function<void()> close, QWidget* parent)
    : QWidget(parent)
{
    const ToolInfo& info = Catalog::info(tool);
    QVBoxLayout* column = header(tool, PermissionGate::title(permission, tool));
    PermissionProbe& session = Platform::get<PermissionProbe>();
    if (session.sessionRefuses(permission)) {
        // Nothing can be granted here: the session's reason comes first, and the steps of
        // asking for the permission, which don't apply, are left out.
        m_howTo = wrappingLabel(session.howToGrant(permission), QApplication::font(), false, this);
        m_howTo->setObjectName(QStringLiteral("howToGrant"));
        column->addWidget(m_howTo);
        column->addWidget(wrappingLabel(permissionWhy(permission), scaledFont(0.95), true, this));
        finish(std::move(close));
        return;
    }

    column->addWidget(wrappingLabel(permissionWhy(permission), QApplication::font(), false, this));
    // What to do here comes first; nothing on this desktop puts a question of its own.
    const QString howTo = session.howToGrant(permission);
    m_howTo = wrappingLabel(howTo, scaledFont(0.95), false, this);
    m_howTo->setObjectName(QStringLiteral("howToGrant"));
    // With no instructions the label is hidden but still created, because the Continue handler may
    // need to fill and show it later.
    m_howTo->setVisible(!howTo.isEmpty());
    column->addWidget(m_howTo);
    column->addWidget(wrappingLabel(QStringLiteral("Then use ") + info.name + QStringLiteral(" again."),
                                    scaledFont(0.95), true, this));
    // Where grants aren't kept per build, a switch can't be on and stale: no help for it.
    if (session.grantsCanGoStale()) column->addWidget(new StaleGrantHelp(permission, info.name, this));
    m_continue = new QPushButton(QStringLiteral("Continue"), this);
    // The lambda takes its own copy of close, which keeps it valid after the original is moved
    // into finish() below.
    connect(m_continue, &QPushButton::clicked, this, [this, close, permission] {
        // The request function is tested before it is called, so an unset one counts as "nothing
        // opened" and leads to the written help.
        const bool opened = PermissionGate::probe().request && PermissionGate::probe().request(permission);
        if (!opened) {
            // Nothing to wait for: the gate stays and says what to do.
            m_howTo->setText(GrantHelp::words(permission));
            m_howTo->show();
            return;
        }
        // Reached only when a place to grant the permission was opened; the gate then has no more
        // to say.
        if (close) close();
    });
    finish(std::move(close));
}

// Leaves m_continue null, so finish() shows a single OK button that is also the default.
GateView::GateView(ToolID tool, const QString& refusal, std::function<void()> close, QWidget* parent)
    : QWidget(parent)
{
    QVBoxLayout* column = header(tool, PermissionGate::refusedTitle(tool));
    m_howTo = wrappingLabel(refusal, QApplication::font(), false, this);
    m_howTo->setObjectName(QStringLiteral("howToGrant"));
    column->addWidget(m_howTo);
    finish(std::move(close));
}

void GateView::finish(std::function<void()> close)
{
    // The cast holds because header() installed a QVBoxLayout on this widget.
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // With nothing to ask for, the one button only closes, and Return does it too.
    m_notNow = new QPushButton(m_continue ? QStringLiteral("Not Now") : QStringLiteral("OK"), this);
    buttons->addWidget(m_notNow);
    if (m_continue) {
        m_notNow->setAutoDefault(false);
        m_continue->setDefault(true);
        buttons->addWidget(m_continue);
    } else {
        m_notNow->setDefault(true);
    }
    column->addLayout(buttons);

    // An empty close function is allowed; the button then does nothing.
    connect(m_notNow, &QPushButton::clicked, this, [close] {
        if (close) close();
    });
    // Escape clicks the button instead of calling close itself, so key and mouse share one path.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, m_notNow, &QPushButton::click);
    QPushButton* byDefault = m_continue ? m_continue : m_notNow;
    // setDefault() makes Return work only inside a QDialog, and this is a plain QWidget, so
    // shortcuts do the clicking. Qt has separate codes for the main Return key and the keypad's
    // Enter.
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), this);
        connect(enter, &QShortcut::activated, byDefault, &QPushButton::click);
    }
}
