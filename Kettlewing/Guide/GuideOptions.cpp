#include "Kettlewing/Guide/GuideOptions.h"

#include "Kettlewing/Guide/ShortcutGuide.h"
#include "Kettlewing/Look/Card.h"
#include "Kettlewing/Look/RowButton.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/ToolTile.h"
#include "Kettlewing/Look/WrapButton.h"
#include "KettlewingKit/Core/Catalog.h"
#include "Platform/PermissionProbe.h"
#include "Platform/Platform.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

GuideOptions::GuideOptions(ShortcutGuide& guide, std::function<void()> askInput, QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new Card(this);
    card->addWidget(Look::headline(QStringLiteral("How to use it"), card));
    card->addWidget(
        Look::wrapped(QStringLiteral("Press the shortcut above (⌃⌥⌘/ to start with) to show the "
                                     "front app's shortcuts, and again to hide them. They're read from the "
                                     "app's own menus, so they're always that app's real ones."),
                      card, Look::Font::callout));
    m_hold = new WrapCheckBox(QStringLiteral("Also show them while ⌘ is held for a second"), card);
    m_hold->setChecked(guide.holdCommand());
    card->addWidget(m_hold);
    // Only a session that keeps held keys from apps asks for this; most grant it without asking.
    if (!Platform::get<PermissionProbe>().isGranted(Permission::inputMonitoring))
        card->addWidget(Look::caption(
            QStringLiteral("Holding ⌘ needs Input Monitoring: the system keeps the keys you hold private "
                           "from apps without it. Turning this on asks."),
            card));
    m_show = new WrapButton(QStringLiteral("Show It Now"), card);
    card->addWidget(m_show);
    m_noWindow =
        Look::caption(QStringLiteral("No app window is open, so there are no shortcuts to show."), card);
    m_noWindow->hide();
    card->addWidget(m_noWindow);
    outer->addWidget(card);

    QPointer<ShortcutGuide> g(&guide);
    connect(m_hold, &QCheckBox::toggled, this, [g, askInput](bool on) {
        if (!g) return;
        g->setHoldCommand(on);
        if (on && askInput) askInput();
    });
    connect(&guide, &ShortcutGuide::holdCommandChanged, this, [this, g] {
        if (g && m_hold->isChecked() != g->holdCommand()) m_hold->setChecked(g->holdCommand());
    });
    connect(m_show, &QPushButton::clicked, this, [this, g] {
        m_noWindow->hide();
        // A moment for the button's press to end; the settings window stays in front, so the
        // app read is the one whose window the user had before it.
        QPointer<QLabel> none(m_noWindow);
        QTimer::singleShot(300, qApp, [g, none] {
            if (!g) return;
            if (g->panel()) {
                g->hide();
                return;
            }
            if (!g->showForPrevious() && none) none->show();
        });
    });
}

GuideMenuRow::GuideMenuRow(ShortcutGuide& guide, QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* button = new RowButton(new ToolTile(Catalog::info(ToolID::shortcutGuide).symbol, 24),
                                 QStringLiteral("Show Shortcuts"), QStringLiteral("hold ⌘"), this);
    outer->addWidget(button);
    QPointer<ShortcutGuide> g(&guide);
    button->runOnClick(200, [g] {
        if (g) g->toggle();
    });
}
