#pragma once

#include "transfer/TileHttpClient.h"
#include "transfer/TransferProgress.h"
#include "config/ImageMagickLookup.h"
#include "mapsets/MorlanMap_JALMath.h"

#include <QLoggingCategory>
#include <QString>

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
// per-zoom loops that fill a cache from the internet. Failures raise
// EOrbanaError; nothing here shows a window.
class TTileTransfer {
public:
    // The progress and the run state belong to the caller and outlive this.
    TTileTransfer(ITransferProgress& progress, const TStatus& status);

    TTileHttpClient& Http() { return oHttp; }
    void SetImageMagickInfo(const TImageMagickInfo& info) { oImageMagickInfo = info; }
    void SetKartensatz(const TMorlanMapKartensatz* kartensatz) { oKartensatz = kartensatz; }

    void DownloadFile(const QString& source, const QString& target);
    void DownloadTile(const QString& base, const QString& overlay, const QString& target);
    // Removes every entry of the folder that `pattern` (folder + "*.*") names.
    // An entry that cannot be removed is noted in Fehler() and the rest goes on.
    bool DeleteFiles(const QString& pattern);
    // Copies every entry of the folder `source` (folder + "*.*") names into
    // `target`, replacing existing files; failures are noted as above. A
    // folder is never copied onto or into itself.
    bool CopyFiles(const QString& source, const QString& target);
    const TDateiFehler& Fehler() const { return oFehler; }
    void ResetFehler() { oFehler = TDateiFehler(); }
    void BuildCacheServer(int zoomFrom, int zoomTo, const TMapPosition& posMin, const TMapPosition& posMax);
    void BuildCacheLokal(int zoomFrom, int zoomTo, const TMapPosition& posMin, const TMapPosition& posMax);

private:
    void BuildCache(bool server, int zoomFrom, int zoomTo, const TMapPosition& posMin, const TMapPosition& posMax);
    int RunConvert(const QStringList& arguments, const QString& parameterText);

    ITransferProgress& oProgress;
    const TStatus& oStatus;
    TTileHttpClient oHttp;
    TImageMagickInfo oImageMagickInfo;
    const TMorlanMapKartensatz* oKartensatz = nullptr;
    TDateiFehler oFehler;
};
