#pragma once

#include "transfer/KartensatzPaket.h"

#include <QDialog>
#include <cstdint>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TFolderEdit;
class TIntEdit;
class TMapKonfiguration;
class TMorlanMapKartensatz;

// Runs a package's export or import on a worker thread while a modal
// progress window shows its tiles, bytes and time left; its "Abbrechen" asks
// the work to end. Returns the work's result or raises its error
// (EBenutzerabbruch after a cancel).
std::uint64_t PaketLauf(QWidget* parent, const QString& titel,
                        std::function<std::uint64_t(const KartensatzPaket::TFortschritt&)> arbeit);

// "Als Paket exportieren": source cache, levels and the package file of one
// map set; writes the package itself.
class TfrmPaketExport : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPaketExport(QWidget* parent = nullptr);
    // Returns true once a package was written.
    bool Zeigen(const TMapKonfiguration& konfig, const TMorlanMapKartensatz& kartensatz);

    void cmdExportierenClick();

private:
    const TMorlanMapKartensatz* pKartensatz = nullptr;
    KartensatzPaket::TAuswahl oAuswahl;
    QLabel* lblKartensatz;
    QLabel* lblAusschnitt;
    QRadioButton* optLokal;
    QRadioButton* optServer;
    TIntEdit* txtZoomVon;
    TIntEdit* txtZoomBis;
    QLineEdit* txtDatei;
    QPushButton* cmdExportieren;
};

// "Kartensatz importieren": what the package holds, where its tiles go;
// unpacks them. The caller adds the map set.
class TfrmPaketImport : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPaketImport(QWidget* parent = nullptr);
    // Returns true once the tiles are unpacked; the folders are then those
    // the map set gets.
    bool Zeigen(const QString& datei, const KartensatzPaket::TInhalt& inhalt, const QString& name);
    QString CacheLokal() const;
    QString CacheServer() const;

    void cmdImportierenClick();

private:
    void ZeigePlatz();

    QString sDatei;
    const KartensatzPaket::TInhalt* pInhalt = nullptr;
    QLabel* lblName;
    QLabel* lblServer;
    QLabel* lblZoom;
    QLabel* lblTiles;
    QLabel* lblPlatz;
    TFolderEdit* txtLokal;
    TFolderEdit* txtServer;
    QCheckBox* chkErsetzen;
    QPushButton* cmdImportieren;
};
