#include "ui/UfrmMapCacheConfig.h"

#include "ui/UfrmProgress.h"
#include "base/OrbanaError.h"
#include "mapsets/CacheZaehlung.h"
#include "config/mdlOrbanaKonfiguration.h"
#include "mapsets/mdlKartensatz.h"
#include "transfer/KachelKomposition.h"
#include "ui/Edits.h"
#include "ui/Forms.h"
#include "ui/Kartenansicht.h"
#include "ui/Prompt.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QShowEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A folder on one line, cut in the middle where it is too long, whole in the
// tooltip: a long path must not push the fields beside it aside.
class TPfadLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override { return {60, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override {
        const QSize s = QLabel::sizeHint();
        return {std::min(s.width(), 320), s.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect r = contentsRect();
        const auto align = static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment()).toInt());
        style()->drawItemText(&painter, r, align, palette(),
                              isEnabled(), fontMetrics().elidedText(text(), Qt::ElideMiddle, r.width()),
                              foregroundRole());
    }
};

enum class TFarbe { Schwarz, Gelb, Gruen };

void SetFarbe(QLabel* label, const QColor& colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

void SetLabel(QLabel* label, const QString& text, TFarbe farbe) {
    static const QColor colours[] = {Qt::black, QColor(0x9a, 0x74, 0x00), QColor(0x1b, 0x7a, 0x1b)};
    label->setText(text);
    label->setToolTip(text);
    SetFarbe(label, colours[static_cast<int>(farbe)]);
}

// Beyond this many tiles an area is far larger than a cache is meant to hold.
constexpr std::uint64_t kGrosserBereich = 10'000'000;
// What a tile takes on disk on average, for the estimate beside a large count.
constexpr double kBytesJeTile = 15000;

QString Groesse(double bytes) {
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB"};
    const QLocale german(QLocale::German, QLocale::Germany);
    int unit = 0;
    bytes /= 1000;
    while (bytes >= 1000 && unit < 4) {
        bytes /= 1000;
        ++unit;
    }
    return german.toString(bytes, 'f', 1) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString Zahl(double v) { return QLocale(QLocale::German, QLocale::Germany).toString(v, 'g', 15); }
QString Anzahl(std::uint64_t n) {
    return QLocale(QLocale::German, QLocale::Germany).toString(qulonglong(n));
}

void Box(QWidget* parent, const QString& text, const QString& caption, TPromptIcon icon) {
    ShowMessage(parent, text, caption, icon);
}

bool Ask(QWidget* parent, const QString& text, const QString& caption, TPromptIcon icon) {
    return ShowMessage(parent, text, caption, icon, pbYes | pbNo, pbNo) == pbYes;
}

// The closing words of a run that went to its end: whether everything is
// there, what is not, and what the run did with the tiles.
QString EndText(const TCacheBuildEnde& ende) {
    QStringList zeilen;
    if (ende.Datei.Anzahl == 0 && ende.Fehlend == 0)
        zeilen << QStringLiteral("Der Download wurde erfolgreich abgeschlossen.");
    if (ende.Datei.Anzahl > 0)
        zeilen << ende.DateiText(QStringLiteral("\r\n"));
    if (ende.Fehlend > 0) {
        if (ende.Datei.Anzahl == 0)
            zeilen << QStringLiteral(
                "Der Download wurde abgeschlossen, aber nicht alle Tiles sind jetzt im Cache.");
        zeilen << ende.FehlendText();
    }
    if (!ende.OverlayText().isEmpty())
        zeilen << ende.OverlayText();
    QStringList getan;
    if (ende.Geladen > 0)
        getan << QStringLiteral("%1 heruntergeladen").arg(Anzahl(ende.Geladen));
    if (ende.Uebersprungen > 0)
        getan << QStringLiteral("%1 schon vorhanden").arg(Anzahl(ende.Uebersprungen));
    if (ende.Kopiert > 0)
        getan << QStringLiteral("%1 aus dem Server-Cache kopiert").arg(Anzahl(ende.Kopiert));
    if (ende.OhneOverlay > 0)
        getan << QStringLiteral("%1 ohne Overlay").arg(Anzahl(ende.OhneOverlay));
    if (!getan.isEmpty())
        zeilen << QStringLiteral("Tiles: ") + getan.join(QStringLiteral(", ")) + QLatin1Char('.');
    if (ende.Wiederholt > 0)
        zeilen << ende.WiederholtText();
    return zeilen.join(QStringLiteral("\r\n"));
}

} // namespace

TfrmMapCacheConfig::TfrmMapCacheConfig(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmMapCacheConfig"));

    QGroupBox* grpLokal = NewGroup(this, "grpLokalCache", QStringLiteral("Lokaler Cache"));
    lblLokalCache = Named(new TPfadLabel(grpLokal), "lblLokalCache");
    chkLokalCacheClear = Named(new QCheckBox(QStringLiteral("Lokalen Cache leeren"), grpLokal), "chkLokalCacheClear");
    chkLokalCacheBuildInternet = Named(
        new QCheckBox(QStringLiteral("Lokalen Cache aus dem Internet herunterladen"), grpLokal),
        "chkLokalCacheBuildInternet");
    chkLokalCacheBuildServer = Named(new QCheckBox(QStringLiteral("Lokalen Cache vom Server herunterladen"), grpLokal),
                                     "chkLokalCacheBuildServer");
    auto* lokal = new QVBoxLayout(grpLokal);
    for (QWidget* w : std::initializer_list<QWidget*>{lblLokalCache, chkLokalCacheClear, chkLokalCacheBuildInternet,
                                                     chkLokalCacheBuildServer})
        lokal->addWidget(w);

    QGroupBox* grpServer = NewGroup(this, "grpServerCache", QStringLiteral("Server-Cache"));
    lblServerCache = Named(new TPfadLabel(grpServer), "lblServerCache");
    chkServerCacheClear = Named(new QCheckBox(QStringLiteral("Server-Cache leeren"), grpServer), "chkServerCacheClear");
    chkServerCacheBuild = Named(new QCheckBox(QStringLiteral("Server-Cache aus dem Internet herunterladen"), grpServer),
                                "chkServerCacheBuild");
    auto* server = new QVBoxLayout(grpServer);
    for (QWidget* w : std::initializer_list<QWidget*>{lblServerCache, chkServerCacheClear, chkServerCacheBuild})
        server->addWidget(w);

    QGroupBox* grpConvert =
        NewGroup(this, "grpConvert", QStringLiteral("ImageMagick-Installation (für Overlay notwendig)"));
    lblConvertPfad = Named(new TPfadLabel(grpConvert), "lblConvertPfad");
    lblConvertVersion = Named(new QLabel(grpConvert), "lblConvertVersion");
    auto* convert = new QGridLayout(grpConvert);
    convert->addWidget(NewLabel(grpConvert, QStringLiteral("Pfad:")), 0, 0);
    convert->addWidget(lblConvertPfad, 0, 1);
    convert->addWidget(NewLabel(grpConvert, QStringLiteral("Version:")), 1, 0);
    convert->addWidget(lblConvertVersion, 1, 1);
    // Whether overlays are composed by the composition programs or by convert, one call per tile.
    lblKomposition = Named(new QLabel(grpConvert), "lblKomposition");
    // A long version must never cut the line off: it takes a second one.
    lblKomposition->setWordWrap(true);
    convert->addWidget(NewLabel(grpConvert, QStringLiteral("Overlays:")), 2, 0);
    convert->addWidget(lblKomposition, 2, 1);
    convert->setColumnStretch(1, 1);

    QGroupBox* grpArea =
        NewGroup(this, "grpDownload", QStringLiteral("Ausschnitt für das Herunterladen von Kartendaten"));
    txtDownloadPos1Lat = Named(new TRealEdit(-90, 90, grpArea), "txtDownloadPos1Lat");
    txtDownloadPos1Lon = Named(new TRealEdit(-180, 180, grpArea), "txtDownloadPos1Lon");
    txtDownloadPos2Lat = Named(new TRealEdit(-90, 90, grpArea), "txtDownloadPos2Lat");
    txtDownloadPos2Lon = Named(new TRealEdit(-180, 180, grpArea), "txtDownloadPos2Lon");
    txtDownloadZoomMin = Named(new TIntEdit(0, 18, grpArea), "txtDownloadZoomMin");
    txtDownloadZoomMax = Named(new TIntEdit(0, 18, grpArea), "txtDownloadZoomMax");
    auto* area = new QGridLayout(grpArea);
    area->addWidget(NewLabel(grpArea, QStringLiteral("LAT")), 0, 1, Qt::AlignCenter);
    area->addWidget(NewLabel(grpArea, QStringLiteral("LON")), 0, 2, Qt::AlignCenter);
    area->addWidget(NewLabel(grpArea, QStringLiteral("Position 1"), txtDownloadPos1Lat), 1, 0);
    area->addWidget(txtDownloadPos1Lat, 1, 1);
    area->addWidget(txtDownloadPos1Lon, 1, 2);
    area->addWidget(NewLabel(grpArea, QStringLiteral("Position 2"), txtDownloadPos2Lat), 2, 0);
    area->addWidget(txtDownloadPos2Lat, 2, 1);
    area->addWidget(txtDownloadPos2Lon, 2, 2);
    area->addWidget(NewLabel(grpArea, QStringLiteral("min")), 3, 1, Qt::AlignCenter);
    area->addWidget(NewLabel(grpArea, QStringLiteral("max")), 3, 2, Qt::AlignCenter);
    area->addWidget(NewLabel(grpArea, QStringLiteral("Zoom-Level"), txtDownloadZoomMin), 4, 0);
    area->addWidget(txtDownloadZoomMin, 4, 1);
    area->addWidget(txtDownloadZoomMax, 4, 2);
    txtParallel = Named(new TIntEdit(1, TTileTransfer::kMaxParallel, grpArea), "txtParallel");
    txtParallel->setToolTip(QStringLiteral("Beim öffentlichen OpenStreetMap-Server höchstens 2"));
    area->addWidget(NewLabel(grpArea, QStringLiteral("Gleichzeitige Downloads"), txtParallel), 5, 0);
    area->addWidget(txtParallel, 5, 1);
    chkVorhandeneUeberspringen =
        Named(new QCheckBox(QStringLiteral("Vorhandene Tiles überspringen"), grpArea), "chkVorhandeneUeberspringen");
    area->addWidget(chkVorhandeneUeberspringen, 6, 0, 1, 4);
    // For a tile server with a certificate of the organisation's own.
    txtCaDatei = Named(new QLineEdit(grpArea), "txtCaDatei");
    txtCaDatei->setPlaceholderText(QStringLiteral("keine, nur die Zertifikate des Systems"));
    txtCaDatei->setToolTip(QStringLiteral("Zertifikate (PEM), denen neben denen des Systems vertraut wird, etwa für "
                                          "einen Tile-Server im eigenen Netz"));
    btnCaDatei = Named(new QToolButton(grpArea), "btnCaDatei");
    btnCaDatei->setText(QStringLiteral("…"));
    connect(btnCaDatei, &QToolButton::clicked, this, [this] {
        const QString datei =
            Prompt().OpenFile(this, {QStringLiteral("CA-Datei wählen"),
                                     QStringLiteral("Zertifikate (*.pem *.crt *.cer)|*.pem;*.crt;*.cer|Alle Dateien|*"),
                                     QFileInfo(txtCaDatei->text()).absolutePath()});
        if (!datei.isEmpty())
            txtCaDatei->setText(QDir::toNativeSeparators(datei));
    });
    area->addWidget(NewLabel(grpArea, QStringLiteral("Zusätzliche CA-Datei"), txtCaDatei), 7, 0);
    // Takes the room there is: a long path neither widens the dialog nor squeezes the map.
    txtCaDatei->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* ca = new QHBoxLayout;
    ca->addWidget(txtCaDatei, 1);
    ca->addWidget(btnCaDatei);
    area->addLayout(ca, 7, 1, 1, 3);
    // The fields keep the width of a coordinate: neither squeezed by a long
    // path nor stretched across a maximised window.
    const int feld = txtDownloadPos1Lat->sizeHint().width();
    for (QWidget* w : std::initializer_list<QWidget*>{txtDownloadPos1Lat, txtDownloadPos1Lon, txtDownloadPos2Lat,
                                                     txtDownloadPos2Lon, txtDownloadZoomMin, txtDownloadZoomMax,
                                                     txtParallel})
        w->setFixedWidth(feld);
    area->setColumnStretch(3, 1);

    // The map beside the choices, with the counts under it.
    oKarte = Named(new TKartenansicht(this), "mapKarte");
    btnBereichWaehlen = Named(new QToolButton(this), "btnBereichWaehlen");
    btnBereichWaehlen->setText(QStringLiteral("Bereich wählen"));
    btnBereichWaehlen->setCheckable(true);
    btnBereichWaehlen->setToolTip(QStringLiteral("Ausschnitt mit der Maus aufziehen (auch mit Umschalt+Ziehen)"));
    chkAbdeckung = Named(new QCheckBox(QStringLiteral("Abdeckung des lokalen Caches zeigen"), this), "chkAbdeckung");
    chkAbdeckung->setToolTip(QStringLiteral("Grün: im lokalen Cache vorhanden, Rot: fehlt (Tiles im Ausschnitt auf "
                                            "der gezeigten Zoomstufe)"));
    lblStufen = Named(new QLabel(this), "lblStufen");
    lblStufen->setWordWrap(true);
    lblAnzahl = Named(new QLabel(this), "lblAnzahl");
    lblAnzahl->setWordWrap(true);
    connect(btnBereichWaehlen, &QToolButton::toggled, oKarte, &TKartenansicht::SetWerkzeug);
    connect(chkAbdeckung, &QCheckBox::toggled, oKarte, &TKartenansicht::SetAbdeckung);
    connect(oKarte, &TKartenansicht::BereichGeaendert, this, &TfrmMapCacheConfig::KarteGeaendert);
    auto* werkzeuge = new QHBoxLayout;
    werkzeuge->addWidget(btnBereichWaehlen);
    AddKartenWerkzeuge(werkzeuge, oKarte);
    werkzeuge->addStretch(1);
    auto* karte = new QVBoxLayout;
    karte->addWidget(oKarte, 1);
    karte->addLayout(werkzeuge);
    // On a line of its own: beside the tools it would widen the dialog past a small screen.
    karte->addWidget(chkAbdeckung);
    karte->addWidget(lblStufen);
    karte->addWidget(lblAnzahl);

    oZaehlung = new TCacheZaehlung(this);
    connect(oZaehlung, &TCacheZaehlung::Fertig, this, &TfrmMapCacheConfig::ZeigeAnzahl);
    for (TRealEdit* e : {txtDownloadPos1Lat, txtDownloadPos1Lon, txtDownloadPos2Lat, txtDownloadPos2Lon}) {
        connect(e, &QDoubleSpinBox::valueChanged, this, &TfrmMapCacheConfig::Zaehlen);
        connect(e, &QDoubleSpinBox::valueChanged, this, &TfrmMapCacheConfig::FelderGeaendert);
    }
    for (TIntEdit* e : {txtDownloadZoomMin, txtDownloadZoomMax})
        connect(e, &QSpinBox::valueChanged, this, &TfrmMapCacheConfig::Zaehlen);

    cmdAbbrechen = Named(new QPushButton(QStringLiteral("Abbrechen"), this), "cmdAbbrechen");
    cmdStart = Named(new QPushButton(QStringLiteral("Aktionen starten"), this), "cmdStart");
    cmdStart->setDefault(true);
    cmdAbbrechen->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdAbbrechen);
    buttons->addWidget(cmdStart);

    // The choices scroll on a small screen; the dialog's minimum stays that of the map.
    auto* linksInhalt = new QWidget;
    auto* links = new QVBoxLayout(linksInhalt);
    links->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : std::initializer_list<QWidget*>{grpLokal, grpServer, grpConvert, grpArea})
        links->addWidget(w);
    links->addStretch(1);
    QScrollArea* scrLinks = Named(Scrollable(linksInhalt), "scrLinks");
    scrLinks->setMinimumWidth(std::min(linksInhalt->minimumSizeHint().width(), 300));
    auto* oben = new QHBoxLayout;
    oben->addWidget(scrLinks);
    oben->addLayout(karte, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(oben, 1);
    layout->addLayout(buttons);
    AssignMnemonics(this);
    setSizeGripEnabled(true);
    resize(QSize(382 + 560, 560).expandedTo(sizeHint()));
    SetFarbe(lblAnzahl, palette().color(QPalette::WindowText));

    connect(cmdStart, &QPushButton::clicked, this, &TfrmMapCacheConfig::cmdStartClick);
    connect(cmdAbbrechen, &QPushButton::clicked, this, &TfrmMapCacheConfig::cmdAbbrechenClick);

    // The progress window is reused for every run; as the dialog's child it
    // is a window of its own that goes with the dialog.
    oFrmProgress = new TfrmProgress(this);
    oFrmProgress->OnCancel = [this](QObject* sender) { ProgressDialogCancel(sender); };
    oJob = std::make_unique<TCacheBuildJob>(*oFrmProgress);
    oJob->OnFrage = [this](const TCacheBuildFrage& frage) {
        return Ask(this, frage.Text, frage.Caption,
                   frage.Art == TCacheBuildFrage::OsmNutzung ? TPromptIcon::Information : TPromptIcon::Warning);
    };
    oJob->OnLaufBeginnt = [this] {
        // The dialog steps aside; only the progress window can be reached.
        oFrmProgress->setWindowModality(Qt::ApplicationModal);
        oFrmProgress->show();
        hide();
    };
    oJob->OnEnde = [this](const TCacheBuildEnde& ende) { RunEnded(ende); };
}

TfrmMapCacheConfig::~TfrmMapCacheConfig() {
    // The run, the count and the map point at the map set's copy and go
    // before it; a run cut short reports to nobody.
    oJob->OnEnde = nullptr;
    oJob.reset();
    delete oZaehlung;
    delete oKarte;
}

void TfrmMapCacheConfig::ProgressDialogCancel(QObject*) { oJob->Cancel(); }

void TfrmMapCacheConfig::HideProgress() {
    // Hidden first: a visible window whose modality changes stays on Qt's
    // modal stack and would block the main window for good.
    oFrmProgress->hide();
    oFrmProgress->setWindowModality(Qt::NonModal);
}

void TfrmMapCacheConfig::Oeffnen(const TMapKonfiguration& konfig, const TMorlanMapKartensatz& kartensatz) {
    if (bOffen) {
        // A run may be using the copy: it stays.
        raise();
        activateWindow();
        return;
    }
    const TImageMagickInfo imageMagick =
        kartensatz.OverlayServer().isEmpty() ? konfig.ImageMagickInfo() : konfig.ImageMagickInfoChecked();
    // The count and the map let go of the old copy before it goes.
    oZaehlung->Stop();
    auto kopie = std::make_unique<const TMorlanMapKartensatz>(kartensatz);
    TProxyConnectionInfo proxy;
    konfig.ApplyTo(proxy);
    oKarte->Einrichten(*kopie, proxy);
    oKartensatz = std::move(kopie);
    oImageMagickInfo = imageMagick;
    setWindowTitle(QStringLiteral("Cache für \"%1\" konfigurieren...").arg(oKartensatz->NAME()));
    lblConvertPfad->setText(oImageMagickInfo.Path.isEmpty() ? QStringLiteral("--- nicht vorhanden ---")
                                                            : oImageMagickInfo.Path);
    lblConvertVersion->setText(oImageMagickInfo.Version);
    lblKomposition->setText(KompositionText(oImageMagickInfo));
    oJob->Einrichten(konfig, oImageMagickInfo);

    for (QWidget* w : std::initializer_list<QWidget*>{txtDownloadPos1Lat, txtDownloadPos1Lon, txtDownloadPos2Lat,
                                                     txtDownloadPos2Lon, txtDownloadZoomMin, txtDownloadZoomMax})
        w->setEnabled(true);
    oVorgabe = TCacheBuildJob::Vorgabe(konfig, *oKartensatz);
    txtDownloadPos1Lat->SetStoredValue(oVorgabe.Pos1.lat);
    txtDownloadPos1Lon->SetStoredValue(oVorgabe.Pos1.lon);
    txtDownloadZoomMin->SetStoredValue(oVorgabe.Zoom1);
    txtDownloadPos2Lat->SetStoredValue(oVorgabe.Pos2.lat);
    txtDownloadPos2Lon->SetStoredValue(oVorgabe.Pos2.lon);
    txtDownloadZoomMax->SetStoredValue(oVorgabe.Zoom2);
    FelderGeaendert();

    // Not exec(): the dialog hides while a run shows its progress window, and
    // hiding would end exec()'s loop before the run is over.
    setWindowModality(Qt::ApplicationModal);
    setResult(QDialog::Rejected);
    // Never larger than the screen it opens on.
    if (const QScreen* s = parentWidget() ? parentWidget()->screen() : screen())
        resize(size().boundedTo(s->availableGeometry().size()));
    bOffen = true;
    bOeffnen = true;
    show();
}

void TfrmMapCacheConfig::done(int result) {
    bOffen = false;
    oZaehlung->Stop(); // nothing to count for a closed dialog
    QDialog::done(result);
}

void TfrmMapCacheConfig::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only an opening starts afresh; after an unfinished run the dialog comes
    // back as the user left it.
    if (!event->spontaneous() && bOeffnen) {
        bOeffnen = false;
        FormShow();
    }
}

void TfrmMapCacheConfig::FormShow() {
    HideProgress();
    txtParallel->setValue(EditorSettings().value(QStringLiteral("Download/Parallel"), 4).toInt());
    txtCaDatei->setText(EditorSettings().value(QStringLiteral("Download/CaDatei")).toString());
    chkVorhandeneUeberspringen->setChecked(false);
    const TMorlanMapKartensatz& k = *oKartensatz;

    if (ZeigeCache(lblServerCache, QStringLiteral("Server-Cache"), k.CacheServer(),
                   [&] { return TCacheBuildJob::PruefeServerCache(k); }, {chkServerCacheClear, chkServerCacheBuild})) {
        chkServerCacheClear->setEnabled(true);
        chkServerCacheBuild->setEnabled(true);
    }
    chkServerCacheBuild->setChecked(oVorgabe.ServerAusInternet);

    if (ZeigeCache(lblLokalCache, QStringLiteral("Lokaler Cache"), k.CacheLokal(),
                   [&] { return TCacheBuildJob::PruefeLokalenCache(k); },
                   {chkLokalCacheClear, chkLokalCacheBuildInternet, chkLokalCacheBuildServer})) {
        chkLokalCacheClear->setEnabled(true);
        chkLokalCacheBuildInternet->setEnabled(true);
        chkLokalCacheBuildServer->setEnabled(!k.CacheServer().isEmpty());
    }
    chkLokalCacheBuildInternet->setChecked(oVorgabe.LokalAusInternet);
    chkLokalCacheBuildServer->setChecked(oVorgabe.LokalVomServer);

    // A map set that covers only part of the world fixes the area (Oeffnen filled it in).
    if (k.HasCustomLimits())
        for (TRealEdit* e : {txtDownloadPos1Lat, txtDownloadPos1Lon, txtDownloadPos2Lat, txtDownloadPos2Lon})
            e->setEnabled(false);
    oKarte->SetGesperrt(k.HasCustomLimits());
    btnBereichWaehlen->setEnabled(!k.HasCustomLimits());
    btnBereichWaehlen->setChecked(false);
    oKarte->ZeigeBereich();
    Zaehlen();
}

bool TfrmMapCacheConfig::ZeigeCache(QLabel* label, const QString& name, const QString& ordner,
                                    const std::function<QString()>& pruefen,
                                    std::initializer_list<QCheckBox*> boxen) {
    SetLabel(label, name + QStringLiteral(": (nicht definiert)"), TFarbe::Schwarz);
    for (QCheckBox* c : boxen) {
        c->setEnabled(false);
        c->setChecked(false);
    }
    if (ordner.isEmpty())
        return false;
    SetLabel(label, name + QStringLiteral(": ") + ordner, TFarbe::Gelb);
    const QString fehler = pruefen();
    if (!fehler.isEmpty()) {
        Box(this, fehler, QStringLiteral("Fehler"), TPromptIcon::Warning);
        return false;
    }
    SetLabel(label, label->text(), TFarbe::Gruen);
    return true;
}

void TfrmMapCacheConfig::FelderGeaendert() {
    if (bKarteSchreibt)
        return;
    oKarte->SetBereich({txtDownloadPos1Lat->value(), txtDownloadPos1Lon->value()},
                       {txtDownloadPos2Lat->value(), txtDownloadPos2Lon->value()});
}

void TfrmMapCacheConfig::KarteGeaendert() {
    // The map's corners go into the fields as north-west and south-east.
    bKarteSchreibt = true;
    txtDownloadPos1Lat->setValue(oKarte->BereichNordwest().lat);
    txtDownloadPos1Lon->setValue(oKarte->BereichNordwest().lon);
    txtDownloadPos2Lat->setValue(oKarte->BereichSuedost().lat);
    txtDownloadPos2Lon->setValue(oKarte->BereichSuedost().lon);
    bKarteSchreibt = false;
}

void TfrmMapCacheConfig::Zaehlen() {
    if (!oKartensatz)
        return;
    oZaehlung->Start(*oKartensatz, {txtDownloadPos1Lat->value(), txtDownloadPos1Lon->value()},
                     {txtDownloadPos2Lat->value(), txtDownloadPos2Lon->value()}, txtDownloadZoomMin->value(),
                     txtDownloadZoomMax->value());
    ZeigeAnzahl();
    lblStufen->setText(oZaehlung->StufenText());
}

void TfrmMapCacheConfig::ZeigeAnzahl() {
    QString text = oZaehlung->Text();
    const bool gross = oZaehlung->Gesamt() > kGrosserBereich;
    if (gross) {
        const qsizetype nach = text.indexOf(QLatin1String(" Tiles")) + 6;
        text.insert(nach, QStringLiteral(" (etwa %1)").arg(Groesse(static_cast<double>(oZaehlung->Gesamt()) *
                                                                    kBytesJeTile)));
    }
    lblAnzahl->setText(text);
    lblAnzahl->setToolTip(gross ? QStringLiteral("Ein sehr großer Bereich: Bitte prüfen Sie die Positionen und die "
                                                 "Zoom-Level.")
                                : QString());
    SetFarbe(lblAnzahl, gross ? QColor(0xc0, 0x00, 0x00) : palette().color(QPalette::WindowText));
}

QString TfrmMapCacheConfig::Plausibel() const {
    // A number outside its range (typed or given) would make tiles of no map.
    for (const TRealEdit* r : {txtDownloadPos1Lat, txtDownloadPos1Lon, txtDownloadPos2Lat, txtDownloadPos2Lon})
        if (r->OutOfRange())
            return r->RangeMessage();
    for (const TIntEdit* i : {txtDownloadZoomMin, txtDownloadZoomMax, txtParallel})
        if (i->OutOfRange())
            return i->RangeMessage();
    const TMorlanMapKartensatz& k = *oKartensatz;
    const auto grenze = [](const char* was, double min, double max) {
        return QStringLiteral("Die Grenzen des Kartensatzes sind nicht plausibel: %1 min (%2) ist größer als %1 max "
                              "(%3). Bitte korrigieren Sie den Kartensatz.")
            .arg(QLatin1String(was), Zahl(min), Zahl(max));
    };
    // The fields show a map set's own limits as they are; reordered they
    // would make an area the map set never meant.
    if (k.HasCustomLimits() && k.LatMin() > k.LatMax())
        return grenze("LAT", k.LatMin(), k.LatMax());
    if (k.HasCustomLimits() && k.LonMin() > k.LonMax())
        return grenze("LON", k.LonMin(), k.LonMax());
    const int zoomMin = txtDownloadZoomMin->StoredValue();
    const int zoomMax = txtDownloadZoomMax->StoredValue();
    if (zoomMin > zoomMax)
        return QStringLiteral("Der Zoom-Level min (%1) ist größer als der Zoom-Level max (%2). Bitte korrigieren Sie "
                              "die Zoom-Level.")
            .arg(zoomMin)
            .arg(zoomMax);
    return QString();
}

void TfrmMapCacheConfig::cmdAbbrechenClick() { done(QDialog::Rejected); }

void TfrmMapCacheConfig::cmdStartClick() {
    if (chkLokalCacheBuildInternet->isChecked() && chkLokalCacheBuildServer->isChecked()) {
        Box(this, QStringLiteral("Sie können den lokalen Cache nur aus einer Quelle (Server oder Internet) laden."),
            QStringLiteral("Fehler"), TPromptIcon::Warning);
        return;
    }
    if (const QString fehler = Plausibel(); !fehler.isEmpty()) {
        Box(this, fehler, QStringLiteral("Fehler"), TPromptIcon::Warning);
        return;
    }
    TCacheBuildAuswahl auswahl;
    auswahl.Pos1 = {txtDownloadPos1Lat->StoredValue(), txtDownloadPos1Lon->StoredValue()};
    auswahl.Pos2 = {txtDownloadPos2Lat->StoredValue(), txtDownloadPos2Lon->StoredValue()};
    auswahl.Zoom1 = txtDownloadZoomMin->StoredValue();
    auswahl.Zoom2 = txtDownloadZoomMax->StoredValue();
    auswahl.ServerLeeren = chkServerCacheClear->isChecked();
    auswahl.ServerAusInternet = chkServerCacheBuild->isChecked();
    auswahl.LokalLeeren = chkLokalCacheClear->isChecked();
    auswahl.LokalVomServer = chkLokalCacheBuildServer->isChecked();
    auswahl.LokalAusInternet = chkLokalCacheBuildInternet->isChecked();
    auswahl.Parallel = txtParallel->value();
    auswahl.VorhandeneUeberspringen = chkVorhandeneUeberspringen->isChecked();
    auswahl.CaDatei = QDir::fromNativeSeparators(txtCaDatei->text().trimmed());
    if (!auswahl.CaDatei.isEmpty())
        if (const QString mangel = TTileHttpClient::CaDateiMangel(auswahl.CaDatei); !mangel.isEmpty()) {
            Box(this, mangel, QStringLiteral("Fehler"), TPromptIcon::Warning);
            return;
        }
    // The editor's own settings, never in orbana.xml.
    EditorSettings().setValue(QStringLiteral("Download/Parallel"), auswahl.Parallel);
    EditorSettings().setValue(QStringLiteral("Download/CaDatei"), auswahl.CaDatei);
    cmdStart->setEnabled(false);
    oZaehlung->Stop(); // the run itself needs the disk
    oJob->Start(*oKartensatz, auswahl);
}

void TfrmMapCacheConfig::RunEnded(const TCacheBuildEnde& ende) {
    HideProgress();
    cmdStart->setEnabled(true);
    if (ende.Art != TCacheBuildEnde::Erfolg) {
        // Back with the area, the levels and the actions as they were, for
        // another try; the caches may hold more now.
        show();
        raise();
        activateWindow();
        Zaehlen();
    }
    switch (ende.Art) {
    case TCacheBuildEnde::Abbruch: // the user's own abort needs no words, but what it left behind does
        if (ende.Datei.Anzahl > 0)
            Box(this, ende.DateiText(QStringLiteral("\r\n")), QStringLiteral("Abgebrochen"), TPromptIcon::Warning);
        return;
    case TCacheBuildEnde::Fehler: {
        QString text = QStringLiteral("Beim Aufbauen des Karten-Caches ist ein Fehler aufgetreten:\r\n") + ende.Meldung;
        if (ende.Datei.Anzahl > 0)
            text += QStringLiteral("\r\n\r\n") + ende.DateiText(QStringLiteral("\r\n"));
        Box(this, text, QStringLiteral("Fehler"), TPromptIcon::Error);
        return;
    }
    case TCacheBuildEnde::Erfolg:
        Box(this, EndText(ende), QStringLiteral("Download abgeschlossen"),
            ende.Datei.Anzahl > 0 || ende.Fehlend > 0 || !ende.OverlayText().isEmpty() ? TPromptIcon::Warning
                                                                                        : TPromptIcon::Information);
        done(QDialog::Accepted);
        return;
    }
}
