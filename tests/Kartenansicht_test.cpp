#include "ui/Kartenansicht.h"

#include "MapDrag.h"
#include "TestSupport.h"
#include "RefusingProxy.h"
#include "TileServer.h"
#include "mapsets/mdlKartensatz.h"

#include "ScriptedPrompt.h"
#include "ui/Edits.h"
#include "ui/Forms.h"
#include "ui/UfrmKarteWaehlen.h"
#include "ui/UfrmKartensatz.h"
#include "ui/UfrmMain.h"

#include <QAction>
#include <QCheckBox>
#include <QSettings>
#include <QTreeWidget>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <QRegularExpression>
#include <QTcpServer>
#include <cmath>

namespace {

// A port of 127.0.0.1 that nobody listens on: a connection to it is refused.
int ClosedPort() {
    QTcpServer s;
    EXPECT_TRUE(s.listen(QHostAddress::LocalHost, 0));
    const int port = s.serverPort();
    s.close();
    return port;
}

double Round6(double v) { return std::round(v * 1e6) / 1e6; }

class MapView : public ::testing::Test {
protected:
    TTileServer server;
    QTemporaryDir dir;
    TMorlanMapKartensatz k;
    TKartenansicht karte;

    void SetUp() override {
        k.SetCacheLokal(dir.filePath("lokal"));
        karte.resize(400, 300);
    }
    void Show(const TProxyConnectionInfo& proxy = {}) {
        karte.Einrichten(k, proxy);
        karte.show();
        karte.SetZoomStufe(5);
        karte.Zentrieren({50.1, 8.65});
    }
};

// Grey squares say why: the reason in German and the address that was tried,
// never a user name or password of the server or the proxy.
TEST_F(MapView, SaysWhyTilesAreMissingWithTheAddressTried) {
    const int closed = ClosedPort();
    const QString refused = QStringLiteral("http://127.0.0.1:%1/tiles/").arg(closed);
    TProxyConnectionInfo proxy;
    proxy.ProxyServer = "127.0.0.1";
    proxy.ProxyPort = closed;
    proxy.ProxyUsername = "karten";
    proxy.ProxyPassword = "GeheimesPasswort";
    proxy.BasicAuthentication = true;
    TProxyConnectionInfo proxyMitAnmeldung = proxy;
    proxyMitAnmeldung.ProxyServer = "http://karten:GeheimesPasswort@127.0.0.1";
    // Proxies that answer for themselves: a login wanted or refused, a tunnel refused.
    TAblehnenderProxy anmeldung(
        "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"Karten\"\r\n"
        "Content-Length: 0\r\nConnection: close\r\n\r\n");
    TAblehnenderProxy tunnel("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    TProxyConnectionInfo ohneBenutzer;
    ohneBenutzer.ProxyServer = "127.0.0.1";
    ohneBenutzer.ProxyPort = anmeldung.Port();
    TProxyConnectionInfo mitBenutzer = proxy;
    mitBenutzer.ProxyPort = anmeldung.Port();
    TProxyConnectionInfo sperrt = proxy;
    sperrt.ProxyPort = tunnel.Port();
    const QString https = QStringLiteral("https://127.0.0.1:%1/tiles/").arg(closed);
    const struct {
        const char* name;
        QString tileServer;
        TProxyConnectionInfo proxy;
        QString reason, address;
    } cases[] = {
        {"404", server.Url("/missing/"), {}, "Server antwortet mit HTTP 404", server.Url("/missing/")},
        {"page", server.Url("/html/"), {}, "Server liefert kein Bild", server.Url("/html/")},
        {"refused", refused, {}, "Verbindung abgelehnt", refused},
        {"proxy refuses", server.Url("/tiles/"), proxy,
         QStringLiteral("Proxy 127.0.0.1:%1 nicht erreichbar").arg(closed), server.Url("/tiles/")},
        {"proxy with name and password", server.Url("/tiles/"), proxyMitAnmeldung,
         QStringLiteral("Proxy http://127.0.0.1:%1 nicht erreichbar").arg(closed), server.Url("/tiles/")},
        {"proxy wants a login", server.Url("/tiles/"), ohneBenutzer,
         QStringLiteral("Proxy 127.0.0.1:%1 verlangt eine Anmeldung").arg(anmeldung.Port()), server.Url("/tiles/")},
        {"proxy refuses the login", https, mitBenutzer,
         QStringLiteral("Proxy 127.0.0.1:%1 lehnt die Anmeldung ab").arg(anmeldung.Port()), https},
        {"proxy refuses the tunnel", https, sperrt,
         QStringLiteral("Proxy 127.0.0.1:%1 lehnt die Verbindung ab (HTTP 403)").arg(tunnel.Port()), https},
    };
    for (const auto& c : cases) {
        k.SetOSMServer(c.tileServer);
        Show(c.proxy);
        EXPECT_TRUE(WaitUntil([&] { return !karte.Meldung().isEmpty(); })) << c.name;
        const QString meldung = karte.Meldung();
        const QString start = QStringLiteral("Kacheln nicht geladen: %1 \u2013 %2").arg(c.reason, c.address);
        EXPECT_TRUE(meldung.startsWith(start)) << c.name << ": " << meldung;
        EXPECT_TRUE(meldung.contains(QRegularExpression("/5/\\d+/\\d+\\.png$"))) << c.name << ": " << meldung;
        EXPECT_FALSE(meldung.contains("Geheim")) << c.name << ": " << meldung;
        EXPECT_FALSE(meldung.contains("karten")) << c.name << ": " << meldung;
        EXPECT_FALSE(meldung.contains('\n')) << c.name;
        karte.hide();
    }
}

// Once the tiles in view come, the reason goes.
TEST_F(MapView, TheReasonGoesWhenTheTilesInViewCome) {
    k.SetOSMServer(server.Url("/missing/"));
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y) {
            QDir().mkpath(dir.filePath(QStringLiteral("lokal/1/%1").arg(x)));
            ASSERT_TRUE(WriteTextFile(dir.filePath(QStringLiteral("lokal/1/%1/%2.png").arg(x).arg(y)),
                                      PngTile(QColor(0, 200, 0))));
        }
    Show();
    ASSERT_TRUE(WaitUntil([&] { return !karte.Meldung().isEmpty(); }));
    karte.SetZoomStufe(1);
    EXPECT_TRUE(WaitUntil([&] { return karte.Vollstaendig(); }));
    EXPECT_EQ(karte.Meldung(), "");
    // Back where the server had nothing, the reason is there again.
    karte.SetZoomStufe(5);
    karte.Zentrieren({50.1, 8.65});
    EXPECT_TRUE(WaitUntil([&] { return !karte.Meldung().isEmpty(); }));
}

// A drawn area holds 6 decimals; an area set from outside comes back as set,
// and a handle leaves the edges it does not move exactly as they were.
TEST_F(MapView, ADrawnAreaIsRoundedAndAnAreaSetFromOutsideKeptExactly) {
    k.SetForceOfflineOSM(true);
    karte.Einrichten(k, {});
    karte.show();
    const TMapPosition nw{50.123456789012, 8.612345678901}, se{50.051234567891, 8.734567890123};
    karte.SetBereich(se, nw);
    karte.SetZoomStufe(12);
    karte.Zentrieren({50.09, 8.67});
    EXPECT_EQ(karte.BereichNordwest().lat, nw.lat);
    EXPECT_EQ(karte.BereichNordwest().lon, nw.lon);
    EXPECT_EQ(karte.BereichSuedost().lat, se.lat);
    EXPECT_EQ(karte.BereichSuedost().lon, se.lon);

    // The east handle: only the east edge changes, to a rounded value.
    const QRectF r = karte.BereichRechteck();
    Drag(&karte, {r.right(), r.center().y()}, {r.right() + 37, r.center().y()});
    const TMapGeometry g{karte.size(), 12, {50.09, 8.67}};
    EXPECT_EQ(karte.BereichNordwest().lat, nw.lat);
    EXPECT_EQ(karte.BereichNordwest().lon, nw.lon);
    EXPECT_EQ(karte.BereichSuedost().lat, se.lat);
    const double ost = karte.BereichSuedost().lon;
    EXPECT_EQ(ost, Round6(ost));
    EXPECT_NEAR(ost, g.At({r.right() + 37, 0}).lon, 5e-7);

    // Drawn with Shift, and with the tool: every corner rounded. The old
    // area lies out of sight, so no handle is in the way.
    for (bool werkzeug : {false, true}) {
        karte.SetBereich({10, 10}, {9, 11});
        karte.SetWerkzeug(werkzeug);
        const QPointF a(33, 41), b(251.5, 197);
        Drag(&karte, a, b, werkzeug ? Qt::NoModifier : Qt::ShiftModifier);
        const TMapPosition p = karte.BereichNordwest(), q = karte.BereichSuedost();
        for (double v : {p.lat, p.lon, q.lat, q.lon})
            EXPECT_EQ(v, Round6(v)) << werkzeug << ": " << QString::number(v, 'g', 17);
        EXPECT_NEAR(p.lat, g.At(a).lat, 5e-7);
        EXPECT_NEAR(p.lon, g.At(a).lon, 5e-7);
        EXPECT_NEAR(q.lat, g.At(b).lat, 5e-7);
        EXPECT_NEAR(q.lon, g.At(b).lon, 5e-7);
        EXPECT_LE(QString::number(p.lat, 'g', 15).size(), QString("50.123457").size());
    }
}

// The editor's map asks the server and the proxy as they stand in the
// windows now, not as they were saved.
TEST(EditorMap, UsesTheServerAndTheProxyAsTyped) {
    QTemporaryDir programm;
    TEnvGuard programDir("ORBANA_PROGRAM_DIR", programm.path().toUtf8());
    EditorSettings().clear();
    TScriptedPrompt prompt;
    TfrmMain frm;
    frm.show();
    QCoreApplication::processEvents();
    const int gespeichert = ClosedPort();
    int getippt = ClosedPort();
    while (getippt == gespeichert)
        getippt = ClosedPort();
    auto k = std::make_unique<TMorlanMapKartensatz>();
    k->SetID(1);
    k->SetNAME("Intern");
    k->SetOSMServer(QStringLiteral("http://127.0.0.1:%1/").arg(gespeichert));
    frm.Konfig().Kartensaetze().push_back(std::move(k));
    frm.ShowKonfig();
    auto* liste = frm.findChild<QTreeWidget*>("lstKarten");
    const auto karteZeigt = [&](const std::function<void()>& tippen, bool meldet = true) {
        QString meldung;
        OnNextModal([&](QDialog* d) {
            tippen();
            d->findChild<QPushButton*>("cmdLimitsKarte")->click();
            TfrmKarteWaehlen* karte = frm.frmKartensatz()->frmKarte();
            // Without a server to ask, nothing may come up within a second either.
            EXPECT_EQ(WaitUntil([&] { return !karte->Karte()->Meldung().isEmpty(); }, meldet ? 20000 : 1000), meldet);
            meldung = karte->Karte()->Meldung();
            karte->reject();
            d->findChild<QPushButton*>("cmdAbbrechen")->click();
        });
        liste->setCurrentItem(liste->topLevelItem(1));
        frm.findChild<QAction*>("btnMapEdit")->trigger();
        return meldung;
    };

    // A server typed a moment ago, without its "http://".
    const QString ohneProxy = karteZeigt([&] {
        frm.frmKartensatz()->findChild<QLineEdit*>("txtTileServer")->setText(QStringLiteral("127.0.0.1:%1").arg(getippt));
    });
    EXPECT_TRUE(ohneProxy.contains(QStringLiteral("http://127.0.0.1:%1/").arg(getippt))) << ohneProxy;
    EXPECT_FALSE(ohneProxy.contains(QStringLiteral(":%1/").arg(gespeichert))) << ohneProxy;

    // An address the map set refuses: no tile from the stored one, and a word why.
    const QString abgelehnt = karteZeigt([&] {
        frm.frmKartensatz()->findChild<QLineEdit*>("txtTileServer")->setText(QStringLiteral("http://127.0.0.1:%1/a b/").arg(getippt));
    }, false);
    EXPECT_EQ(abgelehnt, "");
    ASSERT_FALSE(prompt.Boxes.empty());
    EXPECT_TRUE(prompt.Boxes.back().Text.startsWith("Die Karte kann die eingegebene Adresse nicht verwenden")) << prompt.Boxes.back().Text;

    // A proxy ticked and typed on the first tab, not saved.
    frm.findChild<QCheckBox*>("chkProxyServer")->setChecked(true);
    frm.findChild<QLineEdit*>("txtProxyServerName")->setText("127.0.0.1");
    frm.findChild<TIntEdit*>("txtProxyServerPort")->setValue(getippt);
    const QString mitProxy = karteZeigt([] {});
    EXPECT_TRUE(mitProxy.contains(QStringLiteral("Proxy 127.0.0.1:%1 nicht erreichbar").arg(getippt))) << mitProxy;
}

} // namespace
