#include "transfer/TileHttpClient.h"

#include "base/OrbanaError.h"
#include "mapsets/Kachelbild.h"

#include <QDateTime>
#include <QIODevice>
#include <QSocketNotifier>
#include <algorithm>
#include <curl/curl.h>

namespace {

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
    case CURLE_COULDNT_RESOLVE_HOST: german = "Der Servername konnte nicht aufgelöst werden."; break;
    case CURLE_COULDNT_RESOLVE_PROXY: german = "Der Name des Proxy-Servers konnte nicht aufgelöst werden."; break;
    case CURLE_COULDNT_CONNECT: german = "Der Server hat die Verbindung abgelehnt oder ist nicht erreichbar."; break;
    case CURLE_OPERATION_TIMEDOUT: german = "Der Server hat nicht rechtzeitig geantwortet."; break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM: german = "Das Zertifikat des Servers ist nicht vertrauenswürdig."; break;
    case CURLE_SSL_CONNECT_ERROR: german = "Die verschlüsselte Verbindung konnte nicht aufgebaut werden."; break;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING: german = "Die Verbindung wurde vor dem Ende der Daten getrennt."; break;
    case CURLE_TOO_MANY_REDIRECTS: german = "Zu viele Weiterleitungen."; break;
    case CURLE_UNSUPPORTED_PROTOCOL: german = "Nur HTTP- und HTTPS-Adressen sind erlaubt."; break;
    default: break;
    }
    if (rc == CURLE_RECV_ERROR && detail.contains(QLatin1String("407")))
        german = "Der Proxy-Server hat die Anmeldung abgelehnt.";
    return german ? QString::fromUtf8(german) + QStringLiteral(" (") + detail + QLatin1Char(')') : detail;
}

// Retry-After is a number of seconds or an HTTP date.
int RetryAfterSeconds(const QByteArray& value) {
    bool ok = false;
    const long long seconds = value.toLongLong(&ok);
    if (ok)
        return seconds < 0 ? -1 : static_cast<int>(std::min<long long>(seconds, 24 * 3600));
    const QDateTime when = QDateTime::fromString(QString::fromLatin1(value), Qt::RFC2822Date);
    if (!when.isValid())
        return -1;
    return static_cast<int>(std::clamp<qint64>(QDateTime::currentDateTimeUtc().secsTo(when), 0, 24 * 3600));
}

bool TransientCurl(CURLcode rc) {
    switch (rc) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return true;
    default: return false;
    }
}

bool TransientStatus(long status) {
    return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

} // namespace

// One transfer in flight.
struct TTileHttpClient::TLauf {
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
    QString StatusLine;
    int RetryAfter = -1;
    char Error[CURL_ERROR_SIZE] = {0};
};

// The notifiers of one socket libcurl wants watched.
struct TTileHttpClient::TSocket {
    std::unique_ptr<QSocketNotifier> Read;
    std::unique_ptr<QSocketNotifier> Write;
};

void TTileHttpClient::TCurlFree::operator()(CURL* h) const { curl_easy_cleanup(h); }
void TTileHttpClient::TMultiFree::operator()(CURLM* h) const { curl_multi_cleanup(h); }
void TTileHttpClient::TShareFree::operator()(CURLSH* h) const { curl_share_cleanup(h); }
void TTileHttpClient::TSlistFree::operator()(struct curl_slist* l) const { curl_slist_free_all(l); }

// A setting without which the client would be unsafe: refuse to run without it.
static void Require(CURLcode rc, const char* what) {
    if (rc != CURLE_OK)
        throw EOrbanaError(QStringLiteral("Der HTTP-Client konnte nicht eingerichtet werden (%1: %2).")
                               .arg(QLatin1String(what), QString::fromUtf8(curl_easy_strerror(rc))));
}

TTileHttpClient::TTileHttpClient(QObject* parent) : QObject(parent) {
    static TCurlGlobal global;
    hShare.reset(curl_share_init());
    hMulti.reset(curl_multi_init());
    if (!hShare || !hMulti)
        throw EOrbanaError(QStringLiteral("Der HTTP-Client konnte nicht angelegt werden."));
    curl_share_setopt(hShare.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    lstHeaders.reset(
        curl_slist_append(nullptr, "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"));
    curl_multi_setopt(hMulti.get(), CURLMOPT_SOCKETFUNCTION, &TTileHttpClient::SocketCallback);
    curl_multi_setopt(hMulti.get(), CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(hMulti.get(), CURLMOPT_TIMERFUNCTION, &TTileHttpClient::TimerCallback);
    curl_multi_setopt(hMulti.get(), CURLMOPT_TIMERDATA, this);
    oTimer.setSingleShot(true);
    connect(&oTimer, &QTimer::timeout, this, &TTileHttpClient::OnTimeout);
    // A handle made now shows at once whether the safety settings take.
    lstFrei.push_back(NewEasy());
}

TTileHttpClient::~TTileHttpClient() {
    for (auto& [easy, lauf] : mapLaufend)
        curl_multi_remove_handle(hMulti.get(), easy);
    mapLaufend.clear();
    mapSockets.clear();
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

void TTileHttpClient::SetProxy(const TProxyConnectionInfo& proxy) { oProxy = proxy; }

void TTileHttpClient::SetLimits(const TTransferLimits& limits) { oLimits = limits; }

// The run's proxy and limits, set on a handle before each transfer.
void TTileHttpClient::Apply(CURL* h) const {
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, oLimits.ConnectTimeoutSec);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, oLimits.LowSpeedTimeSec);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, oLimits.LowSpeedLimit);
    // A server that drips a few bytes a second passes the speed limit, not this one.
    curl_easy_setopt(h, CURLOPT_TIMEOUT, oLimits.GesamtSec);
    if (oProxy.ProxyServer.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        return;
    }
    curl_easy_setopt(h, CURLOPT_PROXY, oProxy.ProxyServer.toUtf8().constData());
    // Without a port libcurl would take 1080.
    const long port = oProxy.ProxyPort > 0 && oProxy.ProxyPort <= 65535 ? oProxy.ProxyPort : 80;
    curl_easy_setopt(h, CURLOPT_PROXYPORT, port);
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
    if (lauf->Out->write(data, n) != n) {
        lauf->WriteFailed = true;
        return 0;
    }
    lauf->Client->iBytes += n;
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
    if (lstFrei.empty())
        lstFrei.push_back(NewEasy());
    lauf->Easy = std::move(lstFrei.back());
    lstFrei.pop_back();
    lauf->Client = this;
    lauf->Url = url;
    lauf->Adresse = url.toUtf8();
    lauf->Out = &out;
    lauf->Fertig = std::move(fertig);
    CURL* h = lauf->Easy.get();
    Apply(h);
    curl_easy_setopt(h, CURLOPT_URL, lauf->Adresse.constData());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, lauf->Error);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, lauf.get());
    curl_easy_setopt(h, CURLOPT_HEADERDATA, lauf.get());
    mapLaufend[h] = std::move(lauf);
    const CURLMcode rc = curl_multi_add_handle(hMulti.get(), h);
    if (rc != CURLM_OK) {
        const QString reason = QString::fromUtf8(curl_multi_strerror(rc));
        // Reported from the loop, as every other end.
        QTimer::singleShot(0, this, [this, h, url, reason] {
            Finish(h, std::make_exception_ptr(EOrbanaError(
                          QStringLiteral("Die Verbindung für %1 ist fehlgeschlagen: %2").arg(url, reason))));
        });
    }
}

void TTileHttpClient::Abort() {
    std::vector<CURL*> laufend;
    for (const auto& [easy, lauf] : mapLaufend)
        laufend.push_back(easy);
    for (CURL* easy : laufend)
        Finish(easy, std::make_exception_ptr(EBenutzerabbruch()));
}

int TTileHttpClient::SocketCallback(CURL*, int fd, int what, void* self, void*) {
    auto* client = static_cast<TTileHttpClient*>(self);
    if (what == CURL_POLL_REMOVE) {
        const auto it = client->mapSockets.find(fd);
        if (it != client->mapSockets.end()) {
            // May be called while one of these notifiers is being handled.
            for (auto* n : {it->second->Read.release(), it->second->Write.release()}) {
                if (n) {
                    n->setEnabled(false);
                    n->deleteLater();
                }
            }
            client->mapSockets.erase(it);
        }
        return 0;
    }
    auto& socket = client->mapSockets[fd];
    if (!socket)
        socket = std::make_unique<TSocket>();
    const auto watch = [&](std::unique_ptr<QSocketNotifier>& n, QSocketNotifier::Type type, bool on, int event) {
        if (on && !n) {
            n = std::make_unique<QSocketNotifier>(static_cast<qintptr>(fd), type);
            connect(n.get(), &QSocketNotifier::activated, client, [client, fd, event] { client->OnSocket(fd, event); });
        }
        if (n)
            n->setEnabled(on);
    };
    watch(socket->Read, QSocketNotifier::Read, what == CURL_POLL_IN || what == CURL_POLL_INOUT, CURL_CSELECT_IN);
    watch(socket->Write, QSocketNotifier::Write, what == CURL_POLL_OUT || what == CURL_POLL_INOUT, CURL_CSELECT_OUT);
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

void TTileHttpClient::OnSocket(int fd, int event) {
    int running = 0;
    curl_multi_socket_action(hMulti.get(), fd, event, &running);
    CollectDone();
}

void TTileHttpClient::OnTimeout() {
    int running = 0;
    curl_multi_socket_action(hMulti.get(), CURL_SOCKET_TIMEOUT, 0, &running);
    CollectDone();
}

void TTileHttpClient::CollectDone() {
    std::vector<std::pair<CURL*, CURLcode>> done;
    int pending = 0;
    while (CURLMsg* msg = curl_multi_info_read(hMulti.get(), &pending)) {
        if (msg->msg == CURLMSG_DONE)
            done.emplace_back(msg->easy_handle, msg->data.result);
    }
    for (const auto& [easy, rc] : done) {
        const auto it = mapLaufend.find(easy);
        if (it == mapLaufend.end())
            continue;
        const TLauf& lauf = *it->second;
        std::exception_ptr error;
        if (rc == CURLE_WRITE_ERROR && lauf.ZuGross) {
            error = std::make_exception_ptr(ETransferFehler(
                QStringLiteral("Die Antwort für %1 ist größer als %2 MB und damit kein Tile.")
                    .arg(lauf.Url)
                    .arg(Kachelbild::kHoechstens / (1024 * 1024)),
                false));
        } else if (rc == CURLE_WRITE_ERROR && lauf.WriteFailed) {
            error = std::make_exception_ptr(EOrbanaError(
                QStringLiteral("Die Daten von %1 konnten nicht gespeichert werden (%2).")
                    .arg(lauf.Url, lauf.Out->errorString())));
        } else if (rc != CURLE_OK) {
            const QString detail =
                lauf.Error[0] ? QString::fromUtf8(lauf.Error) : QString::fromUtf8(curl_easy_strerror(rc));
            long osFehler = 0;
            curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osFehler);
            error = std::make_exception_ptr(ETransferFehler(
                QStringLiteral("Die Verbindung für %1 ist fehlgeschlagen: %2").arg(lauf.Url, CurlReason(rc, detail)),
                TransientCurl(rc), -1, 0, static_cast<int>(rc), osFehler));
        } else {
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            if (status < 200 || status >= 300) {
                error = std::make_exception_ptr(ETransferFehler(
                    QStringLiteral("Der Server meldet \"%1\" für %2")
                        .arg(lauf.StatusLine.isEmpty() ? QString::number(status) : lauf.StatusLine, lauf.Url),
                    TransientStatus(status), lauf.RetryAfter, static_cast<int>(status)));
            } else if (const QString mangel = Kachelbild::Mangel(lauf.Anfang, lauf.Ende, lauf.Laenge);
                       lauf.Laenge > 0 && !mangel.isEmpty()) {
                // A login page, a proxy's error page or a cut-off picture is
                // no tile; a picture cut short may come whole next time.
                const char* typ = nullptr;
                curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &typ);
                error = std::make_exception_ptr(ETransferFehler(
                    QStringLiteral("Der Server hat für %1 kein vollständiges Bild geliefert: %2 (Content-Type \"%3\", "
                                   "%4 Bytes).")
                        .arg(lauf.Url, mangel, typ ? QString::fromLatin1(typ) : QStringLiteral("keiner"))
                        .arg(lauf.Laenge),
                    Kachelbild::BeginntWieBild(lauf.Anfang), -1, static_cast<int>(status)));
            }
        }
        Finish(easy, error);
    }
}

void TTileHttpClient::Finish(CURL* easy, std::exception_ptr error) {
    const auto it = mapLaufend.find(easy);
    if (it == mapLaufend.end())
        return;
    std::unique_ptr<TLauf> lauf = std::move(it->second);
    mapLaufend.erase(it);
    curl_multi_remove_handle(hMulti.get(), easy);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    lstFrei.push_back(std::move(lauf->Easy));
    // Last: the caller may start the next transfer from here.
    const TFertig fertig = std::move(lauf->Fertig);
    lauf.reset();
    fertig(error);
}
