#include "ui/UfrmMain.h"

#include "base/mdlUniversal_Dateisystem.h"
#include "base/OrbanaError.h"
#include "base/SafeFile.h"
#include "ui/Edits.h"
#include "ui/Forms.h"
#include "ui/Prompt.h"
#include "ui/TGridDelegate.h"
#include "ui/UfrmMapCacheConfig.h"
#include "ui/UfrmCheckKonfig.h"
#include "ui/UfrmKartensatz.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCollator>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString kKonfigFilter =
    QStringLiteral("Orbana-Konfiguration (*.orbana.conf)|*.orbana.conf|Alle Dateien (*.*)|*.*");

QLineEdit* NewPasswordEdit(QWidget* parent, const char* name) {
    auto* edit = Named(new QLineEdit(parent), name);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QComboBox* NewZoomChooser(QWidget* parent, const char* name) {
    auto* cmb = Named(new QComboBox(parent), name);
    cmb->addItems({QStringLiteral("Zoom-Level nicht verändern"), QStringLiteral("Fester Zoom-Level")});
    return cmb;
}

// A stored -1 means the viewer keeps its zoom level.
void ShowZoom(QComboBox* cmb, TIntEdit* edit, int value) {
    cmb->setCurrentIndex(value == -1 ? 0 : 1);
    edit->SetStoredValue(value == -1 ? 12 : value);
}

int CollectZoom(const QComboBox* cmb, const TIntEdit* edit) { return cmb->currentIndex() == 1 ? edit->StoredValue() : -1; }

} // namespace

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent), oKonfig(std::make_unique<TMapKonfiguration>()) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Orbana Konfiguration"));
    // A fixed frame without caption buttons: the program is left through its menu.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    CreateMenuAndToolBar();

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 6, 6, 6);
    pagectlMain = Named(new QTabWidget(central), "pagectlMain");
    pagectlMain->addTab(CreateTabAllgemein(), QStringLiteral("Allgemeine Einstellungen"));
    pagectlMain->addTab(CreateTabMaps(), QStringLiteral("Installierte Kartensätze"));
    pagectlMain->addTab(CreateTabSuche(), QStringLiteral("Anzeige-Einstellungen"));
    pagectlMain->addTab(CreateTabStart(), QStringLiteral("Startoptionen"));
    layout->addWidget(pagectlMain);
    setCentralWidget(central);

    const int chrome = menuBar()->sizeHint().height() + findChild<QToolBar*>("bsSkinToolBar1")->sizeHint().height();
    setFixedSize(QSize(687, 483 + chrome).expandedTo(sizeHint()));

    // The dialogs live as long as the window and are reused.
    oFrmKartensatz = new TfrmKartensatz(this);
    oFrmCheckKonfig = new TfrmCheckKonfig(this);
    oFrmMapCacheConfig = new TfrmMapCacheConfig(this);
    WatchControls();
}

bool TfrmMain::Changed() const {
    return bChanged || (!sShownControls.isEmpty() && ControlsSnapshot() != sShownControls);
}

void TfrmMain::SetChanged(bool changed) {
    bChanged = changed;
    if (!changed)
        sShownControls = ControlsSnapshot();
    UpdateTitle();
}

QString TfrmMain::ControlsSnapshot() const {
    QStringList values;
    for (const QWidget* w : pagectlMain->findChildren<QWidget*>()) {
        if (const auto* e = qobject_cast<const QLineEdit*>(w); e && !qobject_cast<const QAbstractSpinBox*>(w->parent()))
            values << e->text();
        else if (const auto* c = qobject_cast<const QCheckBox*>(w))
            values << QString::number(c->isChecked());
        else if (const auto* n = qobject_cast<const QAbstractSpinBox*>(w))
            values << n->text();
        else if (const auto* b = qobject_cast<const QComboBox*>(w))
            values << QString::number(b->currentIndex());
        else if (const auto* l = qobject_cast<const QListWidget*>(w))
            for (int i = 0; i < l->count(); ++i)
                values << l->item(i)->text() + QString::number(l->item(i)->checkState());
    }
    return values.join(QChar(0x1F));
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
    setWindowTitle(Changed() ? QStringLiteral("Orbana Konfiguration *") : QStringLiteral("Orbana Konfiguration"));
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
        item("mniKonfigurationLaden", QStringLiteral("Konfiguration neu einlesen"), &TfrmMain::mniKonfigurationLadenClick);
    mniKonfigurationLaden->setIcon(s->standardIcon(QStyle::SP_BrowserReload));
    QAction* mnuSpeichern = item("mnuSpeichern", QStringLiteral("Konfiguration &speichern"),
                                 &TfrmMain::mnuSpeichernClick, QKeySequence(Qt::CTRL | Qt::Key_S));
    mnuSpeichern->setIcon(s->standardIcon(QStyle::SP_DialogSaveButton));
    Named(mnuDateiMENU->addSeparator(), "mnuN4");
    QAction* mnuPruefen = item("mnuPruefen", QStringLiteral("Konfiguration überprüfen"), &TfrmMain::mnuPruefenClick);
    mnuPruefen->setIcon(s->standardIcon(QStyle::SP_DialogApplyButton));
    item("mnuReset", QStringLiteral("Konfiguration zurücksetzen"), &TfrmMain::mnuResetClick);
    Named(mnuDateiMENU->addSeparator(), "mnuN1");
    item("mnuImportKonfig", QStringLiteral("Konfiguration &importieren"), &TfrmMain::mnuImportKonfigClick);
    item("mnuExportKonfig", QStringLiteral("Konfiguration &exportieren"), &TfrmMain::mnuExportKonfigClick);
    Named(mnuDateiMENU->addSeparator(), "mnuN2");
    item("mnuBeenden", QStringLiteral("&Beenden"), &TfrmMain::mnuBeendenClick, QKeySequence(Qt::CTRL | Qt::Key_X));

    // The help menu exists but is not offered.
    QMenu* mnuHilfe = Named(menuBar()->addMenu(QStringLiteral("Hilfe")), "mnuHilfe");
    QAction* mniHilfe = Named(mnuHilfe->addAction(QStringLiteral("Hilfe anzeigen")), "mniHilfe");
    mniHilfe->setShortcut(QKeySequence(Qt::Key_F1));
    mniHilfe->setEnabled(false);
    mnuHilfe->menuAction()->setVisible(false);

    QToolBar* bar = Named(addToolBar(QStringLiteral("Konfiguration")), "bsSkinToolBar1");
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QAction* btnSpeichern = Named(bar->addAction(mnuSpeichern->icon(), QStringLiteral("  Speichern")), "btnSpeichern");
    connect(btnSpeichern, &QAction::triggered, this, &TfrmMain::mnuSpeichernClick);
    QAction* btnPruefen =
        Named(bar->addAction(mnuPruefen->icon(), QStringLiteral(" Einstellungen prüfen")), "btnPruefen");
    connect(btnPruefen, &QAction::triggered, this, &TfrmMain::mnuPruefenClick);
    QAction* btnHilfe = Named(bar->addAction(s->standardIcon(QStyle::SP_DialogHelpButton), QString()), "btnHilfe");
    btnHilfe->setVisible(false);
}

QWidget* TfrmMain::CreateTabAllgemein() {
    auto* tab = Named(new QWidget, "tabAllgemein");
    auto* layout = new QVBoxLayout(tab);

    QGroupBox* grpQuonServer = NewGroup(tab, "grpQuonServer", QStringLiteral("Quon-Server"));
    txtQuonServerName = Named(new QLineEdit(grpQuonServer), "txtQuonServerName");
    txtQuonServerPort = Named(new TIntEdit(-1, 65535, grpQuonServer), "txtQuonServerPort");
    chkQuonServerLogonAuto = Named(new QCheckBox(QStringLiteral("Automatische Benutzeranmeldung"), grpQuonServer),
                                   "chkQuonServerLogonAuto");
    txtQuonServerUser = Named(new QLineEdit(grpQuonServer), "txtQuonServerUser");
    txtQuonServerPass = NewPasswordEdit(grpQuonServer, "txtQuonServerPass");

    QGroupBox* grpProxyServer = NewGroup(tab, "grpProxyServer", QStringLiteral("Proxy-Server"));
    chkProxyServer = Named(new QCheckBox(QStringLiteral("Proxy-Server verwenden"), grpProxyServer), "chkProxyServer");
    txtProxyServerName = Named(new QLineEdit(grpProxyServer), "txtProxyServerName");
    txtProxyServerPort = Named(new TIntEdit(-1, 65535, grpProxyServer), "txtProxyServerPort");
    chkProxyServerLogon = Named(new QCheckBox(QStringLiteral("Proxy-Server erfordert Anmeldung"), grpProxyServer),
                                "chkProxyServerLogon");
    txtProxyServerUser = Named(new QLineEdit(grpProxyServer), "txtProxyServerUser");
    txtProxyServerPass = NewPasswordEdit(grpProxyServer, "txtProxyServerPass");

    // Both server groups: server and port, the logon box, user and password.
    const auto fill = [](QGroupBox* grp, QCheckBox* use, QLineEdit* name, TIntEdit* port, QCheckBox* logon,
                         QLineEdit* user, QLineEdit* pass) {
        auto* g = new QGridLayout(grp);
        int r = 0;
        if (use)
            g->addWidget(use, r++, 0, 1, 4);
        g->addWidget(NewLabel(grp, QStringLiteral("Server"), name), r, 0);
        g->addWidget(name, r, 1);
        g->addWidget(NewLabel(grp, QStringLiteral("Port"), port), r, 2);
        g->addWidget(port, r++, 3);
        g->addWidget(logon, r++, 0, 1, 4);
        g->addWidget(NewLabel(grp, QStringLiteral("Benutzername"), user), r, 0);
        g->addWidget(user, r, 1);
        g->addWidget(NewLabel(grp, QStringLiteral("Passwort"), pass), r, 2);
        g->addWidget(pass, r, 3);
        g->setColumnStretch(1, 2);
        g->setColumnStretch(3, 1);
    };
    fill(grpQuonServer, nullptr, txtQuonServerName, txtQuonServerPort, chkQuonServerLogonAuto, txtQuonServerUser,
         txtQuonServerPass);
    fill(grpProxyServer, chkProxyServer, txtProxyServerName, txtProxyServerPort, chkProxyServerLogon,
         txtProxyServerUser, txtProxyServerPass);

    QGroupBox* grpPfade = NewGroup(tab, "grpPfade", QStringLiteral("Pfade"));
    txtPfadTaktZeichen = Named(new TFolderEdit(QStringLiteral("Taktische Zeichen"), grpPfade), "txtPfadTaktZeichen");
    auto* g = new QGridLayout(grpPfade);
    g->addWidget(NewLabel(grpPfade, QStringLiteral("Taktische Zeichen"), txtPfadTaktZeichen), 0, 0);
    g->addWidget(txtPfadTaktZeichen, 0, 1);

    layout->addWidget(grpQuonServer);
    layout->addWidget(grpProxyServer);
    layout->addWidget(grpPfade);
    layout->addStretch(1);

    connect(chkQuonServerLogonAuto, &QCheckBox::toggled, this, &TfrmMain::chkQuonServerLogonAutoClick);
    connect(chkProxyServer, &QCheckBox::toggled, this, &TfrmMain::chkProxyServerClick);
    connect(chkProxyServerLogon, &QCheckBox::toggled, this, &TfrmMain::chkProxyServerLogonClick);
    return tab;
}

QWidget* TfrmMain::CreateTabMaps() {
    auto* tab = Named(new QWidget, "tabMaps");
    auto* layout = new QVBoxLayout(tab);
    QToolBar* toolbar1 = Named(new QToolBar(tab), "toolbar1");
    toolbar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QStyle* s = style();
    const auto button = [&](const char* name, QStyle::StandardPixmap icon, const QString& caption,
                            const QString& hint, void (TfrmMain::*handler)()) {
        QAction* a = Named(toolbar1->addAction(s->standardIcon(icon), caption), name);
        a->setToolTip(hint);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    btnMapAdd = button("btnMapAdd", QStyle::SP_FileDialogNewFolder, QString(),
                       QStringLiteral("Fügt einen neuen Kartensatz hinzu"), &TfrmMain::btnMapAddClick);
    btnMapDelete = button("btnMapDelete", QStyle::SP_TrashIcon, QString(),
                          QStringLiteral("Löscht den ausgewählten Kartensatz"), &TfrmMain::btnMapDeleteClick);
    btnMapEdit = button("btnMapEdit", QStyle::SP_FileDialogDetailedView, QString(),
                        QStringLiteral("Ediitiert den ausgewähltern Kartensatz"), &TfrmMain::btnMapEditClick);
    toolbar1->addSeparator();
    btnCacheBuild = button("btnCacheBuild", QStyle::SP_ArrowDown, QStringLiteral("Karten herunterladen"),
                           QStringLiteral("Cache aufbauen"), &TfrmMain::btnCacheBuildClick);
    toolbar1->addSeparator();
    btnMapImport = button("btnMapImport", QStyle::SP_DialogOpenButton, QStringLiteral(" Importieren"),
                          QStringLiteral("Importiert einen vordefinierten Kartensatz"), &TfrmMain::mnuMapImportClick);
    for (QAction* a : {btnMapDelete, btnMapEdit, btnCacheBuild})
        a->setEnabled(false);

    lstKarten = Named(new QTreeWidget(tab), "lstKarten");
    lstKarten->setHeaderLabels({QStringLiteral("Bezeichnung"), QStringLiteral("OSM-Server"),
                                QStringLiteral("Cache Lokal"), QStringLiteral("Cache Server"),
                                QStringLiteral("Status")});
    lstKarten->setRootIsDecorated(false);
    lstKarten->setItemsExpandable(false);
    lstKarten->setSelectionMode(QAbstractItemView::SingleSelection);
    lstKarten->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstKarten->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstKarten->setSortingEnabled(false);
    lstKarten->setUniformRowHeights(true);
    lstKarten->header()->setStretchLastSection(false);
    lstKarten->setItemDelegate(new TGridDelegate(lstKarten));
    connect(lstKarten, &QTreeWidget::itemSelectionChanged, this, &TfrmMain::lstKartenSelectItem);
    connect(lstKarten, &QTreeWidget::itemDoubleClicked, this, [this] { lstKartenDblClick(); });

    layout->addWidget(toolbar1);
    layout->addWidget(lstKarten, 1);
    return tab;
}

QWidget* TfrmMain::CreateTabSuche() {
    auto* tab = Named(new QWidget, "tabSuche");
    auto* layout = new QVBoxLayout(tab);

    // Kept for the viewer's place search, but not offered.
    QGroupBox* grpOSMSuche = NewGroup(tab, "grpOSMSuche", QStringLiteral("Suche nach Orten über OSM-Server"));
    txtOSMSucheServer = Named(new QLineEdit(grpOSMSuche), "txtOSMSucheServer");
    auto* cmdResetSuche = Named(new QPushButton(QStringLiteral("Zurücksetzen"), grpOSMSuche), "cmdResetSuche");
    {
        auto* g = new QGridLayout(grpOSMSuche);
        g->addWidget(NewLabel(grpOSMSuche, QStringLiteral("OSM-Server (mit Pfad)"), txtOSMSucheServer), 0, 0);
        g->addWidget(txtOSMSucheServer, 0, 1);
        g->addWidget(cmdResetSuche, 0, 2);
    }
    grpOSMSuche->setVisible(false);
    connect(cmdResetSuche, &QPushButton::clicked, this, &TfrmMain::cmdResetSucheClick);

    QGroupBox* grpZoomAuto = NewGroup(tab, "grpZoomAuto", QStringLiteral("Zoom-Level"));
    cmbZoomSuche = NewZoomChooser(grpZoomAuto, "cmbZoomSuche");
    txtZoomSuche = Named(new TIntEdit(0, 18, grpZoomAuto), "txtZoomSuche");
    cmbZoomKibo = NewZoomChooser(grpZoomAuto, "cmbZoomKibo");
    txtZoomKibo = Named(new TIntEdit(0, 18, grpZoomAuto), "txtZoomKibo");
    {
        auto* g = new QGridLayout(grpZoomAuto);
        g->addWidget(NewLabel(grpZoomAuto, QStringLiteral("Suche (Orte, Objekte, ...)"), cmbZoomSuche), 0, 0);
        g->addWidget(cmbZoomSuche, 0, 1);
        g->addWidget(txtZoomSuche, 0, 2);
        g->addWidget(NewLabel(grpZoomAuto, QStringLiteral("Einsatzstelle aus Kibo anzeigen"), cmbZoomKibo), 1, 0);
        g->addWidget(cmbZoomKibo, 1, 1);
        g->addWidget(txtZoomKibo, 1, 2);
        g->setColumnStretch(1, 1);
    }
    connect(cmbZoomSuche, &QComboBox::currentIndexChanged, this, &TfrmMain::cmbZoomSucheChange);
    connect(cmbZoomKibo, &QComboBox::currentIndexChanged, this, &TfrmMain::cmbZoomKiboChange);

    QGroupBox* grpHomePosition = NewGroup(tab, "grpHomePosition", QStringLiteral("Heimatposition der Karte"));
    txtHomePositionLAT = Named(new TRealEdit(-90, 90, grpHomePosition), "txtHomePositionLAT");
    txtHomePositionLON = Named(new TRealEdit(-180, 180, grpHomePosition), "txtHomePositionLON");
    txtHomePositionZoom = Named(new TIntEdit(0, 18, grpHomePosition), "txtHomePositionZoom");
    {
        auto* g = new QGridLayout(grpHomePosition);
        g->addWidget(NewLabel(grpHomePosition, QStringLiteral("Position")), 0, 0);
        g->addWidget(NewLabel(grpHomePosition, QStringLiteral("LAT"), txtHomePositionLAT), 0, 1);
        g->addWidget(txtHomePositionLAT, 0, 2);
        g->addWidget(NewLabel(grpHomePosition, QStringLiteral("LON"), txtHomePositionLON), 0, 3);
        g->addWidget(txtHomePositionLON, 0, 4);
        g->addWidget(NewLabel(grpHomePosition, QStringLiteral("Zoom-Level")), 1, 0);
        g->addWidget(txtHomePositionZoom, 1, 2);
        g->setColumnStretch(2, 1);
        g->setColumnStretch(4, 1);
    }

    QGroupBox* grpDownloadDefault = NewGroup(
        tab, "grpDownloadDefault", QStringLiteral("Standardausschnitt für das Herunterladen von Kartendaten"));
    txtDownloadPos1Lat = Named(new TRealEdit(-90, 90, grpDownloadDefault), "txtDownloadPos1Lat");
    txtDownloadPos1Lon = Named(new TRealEdit(-180, 180, grpDownloadDefault), "txtDownloadPos1Lon");
    txtDownloadPos2Lat = Named(new TRealEdit(-90, 90, grpDownloadDefault), "txtDownloadPos2Lat");
    txtDownloadPos2Lon = Named(new TRealEdit(-180, 180, grpDownloadDefault), "txtDownloadPos2Lon");
    txtDownloadZoomMin = Named(new TIntEdit(0, 18, grpDownloadDefault), "txtDownloadZoomMin");
    txtDownloadZoomMax = Named(new TIntEdit(0, 18, grpDownloadDefault), "txtDownloadZoomMax");
    {
        auto* g = new QGridLayout(grpDownloadDefault);
        const struct {
            const char* row;
            const char* first;
            QWidget* a;
            const char* second;
            QWidget* b;
        } rows[] = {{"Position 1", "LAT", txtDownloadPos1Lat, "LON", txtDownloadPos1Lon},
                    {"Position 2", "LAT", txtDownloadPos2Lat, "LON", txtDownloadPos2Lon},
                    {"Zoom-Level", "min", txtDownloadZoomMin, "max", txtDownloadZoomMax}};
        int r = 0;
        for (const auto& row : rows) {
            g->addWidget(NewLabel(grpDownloadDefault, QString::fromLatin1(row.row)), r, 0);
            g->addWidget(NewLabel(grpDownloadDefault, QString::fromLatin1(row.first), row.a), r, 1);
            g->addWidget(row.a, r, 2);
            g->addWidget(NewLabel(grpDownloadDefault, QString::fromLatin1(row.second), row.b), r, 3);
            g->addWidget(row.b, r++, 4);
        }
        g->setColumnStretch(2, 1);
        g->setColumnStretch(4, 1);
    }

    layout->addWidget(grpOSMSuche);
    layout->addWidget(grpZoomAuto);
    layout->addWidget(grpHomePosition);
    layout->addWidget(grpDownloadDefault);
    layout->addStretch(1);
    return tab;
}

QWidget* TfrmMain::CreateTabStart() {
    auto* tab = Named(new QWidget, "tabStart");
    auto* layout = new QVBoxLayout(tab);
    QGroupBox* grpStartLayer =
        NewGroup(tab, "grpStartLayer", QStringLiteral("Layer, die nach dem Start angezeigt werden sollen"));
    lstStartLayer = Named(new QListWidget(grpStartLayer), "lstStartLayer");
    auto* lblHinweisLayer = Named(
        new QLabel(QStringLiteral("Die Layerliste wird ggf. beim Beenden von Orbana aktualisiert."), grpStartLayer),
        "lblHinweisLayer");
    auto* v = new QVBoxLayout(grpStartLayer);
    v->addWidget(lstStartLayer, 1);
    v->addWidget(lblHinweisLayer);

    QGroupBox* grpStartOptionen =
        NewGroup(tab, "grpStartOptionen", QStringLiteral("Optionen, die beim Start aktiviert werden sollen"));
    chkShowTaktZeichen = Named(new QCheckBox(QStringLiteral("Taktische Zeichen "), grpStartOptionen),
                               "chkShowTaktZeichen");
    chkShowCaption = Named(new QCheckBox(QStringLiteral("Beschriftungsfelder"), grpStartOptionen), "chkShowCaption");
    chkEMGPSInStatus2 = Named(new QCheckBox(QStringLiteral("Einsatzmittel im Status 2 anzeigen"), grpStartOptionen),
                              "chkEMGPSInStatus2");
    auto* o = new QVBoxLayout(grpStartOptionen);
    o->addWidget(chkShowTaktZeichen);
    o->addWidget(chkShowCaption);
    o->addWidget(chkEMGPSInStatus2);

    layout->addWidget(grpStartLayer, 1);
    layout->addWidget(grpStartOptionen);
    return tab;
}

// ---- Binding ----

void TfrmMain::ShowKonfig() {
    const TMapKonfiguration& k = *oKonfig;
    txtQuonServerName->setText(k.QuonServer.Server);
    txtQuonServerPort->SetStoredValue(k.QuonServer.Port);
    const bool quonLogon = !k.QuonServer.Username.isEmpty();
    chkQuonServerLogonAuto->setChecked(quonLogon);
    txtQuonServerUser->setText(quonLogon ? k.QuonServer.Username : QString());
    txtQuonServerPass->setText(quonLogon ? k.QuonServer.Password : QString());
    chkQuonServerLogonAutoClick();

    const bool proxy = !k.ProxyServer.Server.isEmpty();
    const bool proxyLogon = proxy && !k.ProxyServer.Username.isEmpty();
    chkProxyServer->setChecked(proxy);
    txtProxyServerName->setText(k.ProxyServer.Server);
    txtProxyServerPort->SetStoredValue(k.ProxyServer.Port);
    chkProxyServerLogon->setChecked(proxyLogon);
    txtProxyServerUser->setText(proxyLogon ? k.ProxyServer.Username : QString());
    txtProxyServerPass->setText(proxyLogon ? k.ProxyServer.Password : QString());
    chkProxyServerClick();

    txtPfadTaktZeichen->setText(k.PfadTaktZeichen());
    txtOSMSucheServer->setText(k.SucheOrtURL());

    ShowZoom(cmbZoomSuche, txtZoomSuche, k.ZoomSuche());
    cmbZoomSucheChange();
    ShowZoom(cmbZoomKibo, txtZoomKibo, k.ZoomShowKibo());
    cmbZoomKiboChange();

    txtHomePositionLAT->SetStoredValue(k.DEFAULT.dLAT);
    txtHomePositionLON->SetStoredValue(k.DEFAULT.dLON);
    txtHomePositionZoom->SetStoredValue(k.DEFAULT.iZoom);
    txtDownloadPos1Lat->SetStoredValue(k.DownloadDefault.Min.dLAT);
    txtDownloadPos1Lon->SetStoredValue(k.DownloadDefault.Min.dLON);
    txtDownloadPos2Lat->SetStoredValue(k.DownloadDefault.Max.dLAT);
    txtDownloadPos2Lon->SetStoredValue(k.DownloadDefault.Max.dLON);
    txtDownloadZoomMin->SetStoredValue(k.DownloadDefault.Min.iZoom);
    txtDownloadZoomMax->SetStoredValue(k.DownloadDefault.Max.iZoom);

    // Sorted as the viewer's platform sorts: German collation, without case.
    std::vector<const TLayerStartOptions*> layers;
    for (const auto& option : k.LayerStartOptions())
        layers.push_back(option.get());
    QCollator collator(QLocale(QLocale::German, QLocale::Germany));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(layers.begin(), layers.end(), [&](const TLayerStartOptions* a, const TLayerStartOptions* b) {
        return collator.compare(a->Name, b->Name) < 0;
    });
    lstStartLayer->clear();
    for (const TLayerStartOptions* option : layers) {
        auto* item = new QListWidgetItem(option->Name, lstStartLayer);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(option->ShowOnStart ? Qt::Checked : Qt::Unchecked);
    }

    chkShowCaption->setChecked(k.ShowCaption());
    chkShowTaktZeichen->setChecked(k.ShowTakZeichen());
    chkEMGPSInStatus2->setChecked(k.ShowEMGPSInStatus2());

    lstKarten->clear();
    for (const auto& kartensatz : k.Kartensaetze())
        ShowKartensatzItem(*kartensatz, new QTreeWidgetItem(lstKarten));
    SizeMapColumns();
    lstKartenSelectItem();
}

void TfrmMain::CollectKonfig() {
    TMapKonfiguration& k = *oKonfig;
    k.QuonServer.Server = txtQuonServerName->text();
    k.QuonServer.Port = txtQuonServerPort->StoredValue();
    k.QuonServer.Username.clear();
    k.QuonServer.Password.clear();
    if (chkQuonServerLogonAuto->isChecked()) {
        k.QuonServer.Username = txtQuonServerUser->text();
        k.QuonServer.Password = txtQuonServerPass->text();
    }

    k.ProxyServer = TServerKonfiguration{QString(), QString(), QString(), 80};
    if (chkProxyServer->isChecked()) {
        k.ProxyServer.Server = txtProxyServerName->text();
        k.ProxyServer.Port = txtProxyServerPort->StoredValue();
        if (chkProxyServerLogon->isChecked()) {
            k.ProxyServer.Username = txtProxyServerUser->text();
            k.ProxyServer.Password = txtProxyServerPass->text();
        }
    }

    k.SetPfadTaktZeichen(txtPfadTaktZeichen->text());
    k.SetSucheOrtURL(txtOSMSucheServer->text());
    k.SetZoomSuche(CollectZoom(cmbZoomSuche, txtZoomSuche));
    k.SetZoomShowKibo(CollectZoom(cmbZoomKibo, txtZoomKibo));

    k.DEFAULT.dLAT = txtHomePositionLAT->StoredValue();
    k.DEFAULT.dLON = txtHomePositionLON->StoredValue();
    k.DEFAULT.iZoom = txtHomePositionZoom->StoredValue();

    // Position 1 and 2 may be entered in either order.
    const double lat1 = txtDownloadPos1Lat->StoredValue(), lat2 = txtDownloadPos2Lat->StoredValue();
    const double lon1 = txtDownloadPos1Lon->StoredValue(), lon2 = txtDownloadPos2Lon->StoredValue();
    const int zoom1 = txtDownloadZoomMin->StoredValue(), zoom2 = txtDownloadZoomMax->StoredValue();
    k.DownloadDefault.Min = TKarteDaten{std::min(lat1, lat2), std::min(lon1, lon2), std::min(zoom1, zoom2)};
    k.DownloadDefault.Max = TKarteDaten{std::max(lat1, lat2), std::max(lon1, lon2), std::max(zoom1, zoom2)};

    for (int i = 0; i < lstStartLayer->count(); ++i) {
        const QListWidgetItem* item = lstStartLayer->item(i);
        if (TLayerStartOptions* option = k.GetLayerStartOptionByName(item->text()))
            option->ShowOnStart = item->checkState() == Qt::Checked;
    }

    k.SetShowCaption(chkShowCaption->isChecked());
    k.SetShowTakZeichen(chkShowTaktZeichen->isChecked());
    k.SetShowEMGPSInStatus2(chkEMGPSInStatus2->isChecked());
}

void TfrmMain::ShowKartensatzItem(const TMorlanMapKartensatz& k, QTreeWidgetItem* item) {
    item->setText(0, k.NAME());
    item->setText(1, k.IsOfflineOSM() ? QStringLiteral("[OFFLINE]") : k.OSMServer());
    item->setText(2, k.IsOfflineCacheLokal() ? QStringLiteral("---") : k.CacheLokal());
    item->setText(3, k.IsOfflineCacheServer() ? QStringLiteral("---") : k.CacheServer());
    item->setText(4, k.Aktiv() ? QStringLiteral("aktiv") : QStringLiteral("deaktiviert"));
}

void TfrmMain::SizeMapColumns() {
    for (int c = 0; c < lstKarten->columnCount(); ++c) {
        lstKarten->resizeColumnToContents(c);
        lstKarten->setColumnWidth(c, std::max(300, lstKarten->columnWidth(c)));
    }
}

// ---- Enabling rules ----

void TfrmMain::chkQuonServerLogonAutoClick() {
    const bool on = chkQuonServerLogonAuto->isChecked();
    txtQuonServerUser->setEnabled(on);
    txtQuonServerPass->setEnabled(on);
}

void TfrmMain::chkProxyServerClick() {
    const bool on = chkProxyServer->isChecked();
    txtProxyServerName->setEnabled(on);
    txtProxyServerPort->setEnabled(on);
    chkProxyServerLogon->setEnabled(on);
    chkProxyServerLogonClick();
}

void TfrmMain::chkProxyServerLogonClick() {
    const bool on = chkProxyServer->isChecked() && chkProxyServerLogon->isChecked();
    txtProxyServerUser->setEnabled(on);
    txtProxyServerPass->setEnabled(on);
}

void TfrmMain::cmbZoomSucheChange() { txtZoomSuche->setEnabled(cmbZoomSuche->currentIndex() == 1); }

void TfrmMain::cmbZoomKiboChange() { txtZoomKibo->setEnabled(cmbZoomKibo->currentIndex() == 1); }

void TfrmMain::cmdResetSucheClick() { txtOSMSucheServer->setText(TMapKonfiguration::DefaultSucheOrtURL); }

void TfrmMain::lstKartenSelectItem() {
    const int row = SelectedRow();
    if (row < 0) {
        for (QAction* a : {btnMapDelete, btnMapEdit, btnCacheBuild})
            a->setEnabled(false);
        return;
    }
    const TMorlanMapKartensatz& k = *oKonfig->Kartensaetze()[static_cast<size_t>(row)];
    btnMapDelete->setEnabled(k.ID() != 0);
    btnMapEdit->setEnabled(k.ID() != 0);
    btnCacheBuild->setEnabled(!k.CacheLokal().isEmpty() || !k.CacheServer().isEmpty());
}

int TfrmMain::SelectedRow() const {
    const QList<QTreeWidgetItem*> selected = lstKarten->selectedItems();
    return selected.isEmpty() ? -1 : lstKarten->indexOfTopLevelItem(selected.first());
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

void TfrmMain::ShowBrokenItem(const QString& text) { ShowMessage(this, text, ApplicationTitle(), TPromptIcon::None); }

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
    const QString file = GetAppFile(QStringLiteral("orbana.xml"));
    Guarded(QStringLiteral("Beim Laden der Konfiguration ist ein Fehler aufgetreten:\r\n"), [&] {
        if (QFileInfo::exists(file)) {
            oKonfig->LadeKonfiguration(file, [this](const QString& text) { ShowBrokenItem(text); });
        } else {
            ShowMessage(this,
                        QStringLiteral("Die Konfigurationsdatei \"Orbana.xml\" konnte im Installationsordner nicht "
                                       "gefunden werden. Es wurden die Stanardwerte geladen."),
                        QStringLiteral("Konfigurationsdatei"), TPromptIcon::Warning);
            oKonfig->Reset();
        }
        ShowKonfig();
        SetChanged(false);
    });
}

bool TfrmMain::MakeBackup(const QString& file, bool& made) {
    made = false;
    if (!QFileInfo(file).isFile())
        return true;
    const QString backup = file + QStringLiteral(".bak");
    try {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            throw EOrbanaError(QStringLiteral("Die Datei \"%1\" konnte nicht gelesen werden (%2).")
                                   .arg(file, FileErrorReason(f)));
        // The old backup is replaced only once the new one is complete.
        WriteFileSafely(backup, f.readAll());
        made = true;
        return true;
    } catch (const EOrbanaError& e) {
        return ShowMessage(this,
                           QStringLiteral("Die Sicherungskopie \"%1\" konnte nicht angelegt werden:\r\n%2\r\n\r\n"
                                          "Wollen Sie die Konfiguration trotzdem speichern?")
                               .arg(backup, e.Message()),
                           QStringLiteral("Sicherungskopie"), TPromptIcon::Warning, pbYes | pbNo, pbNo) == pbYes;
    }
}

bool TfrmMain::SaveKonfig() {
    const QString file = GetAppFile(QStringLiteral("orbana.xml"));
    bool backupMade = false;
    if (!MakeBackup(file, backupMade))
        return false;
    return Guarded(QStringLiteral("Beim Speichern der Konfiguration ist ein Fehler aufgetreten:\r\n"), [&] {
        CollectKonfig();
        try {
            if (!oKonfig->SpeicherKonfiguration(file))
                throw EOrbanaError(QStringLiteral("Unbekannter Fehler"));
        } catch (const EDateiBeschaedigt& e) {
            if (!backupMade)
                throw;
            throw EDateiBeschaedigt(e.Message() + QStringLiteral(" Eine unversehrte Kopie liegt in \"%1.bak\".")
                                                      .arg(file));
        }
        SetChanged(false);
    });
}

void TfrmMain::mnuSpeichernClick() { SaveKonfig(); }

void TfrmMain::mnuPruefenClick() {
    // The check sees the configuration as last shown or collected.
    oFrmCheckKonfig->ShowModal(*oKonfig);
}

void TfrmMain::mnuResetClick() {
    if (ShowMessage(this,
                    QStringLiteral("Wollen Sie die Konfiguration wirklich zurücksetzen?\r\n"
                                   "Alle benutzerdefinierten Einstellungen gehen dabei verloren!"),
                    QStringLiteral("Konfiguration zurücksetzen"), TPromptIcon::Warning, pbYes | pbNo, pbNo) != pbYes)
        return;
    oKonfig->Reset();
    ShowKonfig();
    SetChanged(true);
}

void TfrmMain::mnuImportKonfigClick() {
    TFileRequest chooser{QStringLiteral("Orbana Konfiguration importieren"), kKonfigFilter, QString()};
    const QString file = Prompt().OpenFile(this, chooser);
    if (file.isEmpty())
        return;
    if (!AskSaveBefore(QStringLiteral("Importieren"), QStringLiteral("Konfiguration importieren")))
        return;
    if (ShowMessage(this,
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
    });
}

void TfrmMain::mnuExportKonfigClick() {
    TFileRequest chooser{QStringLiteral("Orbana Konfiguration exportieren"), kKonfigFilter, QString()};
    const QString file = Prompt().SaveFile(this, chooser);
    if (file.isEmpty())
        return;
    Guarded(QStringLiteral("Beim Exportieren der Konfiguration ist ein Fehler aufgetreten:\r\n"),
            [&] { oKonfig->SpeicherKonfiguration(file); });
}

void TfrmMain::mnuBeendenClick() { close(); }

void TfrmMain::btnMapAddClick() {
    try {
        auto kartensatz = std::make_unique<TMorlanMapKartensatz>();
        if (oFrmKartensatz->ShowModal(*kartensatz) != TfrmKartensatz::mrOk)
            return;
        auto* item = new QTreeWidgetItem(lstKarten);
        kartensatz->SetID(lstKarten->indexOfTopLevelItem(item));
        ShowKartensatzItem(*kartensatz, item);
        oKonfig->Kartensaetze().push_back(std::move(kartensatz));
        SetChanged(true);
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
                        .arg(lstKarten->topLevelItem(row)->text(0)),
                    QStringLiteral("Kartensatz löschen"), TPromptIcon::Question, pbYes | pbNo, pbNo) != pbYes)
        return;
    oKonfig->Kartensaetze().erase(oKonfig->Kartensaetze().begin() + row);
    delete lstKarten->takeTopLevelItem(row);
    SetChanged(true);
}

void TfrmMain::btnMapEditClick() { lstKartenDblClick(); }

void TfrmMain::lstKartenDblClick() {
    const int row = SelectedRow();
    if (row < 0)
        return;
    TMorlanMapKartensatz& k = *oKonfig->Kartensaetze()[static_cast<size_t>(row)];
    try {
        if (oFrmKartensatz->ShowModal(k) != TfrmKartensatz::mrOk)
            return;
    } catch (const EOrbanaError& e) {
        // A value the map set refused: reported like any unexpected error.
        ShowUnexpectedError(e.Message());
        return;
    }
    ShowKartensatzItem(k, lstKarten->topLevelItem(row));
    SetChanged(true);
}

void TfrmMain::btnCacheBuildClick() {
    const int row = SelectedRow();
    if (row < 0)
        return;
    // The dialog sees the current proxy and download area.
    CollectKonfig();
    try {
        oFrmMapCacheConfig->ShowModal(*oKonfig, *oKonfig->Kartensaetze()[static_cast<size_t>(row)]);
    } catch (const EOrbanaError& e) {
        ShowUnexpectedError(e.Message());
    }
}

void TfrmMain::mnuMapImportClick() {
    // No package format exists yet: the chooser is offered, the choice unused.
    TFileRequest chooser{QStringLiteral("Orbana-Kartensatz importieren"),
                         QStringLiteral("Quon-Kartensatz (*.orbana.zip)|*.orbana.zip|Alle Dateien (*.*)|*.*"),
                         QString()};
    Prompt().OpenFile(this, chooser);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (!Changed()) {
        event->accept();
        return;
    }
    const int answer = ShowMessage(this,
                                   QStringLiteral("Sie haben die Konfiguration noch nicht gespeichert. \r\n"
                                                  "Wollen Sie die Daten vor dem Beenden des Programms speichern?"),
                                   QStringLiteral("Beenden"), TPromptIcon::Warning, pbYes | pbNo | pbCancel, pbNone,
                                   true);
    if (answer == pbNo || (answer == pbYes && SaveKonfig()))
        event->accept();
    else
        event->ignore();
}
