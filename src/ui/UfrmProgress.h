#pragma once

#include "transfer/TransferProgress.h"

#include <QDeadlineTimer>
#include <QDialog>
#include <QElapsedTimer>
#include <QVariantList>
#include <cstdint>
#include <functional>

class QLabel;
class QTimer;
class QProgressBar;
class QPushButton;

// Text with "%d" and "%s" filled from the arguments in order; a placeholder
// without a fitting argument raises EOrbanaError.
QString FormatText(const QString& format, const QVariantList& args);

// A small non-modal window with two-level progress and a cancel button. It
// does no work of its own and never runs the message loop: its owner drives
// it and lets the loop run.
class TfrmProgress : public QDialog, public ITransferProgress {
    Q_OBJECT
public:
    explicit TfrmProgress(QWidget* parent = nullptr);

    QString TitleA() const;
    void SetTitleA(const QString& v) override;
    QString CaptionA() const;
    void SetCaptionA(const QString& v);
    QString LabelTeil() const;
    void SetLabelTeil(const QString& v);
    QString LabelGesamt() const;
    void SetLabelGesamt(const QString& v);

    int ProgressTeilMin() const { return oTeil.Min; }
    void SetProgressTeilMin(int v);
    int ProgressTeilMax() const { return oTeil.Max; }
    void SetProgressTeilMax(int v);
    int ProgressTeilValue() const { return oTeil.Value; }
    void SetProgressTeilValue(int v);
    int ProgressGesamtMin() const { return oGesamt.Min; }
    void SetProgressGesamtMin(int v);
    int ProgressGesamtMax() const { return oGesamt.Max; }
    void SetProgressGesamtMax(int v);
    int ProgressGesamtValue() const { return oGesamt.Value; }
    void SetProgressGesamtValue(int v);

    bool ShowProgressTeil() const;
    void SetShowProgressTeil(bool show) override;

    std::function<void(QObject* sender)> OnCancel;

    void Reset() override;
    void InitProgressTeil(const QString& caption, int maxValue) override;
    void InitProgressGesamt(const QString& caption, int maxValue) override;
    void StepProgressTeil(int stepBy) override;
    void StepProgressTeil(const QString& newCaption, int stepBy) override;
    void StepProgressTeil(const QString& formatStr, const QVariantList& formatArgs, int stepBy);
    void StepProgressGesamt(int stepBy) override;
    void StepProgressGesamt(const QString& newCaption, int stepBy) override;
    void StepProgressGesamt(const QString& formatStr, const QVariantList& formatArgs, int stepBy);
    // Once the run reports tiles, the overall bar shows the run's tiles done
    // of all its download tiles; its Min, Max and Value still count phases.
    void Tiles(std::uint64_t fertig, std::uint64_t gesamt) override;
    void Wiederholung(int versuch, int versuche, int wartezeitMs, const QString& grund) override;
    // The part bar counts bytes, not the level's tiles: "1,2 MB von 4,5 MB".
    void BytesTeil(qint64 fertig, qint64 gesamt);
    // "12 von 480 Tiles, 35,2 Tiles/s, noch etwa 13 s" under the overall bar,
    // with a retry that is waiting for its time: "… – Versuch 2 von 4 in 2 s …".
    QString TilesText() const;
    // sTiles and sTilesAnzahl from the latest counts.
    void TilesFormulieren();

    void cmdAbbrechenClick();

protected:
    // Escape clicks "Abbrechen"; the window never closes itself.
    void reject() override { cmdAbbrechenClick(); }

private:
    // Min, Max and a Value that always lies between them.
    struct TGauge {
        int Min = 0;
        int Max = 100;
        int Value = 0;
        QProgressBar* Bar = nullptr;
        void SetMin(int v);
        void SetMax(int v);
        void SetValue(int v);
        void Step(int by);  // saturating: never wraps past the ends
        void Count(int by); // the same without drawing
        void Show();
    };
    void Changed(); // asks for a repaint; nothing is painted at once
    // Tile steps come as fast as the network: the part bar and its lines are
    // drawn at most 30 times a second.
    void Flush();
    void ShowTeil();
    void Pending();
    // The overall bar: the run's tiles once there are any, else its phases.
    void ShowGesamt();
    void SetGesamtText(const QString& v);

    TGauge oTeil;
    TGauge oGesamt;
    QLabel* lblCaption;
    QLabel* lblProgressTeil;
    QLabel* lblProgressGesamt;
    QLabel* lblTeilTiles; // the part bar's own count, under it
    QLabel* lblTiles;     // the run's tiles, under the overall bar
    QTimer* tmrFlush;
    QTimer* tmrWiederholung; // counts a retry's wait down
    bool bTeilOffen = false; // part bar or its lines changed since the last flush
    QString sTeil;           // the part line's text as last set
    QString sTeilBytes;      // the part bar's count when it counts bytes
    QString sGesamt;         // the overall line's text as last set
    QString sTiles;
    QString sTilesAnzahl; // "x von y Tiles" without rate and time left
    bool bTilesNeu = false; // counts changed since sTiles was made
    QElapsedTimer oTilesStart;
    std::uint64_t iTilesStart = 0;
    std::uint64_t iTilesFertig = 0;
    std::uint64_t iTilesGesamt = 0; // 0: no tiles reported, the overall bar counts phases
    int iVersuch = 0;               // the retry announced last, 0 when none waits
    int iVersuche = 0;
    QString sGrund;
    QDeadlineTimer oWiederholung;
    QPushButton* cmdAbbrechen;
};
