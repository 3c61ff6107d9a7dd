#pragma once

#include <QString>

class QGroupBox;
class QSettings;
class QLabel;
class QScrollArea;
class QSize;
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

// `content` in a frameless scroll area: on a small or scaled screen the
// window scrolls instead of growing past the screen's edge.
QScrollArea* Scrollable(QWidget* content);

// The room a window has on its screen (the available area less a frame).
QSize ScreenRoom(const QWidget* window);
// Gives a window `wanted` as its size and minimum, both capped at the room
// on its screen; what does not fit then scrolls (see Scrollable).
void FitToScreen(QWidget* window, const QSize& wanted);

// The caption of boxes that have no caption of their own.
inline QString ApplicationTitle() { return QStringLiteral("Orbana Konfiguration"); }

// The editor's own settings (window sizes, download choices); the
// configuration itself lives only in orbana.xml.
QSettings& EditorSettings();
