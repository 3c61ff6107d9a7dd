#include "base/Rohdatei.h"

#include "base/SafeFile.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN
int Oeffne(const QString& pfad, int flags) {
    return ::_wopen(reinterpret_cast<const wchar_t*>(pfad.utf16()), flags | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
}
// The Windows C library reads and writes at most INT_MAX bytes a call.
int Lesen(int fd, char* ziel, qint64 laenge) {
    return ::_read(fd, ziel, unsigned(std::min<qint64>(laenge, 1 << 30)));
}
int Schreiben(int fd, const char* daten, qint64 laenge) {
    return ::_write(fd, daten, unsigned(std::min<qint64>(laenge, 1 << 30)));
}
qint64 Setzen(int fd, qint64 position, int woher) {
    return ::_lseeki64(fd, position, woher);
}
int Zu(int fd) {
    return ::_close(fd);
}
const int kLesen = _O_RDONLY;
const int kNeu = _O_WRONLY | _O_CREAT | _O_EXCL;
#else
int Oeffne(const QString& pfad, int flags) {
    int fd;
    do
        fd = ::open(QFile::encodeName(pfad).constData(), flags | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}
ssize_t Lesen(int fd, char* ziel, qint64 laenge) {
    return ::read(fd, ziel, size_t(laenge));
}
ssize_t Schreiben(int fd, const char* daten, qint64 laenge) {
    return ::write(fd, daten, size_t(laenge));
}
qint64 Setzen(int fd, qint64 position, int woher) {
    return ::lseek(fd, off_t(position), woher);
}
int Zu(int fd) {
    return ::close(fd);
}
const int kLesen = O_RDONLY;
const int kNeu = O_WRONLY | O_CREAT | O_EXCL;
#endif

} // namespace

TRohdatei::~TRohdatei() {
    Schliessen();
}

bool TRohdatei::Fehlschlag() {
    iFehler = errno;
    return false;
}

bool TRohdatei::OeffneLesen(const QString& pfad) {
    Schliessen();
    iFd = Oeffne(pfad, kLesen);
    return iFd >= 0 || Fehlschlag();
}

bool TRohdatei::LegeNeuAn(const QString& pfad) {
    Schliessen();
    iFd = Oeffne(pfad, kNeu);
    return iFd >= 0 || Fehlschlag();
}

qint64 TRohdatei::Lies(char* ziel, qint64 laenge) {
    for (;;) {
        const auto n = Lesen(iFd, ziel, laenge);
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            Fehlschlag();
            return -1;
        }
    }
}

bool TRohdatei::Schreibe(const char* daten, qint64 laenge) {
    while (laenge > 0) {
        const auto n = Schreiben(iFd, daten, laenge);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Fehlschlag();
        }
        daten += n;
        laenge -= n;
    }
    return true;
}

bool TRohdatei::SchreibeAn(qint64 position, const char* daten, qint64 laenge) {
    if (Setzen(iFd, position, SEEK_SET) < 0 || !Schreibe(daten, laenge))
        return Fehlschlag();
    return Setzen(iFd, 0, SEEK_END) >= 0 || Fehlschlag();
}

bool TRohdatei::Schliessen() {
    if (iFd < 0)
        return true;
    const int fd = iFd;
    iFd = -1;
    return Zu(fd) == 0 || Fehlschlag();
}

QString TRohdatei::Grund() const {
    return SystemErrorReason(std::error_code(iFehler, std::generic_category()));
}

bool TRohAusgabe::LegeNeuAn(const QString& pfad) {
    if (!oDatei.LegeNeuAn(pfad))
        return false;
    iGeschrieben = 0;
    return open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 TRohAusgabe::writeData(const char* daten, qint64 laenge) {
    if (!oDatei.Schreibe(daten, laenge)) {
        setErrorString(oDatei.Grund());
        return -1;
    }
    iGeschrieben += laenge;
    return laenge;
}

bool TRohAusgabe::Schliessen() {
    QIODevice::close();
    if (oDatei.Schliessen())
        return true;
    setErrorString(oDatei.Grund());
    return false;
}

void TRohAusgabe::close() {
    QIODevice::close();
    oDatei.Schliessen();
}
