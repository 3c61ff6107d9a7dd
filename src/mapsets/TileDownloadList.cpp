#include "mapsets/TileDownloadList.h"

#include "base/mdlUniversal_Dateisystem.h"
#include "base/OrbanaError.h"
#include "mapsets/mdlKartensatz.h"

#include <algorithm>
#include <limits>

void CheckTileZoom(int zoom) {
    if (zoom < 0 || zoom > kMaxTileZoom)
        throw EOrbanaError(QStringLiteral("Die Zoomstufe %1 wird nicht unterstützt; erlaubt sind die Stufen 0 bis %2.")
                               .arg(zoom)
                               .arg(kMaxTileZoom));
}

namespace {
struct TBereich {
    std::int32_t x1, x2, y1, y2;
};

TBereich TileRange(const TMapPosition& posMin, const TMapPosition& posMax, int zoom) {
    std::int32_t xa, ya, xb, yb;
    PositionToTile(static_cast<std::uint8_t>(zoom), posMin.lat, posMin.lon, xa, ya);
    PositionToTile(static_cast<std::uint8_t>(zoom), posMax.lat, posMax.lon, xb, yb);
    return {std::min(xa, xb), std::max(xa, xb), std::min(ya, yb), std::max(ya, yb)};
}
} // namespace

std::uint64_t CountTiles(const TMapPosition& posMin, const TMapPosition& posMax, int zoom) {
    CheckTileZoom(zoom);
    const TBereich b = TileRange(posMin, posMax, zoom);
    return (std::uint64_t(std::int64_t(b.x2) - b.x1) + 1) * (std::uint64_t(std::int64_t(b.y2) - b.y1) + 1);
}

std::uint64_t CountTiles(const TMapPosition& posMin, const TMapPosition& posMax, int zoomMin, int zoomMax) {
    std::uint64_t sum = 0;
    for (int z = zoomMin; z <= zoomMax; ++z) {
        const std::uint64_t n = CountTiles(posMin, posMax, z);
        // Clamped rows at the south pole can add up beyond 64 bits.
        sum = n > std::numeric_limits<std::uint64_t>::max() - sum ? std::numeric_limits<std::uint64_t>::max()
                                                                  : sum + n;
    }
    return sum;
}

TTileWalk::TSchema TTileWalk::MakeSchema(const QString& base, const QString& pattern, int zoom, bool datei) {
    TSchema s;
    if (base.isEmpty())
        return s;
    s.Aktiv = true;
    // Only "%d" is a placeholder; a fourth one and any other "%" stay as text,
    // and numbers without a placeholder are left out.
    QString pieces[4];
    for (int i = 0; i < pattern.size(); ++i) {
        if (s.Platzhalter < 3 && pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'd') {
            ++s.Platzhalter;
            ++i;
        } else {
            pieces[s.Platzhalter] += pattern[i];
        }
    }
    s.Kopf = base + pieces[0] + (s.Platzhalter >= 1 ? QString::number(zoom) : QString()) + pieces[1];
    s.Mitte = pieces[2];
    s.Rest = pieces[3];
    // A backslash in a cache folder or pattern separates folders here too.
    if (datei && HostPathStyle() == TPathStyle::Posix) {
        for (QString* t : {&s.Kopf, &s.Mitte, &s.Rest})
            t->replace('\\', '/');
    }
    return s;
}

QString TTileWalk::Fill(const TSchema& s, const QString& column, std::int32_t row) {
    QString r = s.Kopf;
    if (s.Platzhalter >= 2)
        r += column;
    r += s.Mitte;
    if (s.Platzhalter >= 3)
        r += QString::number(row);
    r += s.Rest;
    return r;
}

TTileWalk::TTileWalk(const TMorlanMapKartensatz& k, const TMapPosition& posMin, const TMapPosition& posMax,
                     int zoom) {
    CheckTileZoom(zoom);
    const TBereich b = TileRange(posMin, posMax, zoom);
    iX1 = b.x1;
    iX2 = b.x2;
    iY1 = b.y1;
    iY2 = b.y2;
    iX = iX1;
    iY = iY1;
    sColumn = QString::number(iX1);
    oLokal = MakeSchema(k.CacheLokal(), k.CacheDateiname(), zoom, true);
    oServer = MakeSchema(k.CacheServer(), k.CacheDateiname(), zoom, true);
    oInternet = MakeSchema(k.OSMServer(), k.OSMServerDateiname(), zoom, false);
    oOverlay = MakeSchema(k.OverlayServer(), k.OverlayServerDateiname(), zoom, false);
}

std::uint64_t TTileWalk::Count() const {
    return (std::uint64_t(iX2 - iX1) + 1) * (std::uint64_t(iY2 - iY1) + 1);
}

bool TTileWalk::Next(TDateinamenMapTile& tile) {
    if (iX > iX2)
        return false;
    const auto row = static_cast<std::int32_t>(iY);
    tile.DateiLokal = oLokal.Aktiv ? Fill(oLokal, sColumn, row) : QString();
    tile.DateiServer = oServer.Aktiv ? Fill(oServer, sColumn, row) : QString();
    tile.DateiInternet = oInternet.Aktiv ? Fill(oInternet, sColumn, row) : QString();
    tile.DateiOverlay = oOverlay.Aktiv ? Fill(oOverlay, sColumn, row) : QString();
    if (++iY > iY2) {
        iY = iY1;
        if (++iX <= iX2)
            sColumn = QString::number(iX);
    }
    return true;
}


TDateinamenMapTile TTileWalk::Orte(const TMorlanMapKartensatz& k, int zoom, std::int32_t x, std::int32_t y) {
    CheckTileZoom(zoom);
    const QString column = QString::number(x);
    const auto fill = [&](const QString& base, const QString& pattern, bool datei) {
        return base.isEmpty() ? QString() : Fill(MakeSchema(base, pattern, zoom, datei), column, y);
    };
    return {fill(k.CacheLokal(), k.CacheDateiname(), true), fill(k.CacheServer(), k.CacheDateiname(), true),
            fill(k.OSMServer(), k.OSMServerDateiname(), false),
            fill(k.OverlayServer(), k.OverlayServerDateiname(), false)};
}
