#include "ui/UfrmCheckKonfig.h"

#include "config/KonfigPruefung.h"
#include "config/mdlOrbanaKonfiguration.h"
#include "ui/Forms.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <algorithm>

namespace {

const int kRolleKartensatz = Qt::UserRole;
// The whole run pauses at most this long, however many steps it has.
const int kPauseGesamtMs = 1000;

} // namespace

TfrmCheckKonfig::TfrmCheckKonfig(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmCheckKonfig"));
    setWindowTitle(QStringLiteral("Prüfung der Konfiguration"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);

    lstErgebnis = Named(new QListWidget(this), "lstErgebnis");
    lstErgebnis->setFocusPolicy(Qt::ClickFocus);
    lstErgebnis->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstErgebnis->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstErgebnis->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lstErgebnis->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    lstErgebnis->setUniformItemSizes(true); // hundreds of lines stay quick
    auto* kopieren = new QAction(QStringLiteral("Kopieren"), lstErgebnis);
    kopieren->setShortcut(QKeySequence::Copy);
    kopieren->setShortcutContext(Qt::WidgetShortcut);
    lstErgebnis->addAction(kopieren);
    lstErgebnis->setContextMenuPolicy(Qt::ActionsContextMenu);
    progress1 = Named(new QProgressBar(this), "progress1");
    progress1->setFormat(QStringLiteral("%p%"));
    progress1->setAlignment(Qt::AlignCenter);
    imgErgebnis = Named(new QLabel(this), "imgErgebnis");
    imgErgebnis->setFixedSize(32, 32);
    lblErgebnis = Named(new QLabel(this), "lblErgebnis");
    lblErgebnis->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lblErgebnis->setAlignment(Qt::AlignCenter);
    lblErgebnis->setWordWrap(true);
    cmdAbbrechen = Named(new QPushButton(QStringLiteral("Abbrechen"), this), "cmdAbbrechen");
    cmdAbbrechen->setAutoDefault(false);
    cmdClose = Named(new QPushButton(QStringLiteral("Schließen"), this), "cmdClose");
    cmdClose->setDefault(true);
    cmdClose->setEnabled(false);
    tmrStart = Named(new QTimer(this), "tmrStart");
    tmrStart->setInterval(iPauseMs);
    tmrStart->setSingleShot(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(lstErgebnis, 0, 0, 1, 3);
    grid->addWidget(progress1, 1, 0, 1, 3);
    grid->addWidget(imgErgebnis, 2, 0);
    grid->addWidget(lblErgebnis, 2, 1, 1, 2);
    // One place for both buttons: "Abbrechen" while the run lasts, then "Schließen".
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdAbbrechen);
    buttons->addWidget(cmdClose);
    grid->addLayout(buttons, 3, 2);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(1, 1);
    lstErgebnis->setMinimumSize(200, 80);
    // Room for a fault line as the checks word it, where the screen has it.
    resize(QSize(560, 420).boundedTo(ScreenRoom(this)));

    connect(tmrStart, &QTimer::timeout, this, &TfrmCheckKonfig::tmrStartTimer);
    connect(cmdAbbrechen, &QPushButton::clicked, this, &TfrmCheckKonfig::cmdAbbrechenClick);
    connect(cmdClose, &QPushButton::clicked, this, &TfrmCheckKonfig::cmdCloseClick);
    connect(lstErgebnis, &QListWidget::itemDoubleClicked, this, &TfrmCheckKonfig::lstErgebnisDblClick);
    connect(kopieren, &QAction::triggered, this, &TfrmCheckKonfig::KopiereZeilen);
}

TfrmCheckKonfig::~TfrmCheckKonfig() = default;

void TfrmCheckKonfig::SetBild(TBild bild) {
    iBild = bild;
    static const QStyle::StandardPixmap icons[] = {QStyle::SP_BrowserReload, QStyle::SP_DialogApplyButton,
                                                   QStyle::SP_MessageBoxCritical, QStyle::SP_MessageBoxWarning};
    imgErgebnis->setPixmap(style()->standardIcon(icons[bild]).pixmap(32, 32));
}

int TfrmCheckKonfig::ShowModal(const TMapKonfiguration& konfig) {
    oPruefung = std::make_unique<TKonfigPruefung>(konfig);
    const int steps = oPruefung->Schritte();
    progress1->setRange(0, steps);
    progress1->setValue(0);
    // A long run pauses less after each step, so all pauses add up to a second at most.
    tmrStart->setInterval(std::max(0, std::min(iPauseMs, kPauseGesamtMs / steps)));
    lstErgebnis->clear();
    bFehler = false;
    bAbgebrochen = false;
    iGewaehlt = -1;
    cmdAbbrechen->show();
    cmdAbbrechen->setEnabled(true);
    cmdClose->hide();
    cmdClose->setEnabled(false);
    lblErgebnis->setText(QStringLiteral("Bitte warten, Prüfung läuft..."));
    SetBild(imgWait);
    const int result = exec();
    tmrStart->stop();
    oPruefung.reset();
    return result == QDialog::Accepted ? mrOk : mrCancel;
}

void TfrmCheckKonfig::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (oPruefung)
        tmrStart->start();
}

void TfrmCheckKonfig::Line(const QString& text, int kartensatz, bool fehler, bool marker) {
    // A message with line breaks takes one line of the list for each.
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        auto* item = new QListWidgetItem(line, lstErgebnis);
        item->setData(kRolleKartensatz, kartensatz);
        if (fehler)
            item->setForeground(QColor(200, 0, 0));
        if (marker)
            item->setIcon(style()->standardIcon(QStyle::SP_MessageBoxCritical));
    }
}

void TfrmCheckKonfig::StepProgress(bool blankLine) {
    progress1->setValue(progress1->value() + 1);
    if (blankLine)
        Line(QString(), -1);
}

void TfrmCheckKonfig::tmrStartTimer() {
    // One step per tick: between the steps the window takes clicks, and a
    // cancel is seen before the next step begins.
    if (!oPruefung) {
        tmrStart->stop();
        return;
    }
    TPruefSchritt schritt;
    if (oPruefung->Next(schritt)) {
        for (const QString& line : schritt.Zeilen)
            Line(line, schritt.Kartensatz);
        if (!schritt.Fehler.isEmpty()) {
            const QStringList fault = TKonfigPruefung::FehlerZeilen(schritt.Fehler);
            for (int i = 0; i < fault.size(); ++i)
                Line(fault[i], schritt.Kartensatz, true, i == 0);
        }
        StepProgress(schritt.Leerzeile);
        lstErgebnis->scrollToBottom();
        if (progress1->value() < progress1->maximum())
            return;
    }
    bFehler = oPruefung->FehlerGefunden();
    Ende(oPruefung->Urteil(), bFehler ? imgError : imgOk);
}

void TfrmCheckKonfig::Ende(const QString& urteil, TBild bild) {
    tmrStart->stop();
    oPruefung.reset();
    lblErgebnis->setText(urteil);
    SetBild(bild);
    cmdAbbrechen->hide();
    cmdClose->show();
    cmdClose->setEnabled(true);
    cmdClose->setFocus();
}

void TfrmCheckKonfig::cmdAbbrechenClick() {
    if (!oPruefung)
        return;
    bFehler = oPruefung->FehlerGefunden();
    bAbgebrochen = true;
    Ende(QStringLiteral("Prüfung abgebrochen."), imgAbgebrochen);
}

void TfrmCheckKonfig::cmdCloseClick() { done(bFehler || bAbgebrochen ? QDialog::Rejected : QDialog::Accepted); }

void TfrmCheckKonfig::reject() {
    if (oPruefung)
        cmdAbbrechenClick();
    else
        cmdCloseClick();
}

void TfrmCheckKonfig::closeEvent(QCloseEvent* event) {
    // The window's close stops a run and closes at once.
    cmdAbbrechenClick();
    QDialog::closeEvent(event);
}

void TfrmCheckKonfig::lstErgebnisDblClick(QListWidgetItem* item) {
    const int kartensatz = item ? item->data(kRolleKartensatz).toInt() : -1;
    if (kartensatz < 0)
        return;
    cmdAbbrechenClick();
    iGewaehlt = kartensatz;
    cmdCloseClick();
}

void TfrmCheckKonfig::KopiereZeilen() {
    QList<QListWidgetItem*> items = lstErgebnis->selectedItems();
    if (items.isEmpty())
        for (int i = 0; i < lstErgebnis->count(); ++i)
            items << lstErgebnis->item(i);
    std::sort(items.begin(), items.end(),
              [this](QListWidgetItem* a, QListWidgetItem* b) { return lstErgebnis->row(a) < lstErgebnis->row(b); });
    QStringList lines;
    for (const QListWidgetItem* item : items)
        lines << item->text();
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}
