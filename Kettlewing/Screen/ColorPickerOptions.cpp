/*
 * Lets the user choose the format in which picked colors are copied, and shows how many recent
 * colors there are. ScreenTools holds both values and this pane keeps no copy of them: the combo
 * box writes the format to it, and its change signals set the combo box, the count and the button.
 * The widgets are filled before the signals are connected, so building the pane writes nothing
 * back.
 */
#include "Kettlewing/Screen/ColorPickerOptions.h"

#include "Kettlewing/Look/ElidingComboBox.h"
#include "Kettlewing/Look/FormRow.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/WrapButton.h"
#include "Kettlewing/Screen/ScreenLook.h"
#include "Kettlewing/Screen/ScreenTools.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
constexpr RGB8 sample(217, 153, 43);

// Doubles as the combo box row, because the rows are added in the order of allCases(). A format
// that isn't in the list gives row 0.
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
    : QWidget(parent), m_format(new ElidingComboBox(this)), m_recent(new QLabel(this)),
      m_clear(new WrapButton(QStringLiteral("Clear History"), this))
{
    auto* column = new QVBoxLayout(this);
    column->addWidget(Look::headline(QStringLiteral("Options"), this));

    for (ColorFormat f : ColorFormat::allCases())
        m_format->addItem(f.title() + QStringLiteral("   ") + f.text(sample), f.id());
    m_format->setCurrentIndex(indexOf(tools.colorFormat()));
    auto* form = new FormRow;
    column->addLayout(form);
    form->addWidget(Look::label(QStringLiteral("Copy colors as"), Look::Font::body, false, true, this));
    form->addWidget(m_format);

    column->addWidget(Look::caption(
        QStringLiteral(
            "Arrow keys move the loupe one pixel (Shift: ten). Return or a click copies. Recent colors are "
            "in the menu; right-click one for the other formats."),
        this));

    auto* row = new FormRow;
    column->addLayout(row);
    m_recent->setFont(ScreenLook::font(12));
    m_recent->setForegroundRole(QPalette::PlaceholderText);
    m_recent->setWordWrap(true);
    row->addWidget(m_recent);
    row->addWidget(m_clear);
    column->addStretch();
    // The signal connected below reports later changes only, so the starting count has to be read
    // here.
    showHistory(int(tools.colorHistory().size()));

    connect(m_format, &QComboBox::currentIndexChanged, &tools, [&tools](int index) {
        const auto all = ColorFormat::allCases();
        // The index is -1 when the combo box has no current row. The comparison skips a write that
        // would change nothing.
        if (index >= 0 && size_t(index) < all.size() && tools.colorFormat() != all[size_t(index)])
            tools.setColorFormat(all[size_t(index)]);
    });
    // The label and the button aren't touched here; they follow from colorHistoryChanged.
    connect(m_clear, &QPushButton::clicked, &tools, [&tools] { tools.setColorHistory({}); });
    connect(&tools, &ScreenTools::colorFormatChanged, m_format, [this](ColorFormat f) {
        // Without the blocker, a format set elsewhere would come back through the
        // currentIndexChanged handler above.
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
