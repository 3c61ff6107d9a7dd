#include "transfer/KachelQuelle.h"

#include "mapsets/TileDownloadList.h"
#include "mapsets/mdlKartensatz.h"
#include "transfer/CacheBuildJob.h"
#include "transfer/TileHttpClient.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QUrl>

namespace {
bool bNurLokal = false;

bool Erlaubt(const QString& url) {
    if (!bNurLokal)
        return true;
    const QString host = QUrl(url).host();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1");
}

QByteArray Lesen(const QString& datei) {
    if (datei.isEmpty())
        return {};
    QFile f(datei);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}
} // namespace

struct TKachelQuelle::TDownload {
    TKachel Kachel;
    QByteArray Daten;
    QBuffer Puffer{&Daten};
};

TKachelQuelle::TKachelQuelle(QObject* parent)
    : QObject(parent), oClient(std::make_unique<TTileHttpClient>()), oSpeicher(kSpeicherBytes) {
    // A map view waits for no slow server: it shows a grid square instead.
    TTransferLimits limits;
    limits.ConnectTimeoutSec = 10;
    limits.LowSpeedTimeSec = 15;
    oClient->SetLimits(limits);
}

TKachelQuelle::~TKachelQuelle() { Anhalten(); }

void TKachelQuelle::SetNurLokaleServer(bool nurLokal) { bNurLokal = nurLokal; }

void TKachelQuelle::Einrichten(const TMorlanMapKartensatz& k, const TProxyConnectionInfo& proxy) {
    Anhalten();
    oKartensatz = &k;
    oClient->SetProxy(proxy);
    oSpeicher.clear();
    setFehlt.clear();
}

bool TKachelQuelle::Online() const { return oKartensatz && !oKartensatz->IsOfflineOSM(); }

int TKachelQuelle::MaxVerbindungen() const {
    return oKartensatz && TCacheBuildJob::IstOeffentlicherOsmServer(oKartensatz->OSMServer())
               ? TCacheBuildJob::kMaxParallelOsm
               : 4;
}

int TKachelQuelle::Laufend() const { return static_cast<int>(mapDownloads.size()); }

void TKachelQuelle::Anfordern(const std::vector<TKachel>& kacheln) {
    lstWunsch.assign(kacheln.begin(), kacheln.end());
    lstNetz.clear();
    Planen();
}

void TKachelQuelle::Anhalten() {
    lstWunsch.clear();
    lstNetz.clear();
    oClient->Abort();
}

void TKachelQuelle::Planen() {
    if (bGeplant || !oKartensatz)
        return;
    bGeplant = true;
    QTimer::singleShot(0, this, [this] {
        bGeplant = false;
        Slice();
    });
}

void TKachelQuelle::Slice() {
    QElapsedTimer clock;
    clock.start();
    while (!lstWunsch.empty() && clock.elapsed() < 8) {
        const TKachel k = lstWunsch.front();
        lstWunsch.pop_front();
        const quint64 key = k.Schluessel();
        if (mapDownloads.count(key))
            continue; // reported when it arrives
        if (const QByteArray* daten = oSpeicher.object(key)) {
            if (OnGeladen)
                OnGeladen(k, *daten, TKachelHerkunft::Internet);
            continue;
        }
        const TDateinamenMapTile orte = TTileWalk::Orte(*oKartensatz, k.z, k.x, k.y);
        QByteArray daten = Lesen(orte.DateiLokal);
        TKachelHerkunft herkunft = TKachelHerkunft::Lokal;
        if (daten.isEmpty()) {
            daten = Lesen(orte.DateiServer);
            herkunft = TKachelHerkunft::Server;
        }
        if (!daten.isEmpty()) {
            if (OnGeladen)
                OnGeladen(k, daten, herkunft);
        } else if (Online() && !setFehlt.contains(key) && Erlaubt(orte.DateiInternet)) {
            lstNetz.push_back(k);
        } else if (OnGeladen) {
            OnGeladen(k, {}, TKachelHerkunft::Fehlt);
        }
    }
    if (!lstWunsch.empty())
        Planen();
    Holen();
}

void TKachelQuelle::Holen() {
    while (!lstNetz.empty() && Laufend() < MaxVerbindungen()) {
        const TKachel k = lstNetz.front();
        lstNetz.pop_front();
        const quint64 key = k.Schluessel();
        if (mapDownloads.count(key))
            continue;
        auto download = std::make_unique<TDownload>();
        download->Kachel = k;
        download->Puffer.open(QIODevice::WriteOnly);
        TDownload* d = download.get();
        mapDownloads[key] = std::move(download);
        oClient->Get(TTileWalk::Orte(*oKartensatz, k.z, k.x, k.y).DateiInternet, d->Puffer,
                     [this, key](std::exception_ptr fehler) {
                         const auto it = mapDownloads.find(key);
                         if (it == mapDownloads.end())
                             return;
                         std::unique_ptr<TDownload> fertig = std::move(it->second);
                         mapDownloads.erase(it);
                         bool abgebrochen = false;
                         try {
                             if (fehler)
                                 std::rethrow_exception(fehler);
                         } catch (const EBenutzerabbruch&) {
                             abgebrochen = true;
                         } catch (...) {
                             fertig->Daten.clear();
                         }
                         if (!abgebrochen) {
                             if (fertig->Daten.isEmpty()) {
                                 setFehlt.insert(key);
                             } else {
                                 oSpeicher.insert(key, new QByteArray(fertig->Daten),
                                                  std::max<qsizetype>(1, fertig->Daten.size()));
                             }
                             if (OnGeladen)
                                 OnGeladen(fertig->Kachel, fertig->Daten,
                                           fertig->Daten.isEmpty() ? TKachelHerkunft::Fehlt
                                                                   : TKachelHerkunft::Internet);
                         }
                         Holen();
                     });
    }
}
