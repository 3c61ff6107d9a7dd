#pragma once

#include <QString>

class QGroupBox;
class QSettings;
class QLabel;
class QWidget;

// Small helpers the windows share for building their controls.

// A control with its object name (the control name the program uses).
template <typename T> T* Named(T* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QGroupBox* NewGroup(QWidget* parent, const char* name, const QString& caption);
QLabel* NewLabel(QWidget* parent, const QString& text, QWidget* buddy = nullptr);
// Gives every label that names a field an Alt mnemonic, a letter of its own
// within `root` where one is free; `reserved` letters (a menu's) are skipped.
void AssignMnemonics(QWidget* root, const QString& reserved = QString());

// Text fields of `root` take values of any length: a field's default limit
// (32767 characters) would cut a longer stored value without a word.
void LiftLengthLimits(QWidget* root);

// The caption of boxes that have no caption of their own.
inline QString ApplicationTitle() { return QStringLiteral("Orbana Konfiguration"); }

// The editor's own settings (window sizes, download choices); the
// configuration itself lives only in orbana.xml.
QSettings& EditorSettings();
