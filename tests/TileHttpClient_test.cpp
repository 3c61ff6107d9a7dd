#include "transfer/TileHttpClient.h"

#include "HandlerServer.h"
#include "TestSupport.h"
#include "RefusingProxy.h"
#include "TileServer.h"
#include "TlsFront.h"
#include "transfer/TileTransfer.h"

#include <QBuffer>
#include <QDateTime>
#include <QLocale>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <condition_variable>
#include <curl/curl.h>
#include <deque>
#include <mutex>
#include <optional>

namespace {

// What one transfer reported.
struct TErgebnis {
    QByteArray Daten;
    QBuffer Puffer{&Daten};
    int Aufrufe = 0;
    std::exception_ptr Fehler;
    TErgebnis() { Puffer.open(QIODevice::WriteOnly); }
    bool Fertig() const { return Aufrufe > 0; }
    QString Meldung() const {
        try {
            if (Fehler)
                std::rethrow_exception(Fehler);
        } catch (const EOrbanaError& e) {
            return e.Message();
        }
        return QStringLiteral("<kein Fehler>");
    }
    std::optional<ETransferFehler> Transfer() const {
        try {
            if (Fehler)
                std::rethrow_exception(Fehler);
        } catch (const ETransferFehler& e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
};

class HttpClient : public ::testing::Test {
protected:
    TTileServer server; // outlives the client and its kept-alive connections
    std::unique_ptr<TTileHttpClient> client = std::make_unique<TTileHttpClient>();
    std::deque<TErgebnis> ergebnisse;

    // Starts a GET; `danach` runs inside the callback after the result is kept.
    TErgebnis& Get(const QString& url, std::function<void()> danach = {}) {
        TErgebnis& e = ergebnisse.emplace_back();
        client->Get(url, e.Puffer, [&e, danach](std::exception_ptr fehler) {
            ++e.Aufrufe;
            e.Fehler = fehler;
            if (danach)
                danach();
        });
        return e;
    }
    bool AlleFertig() {
        return WaitUntil([&] {
            for (const TErgebnis& e : ergebnisse)
                if (!e.Fertig())
                    return false;
            return true;
        });
    }
    // Lets anything still queued run: a late callback would show here.
    static void Nachlauf() {
        WaitUntil([] { return false; }, 200);
    }
    static quint16 FreierPort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        return probe.serverPort();
    }
};

// A callback may delete the client, also while other transfers end in the
// same step or the client is still walking its list.
TEST_F(HttpClient, ACallbackMayDeleteTheClient) {
    const QString geschlossen = QStringLiteral("http://127.0.0.1:%1/tiles/1/1/1.png").arg(FreierPort());
    struct TFall {
        const char* name;
        std::vector<QString> urls;
        bool abbrechen;
    } faelle[] = {
        // Both fail in the same step of libcurl.
        {"two at once", {"ftp://127.0.0.1/a.png", "ftp://127.0.0.1/b.png", geschlossen}, false},
        {"while aborting", {server.Url("/stall/1.png"), server.Url("/stall/2.png")}, true},
        // Deleted from a socket's notice while another socket is watched.
        {"beside a stalled one", {server.Url("/tiles/1/1/1.png"), server.Url("/stall/3.png")}, false},
    };
    for (const TFall& f : faelle) {
        client = std::make_unique<TTileHttpClient>();
        ergebnisse.clear();
        int aufrufe = 0;
        for (const QString& url : f.urls)
            Get(url, [&] {
                ++aufrufe;
                client.reset();
            });
        if (f.abbrechen)
            client->Abort();
        EXPECT_TRUE(WaitUntil([&] { return aufrufe > 0; })) << f.name;
        Nachlauf();
        EXPECT_EQ(aufrufe, 1) << f.name;
        EXPECT_EQ(client, nullptr) << f.name;
    }
}

// A callback that aborts and starts again: the new transfer gets its own
// result, never one of a transfer that ended before, whose handle it may get.
TEST_F(HttpClient, ACallbackThatAbortsAndStartsAgainGetsItsOwnResult) {
    const std::string pfad = "/unique/1/2/3.png";
    struct TFall {
        const char* name;
        std::vector<std::string> pfade;
        bool abbrechen;
    } faelle[] = {
        {"after failures in the same step", {"ftp", "ftp"}, false},
        {"inside an abort", {"/stall/1.png", "/stall/2.png"}, true},
    };
    for (const TFall& f : faelle) {
        ergebnisse.clear();
        TErgebnis* neu = nullptr;
        bool einmal = true;
        for (const std::string& p : f.pfade) {
            const QString url = p == "ftp" ? QStringLiteral("ftp://127.0.0.1/x.png") : server.Url(p);
            Get(url, [&] {
                if (!einmal)
                    return;
                einmal = false;
                client->Abort();
                neu = &Get(server.Url(pfad));
            });
        }
        if (f.abbrechen)
            client->Abort();
        ASSERT_TRUE(AlleFertig()) << f.name;
        Nachlauf();
        ASSERT_NE(neu, nullptr) << f.name;
        EXPECT_EQ(neu->Meldung(), "<kein Fehler>") << f.name;
        EXPECT_EQ(neu->Daten, QByteArray::fromStdString(TTileServer::UniqueTile(pfad))) << f.name;
        for (const TErgebnis& e : ergebnisse)
            EXPECT_EQ(e.Aufrufe, 1) << f.name;
        EXPECT_EQ(client->Laufend(), 0) << f.name;
    }
}

// Get never throws: whatever is wrong with the address comes through the
// callback from the loop, and nothing stays counted as in flight. A handle
// used before must not fetch its last address instead.
TEST_F(HttpClient, BadAddressesAreReportedThroughTheCallback) {
    TErgebnis& vorher = Get(server.Url("/unique/5/5/5.png"));
    ASSERT_TRUE(AlleFertig());
    ASSERT_EQ(vorher.Meldung(), "<kein Fehler>");
    const QString lang = server.Url("/unique/5/5/5.png?") + QString(9 * 1000 * 1000, QLatin1Char('x'));
    struct TFall {
        QString url;
        QString anfang;
    } faelle[] = {
        {"", "Die Verbindung für  ist fehlgeschlagen"},
        {"ftp://127.0.0.1/x.png", "Die Verbindung für ftp://127.0.0.1/x.png ist fehlgeschlagen: Nur HTTP- "
                                  "und HTTPS-Adressen sind erlaubt."},
        {"http://[::1/x.png", "Die Verbindung für http://[::1/x.png ist fehlgeschlagen"},
        {lang, "Die Adresse \"" + lang.left(200) + QChar(0x2026) +
                   "\" kann nicht geladen werden: sie ist zu lang oder ungültig."},
    };
    for (const TFall& f : faelle) {
        const int anfragen = server.Requests();
        TErgebnis* e = nullptr;
        EXPECT_NO_THROW(e = &Get(f.url)) << f.anfang;
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Aufrufe, 0) << "called from inside Get: " << f.anfang;
        ASSERT_TRUE(AlleFertig()) << f.anfang;
        Nachlauf();
        EXPECT_EQ(e->Aufrufe, 1) << f.anfang;
        EXPECT_TRUE(e->Meldung().startsWith(f.anfang)) << e->Meldung().left(400);
        EXPECT_EQ(e->Daten, QByteArray()) << f.anfang;
        EXPECT_EQ(server.Requests(), anfragen) << f.anfang;
        EXPECT_EQ(client->Laufend(), 0) << f.anfang;
    }

    // One that could not start counts as in flight until it is reported;
    // an abort before that reports it once, as aborted.
    TErgebnis& abgebrochen = Get(lang);
    EXPECT_EQ(client->Laufend(), 1);
    client->Abort();
    Nachlauf();
    EXPECT_EQ(abgebrochen.Aufrufe, 1);
    EXPECT_EQ(abgebrochen.Meldung(), "Benutzerabbruch");
    EXPECT_EQ(client->Laufend(), 0);
}

// The server's Retry-After as it sent it, a number or an HTTP date, not cut
// short: the caller decides how long it waits.
TEST_F(HttpClient, RetryAfterComesAsTheServerSentIt) {
    const auto datum = [](qint64 sekunden, const char* form) {
        return QLocale::c().toString(QDateTime::currentDateTimeUtc().addSecs(sekunden), QLatin1String(form));
    };
    struct TFall {
        QString wert;
        int von, bis;
    } faelle[] = {
        {"7", 7, 7},
        {"100000", 100000, 100000},
        {datum(100, "ddd, dd MMM yyyy hh:mm:ss 'GMT'"), 90, 100},
        {datum(100, "dddd, dd-MMM-yy hh:mm:ss 'GMT'"), 90, 100}, // the old form of RFC 850
        {datum(-100, "ddd, dd MMM yyyy hh:mm:ss 'GMT'"), 0, 0},
        {"bald", -1, -1},
    };
    for (const TFall& f : faelle) {
        ergebnisse.clear();
        TErgebnis& e =
            Get(server.Url("/wunsch/1.png?wert=") + QString::fromLatin1(QUrl::toPercentEncoding(f.wert)));
        ASSERT_TRUE(AlleFertig());
        const auto fehler = e.Transfer();
        ASSERT_TRUE(fehler) << f.wert;
        EXPECT_TRUE(fehler->Voruebergehend()) << f.wert;
        EXPECT_GE(fehler->RetryAfterSec(), f.von) << f.wert;
        EXPECT_LE(fehler->RetryAfterSec(), f.bis) << f.wert;
    }
}

// Tiles one after the other share one kept-alive connection; two clients
// have one each.
TEST_F(HttpClient, TilesOneAfterTheOtherShareOneConnection) {
    for (int i = 0; i < 5; ++i) {
        Get(server.Url("/tiles/3/1/" + std::to_string(i) + ".png"));
        ASSERT_TRUE(AlleFertig());
    }
    EXPECT_EQ(server.Verbindungen(), 1);
    TTileHttpClient zweiter;
    TErgebnis e;
    zweiter.Get(server.Url("/tiles/3/2/1.png"), e.Puffer, [&](std::exception_ptr f) {
        ++e.Aufrufe;
        e.Fehler = f;
    });
    Get(server.Url("/tiles/3/2/2.png"));
    ASSERT_TRUE(WaitUntil([&] { return e.Fertig(); }));
    ASSERT_TRUE(AlleFertig());
    EXPECT_EQ(e.Meldung(), "<kein Fehler>");
    EXPECT_EQ(server.Verbindungen(), 2);
    EXPECT_LE(server.HoechstensGleichzeitig(), 2);
}


const QByteArray k407 =
    "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"Karten\"\r\n"
    "Content-Length: 0\r\nConnection: close\r\n\r\n";
const QByteArray k403 = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
// Some proxies answer a wrong login for plain HTTP as if they were the server.
const QByteArray k401 = "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Proxy\"\r\n"
                        "Content-Length: 0\r\nConnection: close\r\n\r\n";

// A refused login is the proxy's, said in its words, and a tile is asked for
// once: each try could count towards locking the user's account.
TEST_F(HttpClient, ARefusedProxyLoginIsNamedAndNeverTriedAgain) {
    QTemporaryDir dir;
    const QString ohne =
        "Der Proxy \"127.0.0.1:%1\" verlangt eine Anmeldung, aber es ist kein Benutzer eingetragen.";
    const QString abgelehnt =
        "Der Proxy \"127.0.0.1:%1\" hat die Anmeldung des Benutzers \"karten\" abgelehnt (HTTP 407).";
    const QString https = "https://127.0.0.1:9/tiles/1/1/1.png";
    struct TFall {
        const char* name;
        QString url;
        bool benutzer;
        QByteArray antwort;
        QString meldung;
        int status;
        QString server = "127.0.0.1"; // the proxy address as typed
    } faelle[] = {
        {"http without user", server.Url("/tiles/1/1/1.png"), false, k407, ohne, 407},
        {"http with user", server.Url("/tiles/1/1/1.png"), true, k407, abgelehnt, 407},
        {"https without user", https, false, k407, ohne, 407},
        {"https with user", https, true, k407, abgelehnt, 407},
        {"https refused", https, true, k403,
         "Der Proxy \"127.0.0.1:%1\" hat die Verbindung zu " + https + " abgelehnt (HTTP 403).", 403},
        {"http 401 with user", server.Url("/tiles/1/1/1.png"), true, k401,
         "Der Server meldet \"HTTP/1.0 401 Unauthorized\" für " + server.Url("/tiles/1/1/1.png") +
             ": Er verlangt eine Anmeldung. Die Antwort kam über den Proxy \"127.0.0.1:%1\"; manche Proxys "
             "antworten so, wenn Benutzer \"karten\" oder Passwort für den Proxy falsch sind.",
         401},
        {"http 401 without user", server.Url("/tiles/1/1/1.png"), false, k401,
         "Der Server meldet \"HTTP/1.0 401 Unauthorized\" für " + server.Url("/tiles/1/1/1.png") +
             ": Er verlangt eine Anmeldung.",
         401},
        // a login written into the address is the login sent
        {"login in the address", server.Url("/tiles/1/1/1.png"), false, k407,
         "Der Proxy \"http://127.0.0.1:%1\" hat die Anmeldung des Benutzers \"karten\" abgelehnt (HTTP 407).", 407,
         "http://karten:GeheimesProxyPasswort@127.0.0.1"},
    };
    for (const TFall& f : faelle) {
        TAblehnenderProxy proxy(f.antwort);
        TStillerFortschritt fortschritt;
        TStatus status = stDownloading;
        TTileTransfer transfer(fortschritt, status);
        TTransferLimits schnell;
        schnell.WiederholungMs = 10;
        transfer.Http().SetLimits(schnell);
        TProxyConnectionInfo info{f.server, proxy.Port(), "", "", false};
        if (f.benutzer)
            info = {f.server, proxy.Port(), "karten", "GeheimesProxyPasswort", true};
        transfer.Http().SetProxy(info);
        std::exception_ptr fehler;
        try {
            Await([&](TFertig fertig) { transfer.DownloadFile(f.url, dir.filePath("t.png"), fertig); });
        } catch (...) {
            fehler = std::current_exception();
        }
        TErgebnis e;
        e.Fehler = fehler;
        const auto t = e.Transfer();
        ASSERT_TRUE(t) << f.name << ": " << e.Meldung();
        EXPECT_EQ(t->Message(), f.meldung.arg(proxy.Port())) << f.name;
        EXPECT_FALSE(t->Voruebergehend()) << f.name;
        EXPECT_EQ(t->HttpStatus(), f.status) << f.name;
        EXPECT_EQ(proxy.Anfragen().size(), 1) << f.name << "\n" << proxy.Anfragen().join("\n---\n");
        EXPECT_FALSE(t->Message().contains("GeheimesProxyPasswort")) << f.name << ": " << t->Message();
        EXPECT_FALSE(QFile::exists(dir.filePath("t.png"))) << f.name;
    }
}

// A proxy that is down is named as the proxy, without the login typed into
// its address, and may come back: the failure is a passing one. No
// password shows, even one libcurl quotes back.
TEST_F(HttpClient, AProxyThatIsDownIsNamed) {
    const quint16 port = FreierPort();
    const QString url = server.Url("/tiles/1/1/1.png");
    struct TFall {
        QString server;
        QString gezeigt;
        bool voruebergehend; // a proxy down may come back, an address libcurl refuses not
    } faelle[] = {
        {"127.0.0.1", QStringLiteral("127.0.0.1:%1").arg(port), true},
        {"http://karten:GeheimesProxyPasswort@127.0.0.1", QStringLiteral("http://127.0.0.1:%1").arg(port), true},
        // an "@" in the password: libcurl refuses the address and quotes it
        {"http://karten:Geheimes@ProxyPasswort@127.0.0.1", QStringLiteral("http://127.0.0.1:%1").arg(port), false},
        {"http://karten:Geheimes/ProxyPasswort@127.0.0.1", QStringLiteral("http://127.0.0.1:%1").arg(port), false},
        // a port in the address is the port used
        {QStringLiteral("http://karten:GeheimesProxyPasswort@127.0.0.1:%1").arg(port),
         QStringLiteral("http://127.0.0.1:%1").arg(port), true},
    };
    for (const TFall& f : faelle) {
        ergebnisse.clear();
        client->SetProxy({f.server, port, "karten", "GeheimesProxyPasswort", true});
        TErgebnis& e = Get(url);
        ASSERT_TRUE(AlleFertig());
        const auto t = e.Transfer();
        ASSERT_TRUE(t) << e.Meldung();
        EXPECT_TRUE(t->Message().startsWith("Der Proxy \"" + f.gezeigt + "\" ist nicht erreichbar"))
            << t->Message();
        EXPECT_TRUE(t->Message().endsWith(url + " wurde nicht geladen.")) << t->Message();
        for (const char* geheim : {"GeheimesProxyPasswort", "Geheimes", "ProxyPasswort"})
            EXPECT_FALSE(t->Message().contains(geheim)) << t->Message();
        EXPECT_EQ(t->Voruebergehend(), f.voruebergehend);
    }
}

// A tile server that wants a login says so; there is nothing to try again.
TEST_F(HttpClient, ATileServerAskingForALoginIsNamed) {
    const QString url = server.Url("/anmeldung/1/1/1.png");
    TErgebnis& e = Get(url);
    ASSERT_TRUE(AlleFertig());
    const auto t = e.Transfer();
    ASSERT_TRUE(t) << e.Meldung();
    EXPECT_EQ(t->Message(),
              "Der Server meldet \"HTTP/1.1 401 Unauthorized\" für " + url + ": Er verlangt eine Anmeldung.");
    EXPECT_FALSE(t->Voruebergehend());
    EXPECT_EQ(t->HttpStatus(), 401);
}

} // namespace

// Over HTTP/2 the tiles in flight travel as streams of one connection: the
// server behind nginx sees many requests at once, nginx one or two
// connections. The server's certificate comes from a CA of our own: without
// the CA file it is refused, with it trusted; the system's CAs stay.
TEST_F(HttpClient, TilesInFlightShareOneHttp2ConnectionWithAnOwnCa) {
    std::mutex mutex;
    std::condition_variable cv;
    int offen = 0, hoechstens = 0;
    const std::string png = PngTile(QColor(0, 128, 0)).toStdString();
    THandlerServer hinten([&](httplib::Server& s) {
        s.new_task_queue = [] { return new httplib::ThreadPool(64); };
        s.Get(R"(/(\d+)\.png)", [&](const httplib::Request&, httplib::Response& res) {
            std::unique_lock<std::mutex> lock(mutex);
            hoechstens = std::max(hoechstens, ++offen);
            cv.notify_all();
            // Held until many are open at once, or a while.
            cv.wait_for(lock, std::chrono::milliseconds(500), [&] { return offen >= 16; });
            --offen;
            res.set_content(png, "image/png");
        });
    });
    TTlsFront front(hinten.Port());

    TErgebnis& fremd = Get(front.Url("/0.png"));
    ASSERT_TRUE(AlleFertig());
    EXPECT_EQ(fremd.Transfer().value_or(ETransferFehler({}, false)).CurlCode(), CURLE_PEER_FAILED_VERIFICATION)
        << fremd.Meldung();
    EXPECT_TRUE(fremd.Meldung().contains("Das Zertifikat des Servers ist nicht vertrauenswürdig")) << fremd.Meldung();

    client->SetCaDatei(front.CaDatei());
    ergebnisse.clear();
    for (int i = 1; i <= 32; ++i)
        Get(front.Url(QStringLiteral("/%1.png").arg(i)));
    ASSERT_TRUE(AlleFertig());
    for (const TErgebnis& e : ergebnisse) {
        EXPECT_FALSE(e.Fehler) << e.Meldung();
        EXPECT_EQ(e.Daten.toStdString(), png);
    }
    EXPECT_EQ(front.Anfragen(), 32);
    EXPECT_EQ(front.Protokolle(), QSet<QByteArray>{"HTTP/2.0"});
    EXPECT_LE(front.Verbindungen(), 2);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_GE(hoechstens, 16);
}

// A CA file that cannot serve is named before any transfer.
TEST(CaDatei, WhatCannotServeIsNamed) {
    QTemporaryDir dir;
    const QString keinPem = dir.filePath("ca.der");
    QFile f(keinPem);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("\x30\x82\x01\x0a", 4));
    f.close();
    const struct {
        QString Pfad;
        QString Mangel;
    } faelle[] = {
        {dir.filePath("fehlt.pem"), "gibt es nicht"},
        {dir.path(), "gibt es nicht"},
        {keinPem, "enthält kein Zertifikat im PEM-Format"},
    };
    for (const auto& fall : faelle)
        EXPECT_TRUE(TTileHttpClient::CaDateiMangel(fall.Pfad).contains(fall.Mangel))
            << fall.Pfad.toStdString() << ": " << TTileHttpClient::CaDateiMangel(fall.Pfad).toStdString();
    TTlsFront front(1);
    EXPECT_EQ(TTileHttpClient::CaDateiMangel(front.CaDatei()), QString());
}
