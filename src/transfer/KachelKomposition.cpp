#include "transfer/KachelKomposition.h"

#include "base/OrbanaError.h"
#include "base/Rohdatei.h"
#include "base/SafeFile.h"
#include "base/mdlUniversal_Dateisystem.h"
#include "mapsets/Kachelbild.h"
#include "transfer/KompositionsArbeiter.h"

#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>
#include <map>
#include <memory>
#include <vector>

// The few calls of the MagickWand C interface used here. They are the same in
// ImageMagick 6 and 7, so no header of either is needed to build.
struct TKachelKomposition::TFunktionen {
    using Wand = void;
    using Genesis = void (*)();
    using Neu = Wand* (*)();
    using Weg = Wand* (*)(Wand*);
    using BlobLesen = int (*)(Wand*, const void*, size_t);
    using Kante = size_t (*)(Wand*);
    using AnDenAnfang = void (*)(Wand*);
    using Ebenen = Wand* (*)(Wand*, int);
    using Format = int (*)(Wand*, const char*);
    using Qualitaet = int (*)(Wand*, size_t);
    using BlobHolen = unsigned char* (*)(Wand*, size_t*);
    using Freigeben = void* (*)(void*);
    using Ausnahme = char* (*)(const Wand*, int*);
    using VersionHolen = const char* (*)(size_t*);
    // ImageLayerMethod / LayerMethod: FlattenLayer.
    static constexpr int kFlatten = 14;

    Neu NewMagickWand = nullptr;
    Weg DestroyMagickWand = nullptr;
    BlobLesen MagickReadImageBlob = nullptr;
    BlobLesen MagickPingImageBlob = nullptr;
    Kante MagickGetImageWidth = nullptr;
    Kante MagickGetImageHeight = nullptr;
    AnDenAnfang MagickResetIterator = nullptr;
    Ebenen MagickMergeImageLayers = nullptr;
    Format MagickSetImageFormat = nullptr;
    Qualitaet MagickSetCompressionQuality = nullptr;
    BlobHolen MagickGetImageBlob = nullptr;
    Freigeben MagickRelinquishMemory = nullptr;
    Ausnahme MagickGetException = nullptr;
    VersionHolen MagickGetVersion = nullptr;
    Genesis MagickWandGenesis = nullptr;
    std::unique_ptr<QLibrary> Bibliothek;

    bool Laden(QLibrary& lib) {
        if (!lib.load())
            return false;
        const auto hole = [&lib](auto& f, const char* name) {
            f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(lib.resolve(name));
            return f != nullptr;
        };
        return hole(NewMagickWand, "NewMagickWand") && hole(DestroyMagickWand, "DestroyMagickWand") &&
               hole(MagickReadImageBlob, "MagickReadImageBlob") && hole(MagickPingImageBlob, "MagickPingImageBlob") &&
               hole(MagickGetImageWidth, "MagickGetImageWidth") && hole(MagickGetImageHeight, "MagickGetImageHeight") && hole(MagickResetIterator, "MagickResetIterator") &&
               hole(MagickMergeImageLayers, "MagickMergeImageLayers") &&
               hole(MagickSetImageFormat, "MagickSetImageFormat") &&
               hole(MagickSetCompressionQuality, "MagickSetCompressionQuality") && hole(MagickGetImageBlob, "MagickGetImageBlob") &&
               hole(MagickRelinquishMemory, "MagickRelinquishMemory") &&
               hole(MagickGetException, "MagickGetException") && hole(MagickGetVersion, "MagickGetVersion") &&
               hole(MagickWandGenesis, "MagickWandGenesis");
    }
};

namespace {

constexpr size_t kPngQualitaet = 45;

// "ImageMagick 6.9.11-60 Q16 x86_64 2021-01-25 https://imagemagick.org" -> "6.9.11-60"
QString VersionDerBibliothek(const char* text) {
    const QStringList teile = QString::fromLatin1(text ? text : "").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return teile.size() >= 2 ? teile[1] : QString();
}

// The library files an installation may hold, newest first.
std::vector<std::unique_ptr<QLibrary>> Kandidaten(const TImageMagickInfo& info) {
    std::vector<std::unique_ptr<QLibrary>> libs;
#ifdef Q_OS_WIN
    for (const char* name : {"CORE_RL_MagickWand_.dll", "CORE_RL_wand_.dll"})
        libs.push_back(std::make_unique<QLibrary>(CombinePath(info.Path, QLatin1String(name))));
#else
    Q_UNUSED(info)
    for (const auto& [name, version] : {std::pair{"MagickWand-7.Q16HDRI", 10}, std::pair{"MagickWand-7.Q16", 10},
                                        std::pair{"MagickWand-6.Q16", 6}, std::pair{"MagickWand-6.Q16HDRI", 6}})
        libs.push_back(std::make_unique<QLibrary>(QLatin1String(name), version));
#endif
    return libs;
}

struct TGeladen {
    std::unique_ptr<TKachelKomposition::TFunktionen> Funktionen;
    std::unique_ptr<TKachelKomposition> Komposition;
};

} // namespace

TKachelKomposition::TKachelKomposition(const TFunktionen& f, QString version) : F(f), sVersion(std::move(version)) {}

const TKachelKomposition* TKachelKomposition::Fuer(const TImageMagickInfo& info) {
    if (info.Path.isEmpty() || info.Version.isEmpty())
        return nullptr;
    static QMutex mutex;
    static std::map<QString, TGeladen> geladen; // by installation, loaded for the program's run
    QMutexLocker lock(&mutex);
    const QString schluessel = info.Path + QLatin1Char('\n') + info.Version;
    if (const auto it = geladen.find(schluessel); it != geladen.end())
        return it->second.Komposition.get();
    TGeladen& neu = geladen[schluessel];
    for (auto& lib : Kandidaten(info)) {
        auto f = std::make_unique<TFunktionen>();
        if (!f->Laden(*lib))
            continue;
        // Only the library of the installation found: its pictures are the ones convert makes.
        const QString version = VersionDerBibliothek(f->MagickGetVersion(nullptr));
        if (version.isEmpty() || !version.startsWith(info.Version))
            continue;
        f->MagickWandGenesis();
        f->Bibliothek = std::move(lib);
        neu.Komposition.reset(new TKachelKomposition(*f, version));
        neu.Funktionen = std::move(f);
        break;
    }
    return neu.Komposition.get();
}

QByteArray TKachelKomposition::Flatten(const QByteArray& unten, const QByteArray& oben, const QString& tile) const {
    const auto fehler = [&tile](const QString& grund) {
        return EOrbanaError(
            QStringLiteral("Fehler bei der Konvertierung der Overlay-Daten für Tile %1: %2").arg(tile, grund));
    };
    struct TWandWeg {
        const TFunktionen* F;
        void operator()(void* w) const {
            if (w)
                F->DestroyMagickWand(w);
        }
    };
    using TWand = std::unique_ptr<void, TWandWeg>;
    TWand ebenen(F.NewMagickWand(), TWandWeg{&F});
    const auto grund = [this](const void* wand) {
        int art = 0;
        char* text = wand ? F.MagickGetException(wand, &art) : nullptr;
        const QString s = text && *text ? QString::fromLocal8Bit(text) : QStringLiteral("ImageMagick meldet keinen Grund");
        if (text)
            F.MagickRelinquishMemory(text);
        return s;
    };
    if (!ebenen)
        throw fehler(QStringLiteral("ImageMagick konnte nicht angelegt werden."));
    // The sizes from the headers first: a small file may unpack to a picture
    // that would fill the memory.
    for (const auto& [bild, was] : {std::pair{&unten, "Das Tile"}, std::pair{&oben, "Das Overlay-Tile"}}) {
        TWand kopf(F.NewMagickWand(), TWandWeg{&F});
        if (!kopf || !F.MagickPingImageBlob(kopf.get(), bild->constData(), static_cast<size_t>(bild->size())))
            throw fehler(QStringLiteral("%1 ist kein lesbares Bild (%2).").arg(QLatin1String(was), grund(kopf.get())));
        const size_t breite = F.MagickGetImageWidth(kopf.get());
        const size_t hoehe = F.MagickGetImageHeight(kopf.get());
        if (breite > kMaxKante || hoehe > kMaxKante)
            throw fehler(QStringLiteral("%1 ist mit %2 × %3 Pixeln zu groß für ein Tile.")
                             .arg(QLatin1String(was))
                             .arg(breite)
                             .arg(hoehe));
    }
    // The base tile is the lower layer, the overlay the upper one.
    if (!F.MagickReadImageBlob(ebenen.get(), unten.constData(), static_cast<size_t>(unten.size())) ||
        !F.MagickReadImageBlob(ebenen.get(), oben.constData(), static_cast<size_t>(oben.size())))
        throw fehler(grund(ebenen.get()));
    F.MagickResetIterator(ebenen.get());
    TWand bild(F.MagickMergeImageLayers(ebenen.get(), TFunktionen::kFlatten), TWandWeg{&F});
    if (!bild)
        throw fehler(grund(ebenen.get()));
    // zlib level 4 with adaptive filters: a few per cent larger than
    // convert's level 7, at a fraction of its time, the same pixels. (This
    // ImageMagick writes one PNG at a time across threads.)
    if (!F.MagickSetImageFormat(bild.get(), "PNG") || !F.MagickSetCompressionQuality(bild.get(), kPngQualitaet))
        throw fehler(grund(bild.get()));
    size_t laenge = 0;
    unsigned char* daten = F.MagickGetImageBlob(bild.get(), &laenge);
    if (!daten || laenge == 0) {
        if (daten)
            F.MagickRelinquishMemory(daten);
        throw fehler(grund(bild.get()));
    }
    QByteArray png(reinterpret_cast<const char*>(daten), static_cast<qsizetype>(laenge));
    F.MagickRelinquishMemory(daten);
    return png;
}

namespace {
// A tile fetched into the run's temporary folder, whole.
QByteArray DateiInhalt(const QString& pfad) {
    QFile datei(pfad);
    if (!datei.open(QIODevice::ReadOnly))
        throw EOrbanaError(
            QStringLiteral("Die Datei \"%1\" konnte nicht gelesen werden (%2).").arg(pfad, FileErrorReason(datei)));
    QByteArray inhalt = datei.read(Kachelbild::kHoechstens + 1);
    if (datei.error() != QFileDevice::NoError)
        throw EOrbanaError(
            QStringLiteral("Die Datei \"%1\" konnte nicht gelesen werden (%2).").arg(pfad, FileErrorReason(datei)));
    return inhalt;
}
} // namespace

void TKachelKomposition::Flatten(const QString& unten, const QString& oben, const QString& ziel,
                                 const QString& tile) const {
    const QByteArray png = Flatten(DateiInhalt(unten), DateiInhalt(oben), tile);
    // Through the system's calls: a full disk shows as a short write first,
    // which QFile would report without a reason.
    QFile::remove(ziel);
    TRohdatei datei;
    if (!datei.LegeNeuAn(ziel) || !datei.Schreibe(png.constData(), png.size()) || !datei.Schliessen()) {
        const QString grund = datei.Grund();
        datei.Schliessen();
        QFile::remove(ziel);
        throw EOrbanaError(
            QStringLiteral("Fehler bei der Konvertierung der Overlay-Daten für Tile %1: Das Ergebnis konnte nicht "
                           "gespeichert werden (%2).")
                .arg(tile, grund));
    }
}

QString KompositionText(const TImageMagickInfo& info) {
    if (info.Path.isEmpty())
        return QString();
    if (const TKachelKomposition* k = TKachelKomposition::Fuer(info); k && !KompositionsProgramm().isEmpty())
        return QStringLiteral("Overlays mit MagickWand %1, ein Prozess je Kern").arg(k->Version());
    return QStringLiteral("Overlays mit %1, ein Aufruf je Tile").arg(info.ExeFile);
}
