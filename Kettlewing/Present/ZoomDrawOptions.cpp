/*
 * Lays out the tool's settings pane and keeps its two pickers in step with PresentTools in both
 * directions. A choice in a picker calls the tool's setter, whose signal then comes back and sets
 * the picker to the value the tool really holds. The pane keeps no copy of the settings, so a
 * change made elsewhere arrives by that same signal.
 */
#include "Kettlewing/Present/ZoomDrawOptions.h"

#include "Kettlewing/Look/FormRow.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Present/PresentTools.h"
#include "KettlewingKit/Core/Permission.h"
#include "KettlewingKit/Present/Drawing.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

using Look::Font;

namespace {
// The item whose value is `value`, or none (-1) for a value no item has.
int indexOf(const QComboBox* box, double value)
{
    for (int i = 0; i < box->count(); ++i)
        if (qFuzzyCompare(box->itemData(i).toDouble(), value)) return i;
    // As a current index, -1 leaves the picker blank. A stored break of 20 minutes is within the
    // tool's range but not among the items, so it shows as no choice, not as a wrong one.
    return -1;
}
} // namespace

QString ZoomDrawOptions::zoomLabel(double level)
{
    // %g drops trailing zeros: 2.0 reads "2×" and 1.5 reads "1.5×".
    return QString::asprintf("%g", level) + QStringLiteral("×");
}

const QList<int>& ZoomDrawOptions::breakLengths()
{
    static const QList<int> lengths{5, 10, 15, 30};
    return lengths;
}

ZoomDrawOptions::ZoomDrawOptions(PresentTools& tools, QWidget* parent)
    : QWidget(parent), m_zoom(new QComboBox(this)), m_break(new QComboBox(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* keys = new QVBoxLayout;
    keys->setSpacing(8);
    keys->addWidget(Look::label(QStringLiteral("Keys"), Font::headline, false, false, this));
    keys->addLayout(Look::keyTable(
        {
            {QStringLiteral("⌃⌥⌘Z"),
             QStringLiteral("Zoom in around the pointer (the shortcut above). Arrow keys, +/− or the scroll "
                            "wheel zoom; a click freezes it to draw on.")},
            {QStringLiteral("⌃⌥⌘D"), QStringLiteral("Draw on the screen as it is.")},
            {QStringLiteral("⌃⌥⌘B"), QStringLiteral("The break timer, on every display.")},
        },
        this));
    keys->addWidget(Look::keyLegend(this));
    keys->addWidget(Look::label(
        QStringLiteral(
            "While drawing: R G B Y O P pick a colour, H the highlighter; hold Shift for a straight line, ⌥ "
            "for an arrow, ⌘ for a box; Z undoes, E erases, W and K turn the screen into a whiteboard or "
            "blackboard; Esc ends."),
        Font::caption, true, true, this));
    column->addLayout(keys);

    auto* options = new QVBoxLayout;
    options->setSpacing(8);
    options->addWidget(Look::label(QStringLiteral("Options"), Font::headline, false, false, this));
    // The number travels as the item's data; the text is only for show and is never parsed back.
    for (double level : ZoomMath::levels)
        m_zoom->addItem(zoomLabel(level), level);
    for (int minutes : breakLengths())
        m_break->addItem(QStringLiteral("%1 minutes").arg(minutes), double(minutes));
    // Needed once the items are in: a combo box selects its first item by itself when filled, so a
    // 10 minute break would otherwise show as "5 minutes". With 10 the index found is 1.
    m_zoom->setCurrentIndex(indexOf(m_zoom, tools.startZoom()));
    m_break->setCurrentIndex(indexOf(m_break, tools.breakMinutes()));
    for (const auto& [words, box] : {std::pair{QStringLiteral("Zoom starts at"), m_zoom},
                                     std::pair{QStringLiteral("Break timer"), m_break}}) {
        auto* row = new FormRow;
        options->addLayout(row);
        row->addWidget(Look::label(words, Font::body, false, true, this));
        row->addWidget(box);
    }
    options->addWidget(Look::label(
        QStringLiteral(
            "Zoom and Draw use a still picture of the screen taken when they start, so they need ") +
            permissionTitle(Permission::screenRecording) + QStringLiteral(". The break timer doesn't."),
        Font::caption, true, true, this));
    column->addLayout(options);
    // Takes up the spare height, so the two groups stay together at the top of a tall pane.
    column->addStretch();

    // activated comes only from the user's choice, not from setCurrentIndex, so showing the tool's
    // value in the picker does not save it again.
    connect(m_zoom, &QComboBox::activated, &tools,
            [this, &tools](int index) { tools.setStartZoom(m_zoom->itemData(index).toDouble()); });
    connect(m_break, &QComboBox::activated, &tools,
            [this, &tools](int index) { tools.setBreakMinutes(m_break->itemData(index).toDouble()); });
    // A change made elsewhere shows here at once.
    connect(&tools, &PresentTools::startZoomChanged, m_zoom, [this](double zoom) {
        // Keeps the picker silent while it follows the tool, so nothing listening to it takes this
        // for a new choice. The block ends with the scope.
        const QSignalBlocker block(m_zoom);
        m_zoom->setCurrentIndex(indexOf(m_zoom, zoom));
    });
    connect(&tools, &PresentTools::breakMinutesChanged, m_break, [this](double minutes) {
        const QSignalBlocker block(m_break);
        m_break->setCurrentIndex(indexOf(m_break, minutes));
    });
}
