#pragma once

#include "base/DateiStand.h"
#include "config/mdlOrbanaKonfiguration.h"

#include <QMainWindow>
#include <QMap>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QFileSystemWatcher;
class QTimer;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TFolderEdit;
class TIntEdit;
class TRealEdit;
class TfrmKartensatz;
class TfrmCheckKonfig;
class TfrmMapCacheConfig;

// The program's main window: it owns the one configuration of the run and
// shows it on four tabs. The tabs are not bound live: ShowKonfig copies the
// configuration into the controls, CollectKonfig copies them back.
class TTabAllgemein;
class TTabAnzeige;
class TTabKartensaetze;
class TTabStart;

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    TMapKonfiguration& Konfig() { return *oKonfig; }
    // Unsaved: a command changed the configuration, or a control no longer
    // shows what was last loaded or saved.
    bool Changed() const;
    TfrmKartensatz* frmKartensatz() const { return oFrmKartensatz; }
    TfrmCheckKonfig* frmCheckKonfig() const { return oFrmCheckKonfig; }
    TfrmMapCacheConfig* frmMapCacheConfig() const { return oFrmMapCacheConfig; }

    void ShowKonfig();
    void CollectKonfig();
    void ShowKartensatzItem(const TMorlanMapKartensatz& kartensatz, QTreeWidgetItem* item);
    // Writes "orbana.xml" after a backup; reports its own errors.
    bool SaveKonfig();
    // Looks whether another program wrote "orbana.xml" since it was read
    // (the file watcher calls it); asks before anything is replaced.
    void PruefeDateiAufPlatte();

    // Commands
    void mniKonfigurationLadenClick();
    void mnuSpeichernClick();
    void mnuPruefenClick();
    void mnuResetClick();
    void mnuImportKonfigClick();
    void mnuExportKonfigClick();
    void mnuBeendenClick();
    void btnMapAddClick();
    void btnMapDeleteClick();
    void btnMapEditClick();
    void btnCacheBuildClick();
    void mnuMapImportClick();
    void btnMapExportClick();
    void lstKartenDblClick();
    // Shows map set `row` selected on its tab and opens it in the editor, as
    // a double click on its row does; a row that is not there does nothing.
    void BearbeiteKartensatz(int row);

    // Enabling rules
    void chkQuonServerLogonAutoClick();
    void chkProxyServerClick();
    void chkProxyServerLogonClick();
    void cmbZoomSucheChange();
    void cmbZoomKiboChange();
    void cmdResetSucheClick();
    void lstKartenSelectItem();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The stored proxy, for the map set editor's map.
    TProxyConnectionInfo Proxy() const;
    // The proxy as the tab holds it now.
    TServerKonfiguration ProxyImFenster() const;
    void CreateMenuAndToolBar();
    void ConnectTabs();
    void FormShow();
    void ShowError(const QString& context, const QString& message);
    // Runs a file command; any failure, also one that is not the program's
    // own (out of memory), becomes an error box and leaves the window usable.
    template <typename F> bool Guarded(const QString& context, F&& command);
    // Copies the file to "<file>.bak"; asks whether to go on when that fails.
    bool MakeBackup(const QString& file, bool& made);
    void ShowBrokenItem(const QString& text);
    // What the old program's default error report showed: the bare message.
    void ShowUnexpectedError(const QString& message);
    int SelectedRow() const;
    void SetChanged(bool changed);
    // Every value the tabs show, by control, to compare and to carry the
    // user's edits over a reload.
    QMap<QString, QString> ControlValues() const;
    void SetControlValue(const QString& key, const QString& value);
    // Reads orbana.xml into a new configuration; only a complete load
    // replaces the one in use. With `keepEdits` the user's unsaved edits stay.
    bool LadeDatei(bool keepEdits);
    bool Speichere(bool conflictSettled);
    // Asks before the file is replaced: it was not loaded, another program
    // changed it, it comes from a newer viewer, or rights would be lost.
    // `ungelesen` says why the file now on disk cannot be read, if it cannot.
    bool DarfUeberschreiben(const QString& file, const TDateiStand& now, bool conflictSettled,
                            const QString& ungelesen);
    // Reload / overwrite / cancel when another program changed the file.
    int FrageDateiGeaendert(const QString& file, const QString& ungelesen = QString());
    void BeobachteDatei(const QString& file);
    void WatchControls();
    void UpdateTitle();
    // Asks to save unsaved changes before they are replaced; false to stop.
    bool AskSaveBefore(const QString& action, const QString& caption);
    void SizeMapColumns();
    void WidenMapColumns();
    void ZeigeSeiteMit(QWidget* control);
    // Window size and column widths, kept in the editor's own settings.
    void SaveWindowState();

    std::unique_ptr<TMapKonfiguration> oKonfig;
    bool bChanged = false;
    bool bKartensaetzeGeaendert = false; // the map sets differ from the file's
    QMap<QString, QString> oShownControls; // empty until the first load
    QString sLadeFehler;                   // why the file in the folder could not be read
    bool bNeuereVersionBestaetigt = false;
    TDateiStand oStand;         // the file as last read or written
    TDateiStand oGemeldeterStand; // a change already asked about
    QFileSystemWatcher* oWatcher = nullptr;
    QTimer* tmrDateiGeaendert = nullptr;
    bool bShown = false;

    TfrmKartensatz* oFrmKartensatz = nullptr;
    TfrmCheckKonfig* oFrmCheckKonfig = nullptr;
    TfrmMapCacheConfig* oFrmMapCacheConfig = nullptr;
    // Asked from the start; the cache dialog opens once it has answered.
    TImageMagickSuche* oImageMagick = nullptr;
    bool bCacheDialogWartet = false;

    QTabWidget* pagectlMain = nullptr;
    TTabAllgemein* oTabAllgemein = nullptr;
    TTabKartensaetze* oTabKartensaetze = nullptr;
    TTabAnzeige* oTabAnzeige = nullptr;
    TTabStart* oTabStart = nullptr;
};
