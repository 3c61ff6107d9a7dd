#pragma once

#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;
class TIntEdit;
class TRealEdit;

// The main window's tab "Anzeige-Einstellungen". It only lays out its controls; the
// window binds them to the configuration and connects their commands.
class TTabAnzeige : public QWidget {
    Q_OBJECT
public:
    explicit TTabAnzeige(QWidget* parent = nullptr);

    QLineEdit* txtOSMSucheServer = nullptr;
    QPushButton* cmdResetSuche = nullptr;
    QComboBox* cmbZoomSuche = nullptr;
    TIntEdit* txtZoomSuche = nullptr;
    QComboBox* cmbZoomKibo = nullptr;
    TIntEdit* txtZoomKibo = nullptr;
    TRealEdit* txtHomePositionLAT = nullptr;
    TRealEdit* txtHomePositionLON = nullptr;
    TIntEdit* txtHomePositionZoom = nullptr;
    TRealEdit* txtDownloadPos1Lat = nullptr;
    TRealEdit* txtDownloadPos1Lon = nullptr;
    TRealEdit* txtDownloadPos2Lat = nullptr;
    TRealEdit* txtDownloadPos2Lon = nullptr;
    TIntEdit* txtDownloadZoomMin = nullptr;
    TIntEdit* txtDownloadZoomMax = nullptr;
};
