#pragma once

#include "transfer/TileTransfer.h"

#include <QObject>
#include <cstdint>
#include <functional>
#include <vector>

class TMapKonfiguration;
class TMorlanMapKartensatz;

// What the user chose for one cache build: the area, the zoom range (either
// order) and the five actions.
struct TCacheBuildAuswahl {
    TMapPosition Pos1;
    TMapPosition Pos2;
    int Zoom1 = 1;
    int Zoom2 = 18;
    bool ServerLeeren = false;
    bool ServerAusInternet = false;
    bool LokalLeeren = false;
    bool LokalVomServer = false;
    bool LokalAusInternet = false;
    int Parallel = 1;                    // tiles in flight at once
    bool VorhandeneUeberspringen = false; // resume: stored tiles are not fetched again
    QString CaDatei;                      // certificates trusted beside the system's, empty for none
};

// The two questions a build asks before it changes anything.
struct TCacheBuildFrage {
    enum TArt { OsmNutzung, GrosserDownload } Art;
    QString Text;
    QString Caption;
};

// How a build ended. A cancel or a question answered no is Abbruch.
struct TCacheBuildEnde {
    enum TArt { Erfolg, Abbruch, Fehler } Art = Erfolg;
    QString Meldung;     // the error's message
    TDateiFehler Datei;  // entries clearing or copying could not handle
    int Wiederholt = 0;  // tiles that needed a retry
    // What the run did with the tiles, for the closing words.
    std::uint64_t Geladen = 0;       // tiles fetched from the servers and stored
    qint64 GeladenBytes = 0;         // the size of those tiles as stored
    std::uint64_t Uebersprungen = 0; // tiles already stored whole and not fetched again
    std::uint64_t Kopiert = 0;       // files copied from the server cache to the local cache
    std::uint64_t Fehlend = 0;       // tiles the tile server does not have (404): skipped
    std::uint64_t OhneOverlay = 0;   // stored without overlay: the overlay server had nothing for them
    std::uint64_t MitOverlay = 0;    // composed from base and overlay

    // "N Tiles gibt es auf dem Server nicht.", empty when none were missing.
    QString FehlendText() const;
    // The warning when the overlay server had nothing for any tile (a wrong
    // address looks just like that), else empty.
    QString OverlayText() const;
    // "… ein Eintrag konnte …" / "N Einträge konnten …": the entries clearing or
    // copying could not handle, with the first of them; empty when none. Only
    // a run that went to its end is said to be "abgeschlossen".
    QString DateiText(const QString& zeilenwechsel) const;
    // "N Tiles mussten erneut angefordert werden.", empty when none.
    QString WiederholtText() const;
};

// The whole cache build of one map set: the usage question of the public
// service, the count, the question before a large download, then clearing,
// filling the server cache, copying it to the local cache and filling the
// local cache, always in this order, with overall and part progress. It runs
// on the event loop; the window and the command line only collect the
// choices, answer the questions and draw the progress.
class TCacheBuildJob : public QObject {
    Q_OBJECT
public:
    explicit TCacheBuildJob(ITransferProgress& progress, QObject* parent = nullptr);

    TTileTransfer& Transfer() { return oTransfer; }
    TStatus Status() const { return eStatus; }
    // Tiles of the area over the zoom range, known once the run has counted.
    std::uint64_t Anzahl() const { return iAnzahl; }

    // Answers a question: true to go on. Without an answer the run stops.
    std::function<bool(const TCacheBuildFrage&)> OnFrage;
    // The run begins (after both questions): time to show the progress.
    std::function<void()> OnLaufBeginnt;
    // The run is over; called once per Start, from the event loop or, when a
    // question or the refusal of nested caches ends it, from inside Start.
    std::function<void(const TCacheBuildEnde&)> OnEnde;

    // Takes the proxy and ImageMagick from the configuration.
    void Einrichten(const TMapKonfiguration& konfig, const TImageMagickInfo& imageMagick);
    void Start(const TMorlanMapKartensatz& kartensatz, const TCacheBuildAuswahl& auswahl);
    // As the progress window's "Abbrechen": downloads stop at once, clearing
    // and copying at their next slice, no later phase begins; the run ends
    // as Abbruch.
    void Cancel();

    // The choice a build starts with: the map set's own limits when it has
    // them, else the configuration's download area; the server cache filled
    // from the internet, the local cache from the server cache or, without
    // one, from the internet.
    static TCacheBuildAuswahl Vorgabe(const TMapKonfiguration& konfig, const TMorlanMapKartensatz& k);
    // The folder check before a build: empty when the cache can be used,
    // otherwise what to tell the user. The server cache's folder is created.
    static QString PruefeServerCache(const TMorlanMapKartensatz& k);
    static QString PruefeLokalenCache(const TMorlanMapKartensatz& k);

    // The domain label of the public OpenStreetMap tile service.
    static bool IstOeffentlicherOsmServer(const QString& adresse);
    // Its usage policy asks for two connections at most.
    static constexpr int kMaxParallelOsm = 2;

private:
    void NextPhase();
    void OrdnerSchritt(TFertig fertig, const std::function<bool(TFertig)>& start);
    void Ende(std::exception_ptr error);

    TStatus eStatus = stIdle;
    ITransferProgress& oProgress;
    TTileTransfer oTransfer;
    const TMorlanMapKartensatz* oKartensatz = nullptr;
    std::vector<std::function<void(TFertig)>> lstPhasen;
    size_t iPhase = 0;
    std::uint64_t iAnzahl = 0;
    bool bLaeuft = false;
};
