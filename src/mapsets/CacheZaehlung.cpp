#include "mapsets/CacheZaehlung.h"

#include "base/RegionalNumbers.h"
#include "mapsets/Kachelbild.h"
#include "mapsets/mdlKartensatz.h"

#include <QFileInfo>
#include <QLocale>

TCacheZaehlung::TCacheZaehlung(QObject* parent) : QObject(parent) {}

TCacheZaehlung::~TCacheZaehlung() = default;

void TCacheZaehlung::Start(const TMorlanMapKartensatz& k, const TMapPosition& pos1, const TMapPosition& pos2,
                           int zoom1, int zoom2) {
    Stop();
    const TMapPosition min{std::min(pos1.lat, pos2.lat), std::min(pos1.lon, pos2.lon)};
    const TMapPosition max{std::max(pos1.lat, pos2.lat), std::max(pos1.lon, pos2.lon)};
    iZoomVon = std::min(zoom1, zoom2);
    const int zoomBis = std::max(zoom1, zoom2);
    iLokal = iServer = 0;
    lstStufen.clear();
    iGesamt = 0;
    bLokal = !k.CacheLokal().isEmpty();
    bServer = !k.CacheServer().isEmpty();
    // The walks hold the file names' patterns: the work needs no map set.
    std::vector<TTileWalk> walks;
    for (int z = iZoomVon; z <= zoomBis; ++z) {
        lstStufen.push_back(TTileRange(min, max, z).Count());
        iGesamt += lstStufen.back();
        if (bLokal || bServer)
            walks.emplace_back(k, min, max, z);
    }
    struct TGezaehlt {
        std::uint64_t Lokal = 0, Server = 0;
    };
    oDateien.Los<TGezaehlt>(
        [walks = std::move(walks), lokal = bLokal,
         server = bServer](const TDateiArbeiter::TAbbruch& abbruch) mutable {
            TGezaehlt n;
            TDateinamenMapTile tile;
            for (TTileWalk& walk : walks) {
                while (!abbruch && walk.Next(tile)) {
                    if (lokal) {
                        TDateiArbeiter::Zugriff();
                        n.Lokal += Kachelbild::IstGanzesBild(tile.DateiLokal);
                    }
                    if (server) {
                        TDateiArbeiter::Zugriff();
                        n.Server += Kachelbild::IstGanzesBild(tile.DateiServer);
                    }
                }
            }
            return n;
        },
        [this](TGezaehlt n) {
            iLokal = n.Lokal;
            iServer = n.Server;
            emit Fertig();
        });
}

void TCacheZaehlung::Stop() {
    oDateien.Verwerfen();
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
