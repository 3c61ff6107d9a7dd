#pragma once

#include "base/DateiArbeiter.h"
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
// on a worker thread, so a window stays usable whatever the area and however
// slow the disk, and a new area simply starts it again.
class TCacheZaehlung : public QObject {
    Q_OBJECT
public:
    explicit TCacheZaehlung(QObject* parent = nullptr);
    ~TCacheZaehlung() override;

    void Start(const TMorlanMapKartensatz& kartensatz, const TMapPosition& pos1, const TMapPosition& pos2,
               int zoom1, int zoom2);
    void Stop();
    bool Laeuft() const { return oDateien.Beschaeftigt(); }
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
    TDateiArbeiter oDateien;
    int iZoomVon = 0;
    std::vector<std::uint64_t> lstStufen; // tiles of each level from iZoomVon on
    std::uint64_t iGesamt = 0;
    std::uint64_t iLokal = 0;
    std::uint64_t iServer = 0;
    bool bLokal = false, bServer = false; // which caches the map set has
};
