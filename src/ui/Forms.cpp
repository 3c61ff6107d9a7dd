#include "ui/Forms.h"

#include <QSettings>

#include <QGroupBox>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QAbstractSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <limits>
#include <QRegularExpression>

QGroupBox* NewGroup(QWidget* parent, const char* name, const QString& caption) {
    return Named(new QGroupBox(caption, parent), name);
}

QLabel* NewLabel(QWidget* parent, const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text, parent);
    if (buddy)
        label->setBuddy(buddy);
    return label;
}

QSettings& EditorSettings() {
    static QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Orbana"),
                              QStringLiteral("Orbana Konfiguration"));
    return settings;
}

void LiftLengthLimits(QWidget* root) {
    for (QLineEdit* edit : root->findChildren<QLineEdit*>()) {
        if (!qobject_cast<QAbstractSpinBox*>(edit->parent()))
            edit->setMaxLength(std::numeric_limits<int>::max());
    }
}

void AssignMnemonics(QWidget* root, const QString& reserved) {
    QString used = reserved.toLower();
    for (QLabel* label : root->findChildren<QLabel*>()) {
        const QString text = label->text();
        if (!label->buddy() || text.contains(QLatin1Char('&')))
            continue;
        qsizetype pick = -1;
        for (qsizetype i = 0; i < text.size() && pick < 0; ++i)
            if (text[i].isLetter() && !used.contains(text[i].toLower()))
                pick = i;
        if (pick < 0)
            pick = text.indexOf(QRegularExpression(QStringLiteral("[A-Za-zÄÖÜäöü]")));
        if (pick < 0)
            continue;
        used += text[pick].toLower();
        label->setText(text.left(pick) + QLatin1Char('&') + text.mid(pick));
    }
}

namespace {
// A scroll area that asks for its content's whole size: Qt's own caps its
// wish at a few dozen lines, which would crop a window on a large screen.
class TScrollArea : public QScrollArea {
public:
    QSize sizeHint() const override {
        if (!widget())
            return QScrollArea::sizeHint();
        const int frame = 2 * frameWidth();
        // Room for the vertical bar, so a short screen needs no horizontal one.
        return widget()->sizeHint() + QSize(frame + verticalScrollBar()->sizeHint().width(), frame);
    }
};
} // namespace

QScrollArea* Scrollable(QWidget* content) {
    auto* area = new TScrollArea;
    area->setObjectName(content->objectName() + QStringLiteral("Rollbereich"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(content);
    return area;
}

QSize ScreenRoom(const QWidget* window) {
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // A title bar and a frame the window system adds around the window.
    return screen->availableGeometry().size() - QSize(16, 48);
}

void FitToScreen(QWidget* window, const QSize& wanted) {
    const QSize fitting = wanted.boundedTo(ScreenRoom(window));
    window->setMinimumSize(fitting);
    window->resize(fitting);
}
