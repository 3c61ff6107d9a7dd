#pragma once

#include "base/DateiArbeiter.h"
#include "config/ImageMagickLookup.h"
#include "mapsets/MorlanMap_JALMath.h"
#include "mapsets/TileDownloadList.h"
#include "transfer/TileHttpClient.h"
#include "transfer/TransferProgress.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <map>
#include <memory>
#include <vector>

class QProcess;
class TKompositionsArbeiter;
class QLockFile;
class QTemporaryDir;
class QTimer;
class TMorlanMapKartensatz;

Q_DECLARE_LOGGING_CATEGORY(lcTransfer)

// Entries that clearing or copying could not handle: the run goes on, but
// does not end as a plain success.
struct TDateiFehler {
    int Anzahl = 0;
    QString Erster; // the first entry with its reason
    void Add(const QString& path, const QString& reason);
    void Dazu(const TDateiFehler& weitere);
};

struct TOrdnerErgebnis;

// The single transfer operations of a cache build: fetch a tile (laying an
// overlay over it with ImageMagick), clear and copy cache folders, and the
// per-zoom loops that fill a cache from the internet. Each runs on the Qt
// event loop and reports its end through a TFertig callback, always from the
// loop; nothing here waits, runs the loop itself or shows a window.
class TTileTransfer : public QObject {
    Q_OBJECT
public:
    // The progress and the run state belong to the caller and outlive this.
    TTileTransfer(ITransferProgress& progress, const TStatus& status, QObject* parent = nullptr);
    ~TTileTransfer() override;

    TTileHttpClient& Http() { return oHttp; }
    void SetImageMagickInfo(const TImageMagickInfo& info);
    const TImageMagickInfo& ImageMagickInfo() const { return oImageMagickInfo; }
    void SetKartensatz(const TMorlanMapKartensatz* kartensatz) { oKartensatz = kartensatz; }

    // Tiles in flight at once, 1 to kMaxParallel (1: one after the other as ever).
    void SetParallel(int n);
    static constexpr int kMaxParallel = 64;
    int Parallel() const { return iParallel; }
    // A tile whose file exists and is not empty is not fetched again.
    void SetVorhandeneUeberspringen(bool skip) { bUeberspringen = skip; }
    // Tiles the build loops handle in all, for the progress's figures.
    void SetTilesGesamt(std::uint64_t n) { iTilesGesamt = n; }
    // Tiles that needed at least one retry since the last ResetFehler().
    int Wiederholt() const { return iWiederholt; }
    // What the build loops and copies did since the last ResetFehler():
    // tiles fetched and stored, tiles skipped as already stored, files
    // copied, tiles the tile server does not have (404, skipped).
    std::uint64_t Geladen() const { return iGeladen; }
    qint64 GeladenBytes() const { return iGeladenBytes; }
    std::uint64_t Uebersprungen() const { return iUebersprungen; }
    std::uint64_t OhneOverlay() const { return iOhneOverlay; }
    std::uint64_t MitOverlay() const { return iMitOverlay; }
    std::uint64_t Kopiert() const { return iKopiert; }
    std::uint64_t Fehlend() const { return iFehlend; }
    // How long one overlay composition may take before it is ended and its
    // tile fails (a minute).
    void SetKonvertierungLimitMs(int ms) { iKonvertierungLimitMs = ms; }

    // A transient failure is tried again up to three more times after
    // growing waits (or the server's Retry-After, up to 60 s).
    void DownloadFile(const QString& source, const QString& target, TFertig fertig);
    // With an overlay both tiles are composed in a temporary folder of the
    // run; an overlay that answers 404 or 204 (or nothing) leaves the base
    // tile as it is. In the build loops a base tile that answers 404 is
    // counted as missing and the loop goes on.
    void DownloadTile(const QString& base, const QString& overlay, const QString& target, TFertig fertig);
    // Removes every entry of the folder that `pattern` (folder + "*.*")
    // names, in slices that return to the loop. False when there is nothing
    // it may clear (no such folder, a drive's root); `fertig` then never
    // runs. An entry that cannot be removed is noted in Fehler(). A cancel
    // ends it at the next slice with EBenutzerabbruch.
    bool DeleteFiles(const QString& pattern, TFertig fertig);
    // Copies every entry of the folder `source` (folder + "*.*") names into
    // `target`, replacing existing files; failures are noted as above. A
    // copy onto or into its source fails before anything is copied. False
    // without a source.
    bool CopyFiles(const QString& source, const QString& target, TFertig fertig);
    void BuildCacheServer(int zoomFrom, int zoomTo, const TMapPosition& posMin, const TMapPosition& posMax,
                          TFertig fertig);
    void BuildCacheLokal(int zoomFrom, int zoomTo, const TMapPosition& posMin, const TMapPosition& posMax,
                         TFertig fertig);
    // Ends what is in flight at once (transfer, conversion); the operation
    // reports EBenutzerabbruch. Clearing and copying end at their next entry,
    // or after kOrdnerAbbruchFristMs when a file call hangs.
    void Abort();
    static constexpr int kOrdnerAbbruchFristMs = 2000;

    const TDateiFehler& Fehler() const { return oFehler; }
    void ResetFehler() {
        oFehler = TDateiFehler();
        iWiederholt = 0;
        iTilesFertig = 0;
        iGeladen = iUebersprungen = iKopiert = iFehlend = iOhneOverlay = iMitOverlay = 0;
        iGeladenBytes = 0;
    }

private:
    struct TStufenLauf;
    void BuildCache(bool server, int zoomFrom, int zoomTo, const TMapPosition& posMin,
                    const TMapPosition& posMax, TFertig fertig);
    void NextTile();
    void SchedulePump();
    void OrdnerLauf(std::function<TOrdnerErgebnis(const TDateiArbeiter::TAbbruch&)> arbeit, TFertig fertig);
    // Ends folder run `lauf` with what its work did, or with `fehler` when it gave nothing.
    void OrdnerEnde(int lauf, std::exception_ptr fehler, const TOrdnerErgebnis* ergebnis = nullptr);
    // What became of one tile of a build, for the closing counts.
    struct TKachelVerlauf {
        bool Wiederholt = false;  // at least one retry
        bool OhneOverlay = false; // the overlay server had nothing for it
        bool Behalten = false;    // a whole tile was already there and stays
        qint64 Bytes = -1;        // the size stored, where known without a look at the file
    };
    void Versuch(const QString& source, const QString& target, int versuch,
                 std::shared_ptr<TKachelVerlauf> verlauf, TFertig fertig);
    void DownloadTileMarked(const QString& base, const QString& overlay, const QString& target,
                            std::shared_ptr<TKachelVerlauf> verlauf, TFertig fertig);
    // Starts ImageMagick, at most one per core at a time; the rest wait.
    // One that outlasts the limit is ended and `failed` names `tile`.
    void RunConvert(const QStringList& arguments, const QString& parameterText, const QString& tile,
                    std::function<void(int)> exitCode, TFertig failed);
    void StartConvert(const QStringList& arguments, const QString& parameterText, const QString& tile,
                      std::function<void(int)> exitCode, TFertig failed);
    // Lays `oben` over `unten` into `ziel` (files of the run's temporary
    // folder): by the composition programs, else with convert. `fertig` runs
    // from the loop.
    void Komponieren(const QString& unten, const QString& oben, const QString& ziel, const QString& tile,
                     TFertig fertig);
    // Forgets a conversion; one still running is killed and awaited, so no
    // process object ever goes while its program runs.
    void EndConvert(QProcess* process);
    // The run's folder for overlay temporaries, made beside `anchor` (else in
    // the system's temporary folder) when the first user needs it and removed
    // when the last one lets go.
    QString TempHalten(const QString& anchor);
    void TempFreigeben();
    // Reports an end from the loop, never from inside the call that began it.
    void Later(TFertig fertig, std::exception_ptr error = nullptr);

    ITransferProgress& oProgress;
    const TStatus& oStatus;
    TTileHttpClient oHttp;
    TImageMagickInfo oImageMagickInfo;
    const TMorlanMapKartensatz* oKartensatz = nullptr;
    TDateiFehler oFehler;
    TDateiArbeiter oDateien; // clearing and copying
    TFertig oOrdnerFertig;   // of the folder run in flight
    int iOrdnerLauf = 0;
    std::unique_ptr<TStufenLauf> oStufenLauf;
    int iParallel = 1;
    bool bUeberspringen = false;
    int iWiederholt = 0;
    std::uint64_t iTilesGesamt = 0;
    std::uint64_t iTilesFertig = 0;
    std::uint64_t iGeladen = 0;
    qint64 iGeladenBytes = 0; // the stored size of the tiles fetched
    std::uint64_t iUebersprungen = 0;
    std::uint64_t iOhneOverlay = 0; // stored as the base tile: the overlay server had nothing
    std::uint64_t iMitOverlay = 0;  // composed from base and overlay
    std::uint64_t iKopiert = 0;
    std::uint64_t iFehlend = 0;
    int iKonvertierungLimitMs = 60000;
    std::unique_ptr<QTemporaryDir> oTempOrdner;
    std::unique_ptr<QLockFile> oTempSperre;
    int iTempNutzer = 0; // the build loop and each overlay tile in flight
    bool bPumpGeplant = false;
    std::map<QProcess*, TFertig> mapConvert; // conversions in flight, with how Abort() ends each
    std::unique_ptr<TKompositionsArbeiter> oKomposition; // made when first needed
    std::vector<std::pair<std::function<void()>, TFertig>> lstConvertWarten; // start, and how Abort() ends it
    std::map<QTimer*, TFertig> mapWarten;                                    // retries waiting for their time
};
