#pragma once

#include "config/TProxyConnectionInfo.h"

#include <QString>
#include <functional>
#include <memory>

class QIODevice;
typedef void CURL;
typedef void CURLM;

// Limits that keep a stalled server from hanging a run.
struct TTransferLimits {
    long ConnectTimeoutSec = 30;
    long LowSpeedTimeSec = 60; // abort when slower than LowSpeedLimit for this long
    long LowSpeedLimit = 1;    // bytes per second
};

// HTTP(S) client for tiles. One connection is kept alive for every tile of a
// run; redirects are followed and cookies are kept for the program's run.
class TTileHttpClient {
public:
    TTileHttpClient();
    ~TTileHttpClient();
    TTileHttpClient(const TTileHttpClient&) = delete;
    TTileHttpClient& operator=(const TTileHttpClient&) = delete;

    // An empty server means no proxy (the proxy environment variables are ignored).
    void SetProxy(const TProxyConnectionInfo& proxy);
    void SetLimits(const TTransferLimits& limits);
    // Called about every 50 ms while a transfer runs; returning true aborts
    // the transfer with "Benutzerabbruch".
    void SetAbortCheck(std::function<bool()> check) { fnAbort = std::move(check); }

    // GET `url` into `out`. A status other than success after redirects, a
    // failed connection or an abort raises EOrbanaError.
    void Get(const QString& url, QIODevice& out);

private:
    static size_t WriteBody(char* data, size_t size, size_t count, void* self);
    static size_t ReadHeader(char* data, size_t size, size_t count, void* self);

    struct TCurlFree {
        void operator()(CURL* h) const;
    };
    struct TMultiFree {
        void operator()(CURLM* h) const;
    };
    struct TSlistFree {
        void operator()(struct curl_slist* l) const;
    };
    // Declared in this order so the multi handle goes before the easy one.
    std::unique_ptr<CURL, TCurlFree> hCurl;
    std::unique_ptr<CURLM, TMultiFree> hMulti; // holds the kept-alive connection between tiles
    std::unique_ptr<struct curl_slist, TSlistFree> lstHeaders;
    std::function<bool()> fnAbort;
    QIODevice* oOut = nullptr;
    bool bWriteFailed = false;
    QString sStatusLine;
};
