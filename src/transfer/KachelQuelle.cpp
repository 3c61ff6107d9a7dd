#include "transfer/KachelQuelle.h"

#include "mapsets/Kachelbild.h"
#include "mapsets/TileDownloadList.h"
#include "mapsets/mdlKartensatz.h"
#include "transfer/CacheBuildJob.h"
#include "transfer/TileHttpClient.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <cerrno>
#include <curl/curl.h>
#include <optional>

namespace {
bool bNurLokal = false;

bool Erlaubt(const QString& url) {
    if (!bNurLokal)
        return true;
    const QString host = QUrl(url).host();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") ||
           host == QLatin1String("::1");
}

// An address as the user may see it: a user name and password before the host go.
QString OhneAnmeldung(const QString& adresse) {
    static const QRegularExpression anmeldung(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*://)?[^/@]*@"));
    QString s = adresse;
    return s.replace(anmeldung, QStringLiteral("\\1"));
}

bool Abgelehnt(long osFehler) {
#ifdef Q_OS_WIN
    return osFehler == 10061; // WSAECONNREFUSED
#else
    return osFehler == ECONNREFUSED;
#endif
}

QByteArray Lesen(const QString& datei) {
    if (datei.isEmpty())
        return {};
    TDateiArbeiter::Zugriff();
    QFile f(datei);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // A file that is no whole image is a tile the cache does not hold.
    const QByteArray daten = f.readAll();
    return Kachelbild::IstGanzesBild(daten) ? daten : QByteArray();
}
} // namespace

struct TKachelQuelle::TDownload {
    TKachel Kachel;
    QString Adresse;
    QString Grund; // why the base failed
    QByteArray Daten, Overlay;
    QBuffer Puffer{&Daten}, OverlayPuffer{&Overlay};
    int Offen = 0; // requests not yet ended
    bool Abgebrochen = false;
};

TKachelQuelle::TKachelQuelle(QObject* parent)
    : QObject(parent), oClient(std::make_unique<TTileHttpClient>()), oSpeicher(kSpeicherBytes) {
    // A map view waits for no slow server: it shows a grid square instead.
    TTransferLimits limits;
    limits.ConnectTimeoutSec = 10;
    limits.LowSpeedTimeSec = 15;
    limits.GesamtSec = 20;
    oClient->SetLimits(limits);
    oWaechter.setInterval(kHaengtMs / 5);
    connect(&oWaechter, &QTimer::timeout, this, &TKachelQuelle::Pruefen);
}

TKachelQuelle::~TKachelQuelle() {
    Anhalten();
}

void TKachelQuelle::SetNurLokaleServer(bool nurLokal) {
    bNurLokal = nurLokal;
}

void TKachelQuelle::Einrichten(const TMorlanMapKartensatz& k, const TProxyConnectionInfo& proxy,
                               const QString& caDatei) {
    Anhalten();
    oKartensatz = &k;
    oProxy = proxy;
    oClient->SetProxy(proxy);
    oClient->SetCaDatei(caDatei);
    oSpeicher.clear();
    setFehlt.clear();
    setHaengt.clear();
    SetMeldung({});
}

void TKachelQuelle::SetMeldung(const QString& meldung) {
    if (meldung == sMeldung)
        return;
    sMeldung = meldung;
    emit MeldungGeaendert();
}

// A failed request in a few words; the client's own message is meant for a box, not a line on the map.
QString TKachelQuelle::Grund(std::exception_ptr fehler) const {
    try {
        std::rethrow_exception(fehler);
    } catch (const ETransferFehler& e) {
        const bool proxy = !oProxy.ProxyServer.isEmpty();
        const QString proxyAdresse =
            OhneAnmeldung(oProxy.ProxyServer) +
            (oProxy.ProxyPort > 0 ? QStringLiteral(":%1").arg(oProxy.ProxyPort) : QString());
        if (e.VomProxy()) {
            if (e.HttpStatus() != 401 && e.HttpStatus() != 407)
                return QStringLiteral("Proxy %1 lehnt die Verbindung ab (HTTP %2)")
                    .arg(proxyAdresse)
                    .arg(e.HttpStatus());
            return oProxy.ProxyUsername.isEmpty()
                       ? QStringLiteral("Proxy %1 verlangt eine Anmeldung").arg(proxyAdresse)
                       : QStringLiteral("Proxy %1 lehnt die Anmeldung ab").arg(proxyAdresse);
        }
        // A success whose body is no picture: a portal's or a proxy's page.
        if (e.HttpStatus() >= 200 && e.HttpStatus() < 300)
            return QStringLiteral("Server liefert kein Bild");
        if (e.HttpStatus() != 0)
            return QStringLiteral("Server antwortet mit HTTP %1").arg(e.HttpStatus());
        switch (e.CurlCode()) {
        case CURLE_COULDNT_RESOLVE_PROXY:
            return QStringLiteral("Proxy %1 unbekannt").arg(proxyAdresse);
        case CURLE_COULDNT_RESOLVE_HOST:
            return QStringLiteral("Servername unbekannt");
        case CURLE_COULDNT_CONNECT:
            // Through a proxy the connection that failed is the one to the proxy.
            if (proxy)
                return QStringLiteral("Proxy %1 nicht erreichbar").arg(proxyAdresse);
            return Abgelehnt(e.OsFehler()) ? QStringLiteral("Verbindung abgelehnt")
                                           : QStringLiteral("Server nicht erreichbar");
        case CURLE_OPERATION_TIMEDOUT:
            return proxy ? QStringLiteral("Keine Antwort rechtzeitig über Proxy %1").arg(proxyAdresse)
                         : QStringLiteral("Server antwortet nicht rechtzeitig");
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
            return QStringLiteral("Zertifikat des Servers nicht vertrauenswürdig");
        case CURLE_SSL_CONNECT_ERROR:
            return QStringLiteral("Verschlüsselte Verbindung gescheitert");
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
            return QStringLiteral("Verbindung vor dem Ende der Daten getrennt");
        default:
            return QStringLiteral("Verbindung fehlgeschlagen");
        }
    } catch (...) {
        return QStringLiteral("Verbindung fehlgeschlagen");
    }
}

bool TKachelQuelle::Online() const {
    return oKartensatz && !oKartensatz->IsOfflineOSM();
}

int TKachelQuelle::MaxVerbindungen() const {
    return oKartensatz && TCacheBuildJob::IstOeffentlicherOsmServer(oKartensatz->OSMServer())
               ? TCacheBuildJob::kMaxParallelOsm
               : 4;
}

int TKachelQuelle::Laufend() const {
    return oClient->Laufend();
}

void TKachelQuelle::Anfordern(const std::vector<TKachel>& kacheln) {
    lstWunsch.assign(kacheln.begin(), kacheln.end());
    lstNetz.clear();
    Planen();
}

void TKachelQuelle::Anhalten() {
    lstWunsch.clear();
    lstNetz.clear();
    oDateien.Verwerfen();
    bLesend = false;
    oWaechter.stop();
    oClient->Abort();
}

void TKachelQuelle::Planen() {
    if (bGeplant || bLesend || !oKartensatz)
        return;
    bGeplant = true;
    QTimer::singleShot(0, this, [this] {
        bGeplant = false;
        Slice();
    });
}

namespace {
// A tile to look for on disk, and what was found.
struct TLesen {
    TKachel Kachel;
    TDateinamenMapTile Orte;
    QByteArray Daten;
    TKachelHerkunft Herkunft = TKachelHerkunft::Fehlt;
};
// Few at a time: tiles wished for meanwhile come next.
constexpr std::size_t kLesenJeGang = 8;
} // namespace

void TKachelQuelle::Slice() {
    std::vector<TLesen> lesen;
    while (!lstWunsch.empty() && lesen.size() < kLesenJeGang) {
        const TKachel k = lstWunsch.front();
        lstWunsch.pop_front();
        const quint64 key = k.Schluessel();
        if (mapDownloads.count(key))
            continue; // reported when it arrives
        if (const TGespeichert* g = oSpeicher.object(key)) {
            if (OnGeladen)
                OnGeladen(k, g->Daten, TKachelHerkunft::Internet, g->Overlay);
            continue;
        }
        if (setHaengt.contains(key)) {
            if (OnGeladen)
                OnGeladen(k, {}, TKachelHerkunft::Fehlt, {});
            continue;
        }
        lesen.push_back({k, TTileWalk::Orte(*oKartensatz, k.z, k.x, k.y), {}, TKachelHerkunft::Fehlt});
    }
    if (lesen.empty())
        return Holen();
    bLesend = true;
    lstLesend.clear();
    for (const TLesen& l : lesen)
        lstLesend.push_back(l.Kachel);
    pStelle = std::make_shared<std::atomic<int>>(-1);
    iStelleGesehen = -1;
    iStillMs = 0;
    oWaechter.start();
    oDateien.Los<std::vector<TLesen>>(
        [lesen = std::move(lesen), stelle = pStelle](const TDateiArbeiter::TAbbruch& abbruch) mutable {
            for (std::size_t i = 0; i < lesen.size() && !abbruch; ++i) {
                TLesen& l = lesen[i];
                stelle->store(static_cast<int>(2 * i));
                l.Daten = Lesen(l.Orte.DateiLokal);
                l.Herkunft = TKachelHerkunft::Lokal;
                if (l.Daten.isEmpty()) {
                    stelle->store(static_cast<int>(2 * i + 1));
                    l.Daten = Lesen(l.Orte.DateiServer);
                    l.Herkunft = TKachelHerkunft::Server;
                }
            }
            return std::move(lesen);
        },
        [this](std::vector<TLesen> gelesen) {
            bLesend = false;
            oWaechter.stop();
            for (const TLesen& l : gelesen) {
                const quint64 key = l.Kachel.Schluessel();
                if (!l.Daten.isEmpty()) {
                    if (OnGeladen)
                        OnGeladen(l.Kachel, l.Daten, l.Herkunft, {});
                } else if (Online() && !setFehlt.contains(key) && Erlaubt(l.Orte.DateiInternet)) {
                    lstNetz.push_back({l.Kachel, l.Orte.DateiInternet, l.Orte.DateiOverlay});
                } else if (OnGeladen) {
                    OnGeladen(l.Kachel, {}, TKachelHerkunft::Fehlt, {});
                }
            }
            if (!lstWunsch.empty())
                Planen();
            Holen();
        });
}

void TKachelQuelle::Pruefen() {
    if (!bLesend)
        return oWaechter.stop();
    const int stelle = pStelle->load();
    if (stelle != iStelleGesehen) {
        iStelleGesehen = stelle;
        iStillMs = 0;
        return;
    }
    iStillMs += oWaechter.interval();
    if (iStillMs < kHaengtMs)
        return;
    // The file being read hangs: it stays with its thread, and the batch's
    // other tiles are read again.
    oDateien.Verwerfen();
    bLesend = false;
    oWaechter.stop();
    const std::size_t haengt = stelle < 0 ? lstLesend.size() : static_cast<std::size_t>(stelle) / 2;
    std::optional<TKachel> verloren;
    for (std::size_t i = lstLesend.size(); i-- > 0;) {
        if (i == haengt) {
            setHaengt.insert(lstLesend[i].Schluessel());
            verloren = lstLesend[i];
        } else {
            lstWunsch.push_front(lstLesend[i]);
        }
    }
    lstLesend.clear();
    Planen();
    if (verloren && OnGeladen)
        OnGeladen(*verloren, {}, TKachelHerkunft::Fehlt, {});
}

void TKachelQuelle::Holen() {
    const bool overlay = !oKartensatz->OverlayServer().isEmpty() && Erlaubt(oKartensatz->OverlayServer());
    while (!lstNetz.empty()) {
        // A tile and its overlay start together; at least one tile is always allowed.
        if (Laufend() > 0 && Laufend() + (overlay ? 2 : 1) > MaxVerbindungen())
            return;
        const TNetz netz = lstNetz.front();
        const TKachel& k = netz.Kachel;
        lstNetz.pop_front();
        const quint64 key = k.Schluessel();
        if (mapDownloads.count(key))
            continue;
        auto download = std::make_unique<TDownload>();
        TDownload* d = download.get();
        d->Kachel = k;
        d->Adresse = netz.Adresse;
        d->Offen = overlay ? 2 : 1;
        mapDownloads[key] = std::move(download);
        const auto ende = [this, key](bool basis, std::exception_ptr fehler) {
            const auto it = mapDownloads.find(key);
            if (it == mapDownloads.end())
                return;
            TDownload& lauf = *it->second;
            try {
                if (fehler)
                    std::rethrow_exception(fehler);
            } catch (const EBenutzerabbruch&) {
                lauf.Abgebrochen = true;
            } catch (...) {
                // Whatever a failed request left in its buffer is no tile.
                (basis ? lauf.Daten : lauf.Overlay).clear();
                if (basis)
                    lauf.Grund = Grund(fehler);
            }
            if (--lauf.Offen > 0)
                return;
            const std::unique_ptr<TDownload> fertig = std::move(it->second);
            mapDownloads.erase(it);
            if (!fertig->Abgebrochen) {
                Fertig(*fertig);
                Holen();
            }
        };
        d->Puffer.open(QIODevice::WriteOnly);
        oClient->Get(netz.Adresse, d->Puffer, [ende](std::exception_ptr e) { ende(true, e); });
        if (overlay) {
            d->OverlayPuffer.open(QIODevice::WriteOnly);
            oClient->Get(netz.Overlay, d->OverlayPuffer, [ende](std::exception_ptr e) { ende(false, e); });
        }
    }
}

void TKachelQuelle::Fertig(TDownload& d) {
    const quint64 key = d.Kachel.Schluessel();
    // Without its base the tile is missing; a failed overlay leaves the base alone.
    if (d.Daten.isEmpty()) {
        SetMeldung(QStringLiteral("Kacheln nicht geladen: %1 \u2013 %2")
                       .arg(d.Grund.isEmpty() ? QStringLiteral("Server antwortet ohne Daten") : d.Grund,
                            OhneAnmeldung(d.Adresse)));
        setFehlt.insert(key);
        if (OnGeladen)
            OnGeladen(d.Kachel, {}, TKachelHerkunft::Fehlt, {});
        return;
    }
    SetMeldung({});
    auto* g = new TGespeichert{d.Daten, d.Overlay};
    oSpeicher.insert(key, g, std::max<qsizetype>(1, d.Daten.size() + d.Overlay.size()));
    if (OnGeladen)
        OnGeladen(d.Kachel, d.Daten, TKachelHerkunft::Internet, d.Overlay);
}
