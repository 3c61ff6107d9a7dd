#pragma once

#include "config/TProxyConnectionInfo.h"
#include "mapsets/mdlKartensatz.h"

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLineEdit;
class QPushButton;
class TFolderEdit;
class TIntEdit;
class TRealEdit;
class TfrmKarteWaehlen;

// The modal dialog in which one map set is created or changed. It writes the
// values back into the map set only when closed with "Speichern".
class TfrmKartensatz : public QDialog {
    Q_OBJECT
public:
    enum { mrOk = 1, mrCancel = 2 };

    explicit TfrmKartensatz(QWidget* parent = nullptr);

    // Shows the map set, runs the dialog and on OK writes the values back.
    // A map set writer that refuses a value raises EOrbanaError.
    int ShowModal(TMorlanMapKartensatz& kartensatz);

    void ShowKartensatz();
    void CollectKartensatz();

    void chkTileServerClick();
    void chkOverlayServerClick();
    void chkCacheLokalClick();
    void chkCacheServerClick();
    void txtCacheLokalExit();
    void cmdSpeichernClick();
    void cmdAbbrechenClick();
    void cmdLimitsKarteClick();
    // The proxy the map of the limits uses for its tiles.
    void SetProxy(const TProxyConnectionInfo& proxy) { oProxy = proxy; }
    TfrmKarteWaehlen* frmKarte() const { return oFrmKarte; }

    // Escape and the window's close ask before typed values are dropped.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CollectInto(TMorlanMapKartensatz& k) const;
    void KarteUebernehmen();
    QStringList Feldwerte() const;
    // Prefixes "http://" and appends "/" as the user would have meant.
    static QString Vervollstaendigt(QString address);
    static void CompleteServerAddress(QLineEdit* edit);

    TMorlanMapKartensatz* oKartensatz = nullptr;
    TProxyConnectionInfo oProxy;
    TfrmKarteWaehlen* oFrmKarte = nullptr;
    // What the map shows: the map set with the servers and caches as typed.
    TMorlanMapKartensatz oKarteKartensatz;
    QStringList oGezeigt;
    QPushButton* cmdLimitsKarte;

    QLineEdit* txtBezeichnung;
    QLineEdit* txtCopyright;
    QCheckBox* chkAktiv;
    TIntEdit* txtZoomMin;
    TIntEdit* txtZoomMax;
    TRealEdit* txtLonMin;
    TRealEdit* txtLonMax;
    TRealEdit* txtLatMin;
    TRealEdit* txtLatMax;
    QCheckBox* chkTileServer;
    QLineEdit* txtTileServer;
    QLineEdit* txtTileServerDatei;
    QCheckBox* chkOverlayServer;
    QLineEdit* txtOverlayServer;
    QLineEdit* txtOverlayServerDatei;
    QCheckBox* chkCacheLokal;
    TFolderEdit* txtCacheLokal;
    QCheckBox* chkCacheServer;
    TFolderEdit* txtCacheServer;
    QLineEdit* txtCacheDatei;
    QPushButton* cmdAbbrechen;
    QPushButton* cmdSpeichern;
};
