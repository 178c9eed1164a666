/*
 * Builds the options pane and ties each check box to its ScreenTools setting in both directions.
 */
#include "Kettlewing/Screen/TextExtractorOptions.h"

#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/WrapButton.h"
#include "Kettlewing/Screen/ScreenTools.h"
#include "KettlewingKit/Core/Wording.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

TextExtractorOptions::TextExtractorOptions(ScreenTools& tools, QWidget* parent)
    : QWidget(parent), m_keepLineBreaks(new WrapCheckBox(QStringLiteral("Keep line breaks"), this)),
      m_readCodes(new WrapCheckBox(QStringLiteral("Also read QR codes and barcodes"), this))
{
    auto* column = new QVBoxLayout(this);
    column->addWidget(Look::headline(QStringLiteral("Options"), this));
    column->addWidget(m_keepLineBreaks);
    column->addWidget(m_readCodes);
    column->addWidget(Look::caption(
        Wording::local(QStringLiteral(
            "Text is read by the Mac's own text recognition, on this Mac. Nothing is sent anywhere.")),
        this));
    column->addStretch();

    // The boxes are filled in before the connections exist, so opening the pane writes nothing to
    // the preferences.
    m_keepLineBreaks->setChecked(tools.keepLineBreaks());
    m_readCodes->setChecked(tools.readCodes());
    connect(m_keepLineBreaks, &QCheckBox::toggled, &tools, [&tools](bool on) {
        // The setter emits even for an equal value. When its signal moves the box, toggled finds
        // the setting already equal here, and the round trip ends.
        if (tools.keepLineBreaks() != on) tools.setKeepLineBreaks(on);
    });
    connect(m_readCodes, &QCheckBox::toggled, &tools, [&tools](bool on) {
        if (tools.readCodes() != on) tools.setReadCodes(on);
    });
    connect(&tools, &ScreenTools::keepLineBreaksChanged, m_keepLineBreaks, &QCheckBox::setChecked);
    connect(&tools, &ScreenTools::readCodesChanged, m_readCodes, &QCheckBox::setChecked);
}
