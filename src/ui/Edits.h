#pragma once

#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QWidget>

class QLineEdit;
class QToolButton;

// A stored value shown in a ranged edit: the range may clamp or round what is
// shown, but until the user changes the field the stored value comes back
// exactly, so opening and saving changes nothing.
template <typename T> class TStoredValue {
public:
    void Show(T v) { stored = v; edited = false; }
    void Edited() { edited = true; }
    T Value(T shown) const { return edited ? shown : stored; }

private:
    T stored{};
    bool edited = true;
};

// Real numbers shown in the general form (50,11 rather than 50,110000), with
// the regional decimal separator and without group separators.
class TRealEdit : public QDoubleSpinBox {
    Q_OBJECT
public:
    TRealEdit(double min, double max, QWidget* parent = nullptr);
    QString textFromValue(double value) const override;
    // Wide enough for a coordinate with six decimals.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    void SetStoredValue(double v);
    double StoredValue() const { return oStored.Value(value()); }

private:
    TStoredValue<double> oStored;
};

// Whole numbers without group separators (a port reads 2200, not 2.200).
class TIntEdit : public QSpinBox {
    Q_OBJECT
public:
    TIntEdit(int min, int max, QWidget* parent = nullptr);
    void SetStoredValue(int v);
    int StoredValue() const { return oStored.Value(value()); }

private:
    TStoredValue<int> oStored;
};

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
