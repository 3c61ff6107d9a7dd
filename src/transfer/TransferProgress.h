#pragma once

#include <QString>
#include <cstdint>

// Run state of a cache build.
enum TStatus { stDownloading, stCancled, stIdle };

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
    // A phase of the build begins (the progress window shows no name for it).
    virtual void Phase(const QString& name) { (void)name; }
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

// A remaining time as a person reads it: "40 s", "12 min", "2 h 5 min",
// "49 Tage", "317 Jahre".
QString DauerText(double seconds);
