#pragma once

// nginx on 127.0.0.1 with TLS and HTTP/2 in front of a test server, with a
// certificate of a test CA made for the run: what most tile servers with TLS
// speak. Counts the connections clients opened to it.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <stdexcept>
#include <string>

class TTlsFront {
public:
    // `backendPort`: the HTTP/1.1 server behind it. `namen`: the names the
    // certificate is for besides 127.0.0.1 (a "*.localhost" name is 127.0.0.1
    // to libcurl).
    explicit TTlsFront(int backendPort, const QStringList& namen = {"localhost"}) {
        if (!oOrdner.isValid())
            throw std::runtime_error("kein temporärer Ordner");
        QDir().mkpath(Pfad("logs"));
        QFile::setPermissions(oOrdner.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadOther | QFile::ExeOther);
        MacheZertifikate(namen);
        for (int versuch = 0; versuch < 5 && !oNginx; ++versuch)
            Starte(backendPort);
        if (!oNginx)
            throw std::runtime_error("nginx startet nicht: " + Lies("logs/error.log").toStdString());
    }
    ~TTlsFront() {
        if (oNginx) {
            oNginx->terminate();
            if (!oNginx->waitForFinished(5000)) {
                oNginx->kill();
                oNginx->waitForFinished(5000);
            }
        }
    }
    TTlsFront(const TTlsFront&) = delete;
    TTlsFront& operator=(const TTlsFront&) = delete;

    QString Url(const QString& path, const QString& host = QStringLiteral("127.0.0.1")) const {
        return QStringLiteral("https://%1:%2%3").arg(host).arg(iPort).arg(path);
    }
    // The test CA's certificate, for a client that should trust the server.
    QString CaDatei() const { return Pfad("ca.pem"); }
    // Connections that carried at least one request, and the requests.
    int Verbindungen() const {
        QSet<QByteArray> verschieden;
        for (const QByteArray& zeile : Zeilen())
            verschieden.insert(zeile.split(' ').value(0));
        return static_cast<int>(verschieden.size());
    }
    int Anfragen() const { return static_cast<int>(Zeilen().size()); }
    // The protocols the requests came in ("HTTP/2.0" each over HTTP/2).
    QSet<QByteArray> Protokolle() const {
        QSet<QByteArray> p;
        for (const QByteArray& zeile : Zeilen())
            p.insert(zeile.split(' ').value(1));
        return p;
    }

private:
    QString Pfad(const QString& name) const { return oOrdner.filePath(name); }
    QByteArray Lies(const QString& name) const {
        QFile f(Pfad(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QList<QByteArray> Zeilen() const {
        // nginx writes a request's line when it has answered it; the client
        // has its answer by then, the line follows at once.
        QList<QByteArray> zeilen = Lies("logs/access.log").split('\n');
        zeilen.removeAll(QByteArray());
        return zeilen;
    }
    void Openssl(const QStringList& args) const {
        QProcess p;
        p.setWorkingDirectory(oOrdner.path());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("openssl"), args);
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            throw std::runtime_error("openssl " + args.join(' ').toStdString() + ": " +
                                     p.readAll().toStdString());
    }
    void MacheZertifikate(const QStringList& namen) {
        QStringList san{QStringLiteral("IP:127.0.0.1")};
        for (const QString& n : namen)
            san << QStringLiteral("DNS:") + n;
        QFile ext(Pfad("san.ext"));
        if (!ext.open(QIODevice::WriteOnly) || ext.write(("subjectAltName=" + san.join(',') + "\n").toUtf8()) < 0)
            throw std::runtime_error("san.ext");
        ext.close();
        const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        Openssl(QStringList{"req", "-x509"} + ec +
                QStringList{"-days", "2", "-subj", "/CN=Orbana Test CA", "-keyout", "ca.key", "-out", "ca.pem"});
        Openssl(QStringList{"req"} + ec +
                QStringList{"-subj", "/CN=127.0.0.1", "-keyout", "server.key", "-out", "server.csr"});
        Openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-days",
                 "2", "-extfile", "san.ext", "-out", "server.pem"});
    }
    void Starte(int backendPort) {
        {
            QTcpServer frei;
            frei.listen(QHostAddress::LocalHost);
            iPort = frei.serverPort();
        }
        const QString conf = QStringLiteral(R"(
worker_processes 1;
pid %1/nginx.pid;
events { worker_connections 256; }
http {
  log_format verbindung '$connection $server_protocol';
  access_log %1/logs/access.log verbindung;
  client_body_temp_path %1/body;
  proxy_temp_path %1/proxy;
  fastcgi_temp_path %1/fastcgi;
  uwsgi_temp_path %1/uwsgi;
  scgi_temp_path %1/scgi;
  server {
    listen 127.0.0.1:%2 ssl http2;
    ssl_certificate %1/server.pem;
    ssl_certificate_key %1/server.key;
    http2_max_concurrent_streams 128;
    location / {
      proxy_pass http://127.0.0.1:%3;
      proxy_buffering off;
    }
  }
}
)")
                                 .arg(oOrdner.path())
                                 .arg(iPort)
                                 .arg(backendPort);
        QFile f(Pfad("nginx.conf"));
        if (!f.open(QIODevice::WriteOnly) || f.write(conf.toUtf8()) < 0)
            throw std::runtime_error("nginx.conf");
        f.close();
        auto nginx = std::make_unique<QProcess>();
        nginx->setProcessChannelMode(QProcess::ForwardedChannels);
        nginx->start(QStringLiteral("nginx"), {"-p", oOrdner.path(), "-e", Pfad("logs/error.log"), "-c",
                                               Pfad("nginx.conf"), "-g", "daemon off;"});
        if (!nginx->waitForStarted(10000))
            throw std::runtime_error("nginx fehlt (Paket nginx-light)");
        // Ready when it takes connections; gone when the port was taken meanwhile.
        for (int i = 0; i < 500; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, iPort);
            if (probe.waitForConnected(100)) {
                oNginx = std::move(nginx);
                return;
            }
            if (nginx->state() == QProcess::NotRunning)
                return;
            QThread::msleep(10);
        }
        nginx->kill();
        nginx->waitForFinished(5000);
    }

    QTemporaryDir oOrdner;
    std::unique_ptr<QProcess> oNginx;
    quint16 iPort = 0;
};
