#include "ui/Forms.h"

#include <QSettings>

#include <QGroupBox>
#include <QLabel>

QGroupBox* NewGroup(QWidget* parent, const char* name, const QString& caption) {
    return Named(new QGroupBox(caption, parent), name);
}

QLabel* NewLabel(QWidget* parent, const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text, parent);
    if (buddy)
        label->setBuddy(buddy);
    return label;
}

QSettings& EditorSettings() {
    static QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Orbana"),
                              QStringLiteral("Orbana Konfiguration"));
    return settings;
}
