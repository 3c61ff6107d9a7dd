#pragma once

#include "mapsets/MorlanMap_JALMath.h"
#include "mapsets/TileDownloadList.h"

#include <QObject>
#include <cstdint>
#include <memory>

class TMorlanMapKartensatz;

// How many tiles of an area and zoom range the local cache already holds.
// The total is counted at once from the ranges; the look into the cache
// walks the tiles in slices on the event loop, so a window stays usable
// whatever the area, and a new area simply starts it again.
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
    // "12.480 Tiles, davon 9.311 im lokalen Cache" (or "… wird geprüft …").
    QString Text() const;

signals:
    void Fertig();

private:
    void Slice();

    const TMorlanMapKartensatz* oKartensatz = nullptr;
    TMapPosition oMin, oMax;
    int iZoom = 0, iZoomBis = -1;
    std::unique_ptr<TTileWalk> oWalk;
    std::uint64_t iGesamt = 0;
    std::uint64_t iLokal = 0;
    bool bOhneCache = false;
    int iLauf = 0; // a newer Start makes older slices stop
};
