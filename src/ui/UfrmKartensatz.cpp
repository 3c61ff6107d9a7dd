#include "ui/UfrmKartensatz.h"

#include "base/mdlUniversal_Dateisystem.h"
#include "base/OrbanaError.h"
#include "mapsets/mdlKartensatz.h"
#include "ui/Edits.h"
#include "ui/Forms.h"
#include "ui/Prompt.h"
#include "ui/UfrmKarteWaehlen.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// The example in the hint is a folder of the system the editor runs on.
QString BeispielCacheOrdner() {
#ifdef Q_OS_WIN
    return QStringLiteral("C:\\Quon\\Kibo\\Cache\\");
#else
    return QStringLiteral("/srv/quon/kibo/cache/");
#endif
}

// A stored cache file pattern ("%d\\%d\\%d.png") in the form of this system.
QString ImFormDiesesSystems(QString pattern) {
#ifdef Q_OS_WIN
    return pattern.replace(QLatin1Char('/'), QLatin1Char('\\'));
#else
    return pattern.replace(QLatin1Char('\\'), QLatin1Char('/'));
#endif
}
} // namespace

TfrmKartensatz::TfrmKartensatz(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmKartensatz"));
    setWindowTitle(QStringLiteral("Kartensatz editieren"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setSizeGripEnabled(true);

    // Kartensatz-Grunddaten
    QGroupBox* grpGrunddaten = NewGroup(this, "grpGrunddaten", QStringLiteral("Kartensatz-Grunddaten"));
    txtBezeichnung = Named(new QLineEdit(grpGrunddaten), "txtBezeichnung");
    txtCopyright = Named(new QLineEdit(grpGrunddaten), "txtCopyright");
    chkAktiv = Named(new QCheckBox(QStringLiteral("Kartensatz temporär deaktivieren"), grpGrunddaten), "chkAktiv");
    txtZoomMin = Named(new TIntEdit(0, 18, grpGrunddaten), "txtZoomMin");
    txtZoomMax = Named(new TIntEdit(0, 18, grpGrunddaten), "txtZoomMax");
    txtLonMin = Named(new TRealEdit(-180, 180, grpGrunddaten), "txtLonMin");
    txtLonMax = Named(new TRealEdit(-180, 180, grpGrunddaten), "txtLonMax");
    txtLatMin = Named(new TRealEdit(-90, 90, grpGrunddaten), "txtLatMin");
    txtLatMax = Named(new TRealEdit(-90, 90, grpGrunddaten), "txtLatMax");
    {
        auto* g = new QGridLayout(grpGrunddaten);
        g->addWidget(NewLabel(grpGrunddaten, QStringLiteral("Bezeichnung:"), txtBezeichnung), 0, 0);
        g->addWidget(txtBezeichnung, 0, 1, 1, 4);
        g->addWidget(NewLabel(grpGrunddaten, QStringLiteral("Copyright:"), txtCopyright), 1, 0);
        g->addWidget(txtCopyright, 1, 1, 1, 4);
        g->addWidget(chkAktiv, 2, 0, 1, 5);
        const struct {
            const char* caption;
            QWidget* min;
            QWidget* max;
        } rows[] = {{"Verfügbare Zoomstufen:", txtZoomMin, txtZoomMax},
                    {"Grenzen geogr. Länge:", txtLonMin, txtLonMax},
                    {"Grenzen geogr. Breite:", txtLatMin, txtLatMax}};
        int r = 3;
        for (const auto& row : rows) {
            g->addWidget(NewLabel(grpGrunddaten, QString::fromUtf8(row.caption)), r, 0);
            g->addWidget(NewLabel(grpGrunddaten, QStringLiteral("min:"), row.min), r, 1);
            g->addWidget(row.min, r, 2);
            g->addWidget(NewLabel(grpGrunddaten, QStringLiteral("max:"), row.max), r, 3);
            g->addWidget(row.max, r, 4);
            ++r;
        }
        cmdLimitsKarte = Named(new QPushButton(QStringLiteral("Auf Karte wählen…"), grpGrunddaten), "cmdLimitsKarte");
        cmdLimitsKarte->setToolTip(QStringLiteral("Die Grenzen auf einer Karte aufziehen"));
        cmdLimitsKarte->setAutoDefault(false); // Enter saves, wherever the focus is
        g->addWidget(cmdLimitsKarte, r, 1, 1, 4, Qt::AlignRight);
        g->setColumnStretch(2, 1);
        g->setColumnStretch(4, 1);
        g->setHorizontalSpacing(4);
        g->setContentsMargins(6, 6, 6, 6);
    }

    // Online Kartenmaterial
    QGroupBox* grpOSMserver = NewGroup(this, "grpOSMserver", QStringLiteral("Online Kartenmaterial "));
    chkTileServer = Named(new QCheckBox(QStringLiteral("Herunterladen von Karten aktiv (Online-Modus)"), grpOSMserver),
                          "chkTileServer");
    txtTileServer = Named(new QLineEdit(grpOSMserver), "txtTileServer");
    txtTileServerDatei = Named(new QLineEdit(grpOSMserver), "txtTileServerDatei");
    chkOverlayServer =
        Named(new QCheckBox(QStringLiteral("Overlay von zweitem OSM-Tileserver laden"), grpOSMserver), "chkOverlayServer");
    txtOverlayServer = Named(new QLineEdit(grpOSMserver), "txtOverlayServer");
    txtOverlayServerDatei = Named(new QLineEdit(grpOSMserver), "txtOverlayServerDatei");
    {
        auto* g = new QGridLayout(grpOSMserver);
        int r = 0;
        for (auto [chk, server, datei] : {std::tuple{chkTileServer, txtTileServer, txtTileServerDatei},
                                          std::tuple{chkOverlayServer, txtOverlayServer, txtOverlayServerDatei}}) {
            g->addWidget(chk, r++, 0, 1, 2);
            g->addWidget(NewLabel(grpOSMserver, QStringLiteral("OSM-Tile-Server:"), server), r, 0);
            g->addWidget(server, r++, 1);
            g->addWidget(NewLabel(grpOSMserver, QStringLiteral("Anpassung Datei:"), datei), r, 0);
            g->addWidget(datei, r++, 1);
            datei->setReadOnly(true);
        }
        g->setRowStretch(r, 1);
    }

    // Offline Kartenmaterial
    QGroupBox* grpCache = NewGroup(this, "grpCache", QStringLiteral("Offline Kartenmaterial"));
    auto* lblHinweisPfad = Named(new QLabel(QStringLiteral("Geben Sie immer einen vollständigen Pfad an:\n"
                                                           "z.B. \"%1\"")
                                                .arg(BeispielCacheOrdner()),
                                            grpCache),
                                 "lblHinweisPfad");
    lblHinweisPfad->setWordWrap(true);
    QFont bold = lblHinweisPfad->font();
    bold.setBold(true);
    lblHinweisPfad->setFont(bold);
    chkCacheLokal = Named(new QCheckBox(QStringLiteral("Lokalen Cache verwenden"), grpCache), "chkCacheLokal");
    txtCacheLokal = Named(new TFolderEdit(QStringLiteral("Pfad lokaler Cache"), grpCache), "txtCacheLokal");
    chkCacheServer = Named(new QCheckBox(QStringLiteral("Server-Cache verwenden"), grpCache), "chkCacheServer");
    txtCacheServer = Named(new TFolderEdit(QStringLiteral("Pfad Server-Cache"), grpCache), "txtCacheServer");
    txtCacheDatei = Named(new QLineEdit(grpCache), "txtCacheDatei");
    txtCacheDatei->setReadOnly(true);
    {
        auto* g = new QGridLayout(grpCache);
        g->addWidget(lblHinweisPfad, 0, 0, 1, 2);
        g->addWidget(chkCacheLokal, 1, 0, 1, 2);
        g->addWidget(NewLabel(grpCache, QStringLiteral("Pfad lokaler Cache:"), txtCacheLokal), 2, 0);
        g->addWidget(txtCacheLokal, 2, 1);
        g->addWidget(chkCacheServer, 3, 0, 1, 2);
        g->addWidget(NewLabel(grpCache, QStringLiteral("Pfad Server-Cache:"), txtCacheServer), 4, 0);
        g->addWidget(txtCacheServer, 4, 1);
        g->addWidget(NewLabel(grpCache, QStringLiteral("Anpassung Datei:"), txtCacheDatei), 5, 0);
        g->addWidget(txtCacheDatei, 5, 1);
    }

    // Hint and buttons
    auto* lblHinweis1 = Named(new QLabel(QStringLiteral("Hinweis:"), this), "lblHinweis1");
    lblHinweis1->setFont(bold);
    lblHinweis1->setStyleSheet(QStringLiteral("color: blue;"));
    auto* lblHinweis2 = Named(
        new QLabel(QStringLiteral(
                       "Aus Performance-Gründen empfehlen wir einen lokalen Kartenbestand zu nutzen. Aktivieren Sie "
                       "dazu den Lokalen Cache, in den die Tiles zwischengespeichert werden. Zusätzlich können Sie "
                       "auch einen Server-Cache aktivieren.\n\nEs wird folgende Reihenfolge für die Suche nach den "
                       "Tiles verwendet:\n1) Lokaler Cache (sofern aktiviert)\n2) Server-Cache (sofern aktiviert)\n"
                       "3) OSM-Tileserver (sofern aktiviert)"),
                   this),
        "lblHinweis2");
    lblHinweis2->setWordWrap(true);
    cmdAbbrechen = Named(new QPushButton(QStringLiteral("Abbrechen"), this), "cmdAbbrechen");
    cmdSpeichern = Named(new QPushButton(QStringLiteral("Speichern"), this), "cmdSpeichern");
    cmdSpeichern->setDefault(true);
    cmdSpeichern->setAutoDefault(true);
    cmdAbbrechen->setAutoDefault(false);

    auto* hint = new QVBoxLayout;
    hint->addWidget(lblHinweis1);
    hint->addWidget(lblHinweis2, 1, Qt::AlignTop);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdAbbrechen);
    buttons->addWidget(cmdSpeichern);

    // The fields scroll on a small screen; the buttons always stay in view.
    auto* inhalt = Named(new QWidget(this), "pnlKartensatz");
    auto* grid = new QGridLayout(inhalt);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(6);
    grid->addWidget(grpGrunddaten, 0, 0);
    grid->addWidget(grpOSMserver, 0, 1);
    grid->addWidget(grpCache, 1, 0);
    grid->addLayout(hint, 1, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    auto* haupt = new QVBoxLayout(this);
    haupt->setContentsMargins(6, 6, 6, 6);
    haupt->setSpacing(6);
    haupt->addWidget(Scrollable(inhalt), 1);
    haupt->addLayout(buttons);

    connect(chkTileServer, &QCheckBox::toggled, this, &TfrmKartensatz::chkTileServerClick);
    connect(chkOverlayServer, &QCheckBox::toggled, this, &TfrmKartensatz::chkOverlayServerClick);
    connect(chkCacheLokal, &QCheckBox::toggled, this, &TfrmKartensatz::chkCacheLokalClick);
    connect(chkCacheServer, &QCheckBox::toggled, this, &TfrmKartensatz::chkCacheServerClick);
    connect(cmdSpeichern, &QPushButton::clicked, this, &TfrmKartensatz::cmdSpeichernClick);
    connect(cmdAbbrechen, &QPushButton::clicked, this, &TfrmKartensatz::cmdAbbrechenClick);
    connect(cmdLimitsKarte, &QPushButton::clicked, this, &TfrmKartensatz::cmdLimitsKarteClick);
    txtCacheLokal->Edit()->installEventFilter(this);

    // Addresses and folders are read whole: room for a long address.
    const int wide = fontMetrics().horizontalAdvance(QStringLiteral("http://kacheln.leitstelle.example.org:8080/tiles/")) + 16;
    for (QWidget* w : std::initializer_list<QWidget*>{txtTileServer, txtOverlayServer, txtCacheLokal, txtCacheServer})
        w->setMinimumWidth(wide);
    AssignMnemonics(this);
    LiftLengthLimits(this);
    // The size administrators know at least, larger where the fields need
    // it, never beyond the screen; resizable.
    FitToScreen(this, QSize(649, 419).expandedTo(sizeHint()));
}

bool TfrmKartensatz::eventFilter(QObject* watched, QEvent* event) {
    if (watched == txtCacheLokal->Edit() && event->type() == QEvent::FocusOut)
        txtCacheLokalExit();
    return QDialog::eventFilter(watched, event);
}

int TfrmKartensatz::ShowModal(TMorlanMapKartensatz& kartensatz) {
    oKartensatz = &kartensatz;
    ShowKartensatz();
    oGezeigt = Feldwerte();
    txtBezeichnung->setFocus();
    const int result = exec() == QDialog::Accepted ? mrOk : mrCancel;
    if (result == mrOk)
        CollectKartensatz();
    return result;
}

void TfrmKartensatz::cmdLimitsKarteClick() {
    if (!oFrmKarte) {
        oFrmKarte = new TfrmKarteWaehlen(this);
        connect(oFrmKarte, &QDialog::accepted, this, &TfrmKartensatz::KarteUebernehmen);
    }
    // The map shows what the dialog holds now, not what was stored.
    oKarteKartensatz = *oKartensatz;
    oKarteKartensatz.SetForceOfflineOSM(!chkTileServer->isChecked());
    oKarteKartensatz.SetForceOfflineCacheLokal(!chkCacheLokal->isChecked());
    oKarteKartensatz.SetForceOfflineCacheServer(!chkCacheServer->isChecked());
    oKarteKartensatz.SetCacheLokal(txtCacheLokal->text());
    oKarteKartensatz.SetCacheServer(txtCacheServer->text());
    if (chkTileServer->isChecked()) {
        try {
            oKarteKartensatz.SetOSMServer(Vervollstaendigt(txtTileServer->text()));
            oKarteKartensatz.SetOverlayServer(chkOverlayServer->isChecked() ? Vervollstaendigt(txtOverlayServer->text())
                                                                            : QString());
        } catch (const EOrbanaError& e) {
            // Never the stored address in place of a typed one the map set
            // refuses: the map then shows the caches only, and says why.
            oKarteKartensatz.SetForceOfflineOSM(true);
            oKarteKartensatz.SetOverlayServer(QString());
            ShowMessage(this,
                        QStringLiteral("Die Karte kann die eingegebene Adresse nicht verwenden:\r\n\r\n%1\r\n\r\n"
                                       "Sie zeigt nur, was die Caches enthalten.")
                            .arg(e.Message()),
                        QStringLiteral("Auf Karte wählen"), TPromptIcon::Warning);
        }
    }
    oFrmKarte->Oeffnen(oKarteKartensatz, oProxy, {txtLatMax->value(), txtLonMin->value()},
                       {txtLatMin->value(), txtLonMax->value()});
    oFrmKarte->SetGesperrt(!txtLatMax->isEnabled());
}

void TfrmKartensatz::KarteUebernehmen() {
    // A locked map set keeps its limits whatever happened on the map; an
    // untouched map keeps the typed limits, even beyond the map's edge.
    if (!txtLatMax->isEnabled() || !oFrmKarte->Geaendert())
        return;
    txtLatMax->setValue(oFrmKarte->Nordwest().lat);
    txtLonMin->setValue(oFrmKarte->Nordwest().lon);
    txtLatMin->setValue(oFrmKarte->Suedost().lat);
    txtLonMax->setValue(oFrmKarte->Suedost().lon);
}

void TfrmKartensatz::ShowKartensatz() {
    const TMorlanMapKartensatz& k = *oKartensatz;
    txtBezeichnung->setText(k.NAME());
    txtCopyright->setText(k.Lizenz());
    chkAktiv->setChecked(!k.Aktiv());
    txtZoomMin->SetStoredValue(k.ZoomMin());
    txtZoomMax->SetStoredValue(k.ZoomMax());
    txtLonMin->SetStoredValue(k.LonMin());
    txtLonMax->SetStoredValue(k.LonMax());
    txtLatMin->SetStoredValue(k.LatMin());
    txtLatMax->SetStoredValue(k.LatMax());

    chkTileServer->setChecked(!k.IsOfflineOSM());
    txtTileServer->setText(k.OSMServer());
    txtTileServerDatei->setText(k.OSMServerDateiname());
    chkOverlayServer->setChecked(!k.OverlayServer().isEmpty());
    txtOverlayServer->setText(k.OverlayServer());
    txtOverlayServerDatei->setText(k.OverlayServerDateiname());

    // Read-only: shown in the form of this system, stored as it was.
    txtCacheDatei->setText(ImFormDiesesSystems(k.CacheDateiname()));
    chkCacheLokal->setChecked(!k.IsOfflineCacheLokal());
    txtCacheLokal->setText(k.CacheLokal());
    chkCacheServer->setChecked(!k.IsOfflineCacheServer());
    txtCacheServer->setText(k.CacheServer());

    // The first map set is the viewer's own: only its caches may change.
    const bool editable = k.ID() != 0;
    for (QWidget* w : std::initializer_list<QWidget*>{
             txtBezeichnung, txtCopyright, txtZoomMin, txtZoomMax, txtLonMin, txtLonMax, txtLatMin, txtLatMax,
             chkTileServer, txtTileServer, txtTileServerDatei, chkOverlayServer, txtOverlayServer,
             txtOverlayServerDatei})
        w->setEnabled(editable);

    chkCacheLokalClick();
    chkCacheServerClick();
    chkTileServerClick();
    chkOverlayServerClick();
    txtCacheDatei->setEnabled(false);
}

void TfrmKartensatz::chkTileServerClick() {
    txtTileServer->setEnabled(chkTileServer->isChecked());
    txtTileServerDatei->setEnabled(false);
}

void TfrmKartensatz::chkOverlayServerClick() {
    txtOverlayServer->setEnabled(chkOverlayServer->isChecked());
    txtOverlayServerDatei->setEnabled(false);
}

void TfrmKartensatz::chkCacheLokalClick() { txtCacheLokal->setEnabled(chkCacheLokal->isChecked()); }

void TfrmKartensatz::chkCacheServerClick() { txtCacheServer->setEnabled(chkCacheServer->isChecked()); }

void TfrmKartensatz::txtCacheLokalExit() {
    const QString text = txtCacheLokal->text();
    if (!text.isEmpty())
        txtCacheLokal->setText(IncludeTrailingDelimiter(text));
}

QString TfrmKartensatz::Vervollstaendigt(QString address) {
    if (address.left(4).toLower() != QLatin1String("http"))
        address.prepend(QStringLiteral("http://"));
    if (!address.endsWith('/'))
        address += '/';
    return address;
}

void TfrmKartensatz::CompleteServerAddress(QLineEdit* edit) {
    const QString complete = Vervollstaendigt(edit->text());
    if (complete != edit->text())
        edit->setText(complete);
}

void TfrmKartensatz::cmdSpeichernClick() {
    // The first failed check names its field; a field that cannot take the
    // focus leaves it where it is.
    const auto fail = [this](QWidget* field, const QString& message) {
        if (field && field->isEnabled())
            field->setFocus();
        ShowMessage(this,
                    QStringLiteral("Bei den von Ihnen eingegebenen Daten liegt ein Fehler vor:\r\n\r\n%1\r\n\r\n"
                                   "Bitte beheben Sie den Fehler bevor Sie fortfahren.")
                        .arg(message),
                    QStringLiteral("Konfigurationsfehler"), TPromptIcon::Error);
    };

    using K = TMorlanMapKartensatz;
    if (txtBezeichnung->text().isEmpty())
        return fail(txtBezeichnung, K::MsgName);
    QString bereich;
    if (QWidget* field = FirstTypedOutOfRange(this, bereich))
        return fail(field, bereich);
    // Limits the user typed the wrong way round would make an empty or
    // absurd area; stored ones are left to the map set's own check.
    const struct {
        QWidget* min;
        bool edited;
        bool wrong;
        const char* what;
    } orders[] = {
        {txtZoomMin, txtZoomMin->IsEdited() || txtZoomMax->IsEdited(),
         txtZoomMin->StoredValue() > txtZoomMax->StoredValue(), "Die kleinste Zoomstufe"},
        {txtLonMin, txtLonMin->IsEdited() || txtLonMax->IsEdited(), txtLonMin->StoredValue() > txtLonMax->StoredValue(),
         "Die westliche Grenze (geogr. Länge min)"},
        {txtLatMin, txtLatMin->IsEdited() || txtLatMax->IsEdited(), txtLatMin->StoredValue() > txtLatMax->StoredValue(),
         "Die südliche Grenze (geogr. Breite min)"},
    };
    for (const auto& o : orders)
        if (o.edited && o.wrong)
            return fail(o.min, QString::fromUtf8(o.what) + QStringLiteral(" ist größer als der Höchstwert."));
    if (chkTileServer->isChecked()) {
        CompleteServerAddress(txtTileServer);
        if (!K::CheckOSMURL(txtTileServer->text()))
            return fail(txtTileServer, K::MsgOSMServer);
        if (!K::CheckOSMFilename(txtTileServerDatei->text()))
            return fail(txtTileServerDatei, K::MsgOSMFilename);
    }
    if (chkOverlayServer->isChecked()) {
        CompleteServerAddress(txtOverlayServer);
        if (!chkTileServer->isChecked())
            return fail(nullptr, K::MsgOverlayOhneOSM);
        if (!K::CheckOSMURL(txtOverlayServer->text()))
            return fail(txtOverlayServer, K::MsgOverlayServer);
        if (!K::CheckOSMFilename(txtOverlayServerDatei->text()))
            return fail(txtOverlayServerDatei, K::MsgOverlayFilename);
    }
    // A value the map set would still refuse (an address kept behind an
    // unticked box) keeps the dialog open instead of failing half-way later.
    try {
        TMorlanMapKartensatz probe = *oKartensatz;
        CollectInto(probe);
        probe.CheckCacheFoldersDistinct();
    } catch (const EOrbanaError& e) {
        return fail(nullptr, e.Message());
    }
    done(QDialog::Accepted);
}

void TfrmKartensatz::cmdAbbrechenClick() { done(QDialog::Rejected); }

QStringList TfrmKartensatz::Feldwerte() const {
    QStringList values;
    for (const QLineEdit* e : findChildren<QLineEdit*>())
        values << e->text();
    for (const QCheckBox* c : findChildren<QCheckBox*>())
        values << QString::number(c->isChecked());
    return values;
}

// Escape or closing the window is easily done by mistake: typed work is
// only dropped when the user says so. "Abbrechen" is meant and drops it.
void TfrmKartensatz::reject() {
    if (Feldwerte() != oGezeigt &&
        ShowMessage(this, QStringLiteral("Wollen Sie Ihre Änderungen am Kartensatz verwerfen?"),
                    QStringLiteral("Kartensatz editieren"), TPromptIcon::Question, pbYes | pbNo, pbNo) != pbYes)
        return;
    QDialog::reject();
}

// All or nothing: a setter that refuses its value leaves the map set as it was.
void TfrmKartensatz::CollectKartensatz() {
    TMorlanMapKartensatz k = *oKartensatz;
    CollectInto(k);
    *oKartensatz = k;
}

void TfrmKartensatz::CollectInto(TMorlanMapKartensatz& k) const {
    k.SetNAME(txtBezeichnung->text());
    k.SetLizenz(txtCopyright->text());
    k.SetAktiv(!chkAktiv->isChecked());
    k.SetZoomMin(txtZoomMin->StoredValue());
    k.SetZoomMax(txtZoomMax->StoredValue());
    k.SetLonMin(txtLonMin->StoredValue());
    k.SetLonMax(txtLonMax->StoredValue());
    k.SetLatMin(txtLatMin->StoredValue());
    k.SetLatMax(txtLatMax->StoredValue());
    k.SetOSMServer(txtTileServer->text());
    k.SetForceOfflineOSM(!chkTileServer->isChecked());
    k.SetOSMServerDateiname(txtTileServerDatei->text());
    k.SetOverlayServer(chkOverlayServer->isChecked() ? txtOverlayServer->text() : QString());
    k.SetOverlayServerDateiname(txtOverlayServerDatei->text());
    k.SetCacheLokal(txtCacheLokal->text());
    k.SetForceOfflineCacheLokal(!chkCacheLokal->isChecked());
    k.SetCacheServer(txtCacheServer->text());
    k.SetForceOfflineCacheServer(!chkCacheServer->isChecked());
}
