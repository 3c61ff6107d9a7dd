#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <map>

// A proxy on 127.0.0.1 that answers every request, CONNECT included, with one
// fixed answer and keeps the request heads it was sent.
class TAblehnenderProxy {
public:
    explicit TAblehnenderProxy(QByteArray antwort) : sAntwort(std::move(antwort)) {
        oServer.listen(QHostAddress::LocalHost);
        QObject::connect(&oServer, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = oServer.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    QByteArray& puffer = mapPuffer[s];
                    puffer += s->readAll();
                    qsizetype ende;
                    while ((ende = puffer.indexOf("\r\n\r\n")) >= 0) {
                        lstAnfragen << QString::fromLatin1(puffer.left(ende));
                        puffer.remove(0, ende + 4);
                        s->write(sAntwort);
                        s->disconnectFromHost();
                    }
                });
            }
        });
    }
    quint16 Port() const { return oServer.serverPort(); }
    const QStringList& Anfragen() const { return lstAnfragen; }

private:
    QByteArray sAntwort;
    QTcpServer oServer;
    std::map<QTcpSocket*, QByteArray> mapPuffer;
    QStringList lstAnfragen;
};
