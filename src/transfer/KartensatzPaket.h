#pragma once

#include "mapsets/MorlanMap_JALMath.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class TMapKonfiguration;
class TMorlanMapKartensatz;

// A map set with its tiles in one ZIP file "NAME.orbana.zip", to bring a
// cache to machines without a network: "kartensatz.xml" holds the one `map`
// element as the configuration file writes it and the package's figures;
// "tiles/Z/X/Y.ext" the tiles, stored uncompressed (they are compressed
// pictures already), in level, column, row order.
namespace KartensatzPaket {

// What a package holds, read from its "kartensatz.xml".
struct TInhalt {
    std::unique_ptr<TMorlanMapKartensatz> Kartensatz;
    std::uint64_t Tiles = 0;
    int ZoomVon = 0, ZoomBis = -1;
    qint64 Bytes = 0; // of the tiles, uncompressed
    // What the tiles take on a disk, in whole blocks of 4 KiB with a folder
    // for each column: small tiles take far more than their bytes.
    qint64 Platzbedarf = 0;
};

// Where a package run stands.
struct TStand {
    enum TSchritt {
        Sammeln,   // export: the tiles of the area are looked at
        Schreiben, // export: the package is written
        Entpacken  // import: the tiles are written into the folder
    } Schritt = Sammeln;
    // Sammeln: places looked at of all places of the area and levels;
    // otherwise the package's tiles done of all.
    std::uint64_t Tiles = 0, TilesGesamt = 0;
    std::uint64_t Gefunden = 0; // Sammeln: whole pictures found so far
    qint64 Bytes = 0, BytesGesamt = 0;
};
// Called often; false asks to cancel (the call then raises EBenutzerabbruch).
using TFortschritt = std::function<bool(const TStand&)>;

struct TAuswahl {
    TMapPosition Pos1, Pos2;
    int Zoom1 = 0, Zoom2 = 0;
    bool AusServerCache = false; // else the local cache
};

// Writes the whole pictures of the cache within the area and levels into
// `datei`. The package is made beside its target and takes its place only
// when complete: a cancel, a failure or a full disk leave no partial file.
// An area without any such tile raises EOrbanaError. Returns the tiles written.
std::uint64_t Exportieren(const TMorlanMapKartensatz& kartensatz, const TAuswahl& auswahl,
                          const QString& datei, const TFortschritt& fortschritt);

// Reads and checks the package's directory and its "kartensatz.xml"; an
// entry that could write outside the target folder, a package without its
// description or one the map set refuses raise EOrbanaError.
TInhalt Lesen(const QString& datei);

// Unpacks the tiles into the folder `ordner` (made when missing). Tiles
// already there stay unless `ersetzen`. Checks the free space first and each
// entry's checksum. Returns the tiles written.
std::uint64_t Entpacken(const QString& datei, const QString& ordner, bool ersetzen,
                        const TFortschritt& fortschritt);

// The file name a package of the map set gets by default: "NAME.orbana.zip",
// with characters no file name may hold replaced.
QString Dateiname(const QString& kartensatzName);
// The folder a package's tiles go to by default: beside the package, named after it.
QString VorgabeOrdner(const QString& datei);

// `name`, or "`name` (2)", "`name` (3)" … when a map set of the configuration has it.
QString FreierName(const TMapKonfiguration& konfig, const QString& name);
// Raises EOrbanaError when the map set cannot have these caches: the same
// folder, or one inside the other.
void PruefeCaches(const TMorlanMapKartensatz& kartensatz, const QString& cacheLokal,
                  const QString& cacheServer);
// Adds a copy of the package's map set to the configuration as its last one,
// with the caches given and a name not yet taken ("NAME (2)", "NAME (3)" …).
TMorlanMapKartensatz& Aufnehmen(TMapKonfiguration& konfig, const TMorlanMapKartensatz& kartensatz,
                                const QString& cacheLokal, const QString& cacheServer);

} // namespace KartensatzPaket
