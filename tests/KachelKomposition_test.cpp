#include "transfer/KachelKomposition.h"

#include "TestSupport.h"
#include "Tmpfs.h"
#include "base/OrbanaError.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

namespace {

QByteArray Inhalt(const QString& pfad) {
    QFile f(pfad);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Pictures made by ImageMagick itself, as tile servers send them.
void Convert(const QString& ordner, const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(ordner);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral("convert"), args);
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << args.join(' ').toStdString();
}

QImage Bild(const QByteArray& daten) {
    return QImage::fromData(daten).convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// The library lays the overlay over the tile exactly as "convert BASE OVERLAY
// -layers flatten FINAL" does, pixel for pixel: opaque, half-transparent and
// transparent tiles, palette, grey and JPEG pictures, tiles of two sizes.
TEST(KachelKomposition, TheComposedTileEqualsConvertsPixelForPixel) {
    const TImageMagickInfo info = LookupImageMagick();
    const TKachelKomposition* k = TKachelKomposition::Fuer(info);
    ASSERT_TRUE(k) << "MagickWand " << info.Version.toStdString() << " nicht geladen";
    EXPECT_TRUE(info.Version.startsWith(k->Version().left(info.Version.size())));
    EXPECT_EQ(KompositionText(info), "Overlays mit MagickWand " + k->Version() + ", ein Prozess je Kern");

    QTemporaryDir dir;
    const QString d = dir.path();
    Convert(d, {"-size", "256x256", "gradient:red-blue", "opak.png"});
    Convert(d, {"-size", "256x256", "radial-gradient:rgba(255,0,0,1)-rgba(0,255,0,0.2)", "halb.png"});
    Convert(d, {"-size", "256x256", "xc:none", "-fill", "rgba(0,128,255,0.4)", "-draw", "circle 128,128 128,30", "-fill",
                "rgba(255,255,0,0.8)", "-draw", "rectangle 10,10 100,60", "kreis.png"});
    Convert(d, {"kreis.png", "PNG8:palette.png"});
    Convert(d, {"-size", "256x256", "gradient:none-black", "-colorspace", "Gray", "grau.png"});
    Convert(d, {"-seed", "7", "-size", "256x256", "plasma:", "-quality", "85", "foto.jpg"});
    Convert(d, {"-size", "512x512", "gradient:yellow-navy", "gross.png"});
    Convert(d, {"-size", "256x256", "xc:none", "leer.png"});

    const struct {
        const char* Unten;
        const char* Oben;
    } faelle[] = {
        {"opak.png", "kreis.png"}, {"halb.png", "kreis.png"}, {"halb.png", "palette.png"}, {"foto.jpg", "grau.png"},
        {"opak.png", "leer.png"},  {"gross.png", "kreis.png"}, {"leer.png", "halb.png"},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(std::string(fall.Unten) + " + " + fall.Oben);
        Convert(d, {fall.Unten, fall.Oben, "-layers", "flatten", "convert.png"});
        const QByteArray png = k->Flatten(Inhalt(d + "/" + fall.Unten), Inhalt(d + "/" + fall.Oben), "1/2/3");
        const QImage erwartet = Bild(Inhalt(d + "/convert.png"));
        const QImage bild = Bild(png);
        ASSERT_FALSE(erwartet.isNull());
        ASSERT_EQ(bild.size(), erwartet.size());
        EXPECT_TRUE(bild == erwartet);
        EXPECT_TRUE(png.startsWith("\x89PNG"));
    }
}

// What is no picture, or a picture far larger than a tile, is refused before
// the library decodes it, with the tile named.
TEST(KachelKomposition, WhatIsNoTileIsRefused) {
    const TKachelKomposition* k = TKachelKomposition::Fuer(LookupImageMagick());
    ASSERT_TRUE(k);
    QTemporaryDir dir;
    Convert(dir.path(), {"-size", "256x256", "xc:red", "tile.png"});
    Convert(dir.path(), {"-size", "8000x2", "xc:blue", "breit.png"});
    const QByteArray tile = Inhalt(dir.filePath("tile.png"));
    const struct {
        QByteArray Unten, Oben;
        QString Grund;
    } faelle[] = {
        {tile, "<html>Anmeldung</html>", "Das Overlay-Tile ist kein lesbares Bild"},
        {QByteArray(), tile, "Das Tile ist kein lesbares Bild"},
        {tile, Inhalt(dir.filePath("breit.png")), "Das Overlay-Tile ist mit 8000 × 2 Pixeln zu groß für ein Tile."},
        {tile.left(tile.size() / 2), tile, "Fehler bei der Konvertierung der Overlay-Daten für Tile 12/34/56"},
    };
    for (const auto& fall : faelle) {
        try {
            k->Flatten(fall.Unten, fall.Oben, "12/34/56");
            ADD_FAILURE() << fall.Grund.toStdString();
        } catch (const EOrbanaError& e) {
            EXPECT_TRUE(e.Message().startsWith("Fehler bei der Konvertierung der Overlay-Daten für Tile 12/34/56: "))
                << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(fall.Grund)) << e.Message().toStdString();
        }
    }
    // A composed tile that does not fit on the disk says so and leaves nothing.
    TTmpfs klein(dir.filePath("klein"), 0, "size=64k");
    if (klein.Da()) {
        Convert(dir.path(), {"-size", "256x256", "xc:", "+noise", "Random", "rauschen.png"});
        const QString ziel = dir.filePath("klein/final.png");
        EXPECT_EQ(ErrorOf([&] { k->Flatten(dir.filePath("tile.png"), dir.filePath("rauschen.png"), ziel, "12/34/56"); }),
                  "Fehler bei der Konvertierung der Overlay-Daten für Tile 12/34/56: Das Ergebnis konnte nicht "
                  "gespeichert werden (auf dem Datenträger ist kein Platz mehr frei).");
        EXPECT_FALSE(QFile::exists(ziel));
    }
    // Neither an installation without a version nor one of another version uses the library.
    EXPECT_FALSE(TKachelKomposition::Fuer({"/usr/bin", "convert", ""}));
    EXPECT_FALSE(TKachelKomposition::Fuer({"/usr/bin", "convert", "5.5.7"}));
    EXPECT_EQ(KompositionText({"/usr/bin", "convert", "5.5.7"}), "Overlays mit convert, ein Aufruf je Tile");
}
