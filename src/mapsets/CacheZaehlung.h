#pragma once

#include "mapsets/MorlanMap_JALMath.h"
#include "mapsets/TileDownloadList.h"

#include <QObject>
#include <cstdint>
#include <memory>
#include <vector>

class TMorlanMapKartensatz;

// How many tiles of an area and zoom range there are, per level and in all,
// and how many the local and the server cache already hold. The totals are
// counted at once from the ranges; the look into the caches walks the tiles
// in slices on the event loop, so a window stays usable whatever the area,
// and a new area simply starts it again.
class TCacheZaehlung : public QObject {
    Q_OBJECT
public:
    explicit TCacheZaehlung(QObject* parent = nullptr);
    ~TCacheZaehlung() override;

    void Start(const TMorlanMapKartensatz& kartensatz, const TMapPosition& pos1, const TMapPosition& pos2,
               int zoom1, int zoom2);
    void Stop();
    bool Laeuft() const { return oWalk != nullptr; }
    std::uint64_t Gesamt() const { return iGesamt; }
    std::uint64_t Lokal() const { return iLokal; }
    std::uint64_t Server() const { return iServer; }
    // "12.480 Tiles, davon 9.311 im lokalen Cache" (or "… wird geprüft …").
    QString Text() const;
    // "Zoom-Level 12: 6 · 13: 20 · 14: 72"
    QString StufenText() const;

signals:
    void Fertig();

private:
    void Slice();

    const TMorlanMapKartensatz* oKartensatz = nullptr;
    TMapPosition oMin, oMax;
    int iZoomVon = 0, iZoom = 0, iZoomBis = -1;
    std::unique_ptr<TTileWalk> oWalk;
    std::vector<std::uint64_t> lstStufen; // tiles of each level from iZoomVon on
    std::uint64_t iGesamt = 0;
    std::uint64_t iLokal = 0;
    std::uint64_t iServer = 0;
    bool bLokal = false, bServer = false; // which caches the map set has
    int iLauf = 0;                        // a newer Start makes older slices stop
};
