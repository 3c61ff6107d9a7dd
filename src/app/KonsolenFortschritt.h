#pragma once

#include "transfer/TransferProgress.h"

struct TCacheBuildEnde;

#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <functional>

// The cache build's progress on the command line. On a terminal one live
// line (phase, level, tiles done/total, tiles per second, time left), redrawn
// at most ten times a second; otherwise plain lines, one per phase and per
// level, so a log file stays readable.
class TKonsolenFortschritt : public ITransferProgress {
public:
    TKonsolenFortschritt(std::FILE* out, bool terminal);

    // Where the received bytes are counted.
    // The closing line: what became of the tiles (fetched, already stored,
    // copied, missing on the server, each only when there were any), the
    // bytes received and the time. After a failure or a cancel it says what
    // was done until then, and nothing when nothing was.
    // The closing line; a run that went to its end without everything in
    // place (`vollstaendig` false) does not end "Fertig".
    void Abschluss(const TCacheBuildEnde& ende, bool vollstaendig = true);

    void Reset() override;
    void SetTitleA(const QString&) override {}
    void SetShowProgressTeil(bool) override {}
    void InitProgressGesamt(const QString&, int) override {}
    void InitProgressTeil(const QString&, int maxValue) override;
    void StepProgressTeil(int) override {}
    void StepProgressTeil(const QString&, int) override {}
    void Tiles(std::uint64_t fertig, std::uint64_t gesamt) override;
    void StepProgressGesamt(int) override {}
    void StepProgressGesamt(const QString&, int) override {}
    void Phase(TBauPhase phase) override;
    void Stufe(int zoom, std::uint64_t tiles) override;
    void Wiederholung(int versuch, int versuche, int wartezeitMs, const QString& grund) override;

private:
    void Zeile(const QString& text);
    void Live(bool force);

    std::FILE* pOut;
    bool bTerminal;
    QElapsedTimer oStart;
    QElapsedTimer oZuletzt;
    QString sPhase;
    QString sStufe;
    bool bDownload = false;
    std::uint64_t iGesamtTiles = 0;
    std::uint64_t iTiles = 0;
    bool bLiveOffen = false;
};
