#include "cache/TileHttpClient.h"

#include "config/OrbanaError.h"

#include <QIODevice>
#include <curl/curl.h>

namespace {

// libcurl wants one global initialisation before the first handle.
struct TCurlGlobal {
    TCurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~TCurlGlobal() { curl_global_cleanup(); }
};

} // namespace

TTileHttpClient::TTileHttpClient() {
    static TCurlGlobal global;
    hCurl = curl_easy_init();
    hMulti = curl_multi_init();
    if (!hCurl || !hMulti)
        throw EOrbanaError(QStringLiteral("Der HTTP-Client konnte nicht angelegt werden."));
    lstHeaders = curl_slist_append(nullptr,
                                   "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    curl_easy_setopt(hCurl, CURLOPT_HTTPHEADER, lstHeaders);
    curl_easy_setopt(hCurl, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
    curl_easy_setopt(hCurl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(hCurl, CURLOPT_MAXREDIRS, 10L);
    // Tiles come over HTTP or HTTPS only, also after a redirect.
    curl_easy_setopt(hCurl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(hCurl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(hCurl, CURLOPT_COOKIEFILE, ""); // cookies in memory for the run
    curl_easy_setopt(hCurl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(hCurl, CURLOPT_WRITEFUNCTION, &TTileHttpClient::WriteBody);
    curl_easy_setopt(hCurl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(hCurl, CURLOPT_HEADERFUNCTION, &TTileHttpClient::ReadHeader);
    curl_easy_setopt(hCurl, CURLOPT_HEADERDATA, this);
    SetProxy(TProxyConnectionInfo());
    SetLimits(TTransferLimits());
}

TTileHttpClient::~TTileHttpClient() {
    curl_multi_cleanup(hMulti);
    curl_easy_cleanup(hCurl);
    curl_slist_free_all(lstHeaders);
}

void TTileHttpClient::SetProxy(const TProxyConnectionInfo& proxy) {
    if (proxy.ProxyServer.isEmpty()) {
        curl_easy_setopt(hCurl, CURLOPT_PROXY, "");
        return;
    }
    curl_easy_setopt(hCurl, CURLOPT_PROXY, proxy.ProxyServer.toUtf8().constData());
    // Without a port libcurl would take 1080.
    const long port = proxy.ProxyPort > 0 && proxy.ProxyPort <= 65535 ? proxy.ProxyPort : 80;
    curl_easy_setopt(hCurl, CURLOPT_PROXYPORT, port);
    if (proxy.BasicAuthentication) {
        curl_easy_setopt(hCurl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(hCurl, CURLOPT_PROXYUSERNAME, proxy.ProxyUsername.toUtf8().constData());
        curl_easy_setopt(hCurl, CURLOPT_PROXYPASSWORD, proxy.ProxyPassword.toUtf8().constData());
    } else {
        curl_easy_setopt(hCurl, CURLOPT_PROXYUSERNAME, nullptr);
        curl_easy_setopt(hCurl, CURLOPT_PROXYPASSWORD, nullptr);
    }
}

void TTileHttpClient::SetLimits(const TTransferLimits& limits) {
    curl_easy_setopt(hCurl, CURLOPT_CONNECTTIMEOUT, limits.ConnectTimeoutSec);
    curl_easy_setopt(hCurl, CURLOPT_LOW_SPEED_TIME, limits.LowSpeedTimeSec);
    curl_easy_setopt(hCurl, CURLOPT_LOW_SPEED_LIMIT, limits.LowSpeedLimit);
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
    curl_easy_setopt(hCurl, CURLOPT_URL, address.constData());
    curl_easy_setopt(hCurl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(hCurl, CURLOPT_HTTPGET, 1L);
    oOut = &out;
    bWriteFailed = false;
    sStatusLine.clear();

    // The transfer runs in steps of at most 50 ms, so a cancel request is
    // seen while a server is slow to answer.
    curl_multi_add_handle(hMulti, hCurl);
    CURLcode rc = CURLE_OK;
    bool aborted = false;
    for (int running = 1; running;) {
        if (curl_multi_perform(hMulti, &running) != CURLM_OK)
            break;
        if (!running)
            break;
        curl_multi_poll(hMulti, nullptr, 0, 50, nullptr);
        if (fnAbort && fnAbort()) {
            aborted = true;
            break;
        }
    }
    int pending = 0;
    while (CURLMsg* msg = curl_multi_info_read(hMulti, &pending)) {
        if (msg->msg == CURLMSG_DONE)
            rc = msg->data.result;
    }
    curl_multi_remove_handle(hMulti, hCurl);
    curl_easy_setopt(hCurl, CURLOPT_ERRORBUFFER, nullptr);
    oOut = nullptr;

    if (aborted)
        throw EBenutzerabbruch();
    if (rc == CURLE_WRITE_ERROR && bWriteFailed)
        throw EOrbanaError(QStringLiteral("Die Daten von %1 konnten nicht gespeichert werden (%2).")
                               .arg(url, out.errorString()));
    if (rc != CURLE_OK) {
        const QString detail = error[0] ? QString::fromUtf8(error) : QString::fromUtf8(curl_easy_strerror(rc));
        throw EOrbanaError(QStringLiteral("Die Verbindung für %1 ist fehlgeschlagen: %2").arg(url, detail));
    }
    long status = 0;
    curl_easy_getinfo(hCurl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status >= 300)
        throw EOrbanaError(QStringLiteral("Der Server meldet \"%1\" für %2")
                               .arg(sStatusLine.isEmpty() ? QString::number(status) : sStatusLine, url));
}
