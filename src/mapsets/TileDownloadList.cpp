#include "mapsets/TileDownloadList.h"

#include "base/mdlUniversal_Dateisystem.h"
#include "base/OrbanaError.h"
#include "mapsets/mdlKartensatz.h"

#include <algorithm>

void CheckTileZoom(int zoom) {
    if (zoom < 0 || zoom > kMaxTileZoom)
        throw EOrbanaError(QStringLiteral("Die Zoomstufe %1 wird nicht unterstützt; erlaubt sind die Stufen 0 bis %2.")
                               .arg(zoom)
                               .arg(kMaxTileZoom));
}

TTileRange::TTileRange(const TMapPosition& pos1, const TMapPosition& pos2, int zoom) : Zoom(zoom) {
    CheckTileZoom(zoom);
    const std::int32_t last = (std::int32_t(1) << zoom) - 1;
    // The projection gives 2^z for the east and south edges and 0 for
    // anything west, north or no number at all.
    const auto clamp = [last](std::int32_t v) { return std::clamp(v, std::int32_t(0), last); };
    std::int32_t xa, ya, xb, yb;
    PositionToTile(static_cast<std::uint8_t>(zoom), pos1.lat, pos1.lon, xa, ya);
    PositionToTile(static_cast<std::uint8_t>(zoom), pos2.lat, pos2.lon, xb, yb);
    xa = clamp(xa);
    xb = clamp(xb);
    ya = clamp(ya);
    yb = clamp(yb);
    x1 = std::min(xa, xb);
    x2 = std::max(xa, xb);
    y1 = std::min(ya, yb);
    y2 = std::max(ya, yb);
}

std::uint64_t CountTiles(const TMapPosition& posMin, const TMapPosition& posMax, int zoom) {
    return TTileRange(posMin, posMax, zoom).Count();
}

std::uint64_t CountTiles(const TMapPosition& posMin, const TMapPosition& posMax, int zoomMin, int zoomMax) {
    // At most 4^30 tiles a level: all 31 levels together fit 64 bits.
    std::uint64_t sum = 0;
    for (int z = zoomMin; z <= zoomMax; ++z)
        sum += CountTiles(posMin, posMax, z);
    return sum;
}

TTileWalk::TSchema TTileWalk::MakeSchema(const QString& base, const QString& pattern, int zoom, bool datei,
                                         TPathStyle style) {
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
    if (datei && style == TPathStyle::Posix) {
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
                     int zoom, TPathStyle style)
    : oRange(posMin, posMax, zoom) {
    iX = oRange.x1;
    iY = oRange.y1;
    sColumn = QString::number(oRange.x1);
    // Relative cache folders lie in the program folder, wherever the program was started.
    oLokal = MakeSchema(k.GetCachePathAbsLokal(style), k.CacheDateiname(), zoom, true, style);
    oServer = MakeSchema(k.GetCachePathAbsServer(style), k.CacheDateiname(), zoom, true, style);
    oInternet = MakeSchema(k.OSMServer(), k.OSMServerDateiname(), zoom, false, style);
    oOverlay = MakeSchema(k.OverlayServer(), k.OverlayServerDateiname(), zoom, false, style);
}

std::uint64_t TTileWalk::Count() const {
    return oRange.Count();
}

bool TTileWalk::Next(TDateinamenMapTile& tile) {
    if (iX > oRange.x2)
        return false;
    const auto row = static_cast<std::int32_t>(iY);
    tile.DateiLokal = oLokal.Aktiv ? Fill(oLokal, sColumn, row) : QString();
    tile.DateiServer = oServer.Aktiv ? Fill(oServer, sColumn, row) : QString();
    tile.DateiInternet = oInternet.Aktiv ? Fill(oInternet, sColumn, row) : QString();
    tile.DateiOverlay = oOverlay.Aktiv ? Fill(oOverlay, sColumn, row) : QString();
    if (++iY > oRange.y2) {
        iY = oRange.y1;
        if (++iX <= oRange.x2)
            sColumn = QString::number(iX);
    }
    return true;
}

TTileWalk::TCacheOrt::TCacheOrt(const TMorlanMapKartensatz& k, int zoom, bool serverCache, TPathStyle style) {
    CheckTileZoom(zoom);
    oSchema = MakeSchema(serverCache ? k.GetCachePathAbsServer(style) : k.GetCachePathAbsLokal(style),
                         k.CacheDateiname(), zoom, true, style);
}

QString TTileWalk::TCacheOrt::Datei(std::int32_t x, std::int32_t y) const {
    return oSchema.Aktiv ? Fill(oSchema, QString::number(x), y) : QString();
}

TDateinamenMapTile TTileWalk::Orte(const TMorlanMapKartensatz& k, int zoom, std::int32_t x, std::int32_t y,
                                   TPathStyle style) {
    CheckTileZoom(zoom);
    const QString column = QString::number(x);
    const auto fill = [&](const QString& base, const QString& pattern, bool datei) {
        return base.isEmpty() ? QString() : Fill(MakeSchema(base, pattern, zoom, datei, style), column, y);
    };
    return {fill(k.GetCachePathAbsLokal(style), k.CacheDateiname(), true),
            fill(k.GetCachePathAbsServer(style), k.CacheDateiname(), true),
            fill(k.OSMServer(), k.OSMServerDateiname(), false),
            fill(k.OverlayServer(), k.OverlayServerDateiname(), false)};
}
