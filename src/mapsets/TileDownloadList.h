#pragma once

#include "base/mdlUniversal_Dateisystem.h"

#include "mapsets/MorlanMap_JALMath.h"

#include <QString>
#include <cstdint>
#include <vector>

class TMorlanMapKartensatz;

// The four places of one tile. A field stays empty when the map set has no
// such source or folder.
struct TDateinamenMapTile {
    QString DateiLokal;    // file in the local cache
    QString DateiServer;   // file in the server cache
    QString DateiInternet; // address on the tile server
    QString DateiOverlay;  // address on the overlay server
};

using TDateinamenMapTileListe = std::vector<TDateinamenMapTile>;

// Zoom levels whose tile numbers fit a 32-bit number.
constexpr int kMaxTileZoom = 30;

// Raises EOrbanaError for a zoom level outside 0 … 30.
void CheckTileZoom(int zoom);

// The columns x1 … x2 and rows y1 … y2 of one zoom level that an area between
// two corners (in any order) touches. They stay within the map's 2^z columns
// and rows: longitude 180 lies in the last column, latitudes from the map's
// southern edge down to the south pole in the last row, and positions west or
// north of the map, or no number at all, in the first.
struct TTileRange {
    int Zoom = 0;
    std::int32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    TTileRange() = default;
    // Raises EOrbanaError for a zoom level outside 0 … 30.
    TTileRange(const TMapPosition& pos1, const TMapPosition& pos2, int zoom);
    std::uint64_t Count() const { return (std::uint64_t(x2 - x1) + 1) * (std::uint64_t(y2 - y1) + 1); }
    bool Contains(std::int32_t x, std::int32_t y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
};

// Number of tiles of the area over the zoom levels zoomMin … zoomMax (none
// when zoomMin > zoomMax), from the tile ranges alone.
std::uint64_t CountTiles(const TMapPosition& posMin, const TMapPosition& posMax, int zoomMin, int zoomMax);
std::uint64_t CountTiles(const TMapPosition& posMin, const TMapPosition& posMax, int zoom);

// Yields the tiles of one zoom level one at a time, column by column and row
// by row within a column: the same records in the same order as
// GenerateDownloadList, without holding the level in memory.
class TTileWalk {
    // A base and its pattern, cut at the "%d" placeholders once.
    struct TSchema {
        bool Aktiv = false;
        int Platzhalter = 0; // "%d" found, at most three
        QString Kopf;        // base, text before the first "%d", zoom, text up to the column
        QString Mitte;       // text between column and row
        QString Rest;        // text after the row
    };

public:
    // The file names in this system's path style; the other one only for tests.
    TTileWalk(const TMorlanMapKartensatz& kartensatz, const TMapPosition& posMin, const TMapPosition& posMax,
              int zoom, TPathStyle style = HostPathStyle());
    bool Next(TDateinamenMapTile& tile);
    std::uint64_t Count() const;
    // The four places of the one tile x, y at the zoom level.
    static TDateinamenMapTile Orte(const TMorlanMapKartensatz& kartensatz, int zoom, std::int32_t x, std::int32_t y,
                                   TPathStyle style = HostPathStyle());

    // The cache file of any tile of one zoom level, in the local or the
    // server cache: the map set's folder and pattern are looked at once,
    // not for every tile.
    class TCacheOrt {
    public:
        TCacheOrt(const TMorlanMapKartensatz& kartensatz, int zoom, bool serverCache = false,
                  TPathStyle style = HostPathStyle());
        QString Datei(std::int32_t x, std::int32_t y) const;

    private:
        TSchema oSchema;
    };

private:
    static TSchema MakeSchema(const QString& base, const QString& pattern, int zoom, bool datei, TPathStyle style);
    static QString Fill(const TSchema& s, const QString& column, std::int32_t row);

    TSchema oLokal, oServer, oInternet, oOverlay;
    TTileRange oRange;
    std::int64_t iX = 0, iY = 0;
    QString sColumn;
};
