#include "Kettlewing/Screen/ColorPickerOptions.h"

#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Screen/ScreenLook.h"
#include "Kettlewing/Screen/ScreenTools.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
constexpr RGB8 sample(217, 153, 43);

int indexOf(ColorFormat format)
{
    const auto all = ColorFormat::allCases();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] == format) return int(i);
    return 0;
}
} // namespace

QString ColorPickerOptions::recentText(int count)
{
    return QStringLiteral("%1 recent colors").arg(count);
}

ColorPickerOptions::ColorPickerOptions(ScreenTools& tools, QWidget* parent)
    : QWidget(parent), m_format(new QComboBox(this)), m_recent(new QLabel(this)),
      m_clear(new QPushButton(QStringLiteral("Clear History"), this))
{
    auto* column = new QVBoxLayout(this);
    column->addWidget(Look::headline(QStringLiteral("Options"), this));

    for (ColorFormat f : ColorFormat::allCases())
        m_format->addItem(f.title() + QStringLiteral("   ") + f.text(sample), f.id());
    m_format->setCurrentIndex(indexOf(tools.colorFormat()));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Copy colors as"), m_format);
    column->addLayout(form);

    column->addWidget(Look::caption(
        QStringLiteral(
            "Arrow keys move the loupe one pixel (Shift: ten). Return or a click copies. Recent colors are "
            "in the menu; right-click one for the other formats."),
        this));

    auto* row = new QHBoxLayout;
    m_recent->setFont(ScreenLook::font(12));
    m_recent->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(m_recent);
    row->addStretch();
    row->addWidget(m_clear);
    column->addLayout(row);
    column->addStretch();
    showHistory(int(tools.colorHistory().size()));

    connect(m_format, &QComboBox::currentIndexChanged, &tools, [&tools](int index) {
        const auto all = ColorFormat::allCases();
        if (index >= 0 && size_t(index) < all.size() && tools.colorFormat() != all[size_t(index)])
            tools.setColorFormat(all[size_t(index)]);
    });
    connect(m_clear, &QPushButton::clicked, &tools, [&tools] { tools.setColorHistory({}); });
    connect(&tools, &ScreenTools::colorFormatChanged, m_format, [this](ColorFormat f) {
        const QSignalBlocker block(m_format);
        m_format->setCurrentIndex(indexOf(f));
    });
    connect(&tools, &ScreenTools::colorHistoryChanged, this,
            [this](const QList<RGB8>& history) { showHistory(int(history.size())); });
}

void ColorPickerOptions::showHistory(int count)
{
    m_recent->setText(recentText(count));
    m_clear->setEnabled(count > 0);
}
