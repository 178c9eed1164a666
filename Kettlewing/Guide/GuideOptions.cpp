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
    card->addWidget(Look::wrapped(
        QStringLiteral("Press the shortcut above (Control-Alt-Super-/ to start with) to show the "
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
    connect(m_show, &QPushButton::clicked, this, [g] {
        // A moment for the settings window to fall behind the app it should read.
        QTimer::singleShot(300, qApp, [g] {
            if (g) g->toggle();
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
