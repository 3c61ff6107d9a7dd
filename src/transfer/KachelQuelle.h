#pragma once

#include "base/DateiArbeiter.h"
#include "config/TProxyConnectionInfo.h"

#include <QByteArray>
#include <QCache>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class TMorlanMapKartensatz;
class TTileHttpClient;
class QBuffer;

// One tile of the map: zoom level, column, row.
struct TKachel {
    int z = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    quint64 Schluessel() const {
        return (quint64(quint32(z)) << 58) | (quint64(quint32(x)) << 29) | quint64(quint32(y));
    }
};

enum class TKachelHerkunft { Lokal, Server, Internet, Fehlt };

// Where a map view gets its tiles: the local cache first, then the server
// cache, then the map set's tile server when it is online - the viewer's own
// order. Files are read on a worker thread (a hanging share holds no window),
// downloads run on the event loop, and nothing fetched is ever written to a
// cache; it is kept in a bounded memory cache instead. Only tiles asked for
// are loaded.
class TKachelQuelle : public QObject {
    Q_OBJECT
public:
    // A tile from the tile server comes with the overlay server's tile when
    // the map set has one (empty when that failed); cached tiles hold both.
    using TGeladen = std::function<void(const TKachel&, const QByteArray& daten, TKachelHerkunft,
                                        const QByteArray& overlay)>;

    explicit TKachelQuelle(QObject* parent = nullptr);
    ~TKachelQuelle() override;

    // The map set must live as long as the source uses it.
    // `caDatei`: certificates trusted beside the system's, empty for none.
    void Einrichten(const TMorlanMapKartensatz& kartensatz, const TProxyConnectionInfo& proxy,
                    const QString& caDatei = QString());
    // The tiles wanted now, the most important first; replaces the earlier
    // wishes, so tiles panned out of sight are never fetched.
    void Anfordern(const std::vector<TKachel>& kacheln);
    // Ends all loading, e.g. when the window closes.
    void Anhalten();

    bool Online() const;
    int MaxVerbindungen() const;
    // Requests in flight.
    int Laufend() const;
    // Why the last tile from the tile server did not come, as one German
    // line with the address tried (never a user name or password); empty
    // once a tile came again or when nothing failed.
    QString Meldung() const { return sMeldung; }

    TGeladen OnGeladen;

    // Bytes of fetched tiles kept in memory.
    static constexpr qint64 kSpeicherBytes = 32 * 1024 * 1024;
    // For tests: only servers on this machine may be asked.
    static void SetNurLokaleServer(bool nurLokal);
    static constexpr int kHaengtMs = 5000;

signals:
    void MeldungGeaendert();

private:
    void Planen();
    void Slice();
    void Holen();

    struct TDownload;
    void Fertig(TDownload& download);
    void SetMeldung(const QString& meldung);
    QString Grund(std::exception_ptr fehler) const;

    const TMorlanMapKartensatz* oKartensatz = nullptr;
    TProxyConnectionInfo oProxy;
    std::unique_ptr<TTileHttpClient> oClient;
    std::deque<TKachel> lstWunsch; // still to look up on disk
    TDateiArbeiter oDateien;
    bool bLesend = false; // one batch of reads at a time, so new wishes come next
    // A file that makes the reads stand still this long is taken as hanging:
    // its tile is shown missing and the others are read on.
    void Pruefen();
    QTimer oWaechter;
    std::shared_ptr<std::atomic<int>> pStelle; // file calls of the batch begun so far
    int iStelleGesehen = -1;
    int iStillMs = 0;
    std::vector<TKachel> lstLesend; // the batch in flight
    QSet<quint64> setHaengt;        // not read again
    struct TNetz {
        TKachel Kachel;
        QString Adresse, Overlay;
    };
    std::deque<TNetz> lstNetz; // not on disk, waiting for a connection
    std::map<quint64, std::unique_ptr<TDownload>> mapDownloads;
    struct TGespeichert {
        QByteArray Daten, Overlay;
    };
    QCache<quint64, TGespeichert> oSpeicher;
    QSet<quint64> setFehlt; // the server had nothing; not asked again
    bool bGeplant = false;
    QString sMeldung;
};
