#pragma once

#include <QDialog>
#include <memory>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QTimer;
class TKonfigPruefung;
class TMapKonfiguration;

// Runs every check of the configuration one after the other and lists each
// finding; a fault is written down and the run goes on. One step per timer
// tick, so the window stays usable and the run can be cancelled.
class TfrmCheckKonfig : public QDialog {
    Q_OBJECT
public:
    enum { mrOk = 1, mrCancel = 2 };
    enum TBild { imgWait = 0, imgOk = 1, imgError = 2, imgAbgebrochen = 3 };

    explicit TfrmCheckKonfig(QWidget* parent = nullptr);
    ~TfrmCheckKonfig() override;

    // Shows the dialog; the check starts by itself once it is on the screen.
    // Cancel when a fault was found or the run was cancelled, otherwise OK.
    int ShowModal(const TMapKonfiguration& konfig);
    // The longest pause after a step, 100 ms unless a test wants it shorter;
    // a long run pauses less, a second in all.
    void SetPauseMs(int ms) { iPauseMs = ms; }
    // The map set (its index in the configuration) whose line the user
    // double-clicked to edit it, -1 when the dialog was simply closed.
    int GewaehlterKartensatz() const { return iGewaehlt; }

    void tmrStartTimer();
    void cmdCloseClick();
    void cmdAbbrechenClick();
    int Bild() const { return iBild; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override; // Escape: cancels a run under way, else closes

private:
    void StepProgress(bool blankLine);
    void Line(const QString& text, int kartensatz, bool fehler = false, bool marker = false);
    void SetBild(TBild bild);
    void Ende(const QString& urteil, TBild bild);
    void lstErgebnisDblClick(QListWidgetItem* item);
    void KopiereZeilen();

    std::unique_ptr<TKonfigPruefung> oPruefung; // the run under way, null when none
    bool bFehler = false;
    bool bAbgebrochen = false;
    int iPauseMs = 100;
    int iBild = imgWait;
    int iGewaehlt = -1;

    QListWidget* lstErgebnis;
    QProgressBar* progress1;
    QLabel* imgErgebnis;
    QLabel* lblErgebnis;
    QPushButton* cmdAbbrechen;
    QPushButton* cmdClose;
    QTimer* tmrStart;
};
