#include "transfer/TileHttpClient.h"

#include "base/OrbanaError.h"
#include "base/SafeFile.h"
#include "mapsets/Kachelbild.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QUrl>
#include <algorithm>
#include <climits>
#include <ctime>
#include <curl/curl.h>

namespace {

// Why the body could not be written, in German as for every file.
QString WriteErrorReason(const QIODevice& out) {
    if (const auto* file = qobject_cast<const QFileDevice*>(&out))
        return FileErrorReason(*file);
    return out.errorString();
}

// libcurl wants one global initialisation before the first handle.
struct TCurlGlobal {
    TCurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~TCurlGlobal() { curl_global_cleanup(); }
};

// The common failures in a German sentence; libcurl's own text follows for
// the administrator.
QString CurlReason(CURLcode rc, const QString& detail) {
    const char* german = nullptr;
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
        german = "Der Servername konnte nicht aufgelöst werden.";
        break;
    case CURLE_COULDNT_RESOLVE_PROXY:
        german = "Der Name des Proxy-Servers konnte nicht aufgelöst werden.";
        break;
    case CURLE_COULDNT_CONNECT:
        german = "Der Server hat die Verbindung abgelehnt oder ist nicht erreichbar.";
        break;
    case CURLE_OPERATION_TIMEDOUT:
        german = "Der Server hat nicht rechtzeitig geantwortet.";
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
        german = "Das Zertifikat des Servers ist nicht vertrauenswürdig.";
        break;
    case CURLE_SSL_CONNECT_ERROR:
        german = "Die verschlüsselte Verbindung konnte nicht aufgebaut werden.";
        break;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        german = "Die Verbindung wurde vor dem Ende der Daten getrennt.";
        break;
    case CURLE_TOO_MANY_REDIRECTS:
        german = "Zu viele Weiterleitungen.";
        break;
    case CURLE_UNSUPPORTED_PROTOCOL:
        german = "Nur HTTP- und HTTPS-Adressen sind erlaubt.";
        break;
    default:
        break;
    }
    if (rc == CURLE_RECV_ERROR && detail.contains(QLatin1String("407")))
        german = "Der Proxy-Server hat die Anmeldung abgelehnt.";
    return german ? QString::fromUtf8(german) + QStringLiteral(" (") + detail + QLatin1Char(')') : detail;
}

// Retry-After is a number of seconds or an HTTP date, in any of HTTP's three
// date forms; the server's wish as it is, the caller decides how long to wait.
int RetryAfterSeconds(const QByteArray& value) {
    bool ok = false;
    const long long seconds = value.toLongLong(&ok);
    if (ok)
        return seconds < 0 ? -1 : static_cast<int>(std::min<long long>(seconds, INT_MAX));
    const time_t when = curl_getdate(value.constData(), nullptr);
    if (when == -1)
        return -1;
    const long long ab = static_cast<long long>(when) - static_cast<long long>(std::time(nullptr));
    return static_cast<int>(std::clamp<long long>(ab, 0, INT_MAX));
}

// A very long address shortened for a message.
QString Kurz(const QString& url) {
    return url.size() > 200 ? url.left(200) + QChar(0x2026) : url;
}

bool TransientCurl(CURLcode rc) {
    switch (rc) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return true;
    default:
        return false;
    }
}

bool TransientStatus(long status) {
    return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

} // namespace

// One transfer in flight.
struct TTileHttpClient::TLauf {
    quint64 Id = 0;
    TTileHttpClient* Client = nullptr;
    TEasy Easy;
    QString Url;
    QByteArray Adresse;
    QIODevice* Out = nullptr;
    TFertig Fertig;
    bool WriteFailed = false;
    bool ZuGross = false;
    // The body's first and last bytes and its length, to tell a whole image.
    QByteArray Anfang, Ende;
    qint64 Laenge = 0;
    qint64 Gezaehlt = 0; // of Laenge, what went into the client's byte count
    QString StatusLine;
    int RetryAfter = -1;
    char Error[CURL_ERROR_SIZE] = {0};
};

struct TTileHttpClient::TSockets {
    // The notifiers of one socket.
    struct TSocket {
        std::unique_ptr<QSocketNotifier> Read;
        std::unique_ptr<QSocketNotifier> Write;
    };
    std::map<curl_socket_t, std::unique_ptr<TSocket>> Map;

    static int Callback(CURL* easy, curl_socket_t fd, int what, void* self, void* socketData);
    static void Action(TTileHttpClient* client, curl_socket_t fd, int event);
};

void TTileHttpClient::TCurlFree::operator()(CURL* h) const {
    curl_easy_cleanup(h);
}
void TTileHttpClient::TMultiFree::operator()(CURLM* h) const {
    curl_multi_cleanup(h);
}
void TTileHttpClient::TShareFree::operator()(CURLSH* h) const {
    curl_share_cleanup(h);
}
void TTileHttpClient::TSlistFree::operator()(struct curl_slist* l) const {
    curl_slist_free_all(l);
}

// A setting without which the client would be unsafe: refuse to run without it.
static void Require(CURLcode rc, const char* what) {
    if (rc != CURLE_OK)
        throw EOrbanaError(QStringLiteral("Der HTTP-Client konnte nicht eingerichtet werden (%1: %2).")
                               .arg(QLatin1String(what), QString::fromUtf8(curl_easy_strerror(rc))));
}

TTileHttpClient::TTileHttpClient(QObject* parent) : QObject(parent), pSockets(std::make_unique<TSockets>()) {
    static TCurlGlobal global;
    hShare.reset(curl_share_init());
    hMulti.reset(curl_multi_init());
    if (!hShare || !hMulti)
        throw EOrbanaError(QStringLiteral("Der HTTP-Client konnte nicht angelegt werden."));
    curl_share_setopt(hShare.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    // A name is looked up and a TLS session negotiated once per run, not per connection.
    curl_share_setopt(hShare.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(hShare.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    lstHeaders.reset(curl_slist_append(
        nullptr, "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"));
    curl_multi_setopt(hMulti.get(), CURLMOPT_SOCKETFUNCTION, &TSockets::Callback);
    curl_multi_setopt(hMulti.get(), CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(hMulti.get(), CURLMOPT_TIMERFUNCTION, &TTileHttpClient::TimerCallback);
    curl_multi_setopt(hMulti.get(), CURLMOPT_TIMERDATA, this);
    // Over HTTP/2 the tiles in flight share one connection as streams; an
    // HTTP/1.1 server gets one connection per tile in flight, up to a limit.
    curl_multi_setopt(hMulti.get(), CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
    curl_multi_setopt(hMulti.get(), CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(kMaxVerbindungen));
    curl_multi_setopt(hMulti.get(), CURLMOPT_MAX_CONCURRENT_STREAMS, static_cast<long>(kMaxStreams));
    oTimer.setSingleShot(true);
    connect(&oTimer, &QTimer::timeout, this, &TTileHttpClient::OnTimeout);
    // A handle made now shows at once whether the safety settings take.
    lstFrei.push_back(NewEasy());
}

TTileHttpClient::~TTileHttpClient() {
    pLebt.reset();
    for (auto& [id, lauf] : mapLaufend)
        if (lauf->Easy)
            curl_multi_remove_handle(hMulti.get(), lauf->Easy.get());
    mapLaufend.clear();
    // Closing its connections libcurl may still report sockets; nobody watches them any more.
    curl_multi_setopt(hMulti.get(), CURLMOPT_SOCKETFUNCTION, nullptr);
    curl_multi_setopt(hMulti.get(), CURLMOPT_TIMERFUNCTION, nullptr);
    pSockets.reset();
}

TTileHttpClient::TEasy TTileHttpClient::NewEasy() {
    TEasy easy(curl_easy_init());
    if (!easy)
        throw EOrbanaError(QStringLiteral("Der HTTP-Client konnte nicht angelegt werden."));
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, lstHeaders.get());
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // Tiles come over HTTP or HTTPS only, also after a redirect.
    Require(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"), "CURLOPT_PROTOCOLS_STR");
    Require(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"), "CURLOPT_REDIR_PROTOCOLS_STR");
    Require(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L), "CURLOPT_SSL_VERIFYPEER");
    Require(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L), "CURLOPT_SSL_VERIFYHOST");
    curl_easy_setopt(h, CURLOPT_SHARE, hShare.get());
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, ""); // cookies in memory for the run
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &TTileHttpClient::WriteBody);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &TTileHttpClient::ReadHeader);
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    // A server that compresses unasked still gives the picture itself.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    return easy;
}

void TTileHttpClient::SetProxy(const TProxyConnectionInfo& proxy) {
    oProxy = proxy;
}

// Without a port libcurl would take 1080.
long TTileHttpClient::ProxyPort() const {
    return oProxy.ProxyPort > 0 && oProxy.ProxyPort <= 65535 ? oProxy.ProxyPort : 80;
}

namespace {
// A login written into the proxy address: "http://user:password@host".
// Up to the last "@": a password may hold an "@", a "/" or a ":" itself.
const QRegularExpression& AnmeldungImProxy() {
    static const QRegularExpression re(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*://)?([^:@]*)(:(.*))?@"));
    return re;
}
} // namespace

QString TTileHttpClient::ProxyAdresse() const {
    QString server = oProxy.ProxyServer;
    server.replace(AnmeldungImProxy(), QStringLiteral("\\1"));
    // An address that names its port is used with it.
    static const QRegularExpression mitPort(QStringLiteral(":\\d+/?$"));
    if (server.contains(mitPort))
        return server;
    return server + QLatin1Char(':') + QString::number(ProxyPort());
}

QString TTileHttpClient::ProxyBenutzer() const {
    if (oProxy.BasicAuthentication && !oProxy.ProxyUsername.isEmpty())
        return oProxy.ProxyUsername;
    const QRegularExpressionMatch m = AnmeldungImProxy().match(oProxy.ProxyServer);
    return m.hasMatch() ? QUrl::fromPercentEncoding(m.captured(2).toUtf8()) : QString();
}

QString TTileHttpClient::OhneGeheimnis(QString text) const {
    QStringList geheim{oProxy.ProxyPassword};
    const QRegularExpressionMatch m = AnmeldungImProxy().match(oProxy.ProxyServer);
    if (m.hasMatch()) {
        geheim << m.captured(4) << QUrl::fromPercentEncoding(m.captured(4).toUtf8());
        text.replace(m.captured(0), m.captured(1));
    }
    for (const QString& g : geheim)
        if (!g.isEmpty())
            text.replace(g, QStringLiteral("***"));
    return text;
}

QString TTileHttpClient::ProxyAnmeldungAbgelehnt(long status) const {
    const QString benutzer = ProxyBenutzer();
    if (benutzer.isEmpty())
        return QStringLiteral(
                   "Der Proxy \"%1\" verlangt eine Anmeldung, aber es ist kein Benutzer eingetragen.")
            .arg(ProxyAdresse());
    return QStringLiteral("Der Proxy \"%1\" hat die Anmeldung des Benutzers \"%2\" abgelehnt (HTTP %3).")
        .arg(ProxyAdresse(), benutzer)
        .arg(status);
}

void TTileHttpClient::SetLimits(const TTransferLimits& limits) {
    oLimits = limits;
}

void TTileHttpClient::SetCaDatei(const QString& pfad) {
    sCaDatei = pfad.isEmpty() ? QByteArray() : QFile::encodeName(QDir::cleanPath(QFileInfo(pfad).absoluteFilePath()));
}

QString TTileHttpClient::CaDateiMangel(const QString& pfad) {
    QFile datei(pfad);
    if (!QFileInfo(pfad).isFile())
        return QStringLiteral("Die CA-Datei \"%1\" gibt es nicht.").arg(pfad);
    if (!datei.open(QIODevice::ReadOnly))
        return QStringLiteral("Die CA-Datei \"%1\" kann nicht gelesen werden (%2).").arg(pfad, FileErrorReason(datei));
    // Certificate files are small; a bundle of every public CA has a few hundred KB.
    if (!datei.read(4 * 1024 * 1024).contains("-----BEGIN CERTIFICATE-----"))
        return QStringLiteral("Die CA-Datei \"%1\" enthält kein Zertifikat im PEM-Format "
                              "(\"-----BEGIN CERTIFICATE-----\").")
            .arg(pfad);
    return QString();
}

namespace {
// Where this libcurl finds the system's certificates when it is told nothing.
struct TSystemCa {
    QByteArray Datei, Ordner;
    static const TSystemCa& Get() {
        static const TSystemCa ca = [] {
            TSystemCa c;
            if (CURL* h = curl_easy_init()) {
                char* datei = nullptr;
                char* ordner = nullptr;
                curl_easy_getinfo(h, CURLINFO_CAINFO, &datei);
                curl_easy_getinfo(h, CURLINFO_CAPATH, &ordner);
                c.Datei = datei;
                c.Ordner = ordner;
                curl_easy_cleanup(h);
            }
            return c;
        }();
        return ca;
    }
};
} // namespace

// The certificates a connection trusts. The system's bundle alone is read
// once per run and kept (a store built from a folder would not be); with a
// file of the administrator's own, the system's certificates come from their
// folder, looked up one by one as a chain needs them.
void TTileHttpClient::ApplyCa(CURL* h) const {
    const TSystemCa& system = TSystemCa::Get();
    if (sCaDatei.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, system.Datei.isEmpty() ? nullptr : system.Datei.constData());
        curl_easy_setopt(h, CURLOPT_CAPATH, system.Datei.isEmpty() && !system.Ordner.isEmpty()
                                                ? system.Ordner.constData()
                                                : nullptr);
        curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, 0L);
        return;
    }
    curl_easy_setopt(h, CURLOPT_CAINFO, sCaDatei.constData());
    curl_easy_setopt(h, CURLOPT_CAPATH, system.Ordner.isEmpty() ? nullptr : system.Ordner.constData());
    // Without a folder (Windows) the system's own store stands beside the file.
    curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, system.Ordner.isEmpty() ? static_cast<long>(CURLSSLOPT_NATIVE_CA) : 0L);
}

// The run's proxy and limits, set on a handle before each transfer.
void TTileHttpClient::Apply(CURL* h) const {
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, oLimits.ConnectTimeoutSec);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, oLimits.LowSpeedTimeSec);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, oLimits.LowSpeedLimit);
    // A server that drips a few bytes a second passes the speed limit, not this one.
    curl_easy_setopt(h, CURLOPT_TIMEOUT, oLimits.GesamtSec);
    ApplyCa(h);
    if (oProxy.ProxyServer.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        return;
    }
    curl_easy_setopt(h, CURLOPT_PROXY, oProxy.ProxyServer.toUtf8().constData());
    curl_easy_setopt(h, CURLOPT_PROXYPORT, ProxyPort());
    if (oProxy.BasicAuthentication) {
        curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, oProxy.ProxyUsername.toUtf8().constData());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, oProxy.ProxyPassword.toUtf8().constData());
    } else {
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, nullptr);
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, nullptr);
    }
}

size_t TTileHttpClient::WriteBody(char* data, size_t size, size_t count, void* self) {
    auto* lauf = static_cast<TLauf*>(self);
    const qint64 n = static_cast<qint64>(size * count);
    lauf->Laenge += n;
    if (lauf->Laenge > Kachelbild::kHoechstens) {
        lauf->ZuGross = true;
        return 0;
    }
    const QByteArray teil = QByteArray::fromRawData(data, static_cast<qsizetype>(n));
    if (lauf->Anfang.size() < Kachelbild::kRand)
        lauf->Anfang += teil.left(Kachelbild::kRand - lauf->Anfang.size());
    lauf->Ende = (lauf->Ende + teil.right(Kachelbild::kRand)).right(Kachelbild::kRand);
    // A full disk can first show as a short write or a failed flush without a
    // reason; the next try fails with the system's own.
    qint64 geschrieben = 0;
    for (int fehlschlaege = 0; geschrieben < n;) {
        const qint64 w = lauf->Out->write(data + geschrieben, n - geschrieben);
        if (w > 0) {
            geschrieben += w;
        } else if (++fehlschlaege == 2) {
            lauf->WriteFailed = true;
            return 0;
        }
    }
    lauf->Client->iBytes += n;
    lauf->Gezaehlt += n;
    return size * count;
}

size_t TTileHttpClient::ReadHeader(char* data, size_t size, size_t count, void* self) {
    auto* lauf = static_cast<TLauf*>(self);
    const QByteArray line(data, static_cast<qsizetype>(size * count));
    // Every response of a redirect chain begins with its status line; the last one counts.
    if (line.startsWith("HTTP/")) {
        lauf->StatusLine = QString::fromLatin1(line.trimmed());
        lauf->RetryAfter = -1;
    } else if (line.toLower().startsWith("retry-after:")) {
        lauf->RetryAfter = RetryAfterSeconds(line.mid(12).trimmed());
    }
    return size * count;
}

void TTileHttpClient::Get(const QString& url, QIODevice& out, TFertig fertig) {
    auto lauf = std::make_unique<TLauf>();
    lauf->Id = iNaechste++;
    lauf->Client = this;
    lauf->Url = url;
    lauf->Out = &out;
    lauf->Fertig = std::move(fertig);
    const quint64 id = lauf->Id;
    TLauf& l = *lauf;
    mapLaufend[id] = std::move(lauf);
    try {
        Start(l);
    } catch (...) {
        // Reported from the loop, as every other end.
        QTimer::singleShot(0, this, [this, id, error = std::current_exception()] { Finish(id, error); });
    }
}

void TTileHttpClient::Start(TLauf& lauf) {
    if (lstFrei.empty())
        lstFrei.push_back(NewEasy());
    lauf.Easy = std::move(lstFrei.back());
    lstFrei.pop_back();
    lauf.Adresse = lauf.Url.toUtf8();
    CURL* h = lauf.Easy.get();
    Apply(h);
    // A handle that kept its last address would fetch the last tile again.
    if (curl_easy_setopt(h, CURLOPT_URL, lauf.Adresse.constData()) != CURLE_OK)
        throw ETransferFehler(
            QStringLiteral("Die Adresse \"%1\" kann nicht geladen werden: sie ist zu lang oder ungültig.")
                .arg(Kurz(lauf.Url)),
            false);
    // Over TLS a new transfer waits for a connection that may carry it as
    // an HTTP/2 stream rather than opening one of its own; plain HTTP is
    // HTTP/1.1 here, where waiting would only hold the others behind a slow
    // first answer.
    curl_easy_setopt(h, CURLOPT_PIPEWAIT,
                     lauf.Adresse.startsWith("https:") || lauf.Adresse.startsWith("HTTPS:") ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_PRIVATE, reinterpret_cast<void*>(static_cast<quintptr>(lauf.Id)));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, lauf.Error);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &lauf);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &lauf);
    const CURLMcode rc = curl_multi_add_handle(hMulti.get(), h);
    if (rc != CURLM_OK)
        throw EOrbanaError(QStringLiteral("Die Verbindung für %1 ist fehlgeschlagen: %2")
                               .arg(Kurz(lauf.Url), QString::fromUtf8(curl_multi_strerror(rc))));
}

void TTileHttpClient::Abort() {
    // Only those in flight now: a callback may already start the next ones.
    std::vector<quint64> laufend;
    for (const auto& [id, lauf] : mapLaufend)
        laufend.push_back(id);
    for (quint64 id : laufend)
        if (!Finish(id, std::make_exception_ptr(EBenutzerabbruch())))
            return;
}

int TTileHttpClient::TSockets::Callback(CURL*, curl_socket_t fd, int what, void* self, void*) {
    auto* client = static_cast<TTileHttpClient*>(self);
    if (what == CURL_POLL_REMOVE) {
        const auto it = client->pSockets->Map.find(fd);
        if (it != client->pSockets->Map.end()) {
            // May be called while one of these notifiers is being handled.
            for (auto* n : {it->second->Read.release(), it->second->Write.release()}) {
                if (n) {
                    n->setEnabled(false);
                    n->deleteLater();
                }
            }
            client->pSockets->Map.erase(it);
        }
        return 0;
    }
    auto& socket = client->pSockets->Map[fd];
    if (!socket)
        socket = std::make_unique<TSocket>();
    const auto watch = [&](std::unique_ptr<QSocketNotifier>& n, QSocketNotifier::Type type, bool on,
                           int event) {
        if (on && !n) {
            n = std::make_unique<QSocketNotifier>(static_cast<qintptr>(fd), type);
            QObject::connect(n.get(), &QSocketNotifier::activated, client,
                             [client, fd, event] { Action(client, fd, event); });
        }
        if (n)
            n->setEnabled(on);
    };
    watch(socket->Read, QSocketNotifier::Read, what == CURL_POLL_IN || what == CURL_POLL_INOUT,
          CURL_CSELECT_IN);
    watch(socket->Write, QSocketNotifier::Write, what == CURL_POLL_OUT || what == CURL_POLL_INOUT,
          CURL_CSELECT_OUT);
    return 0;
}

int TTileHttpClient::TimerCallback(CURLM*, long timeoutMs, void* self) {
    auto* client = static_cast<TTileHttpClient*>(self);
    if (timeoutMs < 0)
        client->oTimer.stop();
    else
        client->oTimer.start(static_cast<int>(std::min<long>(timeoutMs, 24L * 3600 * 1000)));
    return 0;
}

void TTileHttpClient::TSockets::Action(TTileHttpClient* client, curl_socket_t fd, int event) {
    int running = 0;
    curl_multi_socket_action(client->hMulti.get(), fd, event, &running);
    client->CollectDone();
}

void TTileHttpClient::OnTimeout() {
    int running = 0;
    curl_multi_socket_action(hMulti.get(), CURL_SOCKET_TIMEOUT, 0, &running);
    CollectDone();
}

void TTileHttpClient::CollectDone() {
    // One message at a time: a callback may abort, start or delete transfers,
    // and taking a handle out drops its messages.
    int pending = 0;
    while (CURLMsg* msg = curl_multi_info_read(hMulti.get(), &pending)) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        CURL* easy = msg->easy_handle;
        const CURLcode rc = msg->data.result;
        char* privat = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &privat);
        const auto it = mapLaufend.find(static_cast<quint64>(reinterpret_cast<quintptr>(privat)));
        if (it == mapLaufend.end() || it->second->Easy.get() != easy)
            continue;
        std::exception_ptr fehler = Result(*it->second, rc);
        // Only bytes that became a tile count towards what was loaded.
        if (fehler)
            iBytes -= it->second->Gezaehlt;
        if (!Finish(it->first, fehler))
            return;
    }
}

std::exception_ptr TTileHttpClient::Result(const TLauf& lauf, int curlCode) const {
    const auto rc = static_cast<CURLcode>(curlCode);
    CURL* easy = lauf.Easy.get();
    if (rc == CURLE_WRITE_ERROR && lauf.ZuGross)
        return std::make_exception_ptr(
            ETransferFehler(QStringLiteral("Die Antwort für %1 ist größer als %2 MB und damit kein Tile.")
                                .arg(lauf.Url)
                                .arg(Kachelbild::kHoechstens / (1024 * 1024)),
                            false));
    if (rc == CURLE_WRITE_ERROR && lauf.WriteFailed)
        return std::make_exception_ptr(
            EOrbanaError(QStringLiteral("Die Daten von %1 konnten nicht gespeichert werden (%2).")
                             .arg(lauf.Url, WriteErrorReason(*lauf.Out))));
    const bool proxy = !oProxy.ProxyServer.isEmpty();
    // A proxy that refuses the tunnel for HTTPS answers for itself, not for the tile server.
    long tunnel = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &tunnel);
    if (proxy && tunnel != 0 && (tunnel < 200 || tunnel >= 300)) {
        // A refused login is never tried again: each try may count towards locking the account.
        if (tunnel == 401 || tunnel == 407)
            return std::make_exception_ptr(ETransferFehler(ProxyAnmeldungAbgelehnt(tunnel), false, -1,
                                                           static_cast<int>(tunnel), rc, 0, true));
        return std::make_exception_ptr(
            ETransferFehler(QStringLiteral("Der Proxy \"%1\" hat die Verbindung zu %2 abgelehnt (HTTP %3).")
                                .arg(ProxyAdresse(), lauf.Url)
                                .arg(tunnel),
                            TransientStatus(tunnel), lauf.RetryAfter, static_cast<int>(tunnel), rc, 0, true));
    }
    if (rc != CURLE_OK) {
        QString detail =
            lauf.Error[0] ? QString::fromUtf8(lauf.Error) : QString::fromUtf8(curl_easy_strerror(rc));
        // libcurl may quote the proxy as typed, with a login in it.
        if (proxy)
            detail = OhneGeheimnis(detail);
        long osFehler = 0;
        curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osFehler);
        QString message;
        // Through a proxy the only connection made is the one to the proxy.
        if (proxy && rc == CURLE_COULDNT_CONNECT)
            message = QStringLiteral("Der Proxy \"%1\" ist nicht erreichbar (%2). %3 wurde nicht geladen.")
                          .arg(ProxyAdresse(), detail, lauf.Url);
        else if (proxy && rc == CURLE_COULDNT_RESOLVE_PROXY)
            message = QStringLiteral(
                          "Der Proxy \"%1\" ist nicht erreichbar, sein Name ist unbekannt (%2). %3 wurde "
                          "nicht geladen.")
                          .arg(ProxyAdresse(), detail, lauf.Url);
        else
            message = QStringLiteral("Die Verbindung für %1 ist fehlgeschlagen: %2")
                          .arg(lauf.Url, CurlReason(rc, detail));
        return std::make_exception_ptr(
            ETransferFehler(message, TransientCurl(rc), -1, 0, static_cast<int>(rc), osFehler));
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status >= 300) {
        if (proxy && status == 407)
            return std::make_exception_ptr(
                ETransferFehler(ProxyAnmeldungAbgelehnt(status), false, -1, 407, 0, 0, true));
        QString message =
            QStringLiteral("Der Server meldet \"%1\" für %2")
                .arg(lauf.StatusLine.isEmpty() ? QString::number(status) : lauf.StatusLine, lauf.Url);
        if (status == 401)
            message += QStringLiteral(": Er verlangt eine Anmeldung.");
        // Without a tunnel the proxy answers in the server's name, and some
        // answer a wrong proxy login with 401 rather than 407.
        if (status == 401 && proxy && tunnel == 0 && !ProxyBenutzer().isEmpty())
            message +=
                QStringLiteral(" Die Antwort kam über den Proxy \"%1\"; manche Proxys antworten so, wenn "
                               "Benutzer \"%2\" oder Passwort für den Proxy falsch sind.")
                    .arg(ProxyAdresse(), ProxyBenutzer());
        return std::make_exception_ptr(
            ETransferFehler(message, TransientStatus(status), lauf.RetryAfter, static_cast<int>(status)));
    }
    if (const QString mangel = Kachelbild::Mangel(lauf.Anfang, lauf.Ende, lauf.Laenge);
        lauf.Laenge > 0 && !mangel.isEmpty()) {
        // A login page, a proxy's error page or a cut-off picture is
        // no tile; a picture cut short may come whole next time.
        const char* typ = nullptr;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &typ);
        // All the bytes the server announced came: it would send the same
        // again. Both counts are of the bytes as sent, before any decoding.
        curl_off_t angekuendigt = -1, gekommen = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &angekuendigt);
        curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &gekommen);
        const bool ganzGesendet = angekuendigt >= 0 && angekuendigt == gekommen;
        return std::make_exception_ptr(ETransferFehler(
            QStringLiteral(
                "Der Server hat für %1 kein vollständiges Bild geliefert: %2 (Content-Type \"%3\", "
                "%4 Bytes).")
                .arg(lauf.Url, mangel, typ ? QString::fromLatin1(typ) : QStringLiteral("keiner"))
                .arg(lauf.Laenge),
            Kachelbild::BeginntWieBild(lauf.Anfang) && !ganzGesendet, -1, static_cast<int>(status)));
    }
    return nullptr;
}

bool TTileHttpClient::Finish(quint64 id, std::exception_ptr error) {
    const auto it = mapLaufend.find(id);
    if (it == mapLaufend.end())
        return true;
    std::unique_ptr<TLauf> lauf = std::move(it->second);
    mapLaufend.erase(it);
    if (CURL* easy = lauf->Easy.get()) {
        curl_multi_remove_handle(hMulti.get(), easy);
        // Nothing of this transfer stays on the handle for the next one.
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, nullptr);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, nullptr);
        lstFrei.push_back(std::move(lauf->Easy));
    }
    // Last: the caller may start the next transfer from here, or delete this client.
    const TFertig fertig = std::move(lauf->Fertig);
    lauf.reset();
    const std::weak_ptr<char> lebt = pLebt;
    fertig(error);
    return !lebt.expired();
}
