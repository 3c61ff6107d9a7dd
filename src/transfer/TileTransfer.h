#pragma once

#include "config/ImageMagickLookup.h"
#include "mapsets/MorlanMap_JALMath.h"
#include "mapsets/TileDownloadList.h"
#include "transfer/TileHttpClient.h"
#include "transfer/TransferProgress.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <memory>

class QProcess;
class TMorlanMapKartensatz;

Q_DECLARE_LOGGING_CATEGORY(lcTransfer)

// Entries that clearing or copying could not handle: the run goes on, but
// does not end as a plain success.
struct TDateiFehler {
    int Anzahl = 0;
    QString Erster; // the first entry with its reason
    void Add(const QString& path, const QString& reason);
};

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
    void SetImageMagickInfo(const TImageMagickInfo& info) { oImageMagickInfo = info; }
    void SetKartensatz(const TMorlanMapKartensatz* kartensatz) { oKartensatz = kartensatz; }

    void DownloadFile(const QString& source, const QString& target, TFertig fertig);
    void DownloadTile(const QString& base, const QString& overlay, const QString& target, TFertig fertig);
    // Removes every entry of the folder that `pattern` (folder + "*.*")
    // names, in slices that return to the loop. False when there is nothing
    // it may clear (no such folder, a drive's root); `fertig` then never
    // runs. An entry that cannot be removed is noted in Fehler().
    bool DeleteFiles(const QString& pattern, TFertig fertig);
    // Copies every entry of the folder `source` (folder + "*.*") names into
    // `target`, replacing existing files; failures are noted as above. A
    // folder is never copied onto or into itself. False without a source.
    bool CopyFiles(const QString& source, const QString& target, TFertig fertig);
    void BuildCacheServer(int zoomFrom, int zoomTo, const TMapPosition& posMin, const TMapPosition& posMax,
                          TFertig fertig);
    void BuildCacheLokal(int zoomFrom, int zoomTo, const TMapPosition& posMin, const TMapPosition& posMax,
                         TFertig fertig);
    // Ends what is in flight at once (transfer, conversion); the operation
    // reports EBenutzerabbruch.
    void Abort();

    const TDateiFehler& Fehler() const { return oFehler; }
    void ResetFehler() { oFehler = TDateiFehler(); }

private:
    struct TOrdnerLauf;
    struct TStufenLauf;
    void BuildCache(bool server, int zoomFrom, int zoomTo, const TMapPosition& posMin, const TMapPosition& posMax,
                    TFertig fertig);
    void NextTile();
    void NextSlice();
    void RunConvert(const QStringList& arguments, const QString& parameterText, std::function<void(int)> exitCode,
                    TFertig failed);
    // Reports an end from the loop, never from inside the call that began it.
    void Later(TFertig fertig, std::exception_ptr error = nullptr);

    ITransferProgress& oProgress;
    const TStatus& oStatus;
    TTileHttpClient oHttp;
    TImageMagickInfo oImageMagickInfo;
    const TMorlanMapKartensatz* oKartensatz = nullptr;
    TDateiFehler oFehler;
    std::unique_ptr<TOrdnerLauf> oOrdnerLauf;
    std::unique_ptr<TStufenLauf> oStufenLauf;
    QProcess* oConvert = nullptr;   // the conversion in flight
    TFertig fnConvertAbbruch;       // how Abort() ends it
};
