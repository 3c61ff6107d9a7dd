#pragma once

#include "config/ImageMagickLookup.h"
#include "transfer/CacheBuildJob.h"

#include <QDialog>
#include <functional>
#include <initializer_list>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TCacheZaehlung;
class TIntEdit;
class TKartenansicht;
class QToolButton;
class TMapKonfiguration;
class TMorlanMapKartensatz;
class TRealEdit;
class TfrmProgress;

// The dialog that clears and fills the tile caches of one map set. It reads
// the configuration and the map set and changes neither.
class TfrmMapCacheConfig : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMapCacheConfig(QWidget* parent = nullptr);
    ~TfrmMapCacheConfig() override;

    // Shows the dialog application-modal and returns at once; finished()
    // tells its end, Accepted after a run that went to its end. The dialog
    // works on a copy of the map set and keeps nothing of the configuration,
    // so neither needs to outlive it. An open dialog is only brought to the
    // front. Raises EOrbanaError when the map set has an overlay and no
    // usable ImageMagick installation is known; the dialog then does not open.
    void Oeffnen(const TMapKonfiguration& konfig, const TMorlanMapKartensatz& kartensatz);
    void ProgressDialogCancel(QObject* sender);

    void cmdStartClick();
    void cmdAbbrechenClick();
    void done(int result) override;

    TStatus Status() const { return oJob->Status(); }
    TfrmProgress* frmProgress() const { return oFrmProgress; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void HideProgress();
    // Shows a cache folder in the colour of its state and clears its boxes;
    // true when the folder is set and passes `pruefen` (else its message is shown).
    bool ZeigeCache(QLabel* label, const QString& name, const QString& ordner,
                    const std::function<QString()>& pruefen, std::initializer_list<QCheckBox*> boxen);
    void RunEnded(const TCacheBuildEnde& ende);
    // The tiles of the area and how many the local cache holds, anew on every change.
    void Zaehlen();
    // The count under the map; an area beyond ten million tiles in red with its size.
    void ZeigeAnzahl();
    // Why the chosen area cannot be fetched (a minimum above its maximum), or empty.
    QString Plausibel() const;
    // The fields and the map's rectangle show the same area.
    void FelderGeaendert();
    void KarteGeaendert();

    std::unique_ptr<const TMorlanMapKartensatz> oKartensatz; // the dialog's own copy
    TImageMagickInfo oImageMagickInfo;
    TCacheBuildAuswahl oVorgabe; // the choice the dialog opens with
    // A window of its own, owned by the dialog alone as its Qt child.
    TfrmProgress* oFrmProgress;
    std::unique_ptr<TCacheBuildJob> oJob;
    bool bOffen = false; // from Oeffnen to the dialog's end

    QLabel* lblLokalCache;
    QCheckBox* chkLokalCacheClear;
    QCheckBox* chkLokalCacheBuildInternet;
    QCheckBox* chkLokalCacheBuildServer;
    QLabel* lblServerCache;
    QCheckBox* chkServerCacheClear;
    QCheckBox* chkServerCacheBuild;
    QLabel* lblConvertPfad;
    QLabel* lblConvertVersion;
    QLabel* lblKomposition;
    TRealEdit* txtDownloadPos1Lat;
    TRealEdit* txtDownloadPos1Lon;
    TRealEdit* txtDownloadPos2Lat;
    TRealEdit* txtDownloadPos2Lon;
    TIntEdit* txtDownloadZoomMin;
    TIntEdit* txtDownloadZoomMax;
    TIntEdit* txtParallel;
    QLineEdit* txtCaDatei;
    QToolButton* btnCaDatei;
    TKartenansicht* oKarte;
    QToolButton* btnBereichWaehlen;
    QCheckBox* chkAbdeckung;
    QLabel* lblStufen;
    QLabel* lblAnzahl;
    bool bKarteSchreibt = false;
    bool bOeffnen = false; // Oeffnen is opening the dialog: the next show starts afresh
    TCacheZaehlung* oZaehlung;
    QCheckBox* chkVorhandeneUeberspringen;
    QPushButton* cmdAbbrechen;
    QPushButton* cmdStart;
};
