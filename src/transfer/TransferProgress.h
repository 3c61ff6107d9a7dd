#pragma once

#include <QString>

// Run state of a cache build.
enum TStatus { stDownloading, stCancled, stIdle };

// Two-level progress as the tile transfer reports it; the progress window
// implements it.
class ITransferProgress {
public:
    virtual ~ITransferProgress() = default;
    virtual void InitProgressTeil(const QString& caption, int maxValue) = 0;
    virtual void StepProgressTeil(int stepBy) = 0;
    virtual void StepProgressTeil(const QString& newCaption, int stepBy) = 0;
    virtual void StepProgressGesamt(int stepBy) = 0;
    virtual void StepProgressGesamt(const QString& newCaption, int stepBy) = 0;
};
