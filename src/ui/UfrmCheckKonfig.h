#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class TMapKonfiguration;

// Runs every check of the configuration one after the other and lists each
// finding; a fault is written down and the run goes on.
class TfrmCheckKonfig : public QDialog {
    Q_OBJECT
public:
    enum { mrOk = 1, mrCancel = 2 };
    enum TBild { imgWait = 0, imgOk = 1, imgError = 2 };

    explicit TfrmCheckKonfig(QWidget* parent = nullptr);

    // Shows the dialog; the check starts by itself once it is on the screen.
    int ShowModal(const TMapKonfiguration& konfig);
    // The pause after every step, 100 ms unless a test wants it shorter.
    void SetPauseMs(int ms) { iPauseMs = ms; }

    void tmrStartTimer();
    void cmdCloseClick();
    int Bild() const { return iBild; }

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override; // Escape: only once the run is over

private:
    void StepProgress(bool blankLine);
    void Line(const QString& text);
    void SetBild(TBild bild);

    const TMapKonfiguration* oKonfig = nullptr;
    bool bFehler = false;
    int iPauseMs = 100;
    int iBild = imgWait;

    QPlainTextEdit* txtErgebnis;
    QProgressBar* progress1;
    QLabel* imgErgebnis;
    QLabel* lblErgebnis;
    QPushButton* cmdClose;
    QTimer* tmrStart;
};
