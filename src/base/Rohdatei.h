#pragma once

#include <QIODevice>
#include <QString>

// A file through the system's own calls, without the checks and buffers of
// QFile: for the many small tiles of a package, where every system call
// counts. Closed when it goes.
class TRohdatei {
public:
    TRohdatei() = default;
    ~TRohdatei();
    TRohdatei(const TRohdatei&) = delete;
    TRohdatei& operator=(const TRohdatei&) = delete;

    bool OeffneLesen(const QString& pfad);
    // Fails when the file is already there.
    bool LegeNeuAn(const QString& pfad);
    bool Offen() const { return iFd >= 0; }
    // Bytes read, 0 at the end, -1 on failure.
    qint64 Lies(char* ziel, qint64 laenge);
    // Writes all bytes, at the end of what was written so far; false on failure.
    bool Schreibe(const char* daten, qint64 laenge);
    // Writes over earlier bytes at `position`, then goes on at the end.
    bool SchreibeAn(qint64 position, const char* daten, qint64 laenge);
    // False when closing failed: a disk may refuse written bytes only then.
    bool Schliessen();
    // Why the last call failed, in German.
    QString Grund() const;
    int Fehlernummer() const { return iFehler; }

private:
    bool Fehlschlag();
    int iFd = -1;
    int iFehler = 0;
};

// A new file to write as a QIODevice for those that take one (the HTTP
// client's body), through TRohdatei: no buffer, no look at the file.
class TRohAusgabe : public QIODevice {
public:
    // Fails when the file is already there or cannot be made; Fehlernummer() says why.
    bool LegeNeuAn(const QString& pfad);
    // False when the last bytes did not reach the disk.
    bool Schliessen();
    int Fehlernummer() const { return oDatei.Fehlernummer(); }
    QString Grund() const { return oDatei.Grund(); }
    qint64 Geschrieben() const { return iGeschrieben; }
    bool isSequential() const override { return true; }
    void close() override;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* daten, qint64 laenge) override;

private:
    TRohdatei oDatei;
    qint64 iGeschrieben = 0;
};
