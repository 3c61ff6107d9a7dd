#include "ui/UfrmMapCacheConfig.h"

#include "ui/UfrmProgress.h"
#include "base/OrbanaError.h"
#include "config/mdlOrbanaKonfiguration.h"
#include "mapsets/mdlKartensatz.h"
#include "ui/Edits.h"
#include "ui/Forms.h"
#include "ui/Prompt.h"

#include <QCheckBox>
#include <QDir>
#include <QShowEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {


// The public OpenStreetMap tile service, whose terms forbid bulk downloads.
const QString kOsmDomainLabel = QStringLiteral("openstreetmap.");

enum class TFarbe { Schwarz, Gelb, Gruen };

void SetLabel(QLabel* label, const QString& text, TFarbe farbe) {
    static const char* const colours[] = {"black", "#9a7400", "#1b7a1b"};
    label->setText(text);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colours[static_cast<int>(farbe)])));
}

void Box(QWidget* parent, const QString& text, const QString& caption, TPromptIcon icon) {
    ShowMessage(parent, text, caption, icon);
}

bool Ask(QWidget* parent, const QString& text, const QString& caption, TPromptIcon icon) {
    return ShowMessage(parent, text, caption, icon, pbYes | pbNo, pbNo) == pbYes;
}

} // namespace

TfrmMapCacheConfig::TfrmMapCacheConfig(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmMapCacheConfig"));

    QGroupBox* grpLokal = NewGroup(this, "grpLokalCache", QStringLiteral("Lokaler Cache"));
    lblLokalCache = Named(new QLabel(grpLokal), "lblLokalCache");
    lblLokalCache->setWordWrap(true);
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
    lblServerCache = Named(new QLabel(grpServer), "lblServerCache");
    lblServerCache->setWordWrap(true);
    chkServerCacheClear = Named(new QCheckBox(QStringLiteral("Server-Cache leeren"), grpServer), "chkServerCacheClear");
    chkServerCacheBuild = Named(new QCheckBox(QStringLiteral("Server-Cache aus dem Internet herunterladen"), grpServer),
                                "chkServerCacheBuild");
    auto* server = new QVBoxLayout(grpServer);
    for (QWidget* w : std::initializer_list<QWidget*>{lblServerCache, chkServerCacheClear, chkServerCacheBuild})
        server->addWidget(w);

    QGroupBox* grpConvert =
        NewGroup(this, "grpConvert", QStringLiteral("ImageMagick-Installation (für Overlay notwendig)"));
    lblConvertPfad = Named(new QLabel(grpConvert), "lblConvertPfad");
    lblConvertPfad->setWordWrap(true);
    lblConvertVersion = Named(new QLabel(grpConvert), "lblConvertVersion");
    auto* convert = new QGridLayout(grpConvert);
    convert->addWidget(NewLabel(grpConvert, QStringLiteral("Pfad:")), 0, 0);
    convert->addWidget(lblConvertPfad, 0, 1);
    convert->addWidget(NewLabel(grpConvert, QStringLiteral("Version:")), 1, 0);
    convert->addWidget(lblConvertVersion, 1, 1);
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
    area->setColumnStretch(1, 1);
    area->setColumnStretch(2, 1);

    cmdAbbrechen = Named(new QPushButton(QStringLiteral("Abbrechen"), this), "cmdAbbrechen");
    cmdStart = Named(new QPushButton(QStringLiteral("Aktionen starten"), this), "cmdStart");
    cmdStart->setDefault(true);
    cmdAbbrechen->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdAbbrechen);
    buttons->addWidget(cmdStart);

    auto* layout = new QVBoxLayout(this);
    for (QWidget* w : std::initializer_list<QWidget*>{grpLokal, grpServer, grpConvert, grpArea})
        layout->addWidget(w);
    layout->addStretch(1);
    layout->addLayout(buttons);
    resize(QSize(382, 511).expandedTo(sizeHint()));

    connect(cmdStart, &QPushButton::clicked, this, &TfrmMapCacheConfig::cmdStartClick);
    connect(cmdAbbrechen, &QPushButton::clicked, this, &TfrmMapCacheConfig::cmdAbbrechenClick);

    // The progress window lives as long as the program and is reused.
    oFrmProgress = std::make_unique<TfrmProgress>(parent);
    oFrmProgress->OnCancel = [this](QObject* sender) { ProgressDialogCancel(sender); };
    oTransfer = std::make_unique<TTileTransfer>(*oFrmProgress, eStatus);
}

TfrmMapCacheConfig::~TfrmMapCacheConfig() = default;

void TfrmMapCacheConfig::ProgressDialogCancel(QObject*) { eStatus = stCancled; }

void TfrmMapCacheConfig::HideProgress() {
    // Hidden first: a visible window whose modality changes stays on Qt's
    // modal stack and would block the main window for good.
    oFrmProgress->hide();
    oFrmProgress->setWindowModality(Qt::NonModal);
}

int TfrmMapCacheConfig::ShowModal(const TMapKonfiguration& konfig, TMorlanMapKartensatz& kartensatz) {
    oKartensatz = &kartensatz;
    setWindowTitle(QStringLiteral("Cache für \"%1\" konfigurieren...").arg(kartensatz.NAME()));
    oImageMagickInfo =
        kartensatz.OverlayServer().isEmpty() ? konfig.ImageMagickInfo() : konfig.ImageMagickInfoChecked();
    lblConvertPfad->setText(oImageMagickInfo.Path.isEmpty() ? QStringLiteral("--- nicht vorhanden ---")
                                                            : oImageMagickInfo.Path);
    lblConvertVersion->setText(oImageMagickInfo.Version);
    oTransfer->SetImageMagickInfo(oImageMagickInfo);
    oTransfer->SetKartensatz(oKartensatz);

    for (QWidget* w : std::initializer_list<QWidget*>{txtDownloadPos1Lat, txtDownloadPos1Lon, txtDownloadPos2Lat,
                                                     txtDownloadPos2Lon, txtDownloadZoomMin, txtDownloadZoomMax})
        w->setEnabled(true);
    txtDownloadPos1Lat->setValue(konfig.DownloadDefault.Min.dLAT);
    txtDownloadPos1Lon->setValue(konfig.DownloadDefault.Min.dLON);
    txtDownloadZoomMin->setValue(konfig.DownloadDefault.Min.iZoom);
    txtDownloadPos2Lat->setValue(konfig.DownloadDefault.Max.dLAT);
    txtDownloadPos2Lon->setValue(konfig.DownloadDefault.Max.dLON);
    txtDownloadZoomMax->setValue(konfig.DownloadDefault.Max.iZoom);

    TProxyConnectionInfo proxy;
    konfig.ApplyTo(proxy);
    oTransfer->Http().SetProxy(proxy);

    return exec() == QDialog::Accepted ? mrOk : mrCancel;
}

void TfrmMapCacheConfig::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TfrmMapCacheConfig::FormShow() {
    HideProgress();
    eStatus = stIdle;
    const TMorlanMapKartensatz& k = *oKartensatz;

    SetLabel(lblServerCache, QStringLiteral("Server-Cache: (nicht definiert)"), TFarbe::Schwarz);
    for (QCheckBox* c : {chkServerCacheClear, chkServerCacheBuild}) {
        c->setEnabled(false);
        c->setChecked(false);
    }
    if (!k.CacheServer().isEmpty()) {
        SetLabel(lblServerCache, QStringLiteral("Server-Cache: ") + k.CacheServer(), TFarbe::Gelb);
        // A failed creation shows in the check that follows.
        QDir().mkpath(k.GetCachePathAbsServer());
        try {
            k.CheckFolderCacheServer();
            SetLabel(lblServerCache, lblServerCache->text(), TFarbe::Gruen);
            chkServerCacheClear->setEnabled(true);
            chkServerCacheBuild->setEnabled(true);
        } catch (const EOrbanaError& e) {
            Box(this, QStringLiteral("Beim der Prüfung des Server-Caches ist folgender Fehler aufgetreten:\r\n") +
                          e.Message(),
                QStringLiteral("Fehler"), TPromptIcon::Warning);
        }
        chkServerCacheClear->setChecked(false);
        chkServerCacheBuild->setChecked(true);
    }

    SetLabel(lblLokalCache, QStringLiteral("Lokaler Cache: (nicht definiert)"), TFarbe::Schwarz);
    for (QCheckBox* c : {chkLokalCacheClear, chkLokalCacheBuildInternet, chkLokalCacheBuildServer}) {
        c->setEnabled(false);
        c->setChecked(false);
    }
    if (!k.CacheLokal().isEmpty()) {
        SetLabel(lblLokalCache, QStringLiteral("Lokaler Cache: ") + k.CacheLokal(), TFarbe::Gelb);
        try {
            k.CheckFolderCacheLokal();
            SetLabel(lblLokalCache, lblLokalCache->text(), TFarbe::Gruen);
            chkLokalCacheClear->setEnabled(true);
            chkLokalCacheBuildInternet->setEnabled(true);
            chkLokalCacheBuildServer->setEnabled(!k.CacheServer().isEmpty());
        } catch (const EOrbanaError& e) {
            Box(this, QStringLiteral("Beim der Prüfung des lokalen Caches ist folgender Fehler aufgetreten:\r\n") +
                          e.Message(),
                QStringLiteral("Fehler"), TPromptIcon::Warning);
        }
        chkLokalCacheClear->setChecked(false);
        chkLokalCacheBuildInternet->setChecked(k.CacheServer().isEmpty());
        chkLokalCacheBuildServer->setChecked(!k.CacheServer().isEmpty());
    }

    // A map set that covers only part of the world fixes the area.
    if (k.HasCustomLimits()) {
        for (TRealEdit* e : {txtDownloadPos1Lat, txtDownloadPos1Lon, txtDownloadPos2Lat, txtDownloadPos2Lon})
            e->setEnabled(false);
        txtDownloadPos1Lat->setValue(k.LatMin());
        txtDownloadPos1Lon->setValue(k.LonMin());
        txtDownloadPos2Lat->setValue(k.LatMax());
        txtDownloadPos2Lon->setValue(k.LonMax());
        txtDownloadZoomMin->setValue(k.ZoomMin());
        txtDownloadZoomMax->setValue(k.ZoomMax());
    }
}

void TfrmMapCacheConfig::cmdAbbrechenClick() { done(QDialog::Rejected); }

void TfrmMapCacheConfig::cmdStartClick() {
    if (chkLokalCacheBuildInternet->isChecked() && chkLokalCacheBuildServer->isChecked()) {
        Box(this, QStringLiteral("Sie können den lokalen Cache nur aus einer Quelle (Server oder Internet) laden."),
            QStringLiteral("Fehler"), TPromptIcon::Warning);
        return;
    }
    try {
        Run();
    } catch (const EBenutzerabbruch&) {
        // The user's own abort needs no words.
        HideProgress();
        done(QDialog::Rejected);
    } catch (const EOrbanaError& e) {
        HideProgress();
        Box(this, QStringLiteral("Beim Aufbauen des Karten-Caches ist ein Fehler aufgetreten:\r\n") + e.Message(),
            QStringLiteral("Fehler"), TPromptIcon::Error);
        done(QDialog::Rejected);
    }
}

void TfrmMapCacheConfig::Run() {
    const int zoomLow = std::min(txtDownloadZoomMin->value(), txtDownloadZoomMax->value());
    const int zoomHigh = std::max(txtDownloadZoomMin->value(), txtDownloadZoomMax->value());
    const int levels = zoomHigh - zoomLow + 1;
    const TMapPosition posMin{std::min(txtDownloadPos1Lat->value(), txtDownloadPos2Lat->value()),
                              std::min(txtDownloadPos1Lon->value(), txtDownloadPos2Lon->value())};
    const TMapPosition posMax{std::max(txtDownloadPos1Lat->value(), txtDownloadPos2Lat->value()),
                              std::max(txtDownloadPos1Lon->value(), txtDownloadPos2Lon->value())};
    const bool serverClear = chkServerCacheClear->isChecked();
    const bool serverBuild = chkServerCacheBuild->isChecked();
    const bool lokalClear = chkLokalCacheClear->isChecked();
    const bool lokalFromServer = chkLokalCacheBuildServer->isChecked();
    const bool lokalFromInternet = chkLokalCacheBuildInternet->isChecked();

    if (oKartensatz->OSMServer().contains(kOsmDomainLabel, Qt::CaseInsensitive) &&
        !Ask(this,
             QStringLiteral(
                 "Die Openstreetmap-Nutzungsbedingungen verbieten den massenhafen Download von Tiles. Insbesondere "
                 "das Herunterladen größerer Gebiete auf Zoomstufe 16 oder höher ist ohne vorherige Absprache mit "
                 "einem OSM-Administrator untersagt. Wenn Sie regelmäßig große Mengen an Tiles herunterladen "
                 "möchten, empfehlen wir dringend die Installation eines eigenen lokalen Tile-Servers. Wollen Sie "
                 "trotzdem fortfahren?"),
             QStringLiteral("Tile-Download von OSM"), TPromptIcon::Information))
        throw EBenutzerabbruch(QStringLiteral("Benutzerabbruch OSM-Nutzerbedingungen"));

    eStatus = stDownloading;
    oTransfer->ResetFehler();
    TfrmProgress& progress = *oFrmProgress;
    progress.Reset();
    progress.SetTitleA(QStringLiteral("Karten Cache aufbauen"));
    progress.SetShowProgressTeil(false);
    // The dialog steps aside; only the progress window can be reached.
    progress.setWindowModality(Qt::ApplicationModal);
    progress.show();
    hide();

    const int gesamt = 1 + (serverClear ? 1 : 0) + (serverBuild ? levels : 0) + (lokalClear ? 1 : 0) +
                       (lokalFromServer ? 1 : 0) + (lokalFromInternet ? levels : 0);
    progress.InitProgressGesamt(QString(), gesamt);
    progress.StepProgressGesamt(QStringLiteral("Schritt 1: Erstelle Dateilisten ..."), 0);

    // Counted from the column and row ranges: no level's list is built.
    progress.InitProgressTeil(QString(), levels);
    std::uint64_t count = 0;
    for (int z = zoomLow; z <= zoomHigh; ++z) {
        progress.StepProgressTeil(QStringLiteral("Zoom-Level %1").arg(z), 0);
        count += CountTiles(posMin, posMax, z);
        progress.StepProgressTeil(1);
    }
    progress.StepProgressGesamt(1);

    if (count > 50000 && (serverBuild || lokalFromInternet) &&
        !Ask(this,
             QStringLiteral("Sie wollen eine sehr große Anzahl (%1) an Tiles aus dem Internet herunterladen. Bitte "
                            "beachten Sie, dass dies sehr lange dauern kann. Wollen Sie den Vorgang wirklich "
                            "fortsetzen?")
                 .arg(count),
             QStringLiteral("Langer Download"), TPromptIcon::Warning))
        throw EBenutzerabbruch();

    if (serverClear) {
        progress.SetShowProgressTeil(false);
        progress.StepProgressGesamt(QStringLiteral("Bereinige Server-Cache..."), 0);
        oTransfer->DeleteFiles(oKartensatz->GetCachePathAbsServer() + QStringLiteral("*.*"));
        progress.StepProgressGesamt(1);
    }
    if (lokalClear) {
        progress.SetShowProgressTeil(false);
        progress.StepProgressGesamt(QStringLiteral("Bereinige lokalen Cache..."), 0);
        oTransfer->DeleteFiles(oKartensatz->GetCachePathAbsLokal() + QStringLiteral("*.*"));
        progress.StepProgressGesamt(1);
    }
    if (serverBuild) {
        progress.InitProgressTeil(QString(), 100);
        progress.SetShowProgressTeil(true);
        oTransfer->BuildCacheServer(zoomLow, zoomHigh, posMin, posMax);
    }
    if (lokalFromServer) {
        progress.SetShowProgressTeil(false);
        QDir().mkpath(oKartensatz->GetCachePathAbsLokal());
        oTransfer->CopyFiles(oKartensatz->GetCachePathAbsServer() + QStringLiteral("*.*"),
                             oKartensatz->GetCachePathAbsLokal());
        progress.StepProgressGesamt(1);
    }
    if (lokalFromInternet) {
        progress.InitProgressTeil(QString(), 100);
        progress.SetShowProgressTeil(true);
        oTransfer->BuildCacheLokal(zoomLow, zoomHigh, posMin, posMax);
    }

    HideProgress();
    const TDateiFehler& fehler = oTransfer->Fehler();
    if (fehler.Anzahl > 0)
        Box(this,
            QStringLiteral("Der Vorgang wurde abgeschlossen, aber %1 Einträge konnten nicht entfernt oder kopiert "
                           "werden.\r\nDer erste: %2")
                .arg(fehler.Anzahl)
                .arg(fehler.Erster),
            QStringLiteral("Download abgeschlossen"), TPromptIcon::Warning);
    else
        Box(this, QStringLiteral("Der Download wurde erfolgreich abgeschlossen."),
            QStringLiteral("Download abgeschlossen"), TPromptIcon::Information);
    done(QDialog::Accepted);
}
