#include "ui/UfrmProgress.h"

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
    setFixedSize(381, 244);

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
    lblCaption->setGeometry(64, 8, 297, 41);

    const auto line = [this](const char* name, int y) {
        auto* label = new QLabel(this);
        label->setObjectName(QString::fromLatin1(name));
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setGeometry(8, y, 361, 21);
        return label;
    };
    const auto bar = [this](const char* name, int y, int h) {
        auto* b = new QProgressBar(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(8, y, 361, h);
        b->setFormat(QStringLiteral("%p%"));
        b->setAlignment(Qt::AlignCenter);
        return b;
    };
    lblProgressTeil = line("lblProgressTeil", 64);
    oTeil.Bar = bar("progressTeil", 88, 20);
    lblTiles = new QLabel(this);
    lblTiles->setObjectName(QStringLiteral("lblTiles"));
    lblTiles->setGeometry(8, 110, 361, 18);
    lblProgressGesamt = line("lblProgressGesamt", 136);
    oGesamt.Bar = bar("progressGesamt", 160, 25);
    cmdAbbrechen = new QPushButton(QStringLiteral("Abbrechen"), this);
    cmdAbbrechen->setObjectName(QStringLiteral("cmdAbbrechen"));
    cmdAbbrechen->setGeometry(216, 196, 152, 37);
    tmrFlush = new QTimer(this);
    tmrFlush->setSingleShot(true);
    tmrFlush->setInterval(33);
    connect(tmrFlush, &QTimer::timeout, this, &TfrmProgress::Flush);
    connect(cmdAbbrechen, &QPushButton::clicked, this, &TfrmProgress::cmdAbbrechenClick);

    oTeil.Show();
    oGesamt.Show();
    Reset();
}

void TfrmProgress::TGauge::Show() {
    // QProgressBar ignores values outside its range, so the range goes first.
    Bar->setRange(Min, Max);
    Bar->setValue(Value);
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
    lblProgressTeil->setText(v);
    Changed();
}
QString TfrmProgress::LabelGesamt() const { return lblProgressGesamt->text(); }
void TfrmProgress::SetLabelGesamt(const QString& v) {
    lblProgressGesamt->setText(v);
    Changed();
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
    Changed();
}
void TfrmProgress::SetProgressTeilMax(int v) {
    Flush();
    oTeil.SetMax(v);
    Changed();
}
void TfrmProgress::SetProgressTeilValue(int v) {
    Flush();
    oTeil.SetValue(v);
    Changed();
}
void TfrmProgress::SetProgressGesamtMin(int v) {
    oGesamt.SetMin(v);
    Changed();
}
void TfrmProgress::SetProgressGesamtMax(int v) {
    oGesamt.SetMax(v);
    Changed();
}
void TfrmProgress::SetProgressGesamtValue(int v) {
    oGesamt.SetValue(v);
    Changed();
}

bool TfrmProgress::ShowProgressTeil() const { return !oTeil.Bar->isHidden(); }
void TfrmProgress::SetShowProgressTeil(bool show) {
    oTeil.Bar->setVisible(show);
    lblProgressTeil->setVisible(show);
}

void TfrmProgress::Flush() {
    if (!bTeilOffen)
        return;
    bTeilOffen = false;
    lblProgressTeil->setText(sTeil);
    lblTiles->setText(sTiles);
    oTeil.Show();
}

QString TfrmProgress::TilesText() const { return sTiles; }

void TfrmProgress::Tiles(std::uint64_t fertig, std::uint64_t gesamt) {
    if (!oTilesStart.isValid()) {
        oTilesStart.start();
        iTilesStart = fertig;
    }
    const double s = static_cast<double>(oTilesStart.elapsed()) / 1000.0;
    const double rate = s > 0.5 ? static_cast<double>(fertig - iTilesStart) / s : 0;
    sTiles = QStringLiteral("%1 von %2 Tiles").arg(fertig).arg(gesamt);
    if (rate > 0) {
        sTiles += QStringLiteral(", %1 Tiles/s").arg(QLocale(QLocale::German).toString(rate, 'f', 1));
        if (gesamt > fertig)
            sTiles += QStringLiteral(", noch etwa %1").arg(DauerText(static_cast<double>(gesamt - fertig) / rate));
    }
    bTeilOffen = true;
    if (!tmrFlush->isActive())
        tmrFlush->start();
}

void TfrmProgress::Reset() {
    sTeil.clear();
    sTiles.clear();
    lblTiles->clear();
    oTilesStart.invalidate();
    lblProgressTeil->clear();
    oTeil.Value = oTeil.Min;
    oTeil.Show();
    lblProgressGesamt->clear();
    oGesamt.Value = oGesamt.Min;
    oGesamt.Show();
}

void TfrmProgress::InitProgressTeil(const QString& caption, int maxValue) {
    sTeil = caption;
    lblProgressTeil->setText(caption);
    oTeil.Value = oTeil.Min;
    SetProgressTeilMax(maxValue);
}

void TfrmProgress::InitProgressGesamt(const QString& caption, int maxValue) {
    lblProgressGesamt->setText(caption);
    oGesamt.Value = oGesamt.Min;
    SetProgressGesamtMax(maxValue);
}

// The per-tile steps: counted at once, drawn with the next flush.
void TfrmProgress::StepProgressTeil(int stepBy) {
    oTeil.Count(stepBy);
    bTeilOffen = true;
    if (!tmrFlush->isActive())
        tmrFlush->start();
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
    Changed();
}
void TfrmProgress::StepProgressGesamt(const QString& newCaption, int stepBy) {
    lblProgressGesamt->setText(newCaption);
    StepProgressGesamt(stepBy);
}
void TfrmProgress::StepProgressGesamt(const QString& formatStr, const QVariantList& formatArgs, int stepBy) {
    StepProgressGesamt(FormatText(formatStr, formatArgs), stepBy);
}

void TfrmProgress::cmdAbbrechenClick() {
    if (OnCancel)
        OnCancel(this);
}
