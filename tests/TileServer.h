#pragma once

// A real tile server on 127.0.0.1 for the transfer tests: PNG tiles, an
// overlay, error answers, a redirect, a cookie it expects back, a stall and a
// body cut short. It counts the connections it accepts.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include "Bilder.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <cmath>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <netinet/in.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

// The server's worker threads; each task it is given is one accepted connection.
class TZaehlendeWarteschlange : public httplib::TaskQueue {
public:
    TZaehlendeWarteschlange(std::atomic<int>& angenommen, std::atomic<int>& offen, std::atomic<int>& hoechstens)
        : oPool(CPPHTTPLIB_THREAD_POOL_COUNT), iAngenommen(angenommen), iOffen(offen), iHoechstens(hoechstens) {}
    void enqueue(std::function<void()> fn) override {
        ++iAngenommen;
        const int jetzt = ++iOffen;
        int bisher = iHoechstens;
        while (jetzt > bisher && !iHoechstens.compare_exchange_weak(bisher, jetzt)) {
        }
        oPool.enqueue([this, fn = std::move(fn)] {
            fn();
            --iOffen;
        });
    }
    void shutdown() override { oPool.shutdown(); }

private:
    httplib::ThreadPool oPool;
    std::atomic<int>& iAngenommen;
    std::atomic<int>& iOffen;
    std::atomic<int>& iHoechstens;
};

class TTileServer {
public:
    // With a certificate and key the server speaks HTTPS.
    explicit TTileServer(const char* cert = nullptr, const char* key = nullptr) {
        if (cert)
            server = std::make_unique<httplib::SSLServer>(cert, key);
        else
            server = std::make_unique<httplib::Server>();
        const std::string base = PngTile(QColor(255, 0, 0)).toStdString();
        const std::string overlay = PngTile(QColor(0, 0, 255, 128)).toStdString();
        auto& s = *server;
        s.Get(R"(/tiles/(\d+)/(\d+)/(\d+)\.png)", [this, base](const httplib::Request& req, httplib::Response& res) {
            Count(req);
            res.set_content(base, "image/png");
        });
        // A path that reads like the public OpenStreetMap service.
        s.Get(R"(/openstreetmap\.test/(\d+)/(\d+)/(\d+)\.png)",
              [this, base](const httplib::Request& req, httplib::Response& res) {
                  Count(req);
                  res.set_content(base, "image/png");
              });
        s.Get(R"(/overlay/(\d+)/(\d+)/(\d+)\.png)",
              [this, overlay](const httplib::Request& req, httplib::Response& res) {
                  Count(req);
                  res.set_content(overlay, "image/png");
              });
        s.Get(R"(/missing/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            Count(req);
            res.status = 404;
            res.set_content("nicht da", "text/plain");
        });
        s.Get(R"(/empty/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            Count(req);
            res.set_content("", "image/png");
        });
        // Each tile its own bytes, so a mix-up shows.
        s.Get(R"(/unique/(\d+)/(\d+)/(\d+)\.png)", [this](const httplib::Request& req, httplib::Response& res) {
            Count(req);
            res.set_content(UniqueTile(req.path), "image/png");
        });
        // The first request for each tile fails as an overloaded server does
        // (503) or as a dropped connection does; the next one succeeds.
        s.Get(R"(/flaky/(\d+)/(\d+)/(\d+)\.png)", [this](const httplib::Request& req, httplib::Response& res) {
            Count(req);
            if (FirstTime(req.path)) {
                const bool drop = std::stoi(req.matches[3].str()) % 2 == 1;
                if (drop) {
                    res.set_content_provider(1000, "image/png", [](size_t, size_t, httplib::DataSink& sink) {
                        sink.write("abc", 3);
                        return false;
                    });
                    return;
                }
                res.status = 503;
                return;
            }
            res.set_content(UniqueTile(req.path), "image/png");
        });
        // 503 with Retry-After: 1 first; the times of the requests are kept.
        s.Get(R"(/retryafter/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            Count(req);
            {
                std::lock_guard<std::mutex> lock(mutex);
                times.push_back(std::chrono::steady_clock::now());
            }
            if (FirstTime(req.path)) {
                res.status = 503;
                res.set_header("Retry-After", "1");
                return;
            }
            res.set_content(UniqueTile(req.path), "image/png");
        });
        s.Get(R"(/error/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            Count(req);
            res.status = 500;
        });
        s.Get(R"(/redirect/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            Count(req);
            res.set_redirect("/tiles/" + req.matches[1].str(), 302);
        });
        s.Get("/cookie/set", [this](const httplib::Request& req, httplib::Response& res) {
            Count(req);
            res.set_header("Set-Cookie", "sitzung=abc123; Path=/");
            res.set_content(UniqueTile(req.path), "image/png");
        });
        s.Get(R"(/cookie/.*\.png)", [this, base](const httplib::Request& req, httplib::Response& res) {
            Count(req);
            if (req.get_header_value("Cookie").find("sitzung=abc123") == std::string::npos) {
                res.status = 403;
                return;
            }
            res.set_content(base, "image/png");
        });
        s.Get(R"(/stall/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            Count(req);
            res.set_content_provider(1000, "image/png", [this](size_t, size_t, httplib::DataSink&) {
                // Headers, then not a byte until the test ends.
                for (int i = 0; i < 300 && !stopping; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return false;
            });
        });
        s.Get(R"(/short/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            Count(req);
            res.set_content_provider(1000, "image/png", [](size_t, size_t, httplib::DataSink& sink) {
                sink.write("0123456789", 10);
                return false; // the connection closes with 990 bytes missing
            });
        });
        // Answers that are no tile: a portal's page, half a picture, far too
        // much; and a picture compressed although nobody asked.
        s.Get(R"(/html/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            Count(req);
            res.set_content("<html><body>Bitte anmelden</body></html>", "text/html; charset=utf-8");
        });
        s.Get(R"(/halfpng/.*)", [this, base](const httplib::Request& req, httplib::Response& res) {
            Count(req);
            res.set_content(base.substr(0, base.size() / 2), "image/png");
        });
        s.Get(R"(/zeros/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            Count(req);
            res.set_content(std::string(20 * 1024 * 1024, '\0'), "image/png");
        });
        s.Get(R"(/deflate/.*)", [this, base](const httplib::Request& req, httplib::Response& res) {
            Count(req);
            // qCompress is a zlib stream behind a 4-byte length: HTTP's "deflate".
            res.set_content(qCompress(QByteArray::fromStdString(base)).mid(4).toStdString(), "image/png");
            res.set_header("Content-Encoding", "deflate");
        });
        // A whole picture with bytes behind its end, compressed, all announced.
        s.Get(R"(/deflatemuell/.*)", [this, base](const httplib::Request& req, httplib::Response& res) {
            Count(req);
            res.set_content(qCompress(QByteArray::fromStdString(base) + "MUELL").mid(4).toStdString(), "image/png");
            res.set_header("Content-Encoding", "deflate");
        });
        // A whole tile in four pieces 30 ms apart: transfers of two runs overlap.
        s.Get(R"(/langsam/.*)", [this, base](const httplib::Request& req, httplib::Response& res) {
            Count(req);
            res.set_content_provider(base.size(), "image/png",
                                     [this, base](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (stopping)
                                             return false;
                                         std::this_thread::sleep_for(std::chrono::milliseconds(30));
                                         const size_t stueck = std::min(base.size() - offset, base.size() / 4 + 1);
                                         return sink.write(base.data() + offset, stueck);
                                     });
        });
        // A byte every 100 ms: fast enough for any speed limit, never done.
        s.Get(R"(/drip/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            Count(req);
            res.set_content_provider(100000, "image/png", [this](size_t offset, size_t, httplib::DataSink& sink) {
                if (stopping || offset >= 100)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return sink.write("x", 1);
            });
        });
        // A tile that asks for a login.
        s.Get(R"(/anmeldung/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            Count(req);
            res.status = 401;
            res.set_header("WWW-Authenticate", "Basic realm=\"Karten\"");
        });
        // 503 with the Retry-After the test asks for in ?wert=.
        s.Get(R"(/wunsch/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            Count(req);
            res.status = 503;
            res.set_header("Retry-After", req.get_param_value("wert"));
        });
        s.new_task_queue = [this] { return new TZaehlendeWarteschlange(angenommen, offen, hoechstens); };
        // Long enough that no client under load sees a kept-alive connection
        // closed and opens another; the end closes them at once.
        s.set_keep_alive_max_count(100000);
        s.set_keep_alive_timeout(60);
        port = s.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server->listen_after_bind(); });
        for (int i = 0; i < 10000 && !server->is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TTileServer() {
        stopping = true;
        server->stop();
        CloseConnections();
        thread.join();
    }

    std::string Base() const {
        return std::string(dynamic_cast<httplib::SSLServer*>(server.get()) ? "https" : "http") + "://127.0.0.1:" +
               std::to_string(port);
    }
    QString Url(const std::string& path) const { return QString::fromStdString(Base() + path); }
    int Port() const { return port; }
    int Requests() const { return requests; }
    // A whole PNG of its own for each path, so a mix-up shows.
    static std::string UniqueTile(const std::string& path) {
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::white);
        image.setText(QStringLiteral("Kachel"), QString::fromStdString(path));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return png.toStdString();
    }
    std::vector<std::chrono::steady_clock::time_point> Times() {
        std::lock_guard<std::mutex> lock(mutex);
        return times;
    }
    size_t Connections() {
        std::lock_guard<std::mutex> lock(mutex);
        return clientPorts.size();
    }
    // Connections accepted so far, and the most that were open at once.
    int Verbindungen() const { return angenommen; }
    int HoechstensGleichzeitig() const { return hoechstens; }

private:
    // A worker waits on an idle kept-alive connection until the client sends
    // or closes; shut down every connection accepted on this port so the
    // end need not wait for the keep-alive.
    void CloseConnections() const {
        DIR* fds = opendir("/proc/self/fd");
        if (!fds)
            return;
        while (const dirent* e = readdir(fds)) {
            const int fd = std::atoi(e->d_name);
            if (fd <= 2 || fd == dirfd(fds))
                continue;
            sockaddr_in local{}, peer{};
            socklen_t n = sizeof local, m = sizeof peer;
            if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &n) != 0 || local.sin_family != AF_INET ||
                ntohs(local.sin_port) != port || getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &m) != 0)
                continue;
            ::shutdown(fd, SHUT_RDWR);
        }
        closedir(fds);
    }
    bool FirstTime(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex);
        return seen.insert(path).second;
    }
    void Count(const httplib::Request& req) {
        ++requests;
        std::lock_guard<std::mutex> lock(mutex);
        clientPorts.insert(req.remote_port);
    }

    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    std::atomic<int> requests{0};
    std::atomic<int> angenommen{0}, offen{0}, hoechstens{0};
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::set<int> clientPorts;
    std::set<std::string> seen;
    std::vector<std::chrono::steady_clock::time_point> times;
};
