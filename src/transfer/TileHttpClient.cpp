#include "transfer/TileHttpClient.h"

#include "base/OrbanaError.h"

#include <QIODevice>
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

} // namespace

void TTileHttpClient::TCurlFree::operator()(CURL* h) const { curl_easy_cleanup(h); }
void TTileHttpClient::TMultiFree::operator()(CURLM* h) const { curl_multi_cleanup(h); }
void TTileHttpClient::TSlistFree::operator()(struct curl_slist* l) const { curl_slist_free_all(l); }

// A setting without which the client would be unsafe: refuse to run without it.
static void Require(CURLcode rc, const char* what) {
    if (rc != CURLE_OK)
        throw EOrbanaError(QStringLiteral("Der HTTP-Client konnte nicht eingerichtet werden (%1: %2).")
                               .arg(QLatin1String(what), QString::fromUtf8(curl_easy_strerror(rc))));
}

TTileHttpClient::TTileHttpClient() {
    static TCurlGlobal global;
    hCurl.reset(curl_easy_init());
    hMulti.reset(curl_multi_init());
    if (!hCurl || !hMulti)
        throw EOrbanaError(QStringLiteral("Der HTTP-Client konnte nicht angelegt werden."));
    lstHeaders.reset(
        curl_slist_append(nullptr, "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"));
    CURL* h = hCurl.get();
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, lstHeaders.get());
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // Tiles come over HTTP or HTTPS only, also after a redirect.
    Require(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"), "CURLOPT_PROTOCOLS_STR");
    Require(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"), "CURLOPT_REDIR_PROTOCOLS_STR");
    Require(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L), "CURLOPT_SSL_VERIFYPEER");
    Require(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L), "CURLOPT_SSL_VERIFYHOST");
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, ""); // cookies in memory for the run
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &TTileHttpClient::WriteBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &TTileHttpClient::ReadHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    SetProxy(TProxyConnectionInfo());
    SetLimits(TTransferLimits());
}

TTileHttpClient::~TTileHttpClient() = default;

void TTileHttpClient::SetProxy(const TProxyConnectionInfo& proxy) {
    if (proxy.ProxyServer.isEmpty()) {
        curl_easy_setopt(hCurl.get(), CURLOPT_PROXY, "");
        return;
    }
    curl_easy_setopt(hCurl.get(), CURLOPT_PROXY, proxy.ProxyServer.toUtf8().constData());
    // Without a port libcurl would take 1080.
    const long port = proxy.ProxyPort > 0 && proxy.ProxyPort <= 65535 ? proxy.ProxyPort : 80;
    curl_easy_setopt(hCurl.get(), CURLOPT_PROXYPORT, port);
    if (proxy.BasicAuthentication) {
        curl_easy_setopt(hCurl.get(), CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(hCurl.get(), CURLOPT_PROXYUSERNAME, proxy.ProxyUsername.toUtf8().constData());
        curl_easy_setopt(hCurl.get(), CURLOPT_PROXYPASSWORD, proxy.ProxyPassword.toUtf8().constData());
    } else {
        curl_easy_setopt(hCurl.get(), CURLOPT_PROXYUSERNAME, nullptr);
        curl_easy_setopt(hCurl.get(), CURLOPT_PROXYPASSWORD, nullptr);
    }
}

void TTileHttpClient::SetLimits(const TTransferLimits& limits) {
    curl_easy_setopt(hCurl.get(), CURLOPT_CONNECTTIMEOUT, limits.ConnectTimeoutSec);
    curl_easy_setopt(hCurl.get(), CURLOPT_LOW_SPEED_TIME, limits.LowSpeedTimeSec);
    curl_easy_setopt(hCurl.get(), CURLOPT_LOW_SPEED_LIMIT, limits.LowSpeedLimit);
}

size_t TTileHttpClient::WriteBody(char* data, size_t size, size_t count, void* self) {
    auto* client = static_cast<TTileHttpClient*>(self);
    const qint64 n = static_cast<qint64>(size * count);
    if (client->oOut->write(data, n) != n) {
        client->bWriteFailed = true;
        return 0;
    }
    return size * count;
}

size_t TTileHttpClient::ReadHeader(char* data, size_t size, size_t count, void* self) {
    auto* client = static_cast<TTileHttpClient*>(self);
    const QByteArray line(data, static_cast<qsizetype>(size * count));
    // Every response of a redirect chain begins with its status line; the last one counts.
    if (line.startsWith("HTTP/"))
        client->sStatusLine = QString::fromLatin1(line.trimmed());
    return size * count;
}

void TTileHttpClient::Get(const QString& url, QIODevice& out) {
    const QByteArray address = url.toUtf8();
    char error[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(hCurl.get(), CURLOPT_URL, address.constData());
    curl_easy_setopt(hCurl.get(), CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(hCurl.get(), CURLOPT_HTTPGET, 1L);
    oOut = &out;
    bWriteFailed = false;
    sStatusLine.clear();

    // The transfer runs in steps of at most 50 ms, so a cancel request is
    // seen while a server is slow to answer.
    curl_multi_add_handle(hMulti.get(), hCurl.get());
    CURLcode rc = CURLE_OK;
    bool aborted = false;
    for (int running = 1; running;) {
        if (curl_multi_perform(hMulti.get(), &running) != CURLM_OK)
            break;
        if (!running)
            break;
        curl_multi_poll(hMulti.get(), nullptr, 0, 50, nullptr);
        if (fnAbort && fnAbort()) {
            aborted = true;
            break;
        }
    }
    int pending = 0;
    while (CURLMsg* msg = curl_multi_info_read(hMulti.get(), &pending)) {
        if (msg->msg == CURLMSG_DONE)
            rc = msg->data.result;
    }
    curl_multi_remove_handle(hMulti.get(), hCurl.get());
    curl_easy_setopt(hCurl.get(), CURLOPT_ERRORBUFFER, nullptr);
    oOut = nullptr;

    if (aborted)
        throw EBenutzerabbruch();
    if (rc == CURLE_WRITE_ERROR && bWriteFailed)
        throw EOrbanaError(QStringLiteral("Die Daten von %1 konnten nicht gespeichert werden (%2).")
                               .arg(url, out.errorString()));
    if (rc != CURLE_OK) {
        const QString detail = error[0] ? QString::fromUtf8(error) : QString::fromUtf8(curl_easy_strerror(rc));
        throw EOrbanaError(QStringLiteral("Die Verbindung für %1 ist fehlgeschlagen: %2").arg(url, CurlReason(rc, detail)));
    }
    long status = 0;
    curl_easy_getinfo(hCurl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status >= 300)
        throw EOrbanaError(QStringLiteral("Der Server meldet \"%1\" für %2")
                               .arg(sStatusLine.isEmpty() ? QString::number(status) : sStatusLine, url));
}
