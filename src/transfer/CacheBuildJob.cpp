#include "transfer/CacheBuildJob.h"

#include "base/OrbanaError.h"
#include "base/mdlUniversal_Dateisystem.h"
#include "config/mdlOrbanaKonfiguration.h"
#include "mapsets/mdlKartensatz.h"

#include <QDir>
#include <QTimer>

QString TCacheBuildEnde::FehlendText() const {
    if (Fehlend == 0)
        return QString();
    return Fehlend == 1 ? QStringLiteral("1 Tile gibt es auf dem Server nicht.")
                        : QStringLiteral("%1 Tiles gibt es auf dem Server nicht.").arg(Fehlend);
}

QString TCacheBuildEnde::OverlayText() const {
    if (OhneOverlay == 0 || MitOverlay > 0)
        return QString();
    return (OhneOverlay == 1 ? QStringLiteral("Der Overlay-Server hat für das Tile kein Overlay geliefert.")
                             : QStringLiteral("Der Overlay-Server hat für keines der %1 Tiles ein Overlay geliefert.")
                                   .arg(OhneOverlay)) +
           QStringLiteral(" Bitte prüfen Sie die Adresse des Overlay-Servers.");
}

QString TCacheBuildEnde::DateiText(const QString& zeilenwechsel) const {
    if (Datei.Anzahl == 0)
        return QString();
    // Only a run that went to its end was "abgeschlossen".
    const bool abgeschlossen = Art == Erfolg;
    if (Datei.Anzahl == 1)
        return (abgeschlossen ? QStringLiteral("Der Vorgang wurde abgeschlossen, aber ein Eintrag konnte")
                              : QStringLiteral("Ein Eintrag konnte")) +
               QStringLiteral(" nicht entfernt oder kopiert werden:") + zeilenwechsel + Datei.Erster;
    return (abgeschlossen ? QStringLiteral("Der Vorgang wurde abgeschlossen, aber %1 Einträge konnten")
                          : QStringLiteral("%1 Einträge konnten"))
               .arg(Datei.Anzahl) +
           QStringLiteral(" nicht entfernt oder kopiert werden.") + zeilenwechsel + QStringLiteral("Der erste: ") +
           Datei.Erster;
}

QString TCacheBuildEnde::WiederholtText() const {
    if (Wiederholt == 0)
        return QString();
    return Wiederholt == 1 ? QStringLiteral("1 Tile musste erneut angefordert werden.")
                           : QStringLiteral("%1 Tiles mussten erneut angefordert werden.").arg(Wiederholt);
}

TCacheBuildJob::TCacheBuildJob(ITransferProgress& progress, QObject* parent)
    : QObject(parent), oProgress(progress), oTransfer(progress, eStatus, this) {}

void TCacheBuildJob::Einrichten(const TMapKonfiguration& konfig, const TImageMagickInfo& imageMagick) {
    TProxyConnectionInfo proxy;
    konfig.ApplyTo(proxy);
    oTransfer.Http().SetProxy(proxy);
    oTransfer.SetImageMagickInfo(imageMagick);
}

TCacheBuildAuswahl TCacheBuildJob::Vorgabe(const TMapKonfiguration& konfig, const TMorlanMapKartensatz& k) {
    TCacheBuildAuswahl a;
    if (k.HasCustomLimits()) {
        a.Pos1 = {k.LatMin(), k.LonMin()};
        a.Pos2 = {k.LatMax(), k.LonMax()};
        a.Zoom1 = k.ZoomMin();
        a.Zoom2 = k.ZoomMax();
    } else {
        a.Pos1 = {konfig.DownloadDefault.Min.dLAT, konfig.DownloadDefault.Min.dLON};
        a.Pos2 = {konfig.DownloadDefault.Max.dLAT, konfig.DownloadDefault.Max.dLON};
        a.Zoom1 = konfig.DownloadDefault.Min.iZoom;
        a.Zoom2 = konfig.DownloadDefault.Max.iZoom;
    }
    a.ServerAusInternet = !k.CacheServer().isEmpty();
    a.LokalAusInternet = !k.CacheLokal().isEmpty() && k.CacheServer().isEmpty();
    a.LokalVomServer = !k.CacheLokal().isEmpty() && !k.CacheServer().isEmpty();
    return a;
}

namespace {
// The check's message after the words that name the cache, or empty when it passed.
template <typename Check> QString Pruefung(const QString& welcher, Check&& check) {
    try {
        check();
        return QString();
    } catch (const EOrbanaError& e) {
        return QStringLiteral("Bei der Prüfung des %1 ist folgender Fehler aufgetreten:\r\n").arg(welcher) +
               e.Message();
    }
}
} // namespace

QString TCacheBuildJob::PruefeServerCache(const TMorlanMapKartensatz& k) {
    // A failed creation shows in the check that follows.
    QDir().mkpath(k.GetCachePathAbsServer());
    return Pruefung(QStringLiteral("Server-Caches"), [&] { k.CheckFolderCacheServer(); });
}

QString TCacheBuildJob::PruefeLokalenCache(const TMorlanMapKartensatz& k) {
    return Pruefung(QStringLiteral("lokalen Caches"), [&] { k.CheckFolderCacheLokal(); });
}

bool TCacheBuildJob::IstOeffentlicherOsmServer(const QString& adresse) {
    return adresse.contains(QLatin1String("openstreetmap."), Qt::CaseInsensitive);
}

void TCacheBuildJob::Cancel() {
    eStatus = stCancled;
    oTransfer.Abort();
}

void TCacheBuildJob::Start(const TMorlanMapKartensatz& k, const TCacheBuildAuswahl& a) {
    oKartensatz = &k;
    oTransfer.SetKartensatz(&k);
    oTransfer.ResetFehler();
    bLaeuft = true;
    const auto ask = [this](TCacheBuildFrage::TArt art, const QString& text, const QString& caption) {
        if (!OnFrage || !OnFrage({art, text, caption}))
            throw EBenutzerabbruch(art == TCacheBuildFrage::OsmNutzung
                                       ? QStringLiteral("Benutzerabbruch OSM-Nutzerbedingungen")
                                       : QStringLiteral("Benutzerabbruch"));
    };
    try {
        // Clearing or copying one of two nested caches would change the
        // other's tiles: refused before the questions, before anything changes.
        if ((a.ServerLeeren || a.LokalLeeren || a.LokalVomServer) && !k.CacheServer().isEmpty() &&
            !k.CacheLokal().isEmpty() &&
            CacheFoldersOverlap(k.GetCachePathAbsLokal(), k.GetCachePathAbsServer()))
            throw EOrbanaError(
                QStringLiteral(
                    "Der lokale Cache \"%1\" und der Server-Cache \"%2\" liegen ineinander oder sind "
                    "derselbe Ordner. Leeren und Kopieren würden die Tiles des anderen Caches verändern; "
                    "es wurde nichts verändert. Bitte wählen Sie zwei getrennte Ordner.")
                    .arg(QDir::toNativeSeparators(k.GetCachePathAbsLokal()),
                         QDir::toNativeSeparators(k.GetCachePathAbsServer())));
        // A cache set to the program folder (or above it) would take the
        // configuration with its tiles.
        for (const auto& [leeren, ordner] : {std::pair{a.ServerLeeren, k.GetCachePathAbsServer()},
                                             std::pair{a.LokalLeeren, k.GetCachePathAbsLokal()}})
            if (leeren && !ordner.isEmpty() && FolderWithin(GetAppDir(), ordner))
                throw EOrbanaError(
                    QStringLiteral("Der Cache-Ordner \"%1\" enthält den Programmordner \"%2\" mit der "
                                   "Konfiguration und wird deshalb nicht geleert; es wurde nichts "
                                   "verändert. Bitte wählen Sie einen eigenen Ordner für den Cache.")
                        .arg(QDir::toNativeSeparators(ordner), QDir::toNativeSeparators(GetAppDir())));
        const int zoomLow = std::min(a.Zoom1, a.Zoom2);
        const int zoomHigh = std::max(a.Zoom1, a.Zoom2);
        const int levels = zoomHigh - zoomLow + 1;
        oTransfer.SetParallel(IstOeffentlicherOsmServer(k.OSMServer()) ? std::min(a.Parallel, kMaxParallelOsm)
                                                                       : a.Parallel);
        oTransfer.SetVorhandeneUeberspringen(a.VorhandeneUeberspringen);
        if (!a.CaDatei.isEmpty())
            if (const QString mangel = TTileHttpClient::CaDateiMangel(a.CaDatei); !mangel.isEmpty())
                throw EOrbanaError(mangel);
        oTransfer.Http().SetCaDatei(a.CaDatei);
        const TMapPosition posMin{std::min(a.Pos1.lat, a.Pos2.lat), std::min(a.Pos1.lon, a.Pos2.lon)};
        const TMapPosition posMax{std::max(a.Pos1.lat, a.Pos2.lat), std::max(a.Pos1.lon, a.Pos2.lon)};

        if (IstOeffentlicherOsmServer(k.OSMServer()))
            ask(TCacheBuildFrage::OsmNutzung,
                QStringLiteral("Die Openstreetmap-Nutzungsbedingungen verbieten den massenhaften Download "
                               "von Tiles. Insbesondere "
                               "das Herunterladen größerer Gebiete auf Zoomstufe 16 oder höher ist ohne "
                               "vorherige Absprache mit "
                               "einem OSM-Administrator untersagt. Wenn Sie regelmäßig große Mengen an Tiles "
                               "herunterladen "
                               "möchten, empfehlen wir dringend die Installation eines eigenen lokalen "
                               "Tile-Servers. Wollen Sie "
                               "trotzdem fortfahren?"),
                QStringLiteral("Tile-Download von OSM"));

        eStatus = stDownloading;
        oProgress.Reset();
        oProgress.SetTitleA(QStringLiteral("Karten Cache aufbauen"));
        oProgress.SetShowProgressTeil(false);

        const int gesamt = 1 + (a.ServerLeeren ? 1 : 0) + (a.ServerAusInternet ? levels : 0) +
                           (a.LokalLeeren ? 1 : 0) + (a.LokalVomServer ? 1 : 0) +
                           (a.LokalAusInternet ? levels : 0);
        oProgress.InitProgressGesamt(QString(), gesamt);
        oProgress.Phase(TBauPhase::Zaehlen);
        oProgress.StepProgressGesamt(QStringLiteral("Schritt 1: Erstelle Dateilisten ..."), 0);

        // Counted from the column and row ranges: no level's list is built.
        oProgress.InitProgressTeil(QString(), levels);
        iAnzahl = 0;
        for (int z = zoomLow; z <= zoomHigh; ++z) {
            oProgress.StepProgressTeil(QStringLiteral("Zoom-Level %1").arg(z), 0);
            iAnzahl += CountTiles(posMin, posMax, z);
            oProgress.StepProgressTeil(1);
        }
        oProgress.StepProgressGesamt(1);
        const int downloads = (a.ServerAusInternet ? 1 : 0) + (a.LokalAusInternet ? 1 : 0);
        oTransfer.SetTilesGesamt(iAnzahl * static_cast<std::uint64_t>(downloads));

        if (iAnzahl > 50000 && (a.ServerAusInternet || a.LokalAusInternet))
            ask(TCacheBuildFrage::GrosserDownload,
                QStringLiteral(
                    "Sie wollen eine sehr große Anzahl (%1) an Tiles aus dem Internet herunterladen. "
                    "Bitte beachten Sie, dass dies sehr lange dauern kann. Wollen Sie den Vorgang "
                    "wirklich fortsetzen?")
                    .arg(iAnzahl),
                QStringLiteral("Langer Download"));
        // After both questions: they are asked while the window that started
        // the run is still in front.
        if (OnLaufBeginnt)
            OnLaufBeginnt();

        // The phases in their fixed order; each reports its end to the next.
        lstPhasen.clear();
        iPhase = 0;
        const auto clear = [this](TBauPhase phase, const QString& caption, const QString& folder) {
            return [this, phase, caption, folder](TFertig fertig) {
                oProgress.Phase(phase);
                oProgress.SetShowProgressTeil(false);
                oProgress.StepProgressGesamt(caption, 0);
                OrdnerSchritt(fertig, [&](TFertig step) {
                    return oTransfer.DeleteFiles(folder + QStringLiteral("*.*"), step);
                });
            };
        };
        if (a.ServerLeeren)
            lstPhasen.push_back(clear(TBauPhase::ServerLeeren, QStringLiteral("Bereinige Server-Cache..."),
                                      k.GetCachePathAbsServer()));
        if (a.LokalLeeren)
            lstPhasen.push_back(clear(TBauPhase::LokalLeeren, QStringLiteral("Bereinige lokalen Cache..."),
                                      k.GetCachePathAbsLokal()));
        if (a.ServerAusInternet)
            lstPhasen.push_back([=](TFertig fertig) {
                oProgress.Phase(TBauPhase::ServerLaden);
                oProgress.InitProgressTeil(QString(), 100);
                oProgress.SetShowProgressTeil(true);
                oTransfer.BuildCacheServer(zoomLow, zoomHigh, posMin, posMax, fertig);
            });
        if (a.LokalVomServer)
            lstPhasen.push_back([this](TFertig fertig) {
                oProgress.Phase(TBauPhase::LokalKopieren);
                oProgress.SetShowProgressTeil(false);
                // The copy makes the local folder first, on its worker.
                OrdnerSchritt(fertig, [this](TFertig step) {
                    return oTransfer.CopyFiles(oKartensatz->GetCachePathAbsServer() + QStringLiteral("*.*"),
                                               oKartensatz->GetCachePathAbsLokal(), step);
                });
            });
        if (a.LokalAusInternet)
            lstPhasen.push_back([=](TFertig fertig) {
                oProgress.Phase(TBauPhase::LokalLaden);
                oProgress.InitProgressTeil(QString(), 100);
                oProgress.SetShowProgressTeil(true);
                oTransfer.BuildCacheLokal(zoomLow, zoomHigh, posMin, posMax, fertig);
            });
    } catch (...) {
        return Ende(std::current_exception());
    }
    // From the loop, so the progress window is drawn before the work starts.
    QTimer::singleShot(0, this, &TCacheBuildJob::NextPhase);
}

// Clearing or copying: one overall step when it ends. One that has nothing to
// work on (no such folder) ends at once, as the old run went on regardless.
void TCacheBuildJob::OrdnerSchritt(TFertig fertig, const std::function<bool(TFertig)>& start) {
    const TFertig step = [this, fertig](std::exception_ptr error) {
        if (!error)
            oProgress.StepProgressGesamt(1);
        fertig(error);
    };
    if (!start(step))
        QTimer::singleShot(0, this, [step] { step(nullptr); });
}

void TCacheBuildJob::NextPhase() {
    if (!bLaeuft)
        return;
    // After a cancel no further phase begins.
    if (eStatus == stCancled)
        return Ende(std::make_exception_ptr(EBenutzerabbruch()));
    if (iPhase >= lstPhasen.size())
        return Ende(nullptr);
    lstPhasen[iPhase++]([this](std::exception_ptr error) {
        if (error)
            return Ende(error);
        NextPhase();
    });
}

void TCacheBuildJob::Ende(std::exception_ptr error) {
    if (!bLaeuft)
        return;
    bLaeuft = false;
    TCacheBuildEnde ende;
    ende.Datei = oTransfer.Fehler();
    ende.Wiederholt = oTransfer.Wiederholt();
    ende.Geladen = oTransfer.Geladen();
    ende.GeladenBytes = oTransfer.GeladenBytes();
    ende.Uebersprungen = oTransfer.Uebersprungen();
    ende.Kopiert = oTransfer.Kopiert();
    ende.Fehlend = oTransfer.Fehlend();
    ende.OhneOverlay = oTransfer.OhneOverlay();
    ende.MitOverlay = oTransfer.MitOverlay();
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const EBenutzerabbruch& e) {
        ende.Art = TCacheBuildEnde::Abbruch;
        ende.Meldung = e.Message();
    } catch (const EOrbanaError& e) {
        ende.Art = TCacheBuildEnde::Fehler;
        ende.Meldung = e.Message();
    } catch (const std::exception& e) {
        ende.Art = TCacheBuildEnde::Fehler;
        ende.Meldung = QString::fromLocal8Bit(e.what());
    }
    lstPhasen.clear();
    if (OnEnde)
        OnEnde(ende);
}
