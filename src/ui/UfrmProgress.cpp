#include "ui/UfrmProgress.h"

#include "base/RegionalNumbers.h"

#include "base/OrbanaError.h"
#include "transfer/TransferProgress.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QLocale>
#include <QStyle>
#include <QTimer>
#include <cmath>

namespace {
// The text in the label's width, cut with "…" where it is too long; the whole
// text stays in the tooltip.
void SetElided(QLabel* label, const QString& text, const QString& tip) {
    const int width = label->contentsRect().width() - 2 * label->margin();
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, width));
    label->setToolTip(tip);
}


// The overall bar's steps when it follows tiles: fine enough for a tenth of a percent.
constexpr int kTilesSkala = 10000;
} // namespace


QString FormatText(const QString& format, const QVariantList& args) {
    QString out;
    int next = 0;
    for (int i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        const QChar kind = format[++i];
        if (kind == '%') {
            out += '%';
            continue;
        }
        const bool fits = next < args.size() &&
                          ((kind == 'd' && (args[next].typeId() == QMetaType::Int ||
                                            args[next].typeId() == QMetaType::LongLong)) ||
                           (kind == 's' && args[next].typeId() == QMetaType::QString));
        if (!fits)
            throw EOrbanaError(QStringLiteral("Format '%1' ungültig oder nicht kompatibel mit Argument").arg(format));
        out += args[next++].toString();
    }
    return out;
}

TfrmProgress::TfrmProgress(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmProgress"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(false);
    // Wider than the old window, so a long time left or a retry fits.
    const int breite = 441;
    setFixedSize(breite, 258);

    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image1"));
    image->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(40, 40));
    image->setGeometry(8, 8, 40, 40);
    lblCaption = new QLabel(QStringLiteral("Bitte warten Sie, während der Karten-Cache konfiguriert wird."), this);
    lblCaption->setObjectName(QStringLiteral("lblCaption"));
    lblCaption->setWordWrap(true);
    QFont headline = lblCaption->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.15);
    lblCaption->setFont(headline);
    lblCaption->setGeometry(64, 8, breite - 72, 41);

    const int w = breite - 16;
    const auto line = [this, w](const char* name, int y) {
        auto* label = new QLabel(this);
        label->setObjectName(QString::fromLatin1(name));
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setGeometry(8, y, w, 21);
        return label;
    };
    const auto bar = [this, w](const char* name, int y, int h) {
        auto* b = new QProgressBar(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(8, y, w, h);
        b->setFormat(QStringLiteral("%p%"));
        b->setAlignment(Qt::AlignCenter);
        return b;
    };
    const auto note = [this, w](const char* name, int y) {
        auto* label = new QLabel(this);
        label->setObjectName(QString::fromLatin1(name));
        label->setGeometry(8, y, w, 18);
        return label;
    };
    lblProgressTeil = line("lblProgressTeil", 64);
    oTeil.Bar = bar("progressTeil", 88, 20);
    lblTeilTiles = note("lblTeilTiles", 110);
    lblProgressGesamt = line("lblProgressGesamt", 134);
    oGesamt.Bar = bar("progressGesamt", 158, 25);
    lblTiles = note("lblTiles", 185);
    cmdAbbrechen = new QPushButton(QStringLiteral("Abbrechen"), this);
    cmdAbbrechen->setObjectName(QStringLiteral("cmdAbbrechen"));
    cmdAbbrechen->setGeometry(breite - 8 - 152, 212, 152, 37);
    tmrFlush = new QTimer(this);
    tmrFlush->setSingleShot(true);
    tmrFlush->setInterval(33);
    connect(tmrFlush, &QTimer::timeout, this, &TfrmProgress::Flush);
    tmrWiederholung = new QTimer(this);
    tmrWiederholung->setInterval(500);
    connect(tmrWiederholung, &QTimer::timeout, this, [this] {
        if (oWiederholung.hasExpired())
            tmrWiederholung->stop();
        Pending();
    });
    connect(cmdAbbrechen, &QPushButton::clicked, this, &TfrmProgress::cmdAbbrechenClick);

    oTeil.Show();
    oGesamt.Show();
    Reset();
}

void TfrmProgress::TGauge::Show() {
    // QProgressBar ignores values outside its range, so the range goes first.
    Bar->setRange(Min, Max);
    Bar->setValue(Value);
    // The bar repaints its percentage only every full percent of its range
    // on its own, which leaves it behind the count shown beside it.
    Bar->update();
}

void TfrmProgress::Changed() { update(); }

QString TfrmProgress::TitleA() const { return windowTitle(); }
void TfrmProgress::SetTitleA(const QString& v) {
    setWindowTitle(v);
    Changed();
}
QString TfrmProgress::CaptionA() const { return lblCaption->text(); }
void TfrmProgress::SetCaptionA(const QString& v) {
    lblCaption->setText(v);
    Changed();
}
QString TfrmProgress::LabelTeil() const { return sTeil; }
void TfrmProgress::SetLabelTeil(const QString& v) {
    sTeil = v;
    SetElided(lblProgressTeil, v, v);
    Changed();
}
QString TfrmProgress::LabelGesamt() const { return sGesamt; }
void TfrmProgress::SetLabelGesamt(const QString& v) {
    SetGesamtText(v);
    Changed();
}
void TfrmProgress::SetGesamtText(const QString& v) {
    sGesamt = v;
    SetElided(lblProgressGesamt, v, v);
}

void TfrmProgress::ShowGesamt() {
    if (iTilesGesamt == 0)
        return oGesamt.Show();
    const double anteil = static_cast<double>(std::min(iTilesFertig, iTilesGesamt)) / static_cast<double>(iTilesGesamt);
    oGesamt.Bar->setRange(0, kTilesSkala);
    oGesamt.Bar->setValue(static_cast<int>(std::floor(anteil * kTilesSkala)));
}

void TfrmProgress::TGauge::SetMin(int v) {
    Min = v;
    Max = std::max(Max, Min);
    Value = std::max(Value, Min);
    Show();
}
void TfrmProgress::TGauge::SetMax(int v) {
    Max = v;
    Min = std::min(Min, Max);
    Value = std::min(Value, Max);
    Show();
}
void TfrmProgress::TGauge::SetValue(int v) {
    Value = std::clamp(v, Min, Max);
    Show();
}
void TfrmProgress::TGauge::Count(int by) {
    Value = static_cast<int>(std::clamp<long long>(static_cast<long long>(Value) + by, Min, Max));
}
void TfrmProgress::TGauge::Step(int by) {
    Count(by);
    Show();
}

void TfrmProgress::SetProgressTeilMin(int v) {
    Flush();
    oTeil.SetMin(v);
    ShowTeil();
    Changed();
}
void TfrmProgress::SetProgressTeilMax(int v) {
    Flush();
    oTeil.SetMax(v);
    ShowTeil();
    Changed();
}
void TfrmProgress::SetProgressTeilValue(int v) {
    Flush();
    oTeil.SetValue(v);
    ShowTeil();
    Changed();
}
void TfrmProgress::SetProgressGesamtMin(int v) {
    oGesamt.SetMin(v);
    ShowGesamt();
    Changed();
}
void TfrmProgress::SetProgressGesamtMax(int v) {
    oGesamt.SetMax(v);
    ShowGesamt();
    Changed();
}
void TfrmProgress::SetProgressGesamtValue(int v) {
    oGesamt.SetValue(v);
    ShowGesamt();
    Changed();
}

bool TfrmProgress::ShowProgressTeil() const { return !oTeil.Bar->isHidden(); }
void TfrmProgress::SetShowProgressTeil(bool show) {
    oTeil.Bar->setVisible(show);
    lblProgressTeil->setVisible(show);
    lblTeilTiles->setVisible(show);
}

void TfrmProgress::Pending() {
    bTeilOffen = true;
    if (!tmrFlush->isActive())
        tmrFlush->start();
}

void TfrmProgress::Flush() {
    if (!bTeilOffen)
        return;
    bTeilOffen = false;
    SetElided(lblProgressTeil, sTeil, sTeil);
    ShowTeil();
    TilesFormulieren();
    const QString tiles = TilesText();
    SetElided(lblTiles, tiles, iVersuch > 0 ? tiles + QStringLiteral("\n") + sGrund : tiles);
    ShowGesamt();
}

// The part bar and its own count beside it, always shown together so the
// two never disagree.
void TfrmProgress::ShowTeil() {
    // The count first: the bar may repaint the window at once.
    if (!sTeilBytes.isEmpty())
        SetElided(lblTeilTiles, sTeilBytes, QString());
    else if (iTilesGesamt > 0)
        SetElided(lblTeilTiles,
                  (oTeil.Max - oTeil.Min == 1 ? QStringLiteral("%1 von %2 Tile dieses Zoom-Levels")
                                              : QStringLiteral("%1 von %2 Tiles dieses Zoom-Levels"))
                      .arg(AnzahlText(static_cast<std::uint64_t>(oTeil.Value - oTeil.Min)),
                           AnzahlText(static_cast<std::uint64_t>(oTeil.Max - oTeil.Min))),
                  QString());
    oTeil.Show();
}

QString TfrmProgress::TilesText() const {
    if (iVersuch == 0)
        return sTiles;
    const qint64 rest = oWiederholung.remainingTime();
    // While a tile waits for its next try, rate and time left mean little:
    // the try is what the line says, so it is never cut off behind them.
    QString text = sTilesAnzahl + QStringLiteral(" – Versuch %1 von %2").arg(iVersuch).arg(iVersuche);
    if (rest > 0)
        text += QStringLiteral(" in ") + DauerText(std::ceil(static_cast<double>(rest) / 1000.0));
    return text + QStringLiteral(" …");
}

void TfrmProgress::Tiles(std::uint64_t fertig, std::uint64_t gesamt) {
    if (!oTilesStart.isValid()) {
        oTilesStart.start();
        iTilesStart = fertig;
    }
    iTilesFertig = fertig;
    iTilesGesamt = gesamt;
    // A tile that ends after the retry's time says the wait is over.
    if (iVersuch > 0 && oWiederholung.hasExpired())
        iVersuch = 0;
    // Put in words when shown, not for each of thousands of tiles a second.
    bTilesNeu = true;
    Pending();
}

void TfrmProgress::TilesFormulieren() {
    if (!bTilesNeu)
        return;
    bTilesNeu = false;
    const double s = static_cast<double>(oTilesStart.elapsed()) / 1000.0;
    const double rate = s > 0.5 ? static_cast<double>(iTilesFertig - iTilesStart) / s : 0;
    sTilesAnzahl = (iTilesGesamt == 1 ? QStringLiteral("%1 von %2 Tile") : QStringLiteral("%1 von %2 Tiles"))
                       .arg(AnzahlText(iTilesFertig), AnzahlText(iTilesGesamt));
    sTiles = sTilesAnzahl;
    if (rate > 0) {
        sTiles += QStringLiteral(", %1 Tiles/s").arg(QLocale(QLocale::German).toString(rate, 'f', 1));
        if (iTilesGesamt > iTilesFertig)
            sTiles += QStringLiteral(", noch etwa %1")
                          .arg(DauerText(static_cast<double>(iTilesGesamt - iTilesFertig) / rate));
    }
}

void TfrmProgress::Wiederholung(int versuch, int versuche, int wartezeitMs, const QString& grund) {
    iVersuch = versuch;
    iVersuche = versuche;
    sGrund = grund;
    oWiederholung.setRemainingTime(wartezeitMs);
    tmrWiederholung->start();
    Pending();
}

void TfrmProgress::BytesTeil(qint64 fertig, qint64 gesamt) {
    sTeilBytes = QStringLiteral("%1 von %2").arg(BytesText(fertig), BytesText(gesamt));
    oTeil.Min = 0;
    oTeil.Max = 1000;
    oTeil.Value = gesamt > 0 ? int(std::min<qint64>(1000, fertig * 1000 / gesamt)) : 0;
    Pending();
}

void TfrmProgress::Reset() {
    sTeil.clear();
    sTeilBytes.clear();
    sTiles.clear();
    sTilesAnzahl.clear();
    bTilesNeu = false;
    lblTiles->clear();
    lblTiles->setToolTip(QString());
    lblTeilTiles->clear();
    oTilesStart.invalidate();
    iTilesFertig = iTilesGesamt = 0;
    iVersuch = 0;
    tmrWiederholung->stop();
    lblProgressTeil->clear();
    lblProgressTeil->setToolTip(QString());
    oTeil.Value = oTeil.Min;
    ShowTeil();
    SetGesamtText(QString());
    oGesamt.Value = oGesamt.Min;
    oGesamt.Show();
}

void TfrmProgress::InitProgressTeil(const QString& caption, int maxValue) {
    sTeil = caption;
    SetElided(lblProgressTeil, caption, caption);
    oTeil.Value = oTeil.Min;
    SetProgressTeilMax(maxValue);
}

void TfrmProgress::InitProgressGesamt(const QString& caption, int maxValue) {
    SetGesamtText(caption);
    oGesamt.Value = oGesamt.Min;
    SetProgressGesamtMax(maxValue);
}

// The per-tile steps: counted at once, drawn with the next flush.
void TfrmProgress::StepProgressTeil(int stepBy) {
    oTeil.Count(stepBy);
    Pending();
}
void TfrmProgress::StepProgressTeil(const QString& newCaption, int stepBy) {
    sTeil = newCaption;
    StepProgressTeil(stepBy);
}
void TfrmProgress::StepProgressTeil(const QString& formatStr, const QVariantList& formatArgs, int stepBy) {
    StepProgressTeil(FormatText(formatStr, formatArgs), stepBy);
}

void TfrmProgress::StepProgressGesamt(int stepBy) {
    oGesamt.Step(stepBy);
    ShowGesamt();
    Changed();
}
void TfrmProgress::StepProgressGesamt(const QString& newCaption, int stepBy) {
    SetGesamtText(newCaption);
    StepProgressGesamt(stepBy);
}
void TfrmProgress::StepProgressGesamt(const QString& formatStr, const QVariantList& formatArgs, int stepBy) {
    StepProgressGesamt(FormatText(formatStr, formatArgs), stepBy);
}

void TfrmProgress::cmdAbbrechenClick() {
    if (OnCancel)
        OnCancel(this);
}
