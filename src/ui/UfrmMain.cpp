#include "ui/UfrmMain.h"

#include "base/OrbanaError.h"
#include "base/SafeFile.h"
#include "base/mdlUniversal_Dateisystem.h"
#include "base/mdlXmlHelper.h"
#include "ui/Edits.h"
#include "ui/Forms.h"
#include "ui/Prompt.h"
#include "ui/TabAllgemein.h"
#include "ui/TabAnzeige.h"
#include "ui/TabKartensaetze.h"
#include "ui/TabStart.h"
#include "ui/UfrmCheckKonfig.h"
#include "ui/UfrmKartensatz.h"
#include "ui/UfrmMapCacheConfig.h"
#include "ui/UfrmPaket.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCollator>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

namespace {

const QString kKonfigFilter =
    QStringLiteral("Orbana-Konfiguration (*.orbana.conf)|*.orbana.conf|Alle Dateien (*.*)|*.*");

// A stored -1 means the viewer keeps its zoom level.
void ShowZoom(QComboBox* cmb, TIntEdit* edit, int value) {
    cmb->setCurrentIndex(value == -1 ? 0 : 1);
    edit->SetStoredValue(value == -1 ? 12 : value);
}

int CollectZoom(const QComboBox* cmb, const TIntEdit* edit) {
    return cmb->currentIndex() == 1 ? edit->StoredValue() : -1;
}

} // namespace

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent), oKonfig(std::make_unique<TMapKonfiguration>()) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Orbana Konfiguration"));
    // A fixed frame without caption buttons: the program is left through its menu.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint);

    CreateMenuAndToolBar();

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 6, 6, 6);
    pagectlMain = Named(new QTabWidget(central), "pagectlMain");
    oTabAllgemein = new TTabAllgemein;
    oTabKartensaetze = new TTabKartensaetze;
    oTabAnzeige = new TTabAnzeige;
    oTabStart = new TTabStart;
    // Tabs of fields scroll on a small screen; the map set list scrolls itself.
    pagectlMain->addTab(Scrollable(oTabAllgemein), QStringLiteral("Allgemeine Einstellungen"));
    pagectlMain->addTab(oTabKartensaetze, QStringLiteral("Installierte Kartensätze"));
    pagectlMain->addTab(Scrollable(oTabAnzeige), QStringLiteral("Anzeige-Einstellungen"));
    pagectlMain->addTab(Scrollable(oTabStart), QStringLiteral("Startoptionen"));
    ConnectTabs();
    layout->addWidget(pagectlMain);
    setCentralWidget(central);

    // At least the size the viewer's administrators know; larger as they like.
    const int chrome =
        menuBar()->sizeHint().height() + findChild<QToolBar*>("bsSkinToolBar1")->sizeHint().height();
    statusBar();
    FitToScreen(this, QSize(687, 483 + chrome).expandedTo(sizeHint()));
    if (restoreGeometry(EditorSettings().value(QStringLiteral("Hauptfenster/Geometrie")).toByteArray()))
        resize(size().boundedTo(ScreenRoom(this))); // saved on a larger screen
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    AssignMnemonics(oTabAllgemein, QStringLiteral("d"));
    AssignMnemonics(oTabAnzeige, QStringLiteral("d"));
    LiftLengthLimits(pagectlMain);

    // The dialogs live as long as the window and are reused.
    oFrmKartensatz = new TfrmKartensatz(this);
    oFrmCheckKonfig = new TfrmCheckKonfig(this);
    oFrmMapCacheConfig = new TfrmMapCacheConfig(this);
    oImageMagick = new TImageMagickSuche(this);
    connect(oImageMagick, &TImageMagickSuche::Fertig, this, [this] {
        if (!bCacheDialogWartet)
            return;
        bCacheDialogWartet = false;
        statusBar()->clearMessage();
        // A dialog or question opened meanwhile: the click belonged to before it.
        if (QApplication::activeModalWidget())
            return;
        btnCacheBuildClick();
    });
    oImageMagick->Bereit();
    WatchControls();

    // The viewer writes orbana.xml too, and may write it in several steps.
    oWatcher = new QFileSystemWatcher(this);
    tmrDateiGeaendert = Named(new QTimer(this), "tmrDateiGeaendert");
    tmrDateiGeaendert->setSingleShot(true);
    tmrDateiGeaendert->setInterval(300);
    connect(tmrDateiGeaendert, &QTimer::timeout, this, &TfrmMain::PruefeDateiAufPlatte);
    connect(oWatcher, &QFileSystemWatcher::fileChanged, tmrDateiGeaendert, qOverload<>(&QTimer::start));
    connect(oWatcher, &QFileSystemWatcher::directoryChanged, tmrDateiGeaendert, qOverload<>(&QTimer::start));
}

bool TfrmMain::Changed() const {
    return bChanged || (!oShownControls.isEmpty() && ControlValues() != oShownControls);
}

void TfrmMain::SetChanged(bool changed) {
    bChanged = changed;
    if (!changed) {
        bKartensaetzeGeaendert = false;
        oShownControls = ControlValues();
    }
    UpdateTitle();
}

namespace {
// A control by its name; an unnamed one (the edit inside a folder edit) by its parent's.
QString ControlKey(const QWidget* w) {
    if (!w->objectName().isEmpty())
        return w->objectName();
    return (w->parentWidget() ? w->parentWidget()->objectName() : QString()) + QLatin1Char('/') +
           QLatin1String(w->metaObject()->className());
}

bool IsSpinBoxEdit(const QWidget* w) {
    return qobject_cast<const QAbstractSpinBox*>(w->parent()) != nullptr;
}
} // namespace

QMap<QString, QString> TfrmMain::ControlValues() const {
    QMap<QString, QString> values;
    for (const QWidget* w : pagectlMain->findChildren<QWidget*>()) {
        const QString key = ControlKey(w);
        if (const auto* e = qobject_cast<const QLineEdit*>(w); e && !IsSpinBoxEdit(w))
            values[key] = e->text();
        else if (const auto* c = qobject_cast<const QCheckBox*>(w))
            values[key] = QString::number(c->isChecked());
        else if (const auto* n = qobject_cast<const QAbstractSpinBox*>(w))
            values[key] = n->text();
        else if (const auto* b = qobject_cast<const QComboBox*>(w))
            values[key] = QString::number(b->currentIndex());
        else if (const auto* l = qobject_cast<const QListWidget*>(w))
            for (int i = 0; i < l->count(); ++i)
                values[key + QLatin1Char('/') + l->item(i)->text()] =
                    QString::number(l->item(i)->checkState());
    }
    return values;
}

void TfrmMain::SetControlValue(const QString& key, const QString& value) {
    for (QWidget* w : pagectlMain->findChildren<QWidget*>()) {
        if (auto* l = qobject_cast<QListWidget*>(w); l && key.startsWith(ControlKey(w) + QLatin1Char('/'))) {
            const QString name = key.mid(ControlKey(w).size() + 1);
            for (int i = 0; i < l->count(); ++i) {
                if (l->item(i)->text() == name)
                    l->item(i)->setCheckState(Qt::CheckState(value.toInt()));
            }
            return;
        }
        if (ControlKey(w) != key)
            continue;
        if (auto* e = qobject_cast<QLineEdit*>(w); e && !IsSpinBoxEdit(w))
            e->setText(value);
        else if (auto* c = qobject_cast<QCheckBox*>(w))
            c->setChecked(value == QLatin1String("1"));
        else if (auto* n = qobject_cast<QAbstractSpinBox*>(w)) {
            // Typed in as the user typed it, so the field counts as edited.
            if (auto* edit = n->findChild<QLineEdit*>())
                edit->setText(value);
            n->interpretText();
        } else if (auto* b = qobject_cast<QComboBox*>(w))
            b->setCurrentIndex(value.toInt());
        return;
    }
}

void TfrmMain::WatchControls() {
    for (QWidget* w : pagectlMain->findChildren<QWidget*>()) {
        if (auto* e = qobject_cast<QLineEdit*>(w))
            connect(e, &QLineEdit::textChanged, this, &TfrmMain::UpdateTitle);
        else if (auto* c = qobject_cast<QCheckBox*>(w))
            connect(c, &QCheckBox::toggled, this, &TfrmMain::UpdateTitle);
        else if (auto* b = qobject_cast<QComboBox*>(w))
            connect(b, &QComboBox::currentIndexChanged, this, &TfrmMain::UpdateTitle);
        else if (auto* l = qobject_cast<QListWidget*>(w))
            connect(l, &QListWidget::itemChanged, this, &TfrmMain::UpdateTitle);
    }
}

void TfrmMain::UpdateTitle() {
    setWindowTitle(Changed() ? QStringLiteral("Orbana Konfiguration *")
                             : QStringLiteral("Orbana Konfiguration"));
}

bool TfrmMain::AskSaveBefore(const QString& action, const QString& caption) {
    if (!Changed())
        return true;
    const int answer = ShowMessage(this,
                                   QStringLiteral("Sie haben die Konfiguration noch nicht gespeichert. \r\n"
                                                  "Wollen Sie die Daten vor dem %1 speichern?")
                                       .arg(action),
                                   caption, TPromptIcon::Warning, pbYes | pbNo | pbCancel, pbNone, true);
    return answer == pbNo || (answer == pbYes && SaveKonfig());
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::ConnectTabs() {
    const TTabAllgemein& a = *oTabAllgemein;
    connect(a.chkQuonServerLogonAuto, &QCheckBox::toggled, this, &TfrmMain::chkQuonServerLogonAutoClick);
    connect(a.chkProxyServer, &QCheckBox::toggled, this, &TfrmMain::chkProxyServerClick);
    connect(a.chkProxyServerLogon, &QCheckBox::toggled, this, &TfrmMain::chkProxyServerLogonClick);

    const TTabKartensaetze& k = *oTabKartensaetze;
    connect(k.btnMapAdd, &QAction::triggered, this, &TfrmMain::btnMapAddClick);
    connect(k.btnMapDelete, &QAction::triggered, this, &TfrmMain::btnMapDeleteClick);
    connect(k.btnMapEdit, &QAction::triggered, this, &TfrmMain::btnMapEditClick);
    connect(k.btnCacheBuild, &QAction::triggered, this, &TfrmMain::btnCacheBuildClick);
    connect(k.btnMapImport, &QAction::triggered, this, &TfrmMain::mnuMapImportClick);
    connect(k.btnMapExport, &QAction::triggered, this, &TfrmMain::btnMapExportClick);
    connect(k.lstKarten, &QTreeWidget::itemSelectionChanged, this, &TfrmMain::lstKartenSelectItem);
    connect(k.lstKarten, &QTreeWidget::itemDoubleClicked, this, [this] { lstKartenDblClick(); });
    // Enter opens the editor, Delete asks to delete (eventFilter); the context
    // menu offers both.
    k.lstKarten->installEventFilter(this);
    k.lstKarten->setContextMenuPolicy(Qt::ActionsContextMenu);
    const auto menuItem = [&](const char* name, const QString& text, void (TfrmMain::*handler)()) {
        QAction* action = Named(new QAction(text, k.lstKarten), name);
        connect(action, &QAction::triggered, this, handler);
        k.lstKarten->addAction(action);
    };
    menuItem("mniKontextBearbeiten", QStringLiteral("Bearbeiten"), &TfrmMain::lstKartenDblClick);
    menuItem("mniKontextLoeschen", QStringLiteral("Löschen"), &TfrmMain::btnMapDeleteClick);
    menuItem("mniKontextHerunterladen", QStringLiteral("Karten herunterladen"),
             &TfrmMain::btnCacheBuildClick);
    menuItem("mniKontextExportieren", QStringLiteral("Als Paket exportieren…"), &TfrmMain::btnMapExportClick);
    lstKartenSelectItem();

    const TTabAnzeige& z = *oTabAnzeige;
    connect(z.cmdResetSuche, &QPushButton::clicked, this, &TfrmMain::cmdResetSucheClick);
    connect(z.cmbZoomSuche, &QComboBox::currentIndexChanged, this, &TfrmMain::cmbZoomSucheChange);
    connect(z.cmbZoomKibo, &QComboBox::currentIndexChanged, this, &TfrmMain::cmbZoomKiboChange);
}

void TfrmMain::CreateMenuAndToolBar() {
    QMenu* mnuDateiMENU = Named(menuBar()->addMenu(QStringLiteral("&Datei")), "mnuDateiMENU");
    const auto item = [&](const char* name, const QString& caption, void (TfrmMain::*handler)(),
                          const QKeySequence& key = QKeySequence()) {
        QAction* a = Named(mnuDateiMENU->addAction(caption), name);
        a->setShortcut(key);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    QStyle* s = style();
    QAction* mniKonfigurationLaden =
        item("mniKonfigurationLaden", QStringLiteral("Konfiguration neu einlesen"),
             &TfrmMain::mniKonfigurationLadenClick);
    mniKonfigurationLaden->setIcon(s->standardIcon(QStyle::SP_BrowserReload));
    QAction* mnuSpeichern = item("mnuSpeichern", QStringLiteral("Konfiguration &speichern"),
                                 &TfrmMain::mnuSpeichernClick, QKeySequence(Qt::CTRL | Qt::Key_S));
    mnuSpeichern->setIcon(s->standardIcon(QStyle::SP_DialogSaveButton));
    Named(mnuDateiMENU->addSeparator(), "mnuN4");
    QAction* mnuPruefen =
        item("mnuPruefen", QStringLiteral("Konfiguration überprüfen"), &TfrmMain::mnuPruefenClick);
    // Not a tick: in a menu that reads as a checked item.
    mnuPruefen->setIcon(s->standardIcon(QStyle::SP_FileDialogContentsView));
    item("mnuReset", QStringLiteral("Konfiguration zurücksetzen"), &TfrmMain::mnuResetClick);
    Named(mnuDateiMENU->addSeparator(), "mnuN1");
    item("mnuImportKonfig", QStringLiteral("Konfiguration &importieren"), &TfrmMain::mnuImportKonfigClick);
    item("mnuExportKonfig", QStringLiteral("Konfiguration &exportieren"), &TfrmMain::mnuExportKonfigClick);
    Named(mnuDateiMENU->addSeparator(), "mnuN2");
    item("mnuBeenden", QStringLiteral("&Beenden"), &TfrmMain::mnuBeendenClick,
         QKeySequence(Qt::CTRL | Qt::Key_X));

    // The help menu exists but is not offered.
    QMenu* mnuHilfe = Named(menuBar()->addMenu(QStringLiteral("Hilfe")), "mnuHilfe");
    QAction* mniHilfe = Named(mnuHilfe->addAction(QStringLiteral("Hilfe anzeigen")), "mniHilfe");
    mniHilfe->setShortcut(QKeySequence(Qt::Key_F1));
    mniHilfe->setEnabled(false);
    mnuHilfe->menuAction()->setVisible(false);

    QToolBar* bar = Named(addToolBar(QStringLiteral("Konfiguration")), "bsSkinToolBar1");
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QAction* btnSpeichern =
        Named(bar->addAction(mnuSpeichern->icon(), QStringLiteral("  Speichern")), "btnSpeichern");
    connect(btnSpeichern, &QAction::triggered, this, &TfrmMain::mnuSpeichernClick);
    QAction* btnPruefen =
        Named(bar->addAction(mnuPruefen->icon(), QStringLiteral(" Einstellungen prüfen")), "btnPruefen");
    connect(btnPruefen, &QAction::triggered, this, &TfrmMain::mnuPruefenClick);
    QAction* btnHilfe =
        Named(bar->addAction(s->standardIcon(QStyle::SP_DialogHelpButton), QString()), "btnHilfe");
    btnHilfe->setVisible(false);
}

// ---- Binding ----

void TfrmMain::ShowKonfig() {
    const TMapKonfiguration& k = *oKonfig;
    oTabAllgemein->txtQuonServerName->setText(k.QuonServer.Server);
    oTabAllgemein->txtQuonServerPort->SetStoredValue(k.QuonServer.Port);
    const bool quonLogon = !k.QuonServer.Username.isEmpty();
    oTabAllgemein->chkQuonServerLogonAuto->setChecked(quonLogon);
    oTabAllgemein->txtQuonServerUser->setText(quonLogon ? k.QuonServer.Username : QString());
    oTabAllgemein->txtQuonServerPass->setText(quonLogon ? k.QuonServer.Password : QString());
    chkQuonServerLogonAutoClick();

    const bool proxy = !k.ProxyServer.Server.isEmpty();
    const bool proxyLogon = proxy && !k.ProxyServer.Username.isEmpty();
    oTabAllgemein->chkProxyServer->setChecked(proxy);
    oTabAllgemein->txtProxyServerName->setText(k.ProxyServer.Server);
    oTabAllgemein->txtProxyServerPort->SetStoredValue(k.ProxyServer.Port);
    oTabAllgemein->chkProxyServerLogon->setChecked(proxyLogon);
    oTabAllgemein->txtProxyServerUser->setText(proxyLogon ? k.ProxyServer.Username : QString());
    oTabAllgemein->txtProxyServerPass->setText(proxyLogon ? k.ProxyServer.Password : QString());
    chkProxyServerClick();

    oTabAllgemein->txtPfadTaktZeichen->setText(k.PfadTaktZeichen());
    oTabAnzeige->txtOSMSucheServer->setText(k.SucheOrtURL());

    ShowZoom(oTabAnzeige->cmbZoomSuche, oTabAnzeige->txtZoomSuche, k.ZoomSuche());
    cmbZoomSucheChange();
    ShowZoom(oTabAnzeige->cmbZoomKibo, oTabAnzeige->txtZoomKibo, k.ZoomShowKibo());
    cmbZoomKiboChange();

    oTabAnzeige->txtHomePositionLAT->SetStoredValue(k.DEFAULT.dLAT);
    oTabAnzeige->txtHomePositionLON->SetStoredValue(k.DEFAULT.dLON);
    oTabAnzeige->txtHomePositionZoom->SetStoredValue(k.DEFAULT.iZoom);
    oTabAnzeige->txtDownloadPos1Lat->SetStoredValue(k.DownloadDefault.Min.dLAT);
    oTabAnzeige->txtDownloadPos1Lon->SetStoredValue(k.DownloadDefault.Min.dLON);
    oTabAnzeige->txtDownloadPos2Lat->SetStoredValue(k.DownloadDefault.Max.dLAT);
    oTabAnzeige->txtDownloadPos2Lon->SetStoredValue(k.DownloadDefault.Max.dLON);
    oTabAnzeige->txtDownloadZoomMin->SetStoredValue(k.DownloadDefault.Min.iZoom);
    oTabAnzeige->txtDownloadZoomMax->SetStoredValue(k.DownloadDefault.Max.iZoom);

    // Sorted as the viewer's platform sorts: German collation, without case.
    std::vector<const TLayerStartOptions*> layers;
    for (const auto& option : k.LayerStartOptions())
        layers.push_back(option.get());
    QCollator collator(QLocale(QLocale::German, QLocale::Germany));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(layers.begin(), layers.end(),
                     [&](const TLayerStartOptions* a, const TLayerStartOptions* b) {
                         return collator.compare(a->Name, b->Name) < 0;
                     });
    oTabStart->lstStartLayer->clear();
    for (const TLayerStartOptions* option : layers) {
        auto* item = new QListWidgetItem(option->Name, oTabStart->lstStartLayer);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(option->ShowOnStart ? Qt::Checked : Qt::Unchecked);
    }

    oTabStart->chkShowCaption->setChecked(k.ShowCaption());
    oTabStart->chkShowTaktZeichen->setChecked(k.ShowTakZeichen());
    oTabStart->chkEMGPSInStatus2->setChecked(k.ShowEMGPSInStatus2());

    oTabKartensaetze->lstKarten->clear();
    for (const auto& kartensatz : k.Kartensaetze())
        ShowKartensatzItem(*kartensatz, new QTreeWidgetItem(oTabKartensaetze->lstKarten));
    SizeMapColumns();
    lstKartenSelectItem();
}

void TfrmMain::CollectKonfig() {
    TMapKonfiguration& k = *oKonfig;
    k.QuonServer.Server = oTabAllgemein->txtQuonServerName->text();
    k.QuonServer.Port = oTabAllgemein->txtQuonServerPort->StoredValue();
    k.QuonServer.Username.clear();
    k.QuonServer.Password.clear();
    if (oTabAllgemein->chkQuonServerLogonAuto->isChecked()) {
        k.QuonServer.Username = oTabAllgemein->txtQuonServerUser->text();
        k.QuonServer.Password = oTabAllgemein->txtQuonServerPass->text();
    }

    k.ProxyServer = ProxyImFenster();

    k.SetPfadTaktZeichen(oTabAllgemein->txtPfadTaktZeichen->text());
    k.SetSucheOrtURL(oTabAnzeige->txtOSMSucheServer->text());
    k.SetZoomSuche(CollectZoom(oTabAnzeige->cmbZoomSuche, oTabAnzeige->txtZoomSuche));
    k.SetZoomShowKibo(CollectZoom(oTabAnzeige->cmbZoomKibo, oTabAnzeige->txtZoomKibo));

    k.DEFAULT.dLAT = oTabAnzeige->txtHomePositionLAT->StoredValue();
    k.DEFAULT.dLON = oTabAnzeige->txtHomePositionLON->StoredValue();
    k.DEFAULT.iZoom = oTabAnzeige->txtHomePositionZoom->StoredValue();

    // Position 1 and 2 may be entered in either order.
    const double lat1 = oTabAnzeige->txtDownloadPos1Lat->StoredValue(),
                 lat2 = oTabAnzeige->txtDownloadPos2Lat->StoredValue();
    const double lon1 = oTabAnzeige->txtDownloadPos1Lon->StoredValue(),
                 lon2 = oTabAnzeige->txtDownloadPos2Lon->StoredValue();
    const int zoom1 = oTabAnzeige->txtDownloadZoomMin->StoredValue(),
              zoom2 = oTabAnzeige->txtDownloadZoomMax->StoredValue();
    k.DownloadDefault.Min = TKarteDaten{std::min(lat1, lat2), std::min(lon1, lon2), std::min(zoom1, zoom2)};
    k.DownloadDefault.Max = TKarteDaten{std::max(lat1, lat2), std::max(lon1, lon2), std::max(zoom1, zoom2)};

    for (int i = 0; i < oTabStart->lstStartLayer->count(); ++i) {
        const QListWidgetItem* item = oTabStart->lstStartLayer->item(i);
        if (TLayerStartOptions* option = k.GetLayerStartOptionByName(item->text()))
            option->ShowOnStart = item->checkState() == Qt::Checked;
    }

    k.SetShowCaption(oTabStart->chkShowCaption->isChecked());
    k.SetShowTakZeichen(oTabStart->chkShowTaktZeichen->isChecked());
    k.SetShowEMGPSInStatus2(oTabStart->chkEMGPSInStatus2->isChecked());
}

void TfrmMain::ShowKartensatzItem(const TMorlanMapKartensatz& k, QTreeWidgetItem* item) {
    item->setText(0, k.NAME());
    item->setText(1, k.IsOfflineOSM() ? QStringLiteral("[OFFLINE]") : k.OSMServer());
    item->setText(2, k.IsOfflineCacheLokal() ? QStringLiteral("---") : k.CacheLokal());
    item->setText(3, k.IsOfflineCacheServer() ? QStringLiteral("---") : k.CacheServer());
    item->setText(4, k.Aktiv() ? QStringLiteral("aktiv") : QStringLiteral("deaktiviert"));
    // A text cut off at the column's edge is read whole in its tool tip.
    for (int c = 0; c < 5; ++c)
        item->setToolTip(c, item->text(c));
}

namespace {
// The widest a column is made to show its content.
constexpr int kMapColumnMax = 320;
} // namespace

void TfrmMain::SizeMapColumns() {
    QTreeWidget* list = oTabKartensaetze->lstKarten;
    // The widths the user gave the columns last time, else sized to content.
    const QVariantList saved = EditorSettings().value(QStringLiteral("Hauptfenster/Spalten")).toList();
    for (int c = 0; c < list->columnCount(); ++c) {
        if (c < saved.size() && saved[c].toInt() > 0) {
            list->setColumnWidth(c, saved[c].toInt());
            continue;
        }
        // Sized to content, but one long name or path does not push the
        // other columns off the screen.
        list->resizeColumnToContents(c);
        list->setColumnWidth(c, std::clamp(list->columnWidth(c), 80, kMapColumnMax));
    }
}

// A name or path added later is not cut off either; no column shrinks.
void TfrmMain::WidenMapColumns() {
    QTreeWidget* list = oTabKartensaetze->lstKarten;
    for (int c = 0; c < list->columnCount(); ++c) {
        const int width = list->columnWidth(c);
        list->resizeColumnToContents(c);
        list->setColumnWidth(c, std::max(width, std::min(kMapColumnMax, list->columnWidth(c))));
    }
}

void TfrmMain::SaveWindowState() {
    EditorSettings().setValue(QStringLiteral("Hauptfenster/Geometrie"), saveGeometry());
    QVariantList widths;
    for (int c = 0; c < oTabKartensaetze->lstKarten->columnCount(); ++c)
        widths << oTabKartensaetze->lstKarten->columnWidth(c);
    EditorSettings().setValue(QStringLiteral("Hauptfenster/Spalten"), widths);
    EditorSettings().sync();
}

// ---- Enabling rules ----

void TfrmMain::chkQuonServerLogonAutoClick() {
    const bool on = oTabAllgemein->chkQuonServerLogonAuto->isChecked();
    oTabAllgemein->txtQuonServerUser->setEnabled(on);
    oTabAllgemein->txtQuonServerPass->setEnabled(on);
}

void TfrmMain::chkProxyServerClick() {
    const bool on = oTabAllgemein->chkProxyServer->isChecked();
    oTabAllgemein->txtProxyServerName->setEnabled(on);
    oTabAllgemein->txtProxyServerPort->setEnabled(on);
    oTabAllgemein->chkProxyServerLogon->setEnabled(on);
    chkProxyServerLogonClick();
}

void TfrmMain::chkProxyServerLogonClick() {
    const bool on =
        oTabAllgemein->chkProxyServer->isChecked() && oTabAllgemein->chkProxyServerLogon->isChecked();
    oTabAllgemein->txtProxyServerUser->setEnabled(on);
    oTabAllgemein->txtProxyServerPass->setEnabled(on);
}

void TfrmMain::cmbZoomSucheChange() {
    oTabAnzeige->txtZoomSuche->setEnabled(oTabAnzeige->cmbZoomSuche->currentIndex() == 1);
}

void TfrmMain::cmbZoomKiboChange() {
    oTabAnzeige->txtZoomKibo->setEnabled(oTabAnzeige->cmbZoomKibo->currentIndex() == 1);
}

void TfrmMain::cmdResetSucheClick() {
    oTabAnzeige->txtOSMSucheServer->setText(TMapKonfiguration::DefaultSucheOrtURL);
}

void TfrmMain::lstKartenSelectItem() {
    const int row = SelectedRow();
    const TMorlanMapKartensatz* k =
        row < 0 ? nullptr : oKonfig->Kartensaetze()[static_cast<size_t>(row)].get();
    const bool loeschbar = k && k->ID() != 0;
    const bool cache = k && (!k->CacheLokal().isEmpty() || !k->CacheServer().isEmpty());
    oTabKartensaetze->btnMapDelete->setEnabled(loeschbar);
    oTabKartensaetze->btnMapEdit->setEnabled(loeschbar);
    oTabKartensaetze->btnCacheBuild->setEnabled(cache);
    oTabKartensaetze->btnMapExport->setEnabled(cache);
    // The context menu offers what applies to the row under it, nothing without one.
    const auto kontext = [this](const char* name) {
        return oTabKartensaetze->lstKarten->findChild<QAction*>(QString::fromLatin1(name));
    };
    if (QAction* a = kontext("mniKontextBearbeiten"))
        a->setEnabled(k != nullptr);
    if (QAction* a = kontext("mniKontextLoeschen"))
        a->setEnabled(loeschbar);
    for (const char* name : {"mniKontextHerunterladen", "mniKontextExportieren"})
        if (QAction* a = kontext(name))
            a->setEnabled(cache);
}

int TfrmMain::SelectedRow() const {
    const QList<QTreeWidgetItem*> selected = oTabKartensaetze->lstKarten->selectedItems();
    const int row =
        selected.isEmpty() ? -1 : oTabKartensaetze->lstKarten->indexOfTopLevelItem(selected.first());
    // While a new configuration is being shown, the list may still hold the old rows.
    return row < int(oKonfig->Kartensaetze().size()) ? row : -1;
}

// ---- Commands ----

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!bShown) {
        bShown = true;
        // Once the window is on the screen, so its boxes have it behind them.
        QTimer::singleShot(0, this, &TfrmMain::FormShow);
    }
}

void TfrmMain::FormShow() {
    pagectlMain->setCurrentIndex(0);
    mniKonfigurationLadenClick();
}

void TfrmMain::ShowError(const QString& context, const QString& message) {
    ShowMessage(this, context + message, QStringLiteral("Fehler"), TPromptIcon::Error);
}

void TfrmMain::ShowBrokenItem(const QString& text) {
    ShowMessage(this, text, ApplicationTitle(), TPromptIcon::None);
}

void TfrmMain::ShowUnexpectedError(const QString& message) {
    ShowMessage(this, message, ApplicationTitle(), TPromptIcon::Error);
}

template <typename F> bool TfrmMain::Guarded(const QString& context, F&& command) {
    try {
        command();
        return true;
    } catch (const EOrbanaError& e) {
        ShowError(context, e.Message());
    } catch (const std::bad_alloc&) {
        ShowError(context, QStringLiteral("Nicht genügend Arbeitsspeicher."));
    } catch (const std::exception& e) {
        ShowError(context, QStringLiteral("Unerwarteter Fehler: ") + QString::fromLocal8Bit(e.what()));
    }
    return false;
}

void TfrmMain::mniKonfigurationLadenClick() {
    if (!AskSaveBefore(QStringLiteral("Neueinlesen"), QStringLiteral("Konfiguration neu einlesen")))
        return;
    LadeDatei(false);
}

bool TfrmMain::LadeDatei(bool keepEdits) {
    const QString file = GetAppFile(QStringLiteral("orbana.xml"));
    const QMap<QString, QString> mine = keepEdits ? ControlValues() : QMap<QString, QString>();
    const QMap<QString, QString> base = oShownControls;
    // Taken before reading: a change made meanwhile is noticed at the next look.
    const TDateiStand stand = TDateiStand::Von(file);
    BeobachteDatei(file);
    const bool first = oShownControls.isEmpty();
    std::unique_ptr<TMapKonfiguration> neu;
    const bool loaded =
        Guarded(QStringLiteral("Beim Laden der Konfiguration ist ein Fehler aufgetreten:\r\n"), [&] {
            neu = std::make_unique<TMapKonfiguration>();
            if (stand.Vorhanden) {
                try {
                    neu->LadeKonfiguration(file, [this](const QString& text) { ShowBrokenItem(text); });
                } catch (const EOrbanaError& e) {
                    // Until the file is read, a save must not pass the defaults off as its content.
                    if (first)
                        sLadeFehler = e.Message();
                    throw;
                }
            } else {
                ShowMessage(this,
                            QStringLiteral(
                                "Die Konfigurationsdatei \"Orbana.xml\" konnte im Installationsordner nicht "
                                "gefunden werden. Es wurden die Standardwerte geladen."),
                            QStringLiteral("Konfigurationsdatei"), TPromptIcon::Warning);
            }
        });
    if (!loaded) {
        if (first) {
            // The window shows what a save would write: the defaults.
            oStand = oGemeldeterStand = stand;
            ShowKonfig();
            SetChanged(false);
        }
        return false;
    }
    if (keepEdits && bKartensaetzeGeaendert)
        neu->Kartensaetze() = std::move(oKonfig->Kartensaetze());
    const bool keepMaps = keepEdits && bKartensaetzeGeaendert;
    oKonfig = std::move(neu);
    sLadeFehler.clear();
    bNeuereVersionBestaetigt = false;
    oStand = stand;
    oGemeldeterStand = stand;
    ShowKonfig();
    SetChanged(false);
    if (keepEdits) {
        // The file's values, then every field the user changed since the last load or save.
        for (auto it = mine.cbegin(); it != mine.cend(); ++it) {
            if (base.value(it.key()) != it.value())
                SetControlValue(it.key(), it.value());
        }
        bChanged = bKartensaetzeGeaendert = keepMaps;
        UpdateTitle();
    }
    return true;
}

void TfrmMain::BeobachteDatei(const QString& file) {
    if (!oWatcher->files().isEmpty())
        oWatcher->removePaths(oWatcher->files());
    if (!oWatcher->directories().isEmpty())
        oWatcher->removePaths(oWatcher->directories());
    // A file replaced in one step is a new file: the folder's watch sees it.
    if (QFileInfo::exists(file))
        oWatcher->addPath(file);
    oWatcher->addPath(QFileInfo(file).absolutePath());
}

void TfrmMain::PruefeDateiAufPlatte() {
    // A closed window asks nothing; a save still looks before it writes.
    if (oShownControls.isEmpty() || !isVisible())
        return;
    if (QApplication::activeModalWidget()) {
        // Not in the middle of a dialog; looked at again once it is closed.
        tmrDateiGeaendert->start(1000);
        return;
    }
    const QString file = GetAppFile(QStringLiteral("orbana.xml"));
    BeobachteDatei(file);
    const TDateiStand now = TDateiStand::Von(file);
    if (now == oStand || now == oGemeldeterStand)
        return;
    oGemeldeterStand = now;
    if (now.Vorhanden && !QFile(file).open(QIODevice::ReadOnly)) {
        // Nothing to read or ask about; a save says why it cannot write.
        statusBar()->showMessage(QStringLiteral("\"%1\" kann nicht mehr gelesen werden.").arg(file));
        return;
    }
    if (!now.Vorhanden) {
        // Asked about before a save makes it again.
        statusBar()->showMessage(
            QStringLiteral("\"%1\" wurde von einem anderen Programm gelöscht oder umbenannt.").arg(file));
        return;
    }
    if (!Changed()) {
        // Nothing of the user's to lose: take the file as it is now.
        if (LadeDatei(false))
            statusBar()->showMessage(
                QStringLiteral("\"%1\" wurde von einem anderen Programm geändert und neu "
                               "eingelesen (%2).")
                    .arg(file, QTime::currentTime().toString(QStringLiteral("hh:mm"))));
        return;
    }
    switch (FrageDateiGeaendert(file)) {
    case pbYes:
        LadeDatei(true);
        break;
    case pbNo:
        Speichere(true);
        break;
    default:
        break;
    }
}

int TfrmMain::FrageDateiGeaendert(const QString& file, const QString& ungelesen) {
    TMessageRequest box;
    box.Text =
        QStringLiteral("Die Datei \"%1\" wurde seit dem Einlesen von einem anderen Programm geändert (zum "
                       "Beispiel vom Orbana-Kartenviewer beim Beenden).\r\n\r\n"
                       "Neu einlesen: die Datei wird neu eingelesen; Ihre ungespeicherten Änderungen bleiben "
                       "im Fenster erhalten.\r\n"
                       "Überschreiben: Ihre Fassung ersetzt die Änderungen des anderen Programms.\r\n"
                       "Abbrechen: nichts wird eingelesen oder gespeichert.")
            .arg(file);
    if (!ungelesen.isEmpty())
        box.Text +=
            QStringLiteral("\r\n\r\nIn ihrer jetzigen Form kann die Datei nicht eingelesen werden:\r\n%1\r\n"
                           "Beim Überschreiben wird sie unter \"%2.<Datum-Uhrzeit>.bak\" aufbewahrt.")
                .arg(ungelesen, file);
    box.Caption = QStringLiteral("Konfigurationsdatei geändert");
    box.Icon = TPromptIcon::Warning;
    box.Buttons = pbYes | pbNo | pbCancel;
    box.DefaultButton = pbCancel;
    box.ButtonTexts = {{pbYes, QStringLiteral("Neu einlesen")}, {pbNo, QStringLiteral("Überschreiben")}};
    return Prompt().MessageBox(this, box);
}

bool TfrmMain::DarfUeberschreiben(const QString& file, const TDateiStand& now, bool conflictSettled,
                                  const QString& ungelesen) {
    if (!sLadeFehler.isEmpty() && now.Vorhanden) {
        if (ShowMessage(this,
                        QStringLiteral(
                            "Die Konfigurationsdatei \"%1\" konnte nicht eingelesen werden:\r\n%2\r\n\r\n"
                            "Das Fenster zeigt deshalb nicht ihren Inhalt. Beim Speichern werden der "
                            "Quon-Server, der Proxy-Server, die Pfade, die Start- und Anzeige-"
                            "Einstellungen, die Heimatposition, der Download-Bereich und alle "
                            "Kartensätze der Datei durch die Werte im Fenster ersetzt. Die bisherige Datei "
                            "wird unter \"%1.<Datum-Uhrzeit>.bak\" aufbewahrt.\r\n\r\n"
                            "Wollen Sie die Datei trotzdem überschreiben?")
                            .arg(file, sLadeFehler),
                        QStringLiteral("Konfiguration speichern"), TPromptIcon::Warning, pbYes | pbNo,
                        pbNo) != pbYes)
            return false;
    } else if (!conflictSettled && !now.Vorhanden && oStand.Vorhanden && !oShownControls.isEmpty()) {
        if (ShowMessage(this,
                        QStringLiteral(
                            "Die Datei \"%1\" wurde seit dem Einlesen gelöscht oder umbenannt.\r\n\r\n"
                            "Wollen Sie sie mit den Werten im Fenster neu anlegen? Was der Editor nicht "
                            "verwaltet (Kommentare, fremde Einträge, externe Layer, die Datenbank-Angabe), "
                            "fehlt dann in der neuen Datei.")
                            .arg(file),
                        QStringLiteral("Konfiguration speichern"), TPromptIcon::Warning, pbYes | pbNo,
                        pbNo) != pbYes)
            return false;
    } else if (!conflictSettled && now.Vorhanden && !oShownControls.isEmpty() && now != oStand) {
        switch (FrageDateiGeaendert(file, ungelesen)) {
        case pbYes:
            LadeDatei(true);
            return false;
        case pbNo:
            break;
        default:
            return false;
        }
    }
    if (oKonfig->NeuereVersion() && !bNeuereVersionBestaetigt && now.Vorhanden) {
        QString verworfen;
        if (!oKonfig->VerworfeneKartensaetze().isEmpty())
            verworfen = QStringLiteral(" Nur die Kartensätze, die er nicht lesen konnte (%1), fehlen danach.")
                            .arg(oKonfig->VerworfeneKartensaetze().join(QStringLiteral(", ")));
        if (ShowMessage(
                this,
                QStringLiteral("Die Datei \"%1\" stammt von einer neueren Orbana-Version (%2). Der Editor "
                               "behält die Versionsnummer und alle Einträge, die er nicht kennt, beim "
                               "Speichern bei.%3\r\n\r\nWollen Sie die Datei trotzdem speichern?")
                    .arg(file, oKonfig->DateiVersion(), verworfen),
                QStringLiteral("Konfiguration speichern"), TPromptIcon::Warning, pbYes | pbNo, pbNo) != pbYes)
            return false;
        bNeuereVersionBestaetigt = true;
    }
    const QStringList verloren = WasBeimErsetzenVerlorenGeht(file);
    if (!verloren.isEmpty() &&
        ShowMessage(this,
                    QStringLiteral("Beim Speichern von \"%1\" bleibt nicht alles erhalten:\r\n%2\r\n\r\n"
                                   "Wollen Sie die Datei trotzdem speichern?")
                        .arg(file, verloren.join(QStringLiteral("\r\n"))),
                    QStringLiteral("Konfiguration speichern"), TPromptIcon::Warning, pbYes | pbNo,
                    pbNo) != pbYes)
        return false;
    return true;
}

bool TfrmMain::MakeBackup(const QString& file, bool& made) {
    made = false;
    if (!QFileInfo(file).isFile())
        return true;
    const QString backup = file + QStringLiteral(".bak");
    try {
        // Replaced only once complete, never more readable than the file itself.
        SchreibeSicherungskopie(file);
        made = true;
        return true;
    } catch (const EOrbanaError& e) {
        return ShowMessage(
                   this,
                   QStringLiteral("Die Sicherungskopie \"%1\" konnte nicht angelegt werden:\r\n%2\r\n\r\n"
                                  "Wollen Sie die Konfiguration trotzdem speichern?")
                       .arg(backup, e.Message()),
                   QStringLiteral("Sicherungskopie"), TPromptIcon::Warning, pbYes | pbNo, pbNo) == pbYes;
    }
}

bool TfrmMain::SaveKonfig() {
    return Speichere(false);
}

bool TfrmMain::Speichere(bool conflictSettled) {
    const QString file = GetAppFile(QStringLiteral("orbana.xml"));
    const QString context =
        QStringLiteral("Beim Speichern der Konfiguration ist ein Fehler aufgetreten:\r\n");
    // A number typed outside its range is shown at its field, never cut to fit.
    QString bereich;
    if (QWidget* field = FirstTypedOutOfRange(pagectlMain, bereich)) {
        ZeigeSeiteMit(field);
        field->setFocus();
        ShowMessage(this, bereich + QStringLiteral(" Es wurde nichts gespeichert."),
                    QStringLiteral("Konfigurationsfehler"), TPromptIcon::Error);
        return false;
    }
    const TDateiStand now = TDateiStand::Von(file);
    // What the save would write into: a file it cannot even read is not asked about.
    QString ungelesen;         // why it cannot be read as a configuration
    bool keinDokument = false; // not even an XML document to write into
    if (now.Vorhanden) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) {
            ShowError(context,
                      QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden (%2). Es wurde nichts "
                                     "gespeichert.")
                          .arg(file, FileErrorReason(f)));
            return false;
        }
        try {
            TMapKonfiguration probe;
            probe.LadeKonfiguration(file, [](const QString&) {});
        } catch (const EOrbanaError& e) {
            ungelesen = e.Message();
            try {
                TXmlDatei datei;
                LoadXmlFile(file, datei);
            } catch (const EOrbanaError&) {
                keinDokument = true;
            }
        }
    }
    if (!DarfUeberschreiben(file, now, conflictSettled, ungelesen))
        return false;

    // A file the editor could not read never replaces the last good ".bak":
    // it is kept apart under a dated name.
    bool backupMade = false;
    QString backup = file + QStringLiteral(".bak");
    if (now.Vorhanden && (!ungelesen.isEmpty() || !sLadeFehler.isEmpty())) {
        backup = file + QDateTime::currentDateTime().toString(QStringLiteral(".yyyyMMdd-HHmmss-zzz")) +
                 QStringLiteral(".bak");
        try {
            SchreibeSicherungskopie(file, backup);
            backupMade = true;
        } catch (const EOrbanaError& e) {
            ShowError(QStringLiteral("Die bisherige Datei konnte nicht aufbewahrt werden; es wurde nichts "
                                     "gespeichert:\r\n"),
                      e.Message());
            return false;
        }
    } else if (!MakeBackup(file, backupMade)) {
        return false;
    }
    return Guarded(context, [&] {
        CollectKonfig();
        // Made again after someone removed it: as private as it was, from the first byte.
        std::optional<TNeueDateienHoechstens> privat;
        if (!now.Vorhanden && oStand.Vorhanden)
            privat.emplace(oStand.Rechte);
        const TSpeicherZiel ziel =
            now.Vorhanden && !keinDokument ? TSpeicherZiel::BestehendeDatei : TSpeicherZiel::NeueDatei;
        try {
            if (!oKonfig->SpeicherKonfiguration(file, ziel))
                throw EOrbanaError(QStringLiteral("Unbekannter Fehler"));
        } catch (const EDateiBeschaedigt& e) {
            if (!backupMade)
                throw;
            throw EDateiBeschaedigt(e.Message() +
                                    QStringLiteral(" Eine unversehrte Kopie liegt in \"%1\".").arg(backup));
        }
        oStand = oGemeldeterStand = TDateiStand::Von(file);
        sLadeFehler.clear();
        BeobachteDatei(file);
        SetChanged(false);
        statusBar()->showMessage(QStringLiteral("Gespeichert: %1 (%2)")
                                     .arg(file, QTime::currentTime().toString(QStringLiteral("hh:mm"))));
    });
}

void TfrmMain::mnuSpeichernClick() {
    SaveKonfig();
}

void TfrmMain::mnuPruefenClick() {
    // The check sees the configuration as last shown or collected.
    oFrmCheckKonfig->ShowModal(*oKonfig);
    // A double click on a map set's findings asks to edit it.
    if (oFrmCheckKonfig->GewaehlterKartensatz() >= 0)
        BearbeiteKartensatz(oFrmCheckKonfig->GewaehlterKartensatz());
}

// The tab a control lies on, whether the page holds it directly or in a scroll area.
void TfrmMain::ZeigeSeiteMit(QWidget* control) {
    for (int i = 0; i < pagectlMain->count(); ++i)
        if (pagectlMain->widget(i)->isAncestorOf(control))
            pagectlMain->setCurrentIndex(i);
}

void TfrmMain::BearbeiteKartensatz(int row) {
    QTreeWidget* list = oTabKartensaetze->lstKarten;
    if (row < 0 || row >= list->topLevelItemCount() || row >= int(oKonfig->Kartensaetze().size()))
        return;
    ZeigeSeiteMit(list);
    list->setCurrentItem(list->topLevelItem(row));
    list->scrollToItem(list->topLevelItem(row));
    lstKartenDblClick();
}

void TfrmMain::mnuResetClick() {
    if (ShowMessage(this,
                    QStringLiteral("Wollen Sie die Konfiguration wirklich zurücksetzen?\r\n"
                                   "Alle benutzerdefinierten Einstellungen gehen dabei verloren!"),
                    QStringLiteral("Konfiguration zurücksetzen"), TPromptIcon::Warning, pbYes | pbNo,
                    pbNo) != pbYes)
        return;
    oKonfig->Reset();
    ShowKonfig();
    SetChanged(true);
    bKartensaetzeGeaendert = true;
}

void TfrmMain::mnuImportKonfigClick() {
    TFileRequest chooser{QStringLiteral("Orbana Konfiguration importieren"), kKonfigFilter, QString()};
    const QString file = Prompt().OpenFile(this, chooser);
    if (file.isEmpty())
        return;
    if (!AskSaveBefore(QStringLiteral("Importieren"), QStringLiteral("Konfiguration importieren")))
        return;
    if (ShowMessage(
            this,
            QStringLiteral("Wollen Sie die Konfiguration aus \"") + file +
                QStringLiteral("\" wirklich importieren?\r\nVorhandene Daten werden dabei überschrieben!"),
            QStringLiteral("Konfiguration importieren"), TPromptIcon::Question, pbYes | pbNo, pbNo) != pbYes)
        return;
    Guarded(QStringLiteral("Beim Importieren der Konfiguration ist ein Fehler aufgetreten:\r\n"), [&] {
        auto neu = std::make_unique<TMapKonfiguration>();
        neu->LadeKonfiguration(file, [this](const QString& text) { ShowBrokenItem(text); });
        oKonfig = std::move(neu);
        ShowKonfig();
        SetChanged(true);
        bKartensaetzeGeaendert = true;
    });
}

void TfrmMain::mnuExportKonfigClick() {
    TFileRequest chooser{QStringLiteral("Orbana Konfiguration exportieren"), kKonfigFilter, QString()};
    QString file = Prompt().SaveFile(this, chooser);
    if (file.isEmpty())
        return;
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".orbana.conf");
    // The viewer's own file is written by "Konfiguration speichern", with its backup and checks.
    // Through links where the file exists, by its name where it does not (yet).
    const auto where = [](const QString& path) {
        const QFileInfo info(path);
        const QString canonical = info.canonicalFilePath();
        if (!canonical.isEmpty())
            return canonical;
        const QString folder = info.absoluteDir().canonicalPath();
        return (folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') +
               info.fileName().toLower();
    };
    // Without regard to case, as the program finds its own file.
    if (where(file).compare(where(GetAppFile(QStringLiteral("orbana.xml"))), Qt::CaseInsensitive) == 0) {
        ShowMessage(this,
                    QStringLiteral("\"%1\" ist die Konfigurationsdatei des Programms. Bitte verwenden Sie "
                                   "\"Konfiguration speichern\" oder wählen Sie einen anderen Namen.")
                        .arg(file),
                    QStringLiteral("Konfiguration exportieren"), TPromptIcon::Error);
        return;
    }
    if (QFileInfo::exists(file) &&
        ShowMessage(
            this,
            QStringLiteral("Die Datei \"%1\" ist bereits vorhanden.\r\nWollen Sie sie ersetzen?").arg(file),
            QStringLiteral("Konfiguration exportieren"), TPromptIcon::Warning, pbYes | pbNo, pbNo) != pbYes)
        return;
    Guarded(QStringLiteral("Beim Exportieren der Konfiguration ist ein Fehler aufgetreten:\r\n"),
            [&] { oKonfig->SpeicherKonfiguration(file, TSpeicherZiel::NeueDatei); });
}

void TfrmMain::mnuBeendenClick() {
    close();
}

TServerKonfiguration TfrmMain::ProxyImFenster() const {
    TServerKonfiguration proxy{QString(), QString(), QString(), 80};
    if (oTabAllgemein->chkProxyServer->isChecked()) {
        proxy.Server = oTabAllgemein->txtProxyServerName->text();
        proxy.Port = oTabAllgemein->txtProxyServerPort->StoredValue();
        if (oTabAllgemein->chkProxyServerLogon->isChecked()) {
            proxy.Username = oTabAllgemein->txtProxyServerUser->text();
            proxy.Password = oTabAllgemein->txtProxyServerPass->text();
        }
    }
    return proxy;
}

// The proxy as it stands on the tab now, saved or not.
TProxyConnectionInfo TfrmMain::Proxy() const {
    return TMapKonfiguration::ProxyInfo(ProxyImFenster());
}

void TfrmMain::btnMapAddClick() {
    try {
        auto kartensatz = std::make_unique<TMorlanMapKartensatz>();
        kartensatz->SetNAME(
            oKonfig->FreierKartensatzName(QStringLiteral("Neuer Kartensatz"), QStringLiteral("%1 %2")));
        oFrmKartensatz->SetProxy(Proxy());
        if (oFrmKartensatz->ShowModal(*kartensatz) != TfrmKartensatz::mrOk)
            return;
        auto* item = new QTreeWidgetItem(oTabKartensaetze->lstKarten);
        kartensatz->SetID(oTabKartensaetze->lstKarten->indexOfTopLevelItem(item));
        ShowKartensatzItem(*kartensatz, item);
        oKonfig->Kartensaetze().push_back(std::move(kartensatz));
        oTabKartensaetze->lstKarten->setCurrentItem(item);
        oTabKartensaetze->lstKarten->scrollToItem(item);
        WidenMapColumns();
        SetChanged(true);
        bKartensaetzeGeaendert = true;
    } catch (const EOrbanaError&) {
        // A map set the editor could not complete is simply not added.
    }
}

void TfrmMain::btnMapDeleteClick() {
    const int row = SelectedRow();
    if (row < 0)
        return;
    if (row == 0) {
        ShowMessage(this, QStringLiteral("Sie können den ersten Kartensatz nicht löschen."),
                    QStringLiteral("Kartensatz löschen"), TPromptIcon::Error);
        return;
    }
    if (ShowMessage(this,
                    QStringLiteral("Wollen Sie den Kartensatz \"%1\" wirklich löschen?")
                        .arg(oTabKartensaetze->lstKarten->topLevelItem(row)->text(0)),
                    QStringLiteral("Kartensatz löschen"), TPromptIcon::Question, pbYes | pbNo, pbNo) != pbYes)
        return;
    // The row first: its going moves the selection, and the new selection
    // must find its map set still there.
    delete oTabKartensaetze->lstKarten->takeTopLevelItem(row);
    oKonfig->Kartensaetze().erase(oKonfig->Kartensaetze().begin() + row);
    lstKartenSelectItem();
    SetChanged(true);
    bKartensaetzeGeaendert = true;
}

void TfrmMain::btnMapEditClick() {
    lstKartenDblClick();
}

void TfrmMain::lstKartenDblClick() {
    const int row = SelectedRow();
    if (row < 0)
        return;
    TMorlanMapKartensatz& k = *oKonfig->Kartensaetze()[static_cast<size_t>(row)];
    try {
        oFrmKartensatz->SetProxy(Proxy());
        if (oFrmKartensatz->ShowModal(k) != TfrmKartensatz::mrOk)
            return;
    } catch (const EOrbanaError& e) {
        // A value the map set refused: reported like any unexpected error.
        ShowUnexpectedError(e.Message());
        return;
    }
    ShowKartensatzItem(k, oTabKartensaetze->lstKarten->topLevelItem(row));
    WidenMapColumns();
    SetChanged(true);
    bKartensaetzeGeaendert = true;
}

void TfrmMain::btnCacheBuildClick() {
    const int row = SelectedRow();
    if (row < 0)
        return;
    // The dialog shows the installation; a slow answer must not hold the window.
    if (!oImageMagick->Bereit()) {
        bCacheDialogWartet = true;
        statusBar()->showMessage(QStringLiteral("ImageMagick wird gesucht …"));
        return;
    }
    // The dialog sees the current proxy and download area.
    CollectKonfig();
    try {
        // Returns at once; the dialog works on its own copy of the map set.
        oFrmMapCacheConfig->Oeffnen(*oKonfig, *oKonfig->Kartensaetze()[static_cast<size_t>(row)]);
    } catch (const EOrbanaError& e) {
        ShowUnexpectedError(e.Message());
    }
}

void TfrmMain::mnuMapImportClick() {
    TFileRequest chooser{QStringLiteral("Orbana-Kartensatz importieren"),
                         QStringLiteral("Quon-Kartensatz (*.orbana.zip)|*.orbana.zip|Alle Dateien (*.*)|*.*"),
                         QString()};
    const QString datei = Prompt().OpenFile(this, chooser);
    if (datei.isEmpty())
        return;
    KartensatzPaket::TInhalt inhalt;
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        inhalt = KartensatzPaket::Lesen(datei);
        QApplication::restoreOverrideCursor();
    } catch (const EOrbanaError& e) {
        QApplication::restoreOverrideCursor();
        ShowMessage(this, e.Message(), QStringLiteral("Kartensatz importieren"), TPromptIcon::Error);
        return;
    }
    TfrmPaketImport dialog(this);
    if (!dialog.Zeigen(datei, inhalt, KartensatzPaket::FreierName(*oKonfig, inhalt.Kartensatz->NAME())))
        return;
    // An unsaved change, like a map set added by hand.
    const TMorlanMapKartensatz& k =
        KartensatzPaket::Aufnehmen(*oKonfig, *inhalt.Kartensatz, dialog.CacheLokal(), dialog.CacheServer());
    auto* item = new QTreeWidgetItem(oTabKartensaetze->lstKarten);
    ShowKartensatzItem(k, item);
    ZeigeSeiteMit(oTabKartensaetze->lstKarten);
    oTabKartensaetze->lstKarten->setCurrentItem(item);
    oTabKartensaetze->lstKarten->scrollToItem(item);
    WidenMapColumns();
    SetChanged(true);
    bKartensaetzeGeaendert = true;
}

void TfrmMain::btnMapExportClick() {
    const int row = SelectedRow();
    if (row < 0)
        return;
    // The download area as the tab holds it now.
    CollectKonfig();
    TfrmPaketExport dialog(this);
    dialog.Zeigen(*oKonfig, *oKonfig->Kartensaetze()[static_cast<size_t>(row)]);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == oTabKartensaetze->lstKarten && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            lstKartenDblClick();
            return true;
        }
        if (key == Qt::Key_Delete) {
            btnMapDeleteClick();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (!Changed()) {
        SaveWindowState();
        event->accept();
        return;
    }
    const int answer =
        ShowMessage(this,
                    QStringLiteral("Sie haben die Konfiguration noch nicht gespeichert. \r\n"
                                   "Wollen Sie die Daten vor dem Beenden des Programms speichern?"),
                    QStringLiteral("Beenden"), TPromptIcon::Warning, pbYes | pbNo | pbCancel, pbNone, true);
    if (answer == pbNo || (answer == pbYes && SaveKonfig())) {
        SaveWindowState();
        event->accept();
    } else {
        event->ignore();
    }
}
