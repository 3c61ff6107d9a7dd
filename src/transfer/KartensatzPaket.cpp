#include "transfer/KartensatzPaket.h"

#include "base/DateiArbeiter.h"
#include "base/OrbanaError.h"
#include "base/SafeFile.h"
#include "config/mdlOrbanaKonfiguration.h"
#include "mapsets/Kachelbild.h"
#include "mapsets/TileDownloadList.h"
#include "mapsets/mdlKartensatz.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStorageInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pugixml.hpp>
#include <sstream>
#include <vector>
#include <zip.h>

namespace KartensatzPaket {

namespace {

const char* const kBeschreibung = "kartensatz.xml";

struct TZipFree {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using TZip = std::unique_ptr<zip_t, TZipFree>;

// libzip takes file names in UTF-8 on Windows, in the system's encoding elsewhere.
QByteArray ZipPfad(const QString& pfad) {
#ifdef Q_OS_WIN
    return pfad.toUtf8();
#else
    return QFile::encodeName(pfad);
#endif
}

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

// zip_open() gives only libzip's code; the system's reason is still in errno.
TZip Oeffnen(const QString& datei, int flags, QString& grund) {
    int code = 0;
    errno = 0;
    TZip zip(zip_open(ZipPfad(datei).constData(), flags, &code));
    const int system = errno;
    if (!zip) {
        const bool mitSystem = code == ZIP_ER_OPEN || code == ZIP_ER_READ || code == ZIP_ER_SEEK ||
                               code == ZIP_ER_WRITE || code == ZIP_ER_TMPOPEN;
        grund = ZipFehler(code, mitSystem ? system : 0);
        // A ZIP cut short (a copy that stopped) has lost its directory at the end.
        QFile f(datei);
        if (code == ZIP_ER_NOZIP && f.open(QIODevice::ReadOnly) && f.read(4) == QByteArray("PK\x03\x04", 4))
            grund = QStringLiteral("die Datei ist unvollständig, ihr Ende fehlt");
    }
    return zip;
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
        return QStringLiteral("ein Eintrag ohne Namen");
    if (name.startsWith(QLatin1Char('/')))
        return QStringLiteral("ein absoluter Pfad");
    if (name.contains(QLatin1Char('\\')))
        return QStringLiteral("ein umgekehrter Schrägstrich");
    if (name.contains(QLatin1Char(':')))
        return QStringLiteral("ein Laufwerksbuchstabe");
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

    QString grund;
    TZip zip = Oeffnen(datei, ZIP_CREATE | ZIP_TRUNCATE, grund);
    if (!zip)
        throw EOrbanaError(QStringLiteral("Das Paket \"%1\" kann nicht angelegt werden (%2).")
                               .arg(QDir::toNativeSeparators(datei), grund));
    TStand stand;
    for (int z = von; z <= bis; ++z)
        stand.TilesGesamt += TTileRange(min, max, z).Count();
    std::uint64_t tiles = 0;
    qint64 bytes = 0;
    int zoomVon = -1, zoomBis = -1;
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
    for (int z = von; z <= bis; ++z) {
        const TTileRange range(min, max, z);
        TTileWalk walk(k, min, max, z);
        TDateinamenMapTile tile;
        // The walk goes column by column, each from its first row.
        std::int64_t x = range.x1, y = range.y1;
        for (; walk.Next(tile); y = y < range.y2 ? y + 1 : (++x, range.y1)) {
            ++stand.Tiles;
            if (fortschritt && !fortschritt(stand))
                throw EBenutzerabbruch();
            const QString quelle = a.AusServerCache ? tile.DateiServer : tile.DateiLokal;
            TDateiArbeiter::Zugriff();
            // Only whole pictures go in, as the downloads store them.
            if (quelle.isEmpty() || !Kachelbild::IstGanzesBild(quelle))
                continue;
            const QFileInfo info(quelle);
            ++tiles;
            bytes += info.size();
            zoomVon = zoomVon < 0 ? z : zoomVon;
            zoomBis = z;
            hinzu(QStringLiteral("tiles/%1/%2/%3.%4").arg(z).arg(x).arg(y).arg(info.suffix()),
                  zip_source_file(zip.get(), ZipPfad(quelle).constData(), 0, -1));
            stand.Gefunden = tiles;
            stand.Bytes = bytes;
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
    // takes the target's place when complete.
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
                s->Stand.Tiles = static_cast<std::uint64_t>(anteil * static_cast<double>(s->Stand.TilesGesamt));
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
        throw EOrbanaError(QStringLiteral("Das Paket \"%1\" konnte nicht geschrieben werden (%2).")
                               .arg(QDir::toNativeSeparators(datei), ZipGrund(zip.get())));
    }
    (void)zip.release();
    return tiles;
}

TInhalt Lesen(const QString& datei) {
    const QString anzeige = QDir::toNativeSeparators(datei);
    const auto fehler = [&](const QString& grund) {
        return EOrbanaError(
            QStringLiteral("Das Paket \"%1\" kann nicht gelesen werden: %2.").arg(anzeige, grund));
    };
    QString grund;
    TZip zip = Oeffnen(datei, ZIP_RDONLY | ZIP_CHECKCONS, grund);
    if (!zip)
        throw fehler(grund);
    const zip_int64_t anzahl = zip_get_num_entries(zip.get(), 0);
    std::uint64_t tiles = 0;
    qint64 bytes = 0;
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
            if (zip_stat_index(zip.get(), index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
                bytes += static_cast<qint64>(st.size);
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
    TInhalt inhalt;
    inhalt.Kartensatz = std::make_unique<TMorlanMapKartensatz>();
    try {
        inhalt.Kartensatz->ParseXML(map);
        inhalt.Kartensatz->CheckKonfig();
    } catch (const EOrbanaError& e) {
        throw fehler(QStringLiteral("der Kartensatz ist fehlerhaft (%1)").arg(e.Message()));
    }
    inhalt.Tiles = paket.attribute("tiles").as_ullong();
    inhalt.ZoomVon = paket.attribute("zoomvon").as_int();
    inhalt.ZoomBis = paket.attribute("zoombis").as_int();
    inhalt.Bytes = paket.attribute("bytes").as_llong();
    // A package that claims more than it holds is damaged.
    if (inhalt.Tiles != tiles || inhalt.Bytes != bytes)
        throw fehler(QStringLiteral("es enthält %1 Tiles mit %2 Bytes, die Beschreibung nennt %3 mit %4")
                         .arg(tiles)
                         .arg(bytes)
                         .arg(inhalt.Tiles)
                         .arg(inhalt.Bytes));
    return inhalt;
}

std::uint64_t Entpacken(const QString& datei, const QString& ordner, bool ersetzen,
                        const TFortschritt& fortschritt) {
    const TInhalt inhalt = Lesen(datei);
    const QString anzeige = QDir::toNativeSeparators(datei);
    if (!QDir().mkpath(ordner))
        throw EOrbanaError(QStringLiteral("Der Ordner \"%1\" kann nicht angelegt werden.")
                               .arg(QDir::toNativeSeparators(ordner)));
    // Before the first byte: a package larger than the free space is refused.
    const QStorageInfo platz(ordner);
    if (platz.isValid() && platz.bytesAvailable() >= 0 && platz.bytesAvailable() < inhalt.Bytes)
        throw EOrbanaError(
            QStringLiteral("Auf dem Datenträger von \"%1\" sind nur %2 MB frei; das Paket braucht %3 MB.")
                .arg(QDir::toNativeSeparators(ordner))
                .arg(platz.bytesAvailable() / (1024 * 1024))
                .arg((inhalt.Bytes + 1024 * 1024 - 1) / (1024 * 1024)));
    // The tiles go where the map set's own file names put them in `ordner`.
    TMorlanMapKartensatz ziel(*inhalt.Kartensatz);
    ziel.SetCacheLokal(ordner);
    // The file name pattern comes from the package: it must not lead out of the folder.
    const QString innen = QDir::cleanPath(QDir(ordner).absolutePath()) + QLatin1Char('/');
    QString grund;
    TZip zip = Oeffnen(datei, ZIP_RDONLY, grund);
    if (!zip)
        throw EOrbanaError(QStringLiteral("Das Paket \"%1\" kann nicht gelesen werden: %2.").arg(anzeige, grund));
    std::uint64_t geschrieben = 0;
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
        const QString target = TTileWalk::Orte(ziel, z, x, y).DateiLokal;
        TDateiArbeiter::Zugriff();
        if (!QDir::cleanPath(target).startsWith(innen))
            throw EOrbanaError(QStringLiteral("Das Paket \"%1\" kann nicht entpackt werden: das Tile \"%2\" läge "
                                              "außerhalb des Ordners \"%3\" (Dateiname des Caches \"%4\").")
                                   .arg(anzeige, QDir::toNativeSeparators(target),
                                        QDir::toNativeSeparators(ordner), ziel.CacheDateiname()));
        if (!ersetzen && Kachelbild::IstGanzesBild(target)) {
            zip_stat_t st;
            if (zip_stat_index(zip.get(), index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
                stand.Bytes += static_cast<qint64>(st.size);
            continue;
        }
        QDir().mkpath(QFileInfo(target).path());
        const QString teil =
            target + QStringLiteral(".orbana-part-%1").arg(QRandomGenerator::global()->generate(), 0, 36);
        QFile out(teil);
        zip_file_t* f = zip_fopen_index(zip.get(), index, 0);
        const auto scheitern = [&](const QString& warum) {
            if (f)
                zip_fclose(f);
            out.close();
            QFile::remove(teil);
            throw EOrbanaError(
                QStringLiteral("Das Tile \"%1\" konnte nicht aus dem Paket \"%2\" geschrieben werden (%3).")
                    .arg(QDir::toNativeSeparators(target), anzeige, warum));
        };
        if (!f)
            scheitern(ZipGrund(zip.get()));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            scheitern(FileErrorReason(out));
        char puffer[65536];
        for (;;) {
            // The checksum is compared at the entry's end: a damaged tile fails here.
            const zip_int64_t n = zip_fread(f, puffer, sizeof puffer);
            if (n < 0)
                scheitern(EintragGrund(f));
            if (n == 0)
                break;
            if (out.write(puffer, n) != n)
                scheitern(FileErrorReason(out));
            stand.Bytes += n;
        }
        zip_fclose(f);
        f = nullptr;
        if (!out.flush())
            scheitern(FileErrorReason(out));
        out.close();
        if (!QFile::exists(target) || QFile::remove(target)) {
            if (!QFile::rename(teil, target))
                scheitern(QStringLiteral("umbenennen fehlgeschlagen"));
        } else {
            scheitern(QStringLiteral("das alte Tile konnte nicht ersetzt werden"));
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
    const auto vergeben = [&](const QString& n) {
        for (const auto& k : konfig.Kartensaetze())
            if (k->NAME().compare(n, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    QString frei = name;
    for (int i = 2; vergeben(frei); ++i)
        frei = QStringLiteral("%1 (%2)").arg(name).arg(i);
    return frei;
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
