#pragma once

#include "Platform/Appearance.h"

#include <QString>

// Reads the desktop's animation switch from the GTK settings file
// ($XDG_CONFIG_HOME/gtk-3.0/settings.ini, key gtk-enable-animations), which GNOME, Xfce and
// the GTK settings daemons write and which costs no process and no bus to read.
class GtkAppearance final : public Appearance {
public:
    explicit GtkAppearance(QString settingsFile = standardFile());
    bool reduceMotion() const override;
    static QString standardFile();

private:
    QString m_file;
};
