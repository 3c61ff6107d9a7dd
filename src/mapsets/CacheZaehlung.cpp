#include "mapsets/CacheZaehlung.h"

#include "base/RegionalNumbers.h"
#include "mapsets/Kachelbild.h"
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
    iZoomVon = iZoom = std::min(zoom1, zoom2);
    iZoomBis = std::max(zoom1, zoom2);
    iLokal = iServer = 0;
    oWalk.reset();
    lstStufen.clear();
    iGesamt = 0;
    for (int z = iZoomVon; z <= iZoomBis; ++z) {
        lstStufen.push_back(TTileRange(oMin, oMax, z).Count());
        iGesamt += lstStufen.back();
    }
    bLokal = !k.CacheLokal().isEmpty();
    bServer = !k.CacheServer().isEmpty();
    if ((!bLokal && !bServer) || iZoom > iZoomBis) {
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
        if (bLokal && Kachelbild::IstGanzesBild(tile.DateiLokal))
            ++iLokal;
        if (bServer && Kachelbild::IstGanzesBild(tile.DateiServer))
            ++iServer;
    }
    const int lauf = iLauf;
    QTimer::singleShot(0, this, [this, lauf] {
        if (lauf == iLauf)
            Slice();
    });
}

QString TCacheZaehlung::Text() const {
    QString text = AnzahlText(iGesamt) + QStringLiteral(" Tiles");
    if (!bLokal && !bServer)
        return text + QStringLiteral(" (kein lokaler Cache)");
    if (Laeuft())
        return text + (bLokal ? QStringLiteral(", im lokalen Cache: wird geprüft …")
                              : QStringLiteral(", im Server-Cache: wird geprüft …"));
    QStringList davon;
    if (bLokal)
        davon << AnzahlText(iLokal) + QStringLiteral(" im lokalen Cache");
    if (bServer)
        davon << AnzahlText(iServer) + QStringLiteral(" im Server-Cache");
    return text + QStringLiteral(", davon ") + davon.join(QStringLiteral(" und "));
}

QString TCacheZaehlung::StufenText() const {
    QStringList stufen;
    for (std::size_t i = 0; i < lstStufen.size(); ++i)
        stufen << QStringLiteral("%1: %2").arg(iZoomVon + static_cast<int>(i)).arg(AnzahlText(lstStufen[i]));
    return stufen.isEmpty() ? QString() : QStringLiteral("Zoom-Level ") + stufen.join(QStringLiteral(" · "));
}
