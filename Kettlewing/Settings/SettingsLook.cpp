/*
 * Stacks two labels 4 pixels apart with no outer margins, so the layout of the page around them
 * decides their place and the remaining spacing.
 */
#include "Kettlewing/Settings/SettingsLook.h"

#include <QLabel>
#include <QVBoxLayout>

PageTitle::PageTitle(const QString& title, const QString& subtitle, QWidget* parent) : QWidget(parent)
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    m_title = Look::label(title, Look::Font::title2);
    m_title->setFont(Look::font(Look::Font::title2, true));
    m_subtitle = Look::label(subtitle, Look::Font::body, true, true);
    v->addWidget(m_title);
    v->addWidget(m_subtitle);
}
