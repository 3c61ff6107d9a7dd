#pragma once

#include "config/ImageMagickLookup.h"

#include <QByteArray>
#include <QString>

// Lays an overlay tile over a base tile with ImageMagick's own library
// (MagickWand): the same picture as "convert BASE OVERLAY -layers flatten
// FINAL", without a process per tile. The library is the one of the
// installation the lookup found, loaded when first needed; where it cannot be
// loaded or is of another version, the caller runs convert. The program
// itself only looks it up: the composition programs (KompositionsArbeiter)
// use it, so a picture that crashes or hangs the library ends one of them.
class TKachelKomposition {
public:
    // The library of `info`'s installation, null when there is none to use.
    // Loaded once per installation; usable from any thread.
    static const TKachelKomposition* Fuer(const TImageMagickInfo& info);

    // "6.9.11-60", as the library names itself.
    const QString& Version() const { return sVersion; }
    // The composed tile as PNG. `unten` and `oben` are whole pictures of at
    // most kMaxKante pixels a side; anything else, or a failure of the
    // library, is an EOrbanaError naming `tile`. Thread-safe.
    QByteArray Flatten(const QByteArray& unten, const QByteArray& oben, const QString& tile) const;
    // The same with files: reads `unten` and `oben` whole, writes `ziel`.
    void Flatten(const QString& unten, const QString& oben, const QString& ziel, const QString& tile) const;

    // A tile is 256 or 512 pixels wide; a picture far larger is none, and
    // would take the memory of the whole run.
    static constexpr int kMaxKante = 4096;

    struct TFunktionen;

private:
    explicit TKachelKomposition(const TFunktionen& f, QString version);
    const TFunktionen& F;
    QString sVersion;
};

// What lays overlays over tiles for `info`, in words for the dialog: the
// composition programs with the library, or the convert program once per tile.
QString KompositionText(const TImageMagickInfo& info);
