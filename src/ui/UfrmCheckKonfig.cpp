#include "ui/UfrmCheckKonfig.h"

#include "config/KonfigPruefung.h"
#include "config/mdlOrbanaKonfiguration.h"
#include "ui/Forms.h"

#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QTimer>

TfrmCheckKonfig::TfrmCheckKonfig(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmCheckKonfig"));
    setWindowTitle(QStringLiteral("Prüfung der Konfiguration"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    txtErgebnis = Named(new QPlainTextEdit(this), "txtErgebnis");
    txtErgebnis->setReadOnly(true);
    txtErgebnis->setFocusPolicy(Qt::NoFocus);
    // Long fault lines wrap at the dialog's edge instead of being cut there.
    txtErgebnis->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    txtErgebnis->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    txtErgebnis->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette palette = txtErgebnis->palette();
    palette.setColor(QPalette::Text, Qt::black);
    txtErgebnis->setPalette(palette);
    progress1 = Named(new QProgressBar(this), "progress1");
    progress1->setFormat(QStringLiteral("%p%"));
    progress1->setAlignment(Qt::AlignCenter);
    imgErgebnis = Named(new QLabel(this), "imgErgebnis");
    imgErgebnis->setFixedSize(32, 32);
    lblErgebnis = Named(new QLabel(this), "lblErgebnis");
    lblErgebnis->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lblErgebnis->setAlignment(Qt::AlignCenter);
    lblErgebnis->setWordWrap(true);
    cmdClose = Named(new QPushButton(QStringLiteral("Schließen"), this), "cmdClose");
    cmdClose->setDefault(true);
    cmdClose->setEnabled(false);
    tmrStart = Named(new QTimer(this), "tmrStart");
    tmrStart->setInterval(100);
    tmrStart->setSingleShot(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(txtErgebnis, 0, 0, 1, 3);
    grid->addWidget(progress1, 1, 0, 1, 3);
    grid->addWidget(imgErgebnis, 2, 0);
    grid->addWidget(lblErgebnis, 2, 1, 1, 2);
    grid->addWidget(cmdClose, 3, 2);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(1, 1);
    setFixedSize(378, 363);

    connect(tmrStart, &QTimer::timeout, this, &TfrmCheckKonfig::tmrStartTimer);
    connect(cmdClose, &QPushButton::clicked, this, &TfrmCheckKonfig::cmdCloseClick);
}

void TfrmCheckKonfig::SetBild(TBild bild) {
    iBild = bild;
    static const QStyle::StandardPixmap icons[] = {QStyle::SP_BrowserReload, QStyle::SP_DialogApplyButton,
                                                   QStyle::SP_MessageBoxCritical};
    imgErgebnis->setPixmap(style()->standardIcon(icons[bild]).pixmap(32, 32));
}

int TfrmCheckKonfig::ShowModal(const TMapKonfiguration& konfig) {
    oKonfig = &konfig;
    progress1->setRange(0, TKonfigPruefung(konfig).Schritte());
    progress1->setValue(0);
    txtErgebnis->clear();
    bFehler = false;
    cmdClose->setEnabled(false);
    lblErgebnis->setText(QStringLiteral("Bitte warten, Prüfung läuft..."));
    SetBild(imgWait);
    return exec() == QDialog::Accepted ? mrOk : mrCancel;
}

void TfrmCheckKonfig::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    tmrStart->start();
}

void TfrmCheckKonfig::Line(const QString& text) { txtErgebnis->appendPlainText(text); }

void TfrmCheckKonfig::StepProgress(bool blankLine) {
    progress1->setValue(progress1->value() + 1);
    progress1->repaint();
    if (blankLine)
        Line(QString());
    QThread::msleep(static_cast<unsigned long>(iPauseMs));
}

void TfrmCheckKonfig::tmrStartTimer() {
    tmrStart->stop();
    TKonfigPruefung pruefung(*oKonfig);
    TPruefSchritt schritt;
    while (pruefung.Next(schritt)) {
        for (const QString& line : TKonfigPruefung::Ausgabe(schritt))
            Line(line);
        StepProgress(schritt.Leerzeile);
    }
    bFehler = pruefung.FehlerGefunden();
    lblErgebnis->setText(pruefung.Urteil());
    SetBild(bFehler ? imgError : imgOk);
    cmdClose->setEnabled(true);
    cmdClose->setFocus();
}

void TfrmCheckKonfig::cmdCloseClick() { done(bFehler ? QDialog::Rejected : QDialog::Accepted); }

void TfrmCheckKonfig::reject() {
    if (cmdClose->isEnabled())
        cmdCloseClick();
}
