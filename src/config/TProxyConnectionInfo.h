#pragma once

#include <QString>

// Proxy settings of the tile HTTP client. An empty server means no proxy.
struct TProxyConnectionInfo {
    QString ProxyServer;
    int ProxyPort = 0;
    QString ProxyUsername;
    QString ProxyPassword;
    bool BasicAuthentication = false;
};
