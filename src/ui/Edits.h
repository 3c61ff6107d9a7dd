#pragma once

#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QWidget>
#include <algorithm>

class QLineEdit;
class QToolButton;

// A stored value shown in a ranged edit: the range may clamp or round what is
// shown, but until the user changes the field the stored value comes back
// exactly, so opening and saving changes nothing.
template <typename T> class TStoredValue {
public:
    void Show(T v) { stored = v; edited = false; }
    void Edited() { edited = true; }
    bool IsEdited() const { return edited; }
    T Value(T shown) const { return edited ? shown : stored; }
    // Typed, and not what was stored: a value the file already held is no new error.
    bool Typed(T shown) const { return edited && shown != stored; }

private:
    T stored{};
    bool edited = true;
};

// A value outside the field's range, stored or typed, is shown as it is,
// marked in red with the range in its tool tip, never clamped or cut while
// typing; typing it back into the range removes the mark. The edit itself
// takes any number up to `Weit`.
template <typename Edit, typename T> class TRangeMark {
public:
    static constexpr T Weit = T(999999999);
    TRangeMark(Edit* edit, T min, T max) : oEdit(edit), tMin(min), tMax(max) { Allow(T(0)); }
    // Widens the edit's range so `v` can be shown.
    void Allow(T v) { oEdit->setRange(std::min(-Weit, v), std::max(Weit, v)); }
    bool Outside(T v) const { return v < tMin || v > tMax; }
    T Min() const { return tMin; }
    T Max() const { return tMax; }
    void Update(const QString& shown, const QString& min, const QString& max);
    static QString Message(const QString& shown, const QString& min, const QString& max);

private:
    Edit* oEdit;
    T tMin, tMax;
};

// Real numbers shown in the general form (50,11 rather than 50,110000), with
// the regional decimal separator and without group separators. Both "," and
// "." are taken as the decimal separator, whatever the regional setting.
class TRealEdit : public QDoubleSpinBox {
    Q_OBJECT
public:
    TRealEdit(double min, double max, QWidget* parent = nullptr);
    QString textFromValue(double value) const override;
    double valueFromText(const QString& text) const override;
    QValidator::State validate(QString& input, int& pos) const override;
    // Wide enough for a coordinate with six decimals.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    void SetStoredValue(double v);
    double StoredValue() const { return oStored.Value(value()); }
    // The value shown lies outside the field's valid range.
    bool OutOfRange() const { return oRange.Outside(value()); }
    // The user typed a value outside the range: a save must refuse it.
    bool TypedOutOfRange() const { return oStored.Typed(value()) && OutOfRange(); }
    bool IsEdited() const { return oStored.IsEdited(); }
    QString RangeMessage() const;

private:
    void UpdateMark();
    TStoredValue<double> oStored;
    TRangeMark<QDoubleSpinBox, double> oRange;
};

// Whole numbers without group separators (a port reads 2200, not 2.200).
class TIntEdit : public QSpinBox {
    Q_OBJECT
public:
    TIntEdit(int min, int max, QWidget* parent = nullptr);
    void SetStoredValue(int v);
    int StoredValue() const { return oStored.Value(value()); }
    bool OutOfRange() const { return oRange.Outside(value()); }
    bool TypedOutOfRange() const { return oStored.Typed(value()) && OutOfRange(); }
    bool IsEdited() const { return oStored.IsEdited(); }
    QString RangeMessage() const;

private:
    void UpdateMark();
    TStoredValue<int> oStored;
    TRangeMark<QSpinBox, int> oRange;
};

// The first enabled number field below `parent` holding a value the user
// typed outside its range, or nullptr; `message` then says which range.
QWidget* FirstTypedOutOfRange(QWidget* parent, QString& message);

// A folder: a text edit with a button that opens a folder chooser.
class TFolderEdit : public QWidget {
    Q_OBJECT
public:
    TFolderEdit(const QString& chooserTitle, QWidget* parent = nullptr);
    QLineEdit* Edit() const { return txt; }
    QString text() const;
    void setText(const QString& text);

private:
    QLineEdit* txt;
    QToolButton* btn;
};
