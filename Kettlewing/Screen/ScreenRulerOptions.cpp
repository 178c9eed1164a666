/*
 * Builds the ruler's options pane and keeps it in step with ScreenTools in both directions. A
 * user's change goes from the control to a setter; the change signals come back and set the
 * control with its own signals blocked, which ends the round. The caption follows the tolerance
 * the signal reports, not the slider's position.
 */
#include "Kettlewing/Screen/ScreenRulerOptions.h"

#include "Kettlewing/Look/FormRow.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Screen/ScreenTools.h"
#include "Kettlewing/Screen/SymbolIcon.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace {
constexpr int toleranceStep = 2;

int sliderPosition(double tolerance)
{
    // A tolerance outside 0 to 80 lands on an end of the slider. Odd values round up to the next
    // step: 25 gives 12.5, so position 13, which stands for 26.
    return int(std::lround(std::clamp(tolerance, 0.0, 80.0) / toleranceStep));
}
} // namespace

QString ScreenRulerOptions::sensitivityCaption(double tolerance)
{
    if (tolerance < 10) return QStringLiteral("Stops at the faintest change in color.");
    if (tolerance > 50) return QStringLiteral("Stops only at strong edges.");
    return QStringLiteral("Stops at clear edges, ignores soft shading.");
}

ScreenRulerOptions::ScreenRulerOptions(ScreenTools& tools, QWidget* parent)
    : QWidget(parent), m_mode(new QComboBox(this)), m_slider(new QSlider(Qt::Horizontal, this)),
      m_caption(nullptr)
{
    auto* column = new QVBoxLayout(this);
    column->addWidget(Look::headline(QStringLiteral("Options"), this));

    for (RulerMode m : RulerModes::allCases)
        m_mode->addItem(SymbolIcon::icon(RulerModes::symbol(m)), RulerModes::title(m),
                        RulerModes::rawValue(m));
    // Items are added in the enum's order, so an item's index equals the mode's value; the casts
    // here and in the connections below depend on it.
    m_mode->setCurrentIndex(int(tools.rulerMode()));
    auto* form = new FormRow;
    column->addLayout(form);
    form->addWidget(Look::label(QStringLiteral("Start in"), Look::Font::body, false, true, this));
    form->addWidget(m_mode);

    auto* group = new QVBoxLayout;
    group->setSpacing(2);
    // The slider takes what its label leaves.
    auto* sliderRow = new FormRow(nullptr, FormRow::Grows::trailing);
    group->addLayout(sliderRow);
    m_slider->setRange(0, 80 / toleranceStep);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(5);
    // Set before the signals are connected, so showing the current value does not write it back.
    m_slider->setValue(sliderPosition(tools.rulerTolerance()));
    sliderRow->addWidget(
        Look::label(QStringLiteral("Edge sensitivity"), Look::Font::body, false, false, this));
    sliderRow->addWidget(m_slider);
    m_caption = Look::caption(sensitivityCaption(tools.rulerTolerance()), this);
    group->addWidget(m_caption);
    column->addLayout(group);

    column->addWidget(Look::caption(
        QStringLiteral(
            "Spacing measures from the pointer to the nearest edge on each side. Bounds measures a box you "
            "drag. Measurements are in points; on a scaled display a point spans several pixels."),
        this));
    column->addStretch();

    connect(m_mode, &QComboBox::currentIndexChanged, &tools, [&tools](int index) {
        // A combo box reports -1 when nothing is selected, which is no mode.
        if (index >= 0 && index < int(RulerModes::allCases.size()) && tools.rulerMode() != RulerMode(index))
            tools.setRulerMode(RulerMode(index));
    });
    connect(m_slider, &QSlider::valueChanged, &tools,
            [&tools](int position) { tools.setRulerTolerance(double(position * toleranceStep)); });
    connect(&tools, &ScreenTools::rulerModeChanged, m_mode, [this](RulerMode m) {
        const QSignalBlocker block(m_mode);
        m_mode->setCurrentIndex(int(m));
    });
    connect(&tools, &ScreenTools::rulerToleranceChanged, this, [this](double tolerance) {
        m_caption->setText(sensitivityCaption(tolerance));
        // Unblocked, moving the slider for a tolerance of 25 would send position 13 back and store
        // 26 instead.
        const QSignalBlocker block(m_slider);
        m_slider->setValue(sliderPosition(tolerance));
    });
}
