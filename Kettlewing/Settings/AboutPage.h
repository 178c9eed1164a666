#pragma once

#include <QWidget>

// What Kettlewing is: its name, version and build, what it sends, and all its tools by group.
class AboutPage : public QWidget {
    Q_OBJECT
public:
    explicit AboutPage(QWidget* parent = nullptr);

    // "Version <version> (<build>)", with "dev" and "0" standing in for empty texts.
    static QString versionLine(const QString& version, const QString& build);
    // The version and build this binary was made with (empty when the build names none).
    static QString buildVersion();
    static QString buildNumber();
};
