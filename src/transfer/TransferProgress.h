#pragma once

#include <QString>
#include <cstdint>

// Run state of a cache build.
enum TStatus { stDownloading, stCancled, stIdle };

// The steps of a cache build, in the order they run.
enum class TBauPhase { Zaehlen, ServerLeeren, LokalLeeren, ServerLaden, LokalKopieren, LokalLaden };

// The step's name where it is shown as such (the command line).
QString PhasenName(TBauPhase phase);
// The steps that fetch tiles from the internet.
bool IstDownload(TBauPhase phase);

// Two-level progress as the cache build reports it; the progress window and
// the command line implement it.
class ITransferProgress {
public:
    virtual ~ITransferProgress() = default;
    virtual void Reset() = 0;
    virtual void SetTitleA(const QString& title) = 0;
    virtual void SetShowProgressTeil(bool show) = 0;
    virtual void InitProgressGesamt(const QString& caption, int maxValue) = 0;
    virtual void InitProgressTeil(const QString& caption, int maxValue) = 0;
    virtual void StepProgressTeil(int stepBy) = 0;
    virtual void StepProgressTeil(const QString& newCaption, int stepBy) = 0;
    virtual void StepProgressGesamt(int stepBy) = 0;
    virtual void StepProgressGesamt(const QString& newCaption, int stepBy) = 0;
    // A step of the build begins (the progress window shows no name for it).
    virtual void Phase(TBauPhase phase) { (void)phase; }
    // A zoom level of a download step begins, with its number of tiles.
    virtual void Stufe(int zoom, std::uint64_t tiles) {
        (void)zoom;
        (void)tiles;
    }
    // Tiles of the download phases done so far and in all.
    virtual void Tiles(std::uint64_t fertig, std::uint64_t gesamt) {
        (void)fertig;
        (void)gesamt;
    }
    // A tile failed for a passing reason and is tried again: `versuch` of
    // `versuche` (counted from 1) begins in `wartezeitMs`.
    virtual void Wiederholung(int versuch, int versuche, int wartezeitMs, const QString& grund) {
        (void)versuch;
        (void)versuche;
        (void)wartezeitMs;
        (void)grund;
    }
};

// Progress nobody sees: for transfers that report only their end.
class TStillerFortschritt : public ITransferProgress {
public:
    void Reset() override {}
    void SetTitleA(const QString&) override {}
    void SetShowProgressTeil(bool) override {}
    void InitProgressGesamt(const QString&, int) override {}
    void InitProgressTeil(const QString&, int) override {}
    void StepProgressTeil(int) override {}
    void StepProgressTeil(const QString&, int) override {}
    void StepProgressGesamt(int) override {}
    void StepProgressGesamt(const QString&, int) override {}
};

// A remaining time as a person reads it: "40 s", "12 min", "2 h 5 min",
// "49 Tage", "317 Jahre".
QString DauerText(double seconds);
// "1 Tile", "12 Tiles".
QString TilesText(std::uint64_t n);
// Bytes as a person reads them: "512 Bytes", "345 KB", "1,2 MB".
QString BytesText(qint64 bytes);
