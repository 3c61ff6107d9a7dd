#include "ui/Edits.h"

#include "base/mdlUniversal_Dateisystem.h"
#include "base/RegionalNumbers.h"
#include "ui/Prompt.h"

#include <QDir>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QList>
#include <QToolButton>
#include <algorithm>

static QLocale EditLocale() {
    QLocale locale = NumberLocale();
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

template <typename Edit, typename T>
void TRangeMark<Edit, T>::Update(const QString& shown, const QString& min, const QString& max) {
    const bool outside = Outside(T(oEdit->value()));
    QPalette palette = oEdit->palette();
    palette.setColor(QPalette::Text, outside ? QColor(0xB0, 0, 0) : oEdit->style()->standardPalette().color(QPalette::Text));
    oEdit->setPalette(palette);
    oEdit->setToolTip(outside ? Message(shown, min, max) : QString());
}

template <typename Edit, typename T>
QString TRangeMark<Edit, T>::Message(const QString& shown, const QString& min, const QString& max) {
    return QStringLiteral("Der Wert %1 liegt außerhalb des gültigen Bereichs (%2 bis %3).").arg(shown, min, max);
}

namespace {
// "8.45" and "8,45" both mean eight point four five, under any regional
// setting. Of several signs the last is the decimal one and the others group
// digits, as either side writes them ("1.000,5", "1,000.5"); groups that are
// not three digits ("12,5.3") make no number at all (`ok` false) rather than
// one the writer never meant.
QString WithDecimalPoint(const QString& text, const QLocale& locale, bool& ok) {
    ok = true;
    const auto isSign = [](QChar c) { return c == QLatin1Char('.') || c == QLatin1Char(','); };
    QList<qsizetype> signs;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (isSign(text.at(i)))
            signs << i;
    if (signs.isEmpty())
        return text;
    const qsizetype last = signs.takeLast();
    if (!signs.isEmpty()) {
        qsizetype start = 0;
        while (start < text.size() && (text.at(start) == QLatin1Char('-') || text.at(start) == QLatin1Char('+')))
            ++start;
        const qsizetype head = signs.first() - start;
        ok = head >= 1 && head <= 3;
        signs << last;
        for (qsizetype i = 1; ok && i < signs.size(); ++i)
            ok = signs[i] - signs[i - 1] == 4;
    }
    QString head = text.left(last);
    head.remove(QLatin1Char('.')).remove(QLatin1Char(','));
    return head + locale.decimalPoint() + text.mid(last + 1);
}
} // namespace

TRealEdit::TRealEdit(double min, double max, QWidget* parent) : QDoubleSpinBox(parent), oRange(this, min, max) {
    setLocale(EditLocale());
    setDecimals(14);
    setSingleStep(0.01);
    setKeyboardTracking(false);
    // A number does not grow with a maximised window.
    setMaximumWidth(sizeHint().width() * 3 / 2);
    connect(this, &QDoubleSpinBox::valueChanged, this, [this] {
        oStored.Edited();
        UpdateMark();
    });
}

void TRealEdit::SetStoredValue(double v) {
    oRange.Allow(v);
    setValue(v);
    oStored.Show(v);
    UpdateMark();
}

void TRealEdit::UpdateMark() { oRange.Update(FloatToStr(value()), FloatToStr(oRange.Min()), FloatToStr(oRange.Max())); }

QString TRealEdit::textFromValue(double value) const { return FloatToStr(value); }

double TRealEdit::valueFromText(const QString& text) const {
    bool ok = false;
    return QDoubleSpinBox::valueFromText(WithDecimalPoint(text, locale(), ok));
}

// The text stays as typed; what it means is checked in the regional form.
QValidator::State TRealEdit::validate(QString& input, int& pos) const {
    bool ok = false;
    QString read = WithDecimalPoint(input, locale(), ok);
    if (!ok)
        return QValidator::Invalid; // the sign is refused as it is typed, or the text as it is pasted
    int at = pos;
    return QDoubleSpinBox::validate(read, at);
}

QString TRealEdit::RangeMessage() const {
    return oRange.Message(FloatToStr(value()), FloatToStr(oRange.Min()), FloatToStr(oRange.Max()));
}

// Wide enough for a limit as administrators type it: -179,123456.
QSize TRealEdit::sizeHint() const {
    QSize size = QDoubleSpinBox::sizeHint();
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    const QSize text(fontMetrics().horizontalAdvance(QStringLiteral("-179,1234567")), size.height());
    size.setWidth(style()->sizeFromContents(QStyle::CT_SpinBox, &option, text, this).width());
    return size;
}

TIntEdit::TIntEdit(int min, int max, QWidget* parent) : QSpinBox(parent), oRange(this, min, max) {
    setLocale(EditLocale());
    setMaximumWidth(sizeHint().width() * 3 / 2);
    connect(this, &QSpinBox::valueChanged, this, [this] {
        oStored.Edited();
        UpdateMark();
    });
}

void TIntEdit::SetStoredValue(int v) {
    oRange.Allow(v);
    setValue(v);
    oStored.Show(v);
    UpdateMark();
}

void TIntEdit::UpdateMark() { oRange.Update(IntToStr(value()), IntToStr(oRange.Min()), IntToStr(oRange.Max())); }

QString TIntEdit::RangeMessage() const {
    return oRange.Message(IntToStr(value()), IntToStr(oRange.Min()), IntToStr(oRange.Max()));
}

QWidget* FirstTypedOutOfRange(QWidget* parent, QString& message) {
    for (QAbstractSpinBox* w : parent->findChildren<QAbstractSpinBox*>()) {
        if (!w->isEnabled())
            continue;
        if (auto* r = qobject_cast<TRealEdit*>(w); r && r->TypedOutOfRange()) {
            message = r->RangeMessage();
            return r;
        }
        if (auto* i = qobject_cast<TIntEdit*>(w); i && i->TypedOutOfRange()) {
            message = i->RangeMessage();
            return i;
        }
    }
    return nullptr;
}

TFolderEdit::TFolderEdit(const QString& chooserTitle, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    txt = new QLineEdit(this);
    btn = new QToolButton(this);
    btn->setText(QStringLiteral("…"));
    btn->setToolTip(QStringLiteral("Verzeichnis auswählen"));
    layout->addWidget(txt, 1);
    layout->addWidget(btn);
    setFocusProxy(txt);
    connect(btn, &QToolButton::clicked, this, [this, chooserTitle] {
        TFileRequest request;
        request.Title = chooserTitle;
        request.Directory = txt->text();
        const QString folder = Prompt().ExistingDirectory(this, request);
        if (!folder.isEmpty())
            txt->setText(IncludeTrailingDelimiter(QDir::toNativeSeparators(folder)));
    });
}

QString TFolderEdit::text() const { return txt->text(); }
void TFolderEdit::setText(const QString& text) { txt->setText(text); }
