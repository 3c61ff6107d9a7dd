#include "app/KonsolenFortschritt.h"

#include "transfer/CacheBuildJob.h"

#include <QLocale>
#include <QStringList>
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

void TKonsolenFortschritt::Phase(TBauPhase phase) {
    sPhase = PhasenName(phase);
    sStufe.clear();
    bDownload = IstDownload(phase);
    Zeile(sPhase);
}

void TKonsolenFortschritt::Stufe(int zoom, std::uint64_t tiles) {
    sStufe = QStringLiteral("Zoom-Level %1").arg(zoom);
    // On a terminal the live line names the level.
    if (!bTerminal)
        Zeile(QStringLiteral("  %1: %2").arg(sStufe, TilesText(tiles)));
}

void TKonsolenFortschritt::Wiederholung(int versuch, int versuche, int wartezeitMs, const QString& grund) {
    Zeile(QStringLiteral("  Versuch %1 von %2 in %3: %4")
              .arg(versuch)
              .arg(versuche)
              .arg(DauerText(wartezeitMs / 1000.0), grund));
}

void TKonsolenFortschritt::InitProgressTeil(const QString&, int) {
    Live(true);
}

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
    const double rest =
        rate > 0 && iGesamtTiles > iTiles ? static_cast<double>(iGesamtTiles - iTiles) / rate : 0;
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

void TKonsolenFortschritt::Abschluss(const TCacheBuildEnde& ende, bool vollstaendig) {
    const double s = static_cast<double>(oStart.elapsed()) / 1000.0;
    const qint64 bytes = ende.GeladenBytes;
    // The first part names the tiles, the others only count them.
    QStringList teile;
    const auto teil = [&](std::uint64_t n, const QString& eins, const QString& mehrere) {
        if (n == 0)
            return;
        const QString wort =
            teile.isEmpty() ? (n == 1 ? QStringLiteral("Tile ") : QStringLiteral("Tiles ")) : QString();
        teile << QStringLiteral("%1 %2%3").arg(n).arg(wort, n == 1 ? eins : mehrere);
    };
    teil(ende.Geladen, QStringLiteral("geladen"), QStringLiteral("geladen"));
    if (ende.Geladen > 0)
        teile.last() += QStringLiteral(" (%1)").arg(BytesText(bytes));
    teil(ende.Uebersprungen, QStringLiteral("schon vorhanden"), QStringLiteral("schon vorhanden"));
    teil(ende.Kopiert, QStringLiteral("vom Server-Cache kopiert"),
         QStringLiteral("vom Server-Cache kopiert"));
    teil(ende.Fehlend, QStringLiteral("fehlt auf dem Server"), QStringLiteral("fehlen auf dem Server"));
    teil(ende.OhneOverlay, QStringLiteral("ohne Overlay"), QStringLiteral("ohne Overlay"));
    // Short runs with a tenth, so a quick one does not read "0 s".
    const QString dauer =
        s < 10 ? QLocale(QLocale::German, QLocale::Germany).toString(s, 'f', 1) + QStringLiteral(" s")
               : DauerText(s);
    if (ende.Art == TCacheBuildEnde::Erfolg) {
        const QString wort = vollstaendig ? QStringLiteral("Fertig") : QStringLiteral("Beendet mit Fehlern");
        Zeile(teile.isEmpty() ? QStringLiteral("%1 in %2.").arg(wort, dauer)
                              : QStringLiteral("%1: %2, in %3.").arg(wort, teile.join(QStringLiteral(", ")), dauer));
    } else if (!teile.isEmpty()) {
        Zeile(QStringLiteral("Bis %1: %2, in %3.")
                  .arg(ende.Art == TCacheBuildEnde::Fehler ? QStringLiteral("zum Fehler")
                                                           : QStringLiteral("zum Abbruch"),
                       teile.join(QStringLiteral(", ")), dauer));
    } else if (bLiveOffen) {
        std::fputs("\n", pOut);
        std::fflush(pOut);
        bLiveOffen = false;
    }
}
