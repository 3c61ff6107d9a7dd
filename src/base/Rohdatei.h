#pragma once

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
