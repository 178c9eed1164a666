/*
 * Lays out the key table, the find button and the two switches, and ties the switches to the tools
 * in both directions. A click goes out as a toggle and the box is then set from the tools' state;
 * a change made elsewhere comes in by signal and sets the box too.
 */
#include "Kettlewing/MouseTools/MouseToolsOptions.h"

#include "Kettlewing/Look/FlowLayout.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/WrapButton.h"
#include "Kettlewing/MouseTools/MouseTools.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

using Look::Font;

MouseToolsOptions::MouseToolsOptions(MouseTools& tools, QWidget* parent)
    : QWidget(parent), m_find(new WrapButton(QStringLiteral("Find the Pointer"), this)),
      m_highlight(new WrapCheckBox(QStringLiteral("Highlight clicks"), this)),
      m_cross(new WrapCheckBox(QStringLiteral("Crosshairs"), this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(Look::label(QStringLiteral("Keys"), Font::headline, false, false, this));

    column->addLayout(Look::keyTable(
        {
            {QStringLiteral("⌃⌥⌘P"),
             QStringLiteral(
                 "Find the pointer: everything dims but a circle around it (the shortcut above).")},
            {QStringLiteral("⌃⌥⌘H"),
             QStringLiteral("Highlight clicks: a ring at every click, yellow for left, "
                            "blue for right. Again to stop.")},
            {QStringLiteral("⌃⌥⌘X"),
             QStringLiteral("Crosshairs through the pointer, across every display. Again to stop.")},
        },
        this));
    column->addWidget(Look::keyLegend(this));

    auto* switches = new FlowLayout;
    column->addLayout(switches);
    switches->addWidget(m_find);
    switches->addWidget(m_highlight);
    switches->addWidget(m_cross);
    column->addWidget(Look::label(
        QStringLiteral(
            "These watch only the pointer and the clicks, not the keyboard, so they need no permission."),
        Font::caption, true, true, this));
    column->addStretch(1);

    // The signals tell of later changes only, so the state at opening is read here.
    m_highlight->setChecked(tools.highlighting());
    m_cross->setChecked(tools.crosshairs());
    QPointer<MouseTools> t(&tools);
    connect(m_find, &QPushButton::clicked, this, [t] {
        // The tools are the timer's context, not this widget, so the spotlight still comes if the
        // options close within the 300 ms. If the tools go first, the call is dropped.
        QTimer::singleShot(findDelayMs, t, [t] {
            if (t) t->findPointer();
        });
    });
    // A tick asks for a toggle; the box then shows what the tools say, not what was clicked.
    connect(m_highlight, &QCheckBox::clicked, this, [this, t] {
        if (t) t->toggleHighlight();
        const QSignalBlocker block(m_highlight);
        // Qt has flipped the box before the click arrives here. If the toggle was refused,
        // highlighting() is still false and this takes the tick away again; it does the same when
        // the tools are gone.
        m_highlight->setChecked(t && t->highlighting());
    });
    connect(m_cross, &QCheckBox::clicked, this, [this, t] {
        if (t) t->toggleCrosshairs();
        const QSignalBlocker block(m_cross);
        m_cross->setChecked(t && t->crosshairs());
    });
    // The box is the context object, so the connection ends with it. setChecked() doesn't emit
    // clicked(), so following the tools never asks them for another toggle.
    connect(&tools, &MouseTools::highlightingChanged, m_highlight, [this](bool on) {
        const QSignalBlocker block(m_highlight);
        m_highlight->setChecked(on);
    });
    connect(&tools, &MouseTools::crosshairsChanged, m_cross, [this](bool on) {
        const QSignalBlocker block(m_cross);
        m_cross->setChecked(on);
    });
}
