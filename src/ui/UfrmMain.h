#pragma once

#include "config/mdlOrbanaKonfiguration.h"

#include <QMainWindow>
#include <memory>

class QTabWidget;

// The program's main window: it owns the one configuration of the run and
// shows it on four tabs.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    TMapKonfiguration& Konfig() { return *oKonfig; }

private:
    std::unique_ptr<TMapKonfiguration> oKonfig;
    QTabWidget* pagectlMain = nullptr;
};
