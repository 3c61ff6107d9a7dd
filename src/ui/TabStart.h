#pragma once

#include <QWidget>

class QCheckBox;
class QListWidget;

// The main window's tab "Startoptionen". It only lays out its controls; the
// window binds them to the configuration and connects their commands.
class TTabStart : public QWidget {
    Q_OBJECT
public:
    explicit TTabStart(QWidget* parent = nullptr);

    QListWidget* lstStartLayer = nullptr;
    QCheckBox* chkShowTaktZeichen = nullptr;
    QCheckBox* chkShowCaption = nullptr;
    QCheckBox* chkEMGPSInStatus2 = nullptr;
};
