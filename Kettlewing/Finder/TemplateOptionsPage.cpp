#include "Kettlewing/Finder/TemplateOptionsPage.h"

#include "Kettlewing/Finder/NewFromTemplate.h"
#include "Kettlewing/Look/Card.h"
#include "Kettlewing/Look/FormRow.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/WrapButton.h"
#include "KettlewingKit/Core/Wording.h"
#include "KettlewingKit/Finder/FinderRequest.h"
#include "Platform/Defaults.h"
#include "Platform/DesktopOpener.h"
#include "Platform/Platform.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using Look::Font;

TemplateOptionsPage::TemplateOptionsPage(NewFromTemplate& tool, QWidget* parent)
    : QWidget(parent), m_tool(tool)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new Card(this);
    outer->addWidget(card);
    card->addWidget(Look::label(QStringLiteral("Templates"), Font::headline));
    card->addWidget(Look::label(
        Wording::local(QStringLiteral(
            "Right-click an empty part of a Finder window (or the desktop) and choose New from Template.")),
        Font::callout, false, true));

    m_builtIn = new WrapCheckBox(
        QStringLiteral("Include Kettlewing's built-in kinds (text, Markdown, web page, script\u2026)"), card);
    m_builtIn->setChecked(m_tool.builtInTemplates());
    card->addWidget(m_builtIn);

    auto* folderRow = new QWidget(card);
    auto* h = new FormRow(folderRow);
    h->addWidget(Look::label(QStringLiteral("Your own: anything you put in the Templates folder, a file or a "
                                            "whole folder, is copied as it is."),
                             Font::callout, true, true, folderRow));
    m_openFolder = new WrapButton(QStringLiteral("Open Templates Folder"), folderRow);
    h->addWidget(m_openFolder);
    card->addWidget(folderRow);
    card->addWidget(Look::divider(card));

    m_list = new QWidget(card);
    m_lines = new QVBoxLayout(m_list);
    m_lines->setContentsMargins(0, 0, 0, 0);
    m_lines->setSpacing(4);
    card->addWidget(m_list);

    connect(m_builtIn, &QCheckBox::toggled, this, [this](bool on) {
        // Stores the choice and publishes the names anew, which redraws the list.
        m_tool.setBuiltInTemplates(on);
        showStoredNames();
    });
    connect(m_openFolder, &QPushButton::clicked, this,
            [this] { Platform::get<DesktopOpener>().openFile(m_tool.folder()); });
    connect(&m_tool, &NewFromTemplate::menuNamesChanged, this, &TemplateOptionsPage::showNames);
    showStoredNames();
}

void TemplateOptionsPage::showEvent(QShowEvent* event)
{
    // What the folder holds now, whether or not the watch saw it change.
    m_tool.publishMenuNames();
    {
        const QSignalBlocker quiet(m_builtIn);
        m_builtIn->setChecked(m_tool.builtInTemplates());
    }
    showStoredNames();
    QWidget::showEvent(event);
}

void TemplateOptionsPage::showStoredNames()
{
    const QString key =
        QString::fromLatin1(FinderShared::templatesKey.data(), qsizetype(FinderShared::templatesKey.size()));
    showNames(Platform::get<Defaults>().textList(key).value_or(QStringList{}));
}

void TemplateOptionsPage::showNames(const QStringList& names)
{
    while (QLayoutItem* item = m_lines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (names.isEmpty()) {
        auto* none = Look::label(QStringLiteral("No templates yet."), Font::body, true, false, m_list);
        none->setObjectName(QStringLiteral("empty"));
        m_lines->addWidget(none);
        return;
    }
    for (const QString& name : names) {
        if (name == QLatin1String("-")) {
            QFrame* line = Look::divider(m_list);
            line->setObjectName(QStringLiteral("divider"));
            m_lines->addWidget(line);
            continue;
        }
        auto* entry = Look::label(name, Font::callout, false, false, m_list);
        entry->setObjectName(QStringLiteral("entry"));
        entry->setTextFormat(Qt::PlainText);
        m_lines->addWidget(entry);
    }
}
