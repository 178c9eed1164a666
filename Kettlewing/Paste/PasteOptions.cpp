#include "Kettlewing/Paste/PasteOptions.h"

#include "Kettlewing/Look/FormRow.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/WrapButton.h"
#include "Kettlewing/Paste/AdvancedPaste.h"
#include "KettlewingKit/Core/Permission.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using Look::Font;

PasteOptions::PasteOptions(AdvancedPaste& paste, QWidget* parent) : QWidget(parent), m_paste(paste)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(Look::label(QStringLiteral("How to use it"), Font::headline, false, false, this));
    column->addWidget(Look::label(
        QStringLiteral("Press the shortcut above (⌃⌥⌘V to start with) for the clipboard history. "
                       "Return pastes the item as it was copied; \u23031 pastes it as plain text, \u23032 as "
                       "Markdown (links, bold, lists kept), \u23033 as JSON. Right-click an item to pin it."),
        Font::callout, false, true, this));

    auto* form = new FormRow;
    column->addLayout(form);
    m_keep = new QComboBox(this);
    for (int n : {25, 50, 100, 200})
        m_keep->addItem(QString::number(n) + QStringLiteral(" items"), n);
    form->addWidget(Look::label(QStringLiteral("Keep"), Font::body, false, true, this));
    form->addWidget(m_keep);
    m_pause = new WrapCheckBox(QStringLiteral("Pause the history"), this);
    column->addWidget(m_pause);

    auto* row = new FormRow;
    column->addLayout(row);
    m_count = Look::label(QString(), Font::callout, true, true, this);
    row->addWidget(m_count);
    m_clear = new WrapButton(QStringLiteral("Clear History"), this);
    row->addWidget(m_clear);

    column->addWidget(Look::label(
        QStringLiteral(
            "Passwords copied from a password manager are marked private by it and never kept. The "
            "history is a file in Kettlewing's data folder, never sent anywhere. Pasting straight "
            "into the app uses ") +
            permissionTitle(Permission::accessibility) +
            QStringLiteral("; without it the choice is copied, ready for \u2303V."),
        Font::caption, true, true, this));

    connect(m_keep, &QComboBox::activated, this,
            [this](int index) { m_paste.setLimit(m_keep->itemData(index).toInt()); });
    connect(m_pause, &QCheckBox::toggled, this, [this](bool on) {
        if (on != m_paste.paused()) m_paste.setPaused(on);
    });
    connect(m_clear, &QPushButton::clicked, this, [this] { m_paste.clearHistory(); });
    connect(&paste, &AdvancedPaste::historyChanged, this, &PasteOptions::update);
    connect(&paste, &AdvancedPaste::limitChanged, this, &PasteOptions::update);
    connect(&paste, &AdvancedPaste::pausedChanged, this, &PasteOptions::update);
    update();
}

QString PasteOptions::countLine(int count)
{
    if (count == 1) return QStringLiteral("1 item kept on this computer.");
    return QString::number(count) + QStringLiteral(" items kept on this computer.");
}

void PasteOptions::update()
{
    m_keep->setCurrentIndex(m_keep->findData(m_paste.limit()));
    m_pause->setChecked(m_paste.paused());
    const int count = int(m_paste.history().items.size());
    m_count->setText(countLine(count));
    m_clear->setEnabled(count > 0);
}
