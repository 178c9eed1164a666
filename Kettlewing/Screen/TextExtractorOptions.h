#pragma once

#include <QWidget>

class QCheckBox;
class ScreenTools;

// The text extractor's options: keep line breaks, and also read codes.
class TextExtractorOptions : public QWidget {
    Q_OBJECT
public:
    explicit TextExtractorOptions(ScreenTools& tools, QWidget* parent = nullptr);

    QCheckBox* keepLineBreaksSwitch() const { return m_keepLineBreaks; }
    QCheckBox* readCodesSwitch() const { return m_readCodes; }

private:
    QCheckBox* m_keepLineBreaks;
    QCheckBox* m_readCodes;
};
