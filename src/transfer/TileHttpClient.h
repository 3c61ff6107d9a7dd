#pragma once

#include "config/TProxyConnectionInfo.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QIODevice;
class QSocketNotifier;
typedef void CURL;
typedef void CURLM;
typedef void CURLSH;

#include "base/OrbanaError.h"

// Limits that keep a stalled server from hanging a run.
struct TTransferLimits {
    long ConnectTimeoutSec = 30;
    long LowSpeedTimeSec = 60; // abort when slower than LowSpeedLimit for this long
    long LowSpeedLimit = 1;    // bytes per second
    long GesamtSec = 60;       // a tile that takes longer in all fails like a time-out
    int WiederholungMs = 1000; // the first wait before a retry; it doubles each time
};

// A failed transfer. A transient one (refused or reset connection, time-out,
// HTTP 408, 429, 500, 502, 503, 504) may succeed when tried again.
class ETransferFehler : public EOrbanaError {
public:
    ETransferFehler(QString message, bool voruebergehend, int retryAfterSec = -1, int httpStatus = 0,
                    int curlCode = 0, long osFehler = 0, bool vomProxy = false)
        : EOrbanaError(std::move(message)), bVoruebergehend(voruebergehend), iRetryAfterSec(retryAfterSec),
          iHttpStatus(httpStatus), iCurlCode(curlCode), iOsFehler(osFehler), bVomProxy(vomProxy) {}
    bool Voruebergehend() const { return bVoruebergehend; }
    // The server's Retry-After in seconds, -1 when it sent none.
    int RetryAfterSec() const { return iRetryAfterSec; }
    // The answer's status, 0 when no answer came.
    int HttpStatus() const { return iHttpStatus; }
    // libcurl's result and the system's error number of the connection, 0 when none.
    int CurlCode() const { return iCurlCode; }
    long OsFehler() const { return iOsFehler; }
    // The status came from the proxy (a refused login or tunnel), not from the tile server.
    bool VomProxy() const { return bVomProxy; }

private:
    bool bVoruebergehend;
    int iRetryAfterSec;
    int iHttpStatus;
    int iCurlCode;
    long iOsFehler;
    bool bVomProxy;
};

// What an asynchronous operation reports when it ends: nothing on success,
// otherwise its error (EOrbanaError, EBenutzerabbruch for a cancel).
using TFertig = std::function<void(std::exception_ptr)>;

// HTTP(S) client for tiles on the Qt event loop: libcurl's multi interface
// driven by socket notifiers and a timer, so no call here ever waits or runs
// the loop itself. Connections are kept alive between tiles, redirects are
// followed and cookies are kept for the program's run.
class TTileHttpClient : public QObject {
    Q_OBJECT
public:
    explicit TTileHttpClient(QObject* parent = nullptr);
    ~TTileHttpClient() override;

    // An empty server means no proxy (the proxy environment variables are ignored).
    void SetProxy(const TProxyConnectionInfo& proxy);
    void SetLimits(const TTransferLimits& limits);
    const TTransferLimits& Limits() const { return oLimits; }
    // Certificates (PEM) trusted beside the system's, for a server with a
    // certificate of the organisation's own; empty for the system's alone.
    // Its checks stay on either way.
    void SetCaDatei(const QString& pfad);
    // Why `pfad` cannot serve as such a file, in German; empty when it can.
    static QString CaDateiMangel(const QString& pfad);

    // Connections to one server at most; over HTTP/2 the tiles share them.
    static constexpr int kMaxVerbindungen = 16;
    // Tiles in flight on one HTTP/2 connection at most.
    static constexpr int kMaxStreams = 64;

    // Starts a GET of `url` into `out`; `fertig` runs once from the event
    // loop when it ends, never from inside this call, which never throws. A
    // status other than success after redirects, a failed connection or a
    // transfer that could not be set up is an EOrbanaError. `fertig` may
    // start, abort or delete anything, this client included.
    void Get(const QString& url, QIODevice& out, TFertig fertig);
    // Ends every transfer in flight at once; each reports EBenutzerabbruch.
    void Abort();
    int Laufend() const { return static_cast<int>(mapLaufend.size()); }
    // Bytes of tile data received since the client was made.
    qint64 Bytes() const { return iBytes; }

private:
    struct TLauf;
    // The sockets libcurl wants watched, by curl_socket_t (a 64-bit SOCKET on
    // Win64); defined in the source so that no window header comes in here.
    struct TSockets;
    struct TCurlFree {
        void operator()(CURL* h) const;
    };
    struct TMultiFree {
        void operator()(CURLM* h) const;
    };
    struct TShareFree {
        void operator()(CURLSH* h) const;
    };
    struct TSlistFree {
        void operator()(struct curl_slist* l) const;
    };
    using TEasy = std::unique_ptr<CURL, TCurlFree>;

    static int TimerCallback(CURLM* multi, long timeoutMs, void* self);
    static size_t WriteBody(char* data, size_t size, size_t count, void* lauf);
    static size_t ReadHeader(char* data, size_t size, size_t count, void* lauf);

    TEasy NewEasy();
    void Apply(CURL* easy) const;
    void ApplyCa(CURL* easy) const;
    void Start(TLauf& lauf);
    void OnTimeout();
    // Hands every finished transfer to its caller.
    void CollectDone();
    std::exception_ptr Result(const TLauf& lauf, int curlCode) const;
    // The proxy as the user may see it, "server:port" without a login.
    QString ProxyAdresse() const;
    long ProxyPort() const;
    QString ProxyAnmeldungAbgelehnt(long status) const;
    // The proxy user of the fields, else of a login written into the address.
    QString ProxyBenutzer() const;
    // `text` with every proxy password and login written into the address taken out.
    QString OhneGeheimnis(QString text) const;
    // Ends transfer `id` and calls its callback; false when that deleted the client.
    bool Finish(quint64 id, std::exception_ptr error);

    TProxyConnectionInfo oProxy;
    TTransferLimits oLimits;
    QByteArray sCaDatei;
    // Declared first so it goes last: the handles below refer to it.
    std::unique_ptr<CURLSH, TShareFree> hShare; // cookies shared by every handle
    std::unique_ptr<struct curl_slist, TSlistFree> lstHeaders;
    std::unique_ptr<CURLM, TMultiFree> hMulti; // holds the kept-alive connections
    std::vector<TEasy> lstFrei;                // handles ready for the next tile
    // By a number of their own: a handle is used again for later transfers.
    std::map<quint64, std::unique_ptr<TLauf>> mapLaufend;
    quint64 iNaechste = 1;
    std::unique_ptr<TSockets> pSockets;
    QTimer oTimer;
    qint64 iBytes = 0;
    // Gone when the client is: a callback may delete it.
    std::shared_ptr<char> pLebt = std::make_shared<char>(0);
};
