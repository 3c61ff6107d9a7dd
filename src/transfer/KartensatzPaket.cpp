#include "transfer/KartensatzPaket.h"

#include "base/DateiArbeiter.h"
#include "base/OrbanaError.h"
#include "base/Rohdatei.h"
#include "base/SafeFile.h"
#include "base/Teildatei.h"
#include "config/mdlOrbanaKonfiguration.h"
#include "mapsets/Kachelbild.h"
#include "mapsets/TileDownloadList.h"
#include "mapsets/mdlKartensatz.h"
#include "transfer/TransferProgress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <pugixml.hpp>
#include <sstream>
#include <vector>
#include <zip.h>

namespace KartensatzPaket {

namespace {

const char* const kBeschreibung = "kartensatz.xml";
// What a file takes on the disk at least: its size rounded up to whole blocks.
constexpr qint64 kBlock = 4096;

struct TZipFree {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using TZip = std::unique_ptr<zip_t, TZipFree>;

// libzip's error in German, with the system's reason where there is one.
QString ZipFehler(int code, int system) {
    QString text;
    switch (code) {
    case ZIP_ER_NOZIP:
        text = QStringLiteral("es ist keine ZIP-Datei");
        break;
    case ZIP_ER_INCONS:
        text = QStringLiteral("die Datei ist beschädigt oder unvollständig");
        break;
    case ZIP_ER_CRC:
        text = QStringLiteral("die Prüfsumme stimmt nicht, die Datei ist beschädigt");
        break;
    case ZIP_ER_EOF:
        text = QStringLiteral("die Datei endet vorzeitig");
        break;
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
        text = QStringLiteral("die komprimierten Daten sind beschädigt");
        break;
    case ZIP_ER_COMPNOTSUPP:
        text = QStringLiteral("die Kompressionsart wird nicht unterstützt");
        break;
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
        text = QStringLiteral("verschlüsselte Einträge werden nicht unterstützt");
        break;
    case ZIP_ER_MULTIDISK:
        text = QStringLiteral("mehrteilige ZIP-Dateien werden nicht unterstützt");
        break;
    case ZIP_ER_NOENT:
        text = QStringLiteral("die Datei gibt es nicht");
        break;
    case ZIP_ER_EXISTS:
        text = QStringLiteral("die Datei ist schon vorhanden");
        break;
    case ZIP_ER_OPEN:
        text = QStringLiteral("die Datei kann nicht geöffnet werden");
        break;
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
        text = QStringLiteral("Lesefehler");
        break;
    case ZIP_ER_WRITE:
        text = QStringLiteral("Schreibfehler");
        break;
    case ZIP_ER_TMPOPEN:
        text = QStringLiteral("die Datei neben dem Ziel kann nicht angelegt werden");
        break;
    case ZIP_ER_RENAME:
        text = QStringLiteral("die fertige Datei kann nicht an ihren Platz gebracht werden");
        break;
    case ZIP_ER_CLOSE:
        text = QStringLiteral("die Datei kann nicht geschlossen werden");
        break;
    case ZIP_ER_MEMORY:
        text = QStringLiteral("nicht genügend Arbeitsspeicher");
        break;
    case ZIP_ER_RDONLY:
        text = QStringLiteral("die Datei ist schreibgeschützt");
        break;
    case ZIP_ER_CANCELLED:
        text = QStringLiteral("abgebrochen");
        break;
    default:
        text = QStringLiteral("Fehler %1 der ZIP-Bibliothek").arg(code);
        break;
    }
    if (system != 0)
        text += QStringLiteral(": ") + SystemErrorReason(std::error_code(system, std::generic_category()));
    return text;
}

QString ZipFehler(zip_error_t* e) {
    return ZipFehler(zip_error_code_zip(e),
                     zip_error_system_type(e) == ZIP_ET_SYS ? zip_error_code_system(e) : 0);
}

QString ZipGrund(zip_t* z) {
    return ZipFehler(zip_get_error(z));
}

QString EintragGrund(zip_file_t* f) {
    return ZipFehler(zip_file_get_error(f));
}

// The package read through one file with a buffer of its own: libzip seeks
// before nearly every read, and each of its own seeks would be a system call.
class TPaketLeser {
public:
    // The source for zip_open_from_source(), or null with the reason.
    static zip_source_t* Quelle(const QString& datei, QString& grund) {
        auto* leser = new TPaketLeser;
        leser->oDatei.setFileName(datei);
        if (!leser->oDatei.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            grund = FileErrorReason(leser->oDatei);
            delete leser;
            return nullptr;
        }
        leser->iGroesse = leser->oDatei.size();
        zip_error_t fehler;
        zip_error_init(&fehler);
        zip_source_t* quelle = zip_source_function_create(&TPaketLeser::Rufe, leser, &fehler);
        if (!quelle) {
            grund = ZipFehler(&fehler);
            delete leser;
        }
        zip_error_fini(&fehler);
        return quelle;
    }

private:
    static constexpr qint64 kPuffer = 256 * 1024;
    TPaketLeser() { zip_error_init(&oFehler); }
    ~TPaketLeser() { zip_error_fini(&oFehler); }

    zip_int64_t Lies(char* ziel, zip_uint64_t laenge) {
        zip_uint64_t n = 0;
        while (n < laenge && iPos < iGroesse) {
            if (iPos < iPufferStart || iPos >= iPufferStart + oPuffer.size()) {
                oPuffer.resize(kPuffer);
                if (!oDatei.seek(iPos)) {
                    zip_error_set(&oFehler, ZIP_ER_SEEK, EIO);
                    return -1;
                }
                const qint64 r = oDatei.read(oPuffer.data(), kPuffer);
                if (r < 0) {
                    zip_error_set(&oFehler, ZIP_ER_READ, EIO);
                    return -1;
                }
                oPuffer.resize(r);
                iPufferStart = iPos;
                if (r == 0)
                    break;
            }
            const qint64 ab = iPos - iPufferStart;
            const qint64 k = std::min<qint64>(qint64(laenge - n), oPuffer.size() - ab);
            std::memcpy(ziel + n, oPuffer.constData() + ab, size_t(k));
            n += zip_uint64_t(k);
            iPos += k;
        }
        return zip_int64_t(n);
    }

    static zip_int64_t Rufe(void* zustand, void* daten, zip_uint64_t laenge, zip_source_cmd_t befehl) {
        auto* l = static_cast<TPaketLeser*>(zustand);
        switch (befehl) {
        case ZIP_SOURCE_OPEN:
            l->iPos = 0;
            return 0;
        case ZIP_SOURCE_READ:
            return l->Lies(static_cast<char*>(daten), laenge);
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, daten, laenge, &l->oFehler);
            if (!st)
                return -1;
            zip_stat_init(st);
            st->size = zip_uint64_t(l->iGroesse);
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t neu = zip_source_seek_compute_offset(
                zip_uint64_t(l->iPos), zip_uint64_t(l->iGroesse), daten, laenge, &l->oFehler);
            if (neu < 0)
                return -1;
            l->iPos = neu;
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return l->iPos;
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&l->oFehler, daten, laenge);
        case ZIP_SOURCE_FREE:
            delete l;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
        default:
            zip_error_set(&l->oFehler, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    QFile oDatei;
    qint64 iGroesse = 0;
    qint64 iPos = 0;
    QByteArray oPuffer;
    qint64 iPufferStart = 0;
    zip_error_t oFehler;
};

TZip OeffnenLesen(const QString& datei, int flags, QString& grund) {
    zip_source_t* quelle = TPaketLeser::Quelle(datei, grund);
    if (!quelle)
        return nullptr;
    zip_error_t fehler;
    zip_error_init(&fehler);
    TZip zip(zip_open_from_source(quelle, flags, &fehler));
    if (!zip) {
        zip_source_free(quelle);
        grund = zip_error_code_zip(&fehler) == ZIP_ER_EXISTS
                    ? QStringLiteral("zwei Einträge haben denselben Namen")
                    : ZipFehler(&fehler);
        // A ZIP cut short (a copy that stopped) has lost its directory at the end.
        QFile f(datei);
        if (zip_error_code_zip(&fehler) == ZIP_ER_NOZIP && f.open(QIODevice::ReadOnly) &&
            f.read(4) == QByteArray("PK\x03\x04", 4))
            grund = QStringLiteral("die Datei ist unvollständig, ihr Ende fehlt");
    }
    zip_error_fini(&fehler);
    return zip;
}

// What all tiles of one export share: where their files lie, the time the
// entries get, the first failure. Each tile's own state stays small: libzip
// keeps every tile's source until the package is written.
struct TExportKachelOrte {
    TExportKachelOrte(const TMorlanMapKartensatz& k, bool server, int von, int bis) : iVon(von) {
        for (int z = von; z <= bis; ++z)
            oOrte.emplace_back(k, z, server);
    }
    QString Datei(int z, std::int32_t x, std::int32_t y) const { return oOrte[size_t(z - iVon)].Datei(x, y); }
    std::vector<TTileWalk::TCacheOrt> oOrte;
    int iVon;
    time_t iZeit = std::time(nullptr);
    QString sFehler; // the first tile that could not be read while the package is written
};

// One tile of the package, read by libzip while the package is written. A
// failure names the tile.
class TKachelLeser {
public:
    static zip_source_t* Quelle(zip_t* zip, TExportKachelOrte& orte, int z, std::int32_t x, std::int32_t y,
                                qint64 groesse) {
        auto* leser = new TKachelLeser;
        leser->pOrte = &orte;
        leser->iZ = z;
        leser->iX = x;
        leser->iY = y;
        leser->iGroesse = groesse;
        zip_source_t* quelle = zip_source_function(zip, &TKachelLeser::Rufe, leser);
        if (!quelle)
            delete leser;
        return quelle;
    }

private:
    TKachelLeser() = default;

    zip_int64_t Scheitern(const QString& grund) {
        if (pOrte->sFehler.isEmpty())
            pOrte->sFehler = QStringLiteral("Das Tile \"%1\" kann nicht gelesen werden (%2).")
                                 .arg(QDir::toNativeSeparators(pOrte->Datei(iZ, iX, iY)), grund);
        iFehler = ZIP_ER_READ;
        return -1;
    }

    static zip_int64_t Rufe(void* zustand, void* daten, zip_uint64_t laenge, zip_source_cmd_t befehl) {
        auto* l = static_cast<TKachelLeser*>(zustand);
        switch (befehl) {
        case ZIP_SOURCE_OPEN:
            TDateiArbeiter::Zugriff();
            l->iGelesen = 0;
            return l->oDatei.OeffneLesen(l->pOrte->Datei(l->iZ, l->iX, l->iY))
                       ? 0
                       : l->Scheitern(l->oDatei.Grund());
        case ZIP_SOURCE_READ: {
            // The size is known: no read is needed to find the end.
            const qint64 rest = l->iGroesse - l->iGelesen;
            if (rest <= 0)
                return 0;
            const qint64 n =
                l->oDatei.Lies(static_cast<char*>(daten), std::min<qint64>(rest, qint64(laenge)));
            if (n < 0)
                return l->Scheitern(l->oDatei.Grund());
            if (n == 0)
                return l->Scheitern(QStringLiteral("es wurde während des Exports gekürzt"));
            l->iGelesen += n;
            return n;
        }
        case ZIP_SOURCE_CLOSE:
            l->oDatei.Schliessen();
            return 0;
        case ZIP_SOURCE_STAT: {
            if (laenge < sizeof(zip_stat_t)) {
                l->iFehler = ZIP_ER_INVAL;
                return -1;
            }
            auto* st = static_cast<zip_stat_t*>(daten);
            zip_stat_init(st);
            st->size = zip_uint64_t(l->iGroesse);
            st->mtime = l->pOrte->iZeit;
            st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR: {
            zip_error_t e;
            zip_error_init_with_code(&e, l->iFehler);
            const zip_int64_t n = zip_error_to_data(&e, daten, laenge);
            zip_error_fini(&e);
            return n;
        }
        case ZIP_SOURCE_FREE:
            delete l;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                                  ZIP_SOURCE_SUPPORTS, -1);
        default:
            l->iFehler = ZIP_ER_OPNOTSUPP;
            return -1;
        }
    }

    TExportKachelOrte* pOrte = nullptr;
    qint64 iGroesse = 0;
    qint64 iGelesen = 0;
    std::int32_t iX = 0, iY = 0;
    int iZ = 0;
    int iFehler = ZIP_ER_OK;
    TRohdatei oDatei;
};

// The package as libzip writes it: into a part file beside the target, through
// a buffer of its own (libzip goes back to each entry's header once its data
// is written; within the buffer that costs no system call), put in the
// target's place when complete. A failure says why in `fehler`.
class TPaketSchreiber {
public:
    static zip_source_t* Quelle(const QString& ziel, QString* fehler, zip_error_t* zipFehler) {
        auto* s = new TPaketSchreiber;
        s->sZiel = ziel;
        s->pFehler = fehler;
        zip_source_t* quelle = zip_source_function_create(&TPaketSchreiber::Rufe, s, zipFehler);
        if (!quelle)
            delete s;
        return quelle;
    }

private:
    static constexpr qint64 kPuffer = 1024 * 1024;
    TPaketSchreiber() { zip_error_init(&oFehler); }
    ~TPaketSchreiber() {
        Verwerfen();
        zip_error_fini(&oFehler);
    }

    zip_int64_t Scheitern(const QString& grund, int system) {
        if (pFehler->isEmpty())
            *pFehler = grund;
        zip_error_set(&oFehler, ZIP_ER_WRITE, system);
        return -1;
    }
    bool Leeren() {
        if (!oDatei.Schreibe(oPuffer.constData(), oPuffer.size()))
            return false;
        iBasis += oPuffer.size();
        oPuffer.clear();
        return true;
    }
    zip_int64_t Schreibe(const char* daten, qint64 laenge) {
        if (iPos < iBasis) {
            // Back before the buffer: straight to the disk.
            const qint64 vorher = std::min(laenge, iBasis - iPos);
            if (!oDatei.SchreibeAn(iPos, daten, vorher))
                return Scheitern(QString(), oDatei.Fehlernummer());
            iPos += vorher;
            if (vorher < laenge)
                return vorher + Schreibe(daten + vorher, laenge - vorher);
            return laenge;
        }
        const qint64 ab = iPos - iBasis;
        if (ab + laenge > oPuffer.size())
            oPuffer.resize(qsizetype(ab + laenge));
        std::memcpy(oPuffer.data() + ab, daten, size_t(laenge));
        iPos += laenge;
        iLaenge = std::max(iLaenge, iPos);
        // Written on once the buffer is full and libzip writes at its end.
        if (oPuffer.size() >= kPuffer && iPos == iBasis + oPuffer.size() && !Leeren())
            return Scheitern(QString(), oDatei.Fehlernummer());
        return laenge;
    }
    void Verwerfen() {
        if (!sTeil.isEmpty()) {
            oDatei.Schliessen();
            QFile::remove(sTeil);
            sTeil.clear();
        }
    }

    static zip_int64_t Rufe(void* zustand, void* daten, zip_uint64_t laenge, zip_source_cmd_t befehl) {
        auto* s = static_cast<TPaketSchreiber*>(zustand);
        switch (befehl) {
        case ZIP_SOURCE_STAT:
            // A new package: nothing is read from the target (libzip takes
            // this error, as its own file source gives it, for "not there").
            zip_error_set(&s->oFehler, ZIP_ER_READ, ENOENT);
            return -1;
        case ZIP_SOURCE_BEGIN_WRITE:
            s->sTeil = PartName(s->sZiel);
            s->iBasis = s->iPos = s->iLaenge = 0;
            s->oPuffer.clear();
            if (!s->oDatei.LegeNeuAn(s->sTeil)) {
                s->sTeil.clear();
                zip_error_set(&s->oFehler, ZIP_ER_TMPOPEN, s->oDatei.Fehlernummer());
                return -1;
            }
            return 0;
        case ZIP_SOURCE_WRITE:
            return s->Schreibe(static_cast<const char*>(daten), qint64(laenge));
        case ZIP_SOURCE_SEEK_WRITE: {
            const zip_int64_t neu = zip_source_seek_compute_offset(
                zip_uint64_t(s->iPos), zip_uint64_t(s->iLaenge), daten, laenge, &s->oFehler);
            if (neu < 0)
                return -1;
            s->iPos = neu;
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE:
            return s->iPos;
        case ZIP_SOURCE_COMMIT_WRITE: {
            if (!s->Leeren() || !s->oDatei.Schliessen())
                return s->Scheitern(QString(), s->oDatei.Fehlernummer());
            try {
                ReplaceBy(s->sTeil, s->sZiel);
            } catch (const EOrbanaError& e) {
                return s->Scheitern(e.Message(), 0);
            }
            s->sTeil.clear();
            return 0;
        }
        case ZIP_SOURCE_ROLLBACK_WRITE:
            s->Verwerfen();
            return 0;
        case ZIP_SOURCE_REMOVE:
            QFile::remove(s->sZiel);
            return 0;
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&s->oFehler, daten, laenge);
        case ZIP_SOURCE_FREE:
            delete s;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(
                ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
                ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_BEGIN_WRITE,
                ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE,
                ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, ZIP_SOURCE_SUPPORTS, -1);
        default:
            // Reading the package back is never asked for.
            zip_error_set(&s->oFehler, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    QString sZiel, sTeil;
    QString* pFehler = nullptr;
    TRohdatei oDatei;
    QByteArray oPuffer;
    qint64 iBasis = 0; // where the buffer lies in the file
    qint64 iPos = 0;
    qint64 iLaenge = 0;
    zip_error_t oFehler;
};

void OrdnerAnlegen(const QString& ordner) {
    std::error_code ec;
    std::filesystem::create_directories(ToFsPath(ordner), ec);
    if (ec || !QFileInfo(ordner).isDir())
        throw EOrbanaError(
            QStringLiteral("Der Ordner \"%1\" kann nicht angelegt werden (%2).")
                .arg(QDir::toNativeSeparators(ordner),
                     ec ? SystemErrorReason(ec) : QStringLiteral("an seiner Stelle liegt eine Datei")));
}

// What a tile's extension in a package may be.
const QRegularExpression& GueltigeEndung() {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    return re;
}

// "tiles/12/2144/1385.png": level, column, row and extension; nothing else.
const QRegularExpression& KachelName() {
    static const QRegularExpression re(
        QStringLiteral("^tiles/(\\d{1,2})/(\\d{1,10})/(\\d{1,10})\\.([A-Za-z0-9]{1,8})$"));
    return re;
}

// Why an entry name could write outside the chosen folder, or empty.
QString Unsicher(const QString& name) {
    if (name.isEmpty())
        return QStringLiteral("keinen Namen");
    if (name.startsWith(QLatin1Char('/')))
        return QStringLiteral("einen absoluten Pfad");
    if (name.contains(QLatin1Char('\\')))
        return QStringLiteral("einen umgekehrten Schrägstrich");
    if (name.contains(QLatin1Char(':')))
        return QStringLiteral("einen Laufwerksbuchstaben");
    for (const QString& teil : name.split(QLatin1Char('/')))
        if (teil == QLatin1String(".."))
            return QStringLiteral("\"..\"");
    return QString();
}

} // namespace

std::uint64_t Exportieren(const TMorlanMapKartensatz& k, const TAuswahl& a, const QString& datei,
                          const TFortschritt& fortschritt) {
    const TMapPosition min{std::min(a.Pos1.lat, a.Pos2.lat), std::min(a.Pos1.lon, a.Pos2.lon)};
    const TMapPosition max{std::max(a.Pos1.lat, a.Pos2.lat), std::max(a.Pos1.lon, a.Pos2.lon)};
    const int von = std::min(a.Zoom1, a.Zoom2), bis = std::max(a.Zoom1, a.Zoom2);

    // Before the tiles are looked at: where the package goes.
    const QString quellOrdner = a.AusServerCache ? k.GetCachePathAbsServer() : k.GetCachePathAbsLokal();
    const QString zielOrdner = QFileInfo(datei).absolutePath();
    if (!QFileInfo(zielOrdner).isDir())
        throw EOrbanaError(
            QStringLiteral("Das Paket \"%1\" kann nicht angelegt werden: den Ordner \"%2\" gibt es nicht.")
                .arg(QDir::toNativeSeparators(datei), QDir::toNativeSeparators(zielOrdner)));
    if (!quellOrdner.isEmpty() && FolderWithin(zielOrdner, quellOrdner))
        throw EOrbanaError(
            QStringLiteral("Das Paket \"%1\" kann nicht im Cache \"%2\" liegen, aus dem es seine Tiles "
                           "nimmt.")
                .arg(QDir::toNativeSeparators(datei), QDir::toNativeSeparators(quellOrdner)));
    QString schreibFehler; // why writing the package failed, when libzip cannot say
    TZip zip;
    {
        zip_error_t fehler;
        zip_error_init(&fehler);
        zip_source_t* ziel = TPaketSchreiber::Quelle(datei, &schreibFehler, &fehler);
        if (ziel) {
            zip.reset(zip_open_from_source(ziel, ZIP_CREATE | ZIP_TRUNCATE, &fehler));
            if (!zip)
                zip_source_free(ziel);
        }
        const QString grund = ZipFehler(&fehler);
        zip_error_fini(&fehler);
        if (!zip)
            throw EOrbanaError(QStringLiteral("Das Paket \"%1\" kann nicht angelegt werden (%2).")
                                   .arg(QDir::toNativeSeparators(datei), grund));
    }
    TStand stand;
    for (int z = von; z <= bis; ++z)
        stand.TilesGesamt += TTileRange(min, max, z).Count();
    std::uint64_t tiles = 0;
    qint64 bytes = 0;
    int zoomVon = -1, zoomBis = -1;
    TExportKachelOrte orte(k, a.AusServerCache, von, bis);
    const auto hinzu = [&](const QString& name, zip_source_t* quelle) {
        if (!quelle)
            throw EOrbanaError(ZipGrund(zip.get()));
        const zip_int64_t i = zip_file_add(zip.get(), name.toUtf8().constData(), quelle, ZIP_FL_ENC_UTF_8);
        if (i < 0) {
            zip_source_free(quelle);
            throw EOrbanaError(ZipGrund(zip.get()));
        }
        zip_set_file_compression(zip.get(), static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
    };
    // Column by column, each from its first row: the order the package keeps.
    for (int z = von; z <= bis; ++z) {
        const TTileRange range(min, max, z);
        for (std::int32_t x = range.x1; x <= range.x2; ++x) {
            for (std::int32_t y = range.y1; y <= range.y2; ++y) {
                ++stand.Tiles;
                if (fortschritt && !fortschritt(stand))
                    throw EBenutzerabbruch();
                const QString quelle = orte.Datei(z, x, y);
                if (quelle.isEmpty())
                    continue;
                TDateiArbeiter::Zugriff();
                // Only whole pictures go in, as the downloads store them.
                QString art;
                const qint64 groesse = Kachelbild::GanzesBildLaenge(quelle, &art);
                if (groesse < 0)
                    continue;
                // The file's own extension, or the picture's where the cache's
                // names have none a package may carry.
                QString endung = QFileInfo(quelle).suffix();
                if (!GueltigeEndung().match(endung).hasMatch())
                    endung = art;
                ++tiles;
                bytes += groesse;
                zoomVon = zoomVon < 0 ? z : zoomVon;
                zoomBis = z;
                hinzu(QStringLiteral("tiles/%1/%2/%3.%4").arg(z).arg(x).arg(y).arg(endung),
                      TKachelLeser::Quelle(zip.get(), orte, z, x, y, groesse));
                stand.Gefunden = tiles;
                stand.Bytes = bytes;
            }
        }
    }
    if (fortschritt && !fortschritt(stand))
        throw EBenutzerabbruch();
    if (tiles == 0)
        throw EOrbanaError(
            QStringLiteral("Im %1 \"%2\" gibt es im Ausschnitt auf den Zoomstufen %3 bis %4 keine Tiles; es "
                           "wurde kein Paket geschrieben.")
                .arg(a.AusServerCache ? QStringLiteral("Server-Cache") : QStringLiteral("lokalen Cache"),
                     QDir::toNativeSeparators(a.AusServerCache ? k.CacheServer() : k.CacheLokal()))
                .arg(von)
                .arg(bis));
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("orbana");
    TMorlanMapKartensatz kopie(k);
    kopie.GenerateXML(root.append_child("maps").append_child("map"), QChar('.'));
    pugi::xml_node paket = root.append_child("paket");
    paket.append_attribute("tiles") = static_cast<unsigned long long>(tiles);
    paket.append_attribute("zoomvon") = zoomVon;
    paket.append_attribute("zoombis") = zoomBis;
    paket.append_attribute("bytes") = static_cast<long long>(bytes);
    std::ostringstream text;
    doc.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
    const std::string inhalt = text.str();
    // The buffer goes with the source.
    auto* puffer = static_cast<char*>(std::malloc(inhalt.size()));
    if (!puffer)
        throw std::bad_alloc();
    std::memcpy(puffer, inhalt.data(), inhalt.size());
    hinzu(QString::fromLatin1(kBeschreibung), zip_source_buffer(zip.get(), puffer, inhalt.size(), 1));
    // The package is written only now, into a file beside its target that
    // takes the target's place when complete; it must fit first. Each entry
    // adds its name twice and two headers to the tile's bytes.
    const qint64 paketGroesse = bytes + qint64(tiles) * 200 + qint64(inhalt.size()) + 64 * 1024;
    const QStorageInfo platz(zielOrdner);
    if (platz.isValid() && platz.bytesAvailable() >= 0 && platz.bytesAvailable() < paketGroesse)
        throw EOrbanaError(
            QStringLiteral("Auf dem Datenträger von \"%1\" sind nur %2 frei; das Paket braucht etwa %3. "
                           "Es wurde kein Paket geschrieben.")
                .arg(QDir::toNativeSeparators(zielOrdner), BytesText(platz.bytesAvailable()),
                     BytesText(paketGroesse)));
    struct TSchreiben {
        const TFortschritt* Fortschritt;
        TStand Stand;
        bool Abbruch = false;
    } schreiben{&fortschritt, {}};
    schreiben.Stand.Schritt = TStand::Schreiben;
    schreiben.Stand.TilesGesamt = schreiben.Stand.Gefunden = tiles;
    schreiben.Stand.BytesGesamt = bytes;
    if (fortschritt) {
        zip_register_progress_callback_with_state(
            zip.get(), 0.001,
            [](zip_t*, double anteil, void* w) {
                auto* s = static_cast<TSchreiben*>(w);
                s->Stand.Tiles =
                    static_cast<std::uint64_t>(anteil * static_cast<double>(s->Stand.TilesGesamt));
                s->Stand.Bytes = static_cast<qint64>(anteil * static_cast<double>(s->Stand.BytesGesamt));
                if (!(*s->Fortschritt)(s->Stand))
                    s->Abbruch = true;
            },
            nullptr, &schreiben);
        zip_register_cancel_callback_with_state(
            zip.get(), [](zip_t*, void* w) { return static_cast<TSchreiben*>(w)->Abbruch ? 1 : 0; }, nullptr,
            &schreiben);
    }
    if (zip_close(zip.get()) != 0) {
        if (schreiben.Abbruch)
            throw EBenutzerabbruch();
        if (!orte.sFehler.isEmpty())
            throw EOrbanaError(orte.sFehler + QStringLiteral(" Es wurde kein Paket geschrieben."));
        if (!schreibFehler.isEmpty())
            throw EOrbanaError(schreibFehler);
        throw EOrbanaError(QStringLiteral("Das Paket \"%1\" konnte nicht geschrieben werden (%2).")
                               .arg(QDir::toNativeSeparators(datei), ZipGrund(zip.get())));
    }
    (void)zip.release();
    return tiles;
}

namespace {

// Opens the package and checks its directory and description.
TZip Oeffnen(const QString& datei, TInhalt& inhalt) {
    const QString anzeige = QDir::toNativeSeparators(datei);
    const auto fehler = [&](const QString& grund) {
        return EOrbanaError(
            QStringLiteral("Das Paket \"%1\" kann nicht gelesen werden: %2.").arg(anzeige, grund));
    };
    QString grund;
    TZip zip = OeffnenLesen(datei, ZIP_RDONLY | ZIP_CHECKCONS, grund);
    if (!zip)
        throw fehler(grund);
    const zip_int64_t anzahl = zip_get_num_entries(zip.get(), 0);
    std::uint64_t tiles = 0;
    qint64 bytes = 0, platz = 0;
    int spalteZ = -1;
    qint64 spalteX = -1;
    zip_int64_t beschreibung = -1;
    for (zip_int64_t i = 0; i < anzahl; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* roh = zip_get_name(zip.get(), index, ZIP_FL_ENC_GUESS);
        const QString name = roh ? QString::fromUtf8(roh) : QString();
        if (const QString unsicher = Unsicher(name); !unsicher.isEmpty())
            throw fehler(QStringLiteral("der Eintrag \"%1\" enthält %2").arg(name, unsicher));
        // Links and devices would write elsewhere or hang on unpacking.
        zip_uint8_t system = 0;
        zip_uint32_t attribute = 0;
        if (zip_file_get_external_attributes(zip.get(), index, 0, &system, &attribute) == 0 &&
            system == ZIP_OPSYS_UNIX) {
            const zip_uint32_t art = (attribute >> 16) & 0170000;
            if (art != 0 && art != 0100000 && art != 0040000)
                throw fehler(QStringLiteral("der Eintrag \"%1\" ist keine gewöhnliche Datei").arg(name));
        }
        if (name == QLatin1String(kBeschreibung)) {
            beschreibung = i;
        } else if (const QRegularExpressionMatch m = KachelName().match(name); m.hasMatch()) {
            const int z = m.captured(1).toInt();
            const qint64 x = m.captured(2).toLongLong(), y = m.captured(3).toLongLong();
            if (z > kMaxTileZoom || x >= (qint64(1) << z) || y >= (qint64(1) << z))
                throw fehler(QStringLiteral("der Eintrag \"%1\" ist kein Tile der Zoomstufen 0 bis %2")
                                 .arg(name)
                                 .arg(kMaxTileZoom));
            zip_stat_t st;
            if (zip_stat_index(zip.get(), index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
                if (st.size > zip_uint64_t(Kachelbild::kHoechstens))
                    throw fehler(QStringLiteral("der Eintrag \"%1\" ist mit %2 zu groß für ein Tile")
                                     .arg(name, BytesText(qint64(st.size))));
                bytes += static_cast<qint64>(st.size);
                platz += (static_cast<qint64>(st.size) + kBlock - 1) / kBlock * kBlock;
            }
            // A folder for each column.
            if (z != spalteZ || x != spalteX) {
                platz += kBlock;
                spalteZ = z;
                spalteX = x;
            }
            ++tiles;
        } else if (!name.endsWith(QLatin1Char('/'))) {
            throw fehler(QStringLiteral("der Eintrag \"%1\" gehört nicht in ein Kartensatz-Paket").arg(name));
        }
    }
    if (beschreibung < 0)
        throw fehler(
            QStringLiteral("es enthält keine Beschreibung \"%1\"").arg(QLatin1String(kBeschreibung)));
    QByteArray xml;
    {
        zip_file_t* f = zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(beschreibung), 0);
        if (!f)
            throw fehler(ZipGrund(zip.get()));
        char puffer[16384];
        for (;;) {
            const zip_int64_t n = zip_fread(f, puffer, sizeof puffer);
            if (n < 0) {
                const QString lesefehler = EintragGrund(f);
                zip_fclose(f);
                throw fehler(lesefehler);
            }
            if (n == 0)
                break;
            xml.append(puffer, static_cast<qsizetype>(n));
            if (xml.size() > 1024 * 1024)
                break;
        }
        zip_fclose(f);
    }
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.constData(), static_cast<size_t>(xml.size())))
        throw fehler(QStringLiteral("die Beschreibung \"%1\" ist kein gültiges XML")
                         .arg(QLatin1String(kBeschreibung)));
    const pugi::xml_node map = doc.child("orbana").child("maps").child("map");
    const pugi::xml_node paket = doc.child("orbana").child("paket");
    if (!map || !paket)
        throw fehler(QStringLiteral("die Beschreibung enthält keinen Kartensatz"));
    inhalt.Kartensatz = std::make_unique<TMorlanMapKartensatz>();
    try {
        inhalt.Kartensatz->ParseXML(map);
        inhalt.Kartensatz->CheckKonfig();
        // What the configuration file could not hold (control characters)
        // would make every later save fail.
        pugi::xml_document probe;
        TMorlanMapKartensatz(*inhalt.Kartensatz).GenerateXML(probe.append_child("map"), QChar('.'));
    } catch (const EOrbanaError& e) {
        throw fehler(QStringLiteral("der Kartensatz ist fehlerhaft (%1)").arg(e.Message()));
    }
    // Each tile needs a file of its own: level, column and row in its name.
    if (inhalt.Kartensatz->CacheDateiname().count(QLatin1String("%d")) != 3)
        throw fehler(
            QStringLiteral("der Dateiname des Caches \"%1\" enthält nicht die drei Platzhalter \"%d\" "
                           "für Zoomstufe, Spalte und Zeile")
                .arg(inhalt.Kartensatz->CacheDateiname()));
    inhalt.Tiles = paket.attribute("tiles").as_ullong();
    inhalt.ZoomVon = paket.attribute("zoomvon").as_int();
    inhalt.ZoomBis = paket.attribute("zoombis").as_int();
    inhalt.Bytes = paket.attribute("bytes").as_llong();
    inhalt.Platzbedarf = platz;
    // A package that claims more than it holds is damaged.
    if (inhalt.Tiles != tiles || inhalt.Bytes != bytes)
        throw fehler(QStringLiteral("es enthält %1 Tiles mit %2 Bytes, die Beschreibung nennt %3 mit %4")
                         .arg(tiles)
                         .arg(bytes)
                         .arg(inhalt.Tiles)
                         .arg(inhalt.Bytes));
    return zip;
}

} // namespace

TInhalt Lesen(const QString& datei) {
    TInhalt inhalt;
    Oeffnen(datei, inhalt);
    return inhalt;
}

std::uint64_t Entpacken(const QString& datei, const QString& ordner, bool ersetzen,
                        const TFortschritt& fortschritt) {
    TInhalt inhalt;
    const TZip zip = Oeffnen(datei, inhalt);
    const QString anzeige = QDir::toNativeSeparators(datei);
    OrdnerAnlegen(ordner);
    // Before the first byte: a package larger than the free space is refused.
    const QStorageInfo platz(ordner);
    if (platz.isValid() && platz.bytesAvailable() >= 0 && platz.bytesAvailable() < inhalt.Platzbedarf)
        throw EOrbanaError(
            QStringLiteral(
                "Auf dem Datenträger von \"%1\" sind nur %2 frei; die Tiles des Pakets brauchen dort %3.")
                .arg(QDir::toNativeSeparators(ordner), BytesText(platz.bytesAvailable()),
                     BytesText(inhalt.Platzbedarf)));
    // The tiles go where the map set's own file names put them in `ordner`.
    TMorlanMapKartensatz ziel(*inhalt.Kartensatz);
    ziel.SetCacheLokal(ordner);
    // The file name pattern comes from the package: it must not lead out of the folder.
    const QString innen = QDir::cleanPath(QDir(ordner).absolutePath()) + QLatin1Char('/');
    std::uint64_t geschrieben = 0;
    std::optional<TTileWalk::TCacheOrt> ort;
    int letzterZoom = -1;
    QString letzterOrdner;
    bool ordnerNeu = false, ordnerFehlt = false;
    std::vector<char> puffer;
    TStand stand;
    stand.Schritt = TStand::Entpacken;
    stand.TilesGesamt = inhalt.Tiles;
    stand.BytesGesamt = inhalt.Bytes;
    const zip_int64_t anzahl = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < anzahl; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const QRegularExpressionMatch m =
            KachelName().match(QString::fromUtf8(zip_get_name(zip.get(), index, 0)));
        if (!m.hasMatch())
            continue;
        ++stand.Tiles;
        if (fortschritt && !fortschritt(stand))
            throw EBenutzerabbruch();
        const int z = m.captured(1).toInt();
        const auto x = static_cast<std::int32_t>(m.captured(2).toLongLong());
        const auto y = static_cast<std::int32_t>(m.captured(3).toLongLong());
        if (z != letzterZoom) {
            ort.emplace(ziel, z);
            letzterZoom = z;
        }
        const QString target = ort->Datei(x, y);
        TDateiArbeiter::Zugriff();
        if (!QDir::cleanPath(target).startsWith(innen))
            throw EOrbanaError(
                QStringLiteral("Das Paket \"%1\" kann nicht entpackt werden: das Tile \"%2\" läge "
                               "außerhalb des Ordners \"%3\" (Dateiname des Caches \"%4\").")
                    .arg(anzeige, QDir::toNativeSeparators(target), QDir::toNativeSeparators(ordner),
                         ziel.CacheDateiname()));
        // Tiles come folder by folder: each folder is looked at once, and
        // one this run made holds no tile to keep.
        const QString tileOrdner = QFileInfo(target).path();
        if (tileOrdner != letzterOrdner) {
            // Made only once a tile for it is known to be good.
            ordnerNeu = !QFileInfo(tileOrdner).isDir();
            ordnerFehlt = ordnerNeu;
            letzterOrdner = tileOrdner;
        }
        if (!ersetzen && !ordnerNeu && Kachelbild::IstGanzesBild(target)) {
            zip_stat_t st;
            if (zip_stat_index(zip.get(), index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
                stand.Bytes += static_cast<qint64>(st.size);
            continue;
        }
        // In a folder this run made the tile goes straight to its place (a
        // cancel comes between tiles, a failure removes it); elsewhere another
        // program may read the folder, so it is written beside and renamed.
        bool direkt = ordnerNeu;
        QString teil = direkt ? target : PartName(target);
        TRohdatei out;
        zip_file_t* f = zip_fopen_index(zip.get(), index, 0);
        const auto scheitern = [&](const QString& warum) {
            if (f)
                zip_fclose(f);
            if (out.Offen()) {
                out.Schliessen();
                QFile::remove(teil);
            }
            throw EOrbanaError(
                QStringLiteral("Das Tile \"%1\" konnte nicht aus dem Paket \"%2\" geschrieben werden (%3).")
                    .arg(QDir::toNativeSeparators(target), anzeige, warum));
        };
        if (!f)
            scheitern(ZipGrund(zip.get()));
        // The whole entry first: only a picture of the size the package
        // declares is written (no bomb that unpacks to more, no other file).
        zip_stat_t st;
        if (zip_stat_index(zip.get(), index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            scheitern(ZipGrund(zip.get()));
        const qint64 erwartet = qint64(st.size);
        puffer.resize(size_t(erwartet) + 1);
        qint64 gelesen = 0;
        for (;;) {
            // The checksum is compared at the entry's end: a damaged tile fails here.
            const zip_int64_t n = zip_fread(f, puffer.data() + gelesen, zip_uint64_t(erwartet + 1 - gelesen));
            if (n < 0)
                scheitern(EintragGrund(f));
            if (n == 0)
                break;
            gelesen += n;
            if (gelesen > erwartet)
                scheitern(QStringLiteral("der Eintrag ist größer, als das Paket angibt"));
        }
        zip_fclose(f);
        f = nullptr;
        const QByteArray bild = QByteArray::fromRawData(puffer.data(), qsizetype(gelesen));
        if (!Kachelbild::IstGanzesBild(bild))
            scheitern(
                QStringLiteral("der Eintrag ist kein ganzes Bild: ") +
                Kachelbild::Mangel(bild.left(Kachelbild::kRand), bild.right(Kachelbild::kRand), gelesen));
        if (ordnerFehlt) {
            OrdnerAnlegen(tileOrdner);
            ordnerFehlt = false;
        }
        if (!out.LegeNeuAn(teil) && direkt && out.Fehlernummer() == EEXIST) {
            // Someone else writes into the new folder as well.
            direkt = false;
            teil = PartName(target);
            out.LegeNeuAn(teil);
        }
        if (!out.Offen())
            scheitern(out.Grund());
        if (!out.Schreibe(puffer.data(), gelesen))
            scheitern(out.Grund());
        stand.Bytes += gelesen;
        if (!out.Schliessen()) {
            QFile::remove(teil);
            scheitern(out.Grund());
        }
        if (!direkt) {
            try {
                ReplaceBy(teil, target);
            } catch (const EOrbanaError&) {
                QFile::remove(teil);
                throw;
            }
        }
        ++geschrieben;
    }
    if (fortschritt && !fortschritt(stand))
        throw EBenutzerabbruch();
    return geschrieben;
}

QString Dateiname(const QString& kartensatzName) {
    QString name = kartensatzName.trimmed();
    for (QChar& c : name)
        if (c < QChar(32) || QStringLiteral("<>:\"/\\|?*").contains(c))
            c = QLatin1Char('_');
    // Windows drops dots and spaces at a name's end.
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    if (name.isEmpty())
        name = QStringLiteral("Kartensatz");
    return name + QStringLiteral(".orbana.zip");
}

QString VorgabeOrdner(const QString& datei) {
    const QFileInfo info(datei);
    QString name = info.fileName();
    for (const char* endung : {".orbana.zip", ".zip"})
        if (name.endsWith(QLatin1String(endung), Qt::CaseInsensitive)) {
            name.chop(int(std::strlen(endung)));
            break;
        }
    if (name.isEmpty() || name == info.fileName())
        name += QStringLiteral("-Tiles");
    return QDir(info.absolutePath()).filePath(name);
}

QString FreierName(const TMapKonfiguration& konfig, const QString& name) {
    return konfig.FreierKartensatzName(name, QStringLiteral("%1 (%2)"));
}

void PruefeCaches(const TMorlanMapKartensatz& kartensatz, const QString& cacheLokal,
                  const QString& cacheServer) {
    TMorlanMapKartensatz probe(kartensatz);
    probe.SetCacheLokal(cacheLokal);
    probe.SetCacheServer(cacheServer);
    probe.CheckCacheFoldersDistinct();
}

TMorlanMapKartensatz& Aufnehmen(TMapKonfiguration& konfig, const TMorlanMapKartensatz& kartensatz,
                                const QString& cacheLokal, const QString& cacheServer) {
    auto neu = std::make_unique<TMorlanMapKartensatz>(kartensatz);
    neu->SetNAME(FreierName(konfig, kartensatz.NAME()));
    neu->SetCacheLokal(cacheLokal);
    neu->SetCacheServer(cacheServer);
    neu->SetID(int(konfig.Kartensaetze().size()));
    konfig.Kartensaetze().push_back(std::move(neu));
    return *konfig.Kartensaetze().back();
}

} // namespace KartensatzPaket
