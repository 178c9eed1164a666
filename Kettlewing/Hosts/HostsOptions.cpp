/*
 * Builds the help text and two buttons, which act on the HostsEditor passed in; no hosts data is
 * kept here.
 */
#include "Kettlewing/Hosts/HostsOptions.h"

#include "Kettlewing/Hosts/HostsEditor.h"
#include "Kettlewing/Look/FlowLayout.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/WrapButton.h"
#include "Platform/DesktopOpener.h"
#include "Platform/Platform.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using Look::Font;

HostsOptions::HostsOptions(HostsEditor& editor, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(Look::label(tr("How to use it"), Font::headline, false, false, this));
    column->addWidget(Look::label(
        tr("Open the editor to turn entries on and off, change them, add new ones, or edit the file as text. "
           "Before it saves, Kettlewing checks every address and name, warns if localhost would go missing, "
           "and backs up the file as it was. The system then asks for an administrator's password, which "
           "Kettlewing never sees."),
        Font::callout, false, true, this));
    auto* row = new FlowLayout;
    m_open = new WrapButton(tr("Open the Hosts Editor"), this);
    // The lambda holds the editor by reference, so the editor must outlive this widget. The
    // connection itself ends with the widget, its context object.
    connect(m_open, &QPushButton::clicked, this, [&editor] { editor.open(); });
    m_backups = new WrapButton(tr("Show Backups"), this);
    // The backup folder is asked for at the click, not when the page is built, so the path opened
    // is the one the editor gives at that moment.
    connect(m_backups, &QPushButton::clicked, this,
            [&editor] { Platform::get<DesktopOpener>().openFile(editor.backups()); });
    row->addWidget(m_open);
    row->addWidget(m_backups);
    column->addLayout(row);
}
