#pragma once

// A server on 127.0.0.1 with the answers one test needs (a status the tile
// server does not send, a count of requests in flight), beside TTileServer.
#include "TileServer.h"

#include <QString>
#include <functional>
#include <string>
#include <thread>

class THandlerServer {
public:
    // `setup` registers the handlers before the server starts listening. It
    // waits for a kept-alive connection when it stops: a client made after
    // the server goes first, others cost up to `keepAliveSec`.
    explicit THandlerServer(const std::function<void(httplib::Server&)>& setup, int keepAliveSec = 1) {
        setup(server);
        server.set_keep_alive_max_count(100000);
        server.set_keep_alive_timeout(keepAliveSec);
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        for (int i = 0; i < 10000 && !server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~THandlerServer() {
        server.stop();
        thread.join();
    }
    THandlerServer(const THandlerServer&) = delete;
    THandlerServer& operator=(const THandlerServer&) = delete;

    int Port() const { return port; }
    // `host` must resolve to 127.0.0.1 (libcurl takes any "*.localhost" so).
    QString Url(const std::string& path, const std::string& host = "127.0.0.1") const {
        return QString::fromStdString("http://" + host + ":" + std::to_string(port) + path);
    }

private:
    httplib::Server server;
    std::thread thread;
    int port = 0;
};
