#include "mapsets/CacheZaehlung.h"

#include "mapsets/mdlKartensatz.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>

TCacheZaehlung::TCacheZaehlung(QObject* parent) : QObject(parent) {}

TCacheZaehlung::~TCacheZaehlung() = default;

void TCacheZaehlung::Start(const TMorlanMapKartensatz& k, const TMapPosition& pos1, const TMapPosition& pos2,
                           int zoom1, int zoom2) {
    ++iLauf;
    oKartensatz = &k;
    oMin = {std::min(pos1.lat, pos2.lat), std::min(pos1.lon, pos2.lon)};
    oMax = {std::max(pos1.lat, pos2.lat), std::max(pos1.lon, pos2.lon)};
    iZoom = std::min(zoom1, zoom2);
    iZoomBis = std::max(zoom1, zoom2);
    iLokal = 0;
    oWalk.reset();
    iGesamt = CountTiles(oMin, oMax, iZoom, iZoomBis);
    bOhneCache = k.CacheLokal().isEmpty();
    if (bOhneCache || iZoom > iZoomBis) {
        QTimer::singleShot(0, this, [this] { emit Fertig(); });
        return;
    }
    oWalk = std::make_unique<TTileWalk>(k, oMin, oMax, iZoom);
    const int lauf = iLauf;
    QTimer::singleShot(0, this, [this, lauf] {
        if (lauf == iLauf)
            Slice();
    });
}

void TCacheZaehlung::Stop() {
    ++iLauf;
    oWalk.reset();
}

void TCacheZaehlung::Slice() {
    if (!oWalk)
        return;
    QElapsedTimer clock;
    clock.start();
    TDateinamenMapTile tile;
    while (clock.elapsed() < 15) {
        if (!oWalk->Next(tile)) {
            if (++iZoom > iZoomBis) {
                oWalk.reset();
                emit Fertig();
                return;
            }
            oWalk = std::make_unique<TTileWalk>(*oKartensatz, oMin, oMax, iZoom);
            continue;
        }
        if (QFileInfo(tile.DateiLokal).size() > 0)
            ++iLokal;
    }
    const int lauf = iLauf;
    QTimer::singleShot(0, this, [this, lauf] {
        if (lauf == iLauf)
            Slice();
    });
}

QString TCacheZaehlung::Text() const {
    const QLocale german(QLocale::German, QLocale::Germany);
    const QString tiles = german.toString(static_cast<qulonglong>(iGesamt)) + QStringLiteral(" Tiles");
    if (bOhneCache)
        return tiles + QStringLiteral(" (kein lokaler Cache)");
    if (Laeuft())
        return tiles + QStringLiteral(", im lokalen Cache: wird geprüft …");
    return tiles + QStringLiteral(", davon %1 im lokalen Cache").arg(german.toString(static_cast<qulonglong>(iLokal)));
}
