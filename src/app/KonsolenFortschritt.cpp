#include "app/KonsolenFortschritt.h"

#include <cmath>

TKonsolenFortschritt::TKonsolenFortschritt(std::FILE* out, bool terminal) : pOut(out), bTerminal(terminal) {
    oStart.start();
}

void TKonsolenFortschritt::Zeile(const QString& text) {
    if (bLiveOffen) {
        std::fputs("\n", pOut);
        bLiveOffen = false;
    }
    std::fprintf(pOut, "%s\n", text.toLocal8Bit().constData());
    std::fflush(pOut);
}

void TKonsolenFortschritt::Reset() {
    oStart.restart();
    iTiles = 0;
}

void TKonsolenFortschritt::Phase(const QString& name) {
    sPhase = name;
    sStufe.clear();
    bDownload = name.contains(QLatin1String("Internet"));
    Zeile(name);
}

void TKonsolenFortschritt::StepProgressGesamt(const QString& caption, int) {
    // The level lines of the download phases; the rest is said by Phase().
    if (caption.contains(QLatin1String("Zoom-Level"))) {
        sStufe = caption.trimmed();
        if (!bTerminal)
            Zeile(QStringLiteral("  ") + sStufe);
    } else if (caption.startsWith(QLatin1String("Schritt 1"))) {
        Zeile(caption);
    }
}

void TKonsolenFortschritt::InitProgressTeil(const QString&, int) { Live(true); }

void TKonsolenFortschritt::Tiles(std::uint64_t fertig, std::uint64_t gesamt) {
    iTiles = fertig;
    iGesamtTiles = gesamt;
    Live(false);
}

void TKonsolenFortschritt::Live(bool force) {
    if (!bTerminal || !bDownload)
        return;
    if (!force && oZuletzt.isValid() && oZuletzt.elapsed() < 100)
        return;
    oZuletzt.start();
    const double s = static_cast<double>(oStart.elapsed()) / 1000.0;
    const double rate = s > 0 ? static_cast<double>(iTiles) / s : 0;
    const double rest = rate > 0 && iGesamtTiles > iTiles ? static_cast<double>(iGesamtTiles - iTiles) / rate : 0;
    const QString line = QStringLiteral("%1 | %2 | %3/%4 Tiles | %5 Tiles/s | noch etwa %6")
                             .arg(sPhase, sStufe)
                             .arg(iTiles)
                             .arg(iGesamtTiles)
                             .arg(rate, 0, 'f', 1)
                             .arg(DauerText(rest));
    // \r and clearing to the line's end: the line is drawn anew in place.
    std::fprintf(pOut, "\r%s\x1b[K", line.toLocal8Bit().constData());
    std::fflush(pOut);
    bLiveOffen = true;
}

void TKonsolenFortschritt::Abschluss() {
    const double s = static_cast<double>(oStart.elapsed()) / 1000.0;
    const qint64 bytes = fnBytes ? fnBytes() : 0;
    Zeile(QStringLiteral("%1 Tiles, %2 Bytes in %3 s").arg(iTiles).arg(bytes).arg(s, 0, 'f', 1));
}
