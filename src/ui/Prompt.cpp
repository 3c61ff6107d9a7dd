#include "ui/Prompt.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>
#include <cstdio>

namespace {
IPrompt* gPrompt = nullptr;

QString DisplayText(const QString& text) {
    QString t = text;
    return t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\r', '\n');
}
} // namespace

IPrompt& Prompt() {
    static TQtPrompt qtPrompt;
    return gPrompt ? *gPrompt : qtPrompt;
}

void SetPrompt(IPrompt* prompt) { gPrompt = prompt; }

int ShowMessage(QWidget* parent, const QString& text, const QString& caption, TPromptIcon icon, int buttons,
                int defaultButton, bool topmost) {
    TMessageRequest box;
    box.Text = text;
    box.Caption = caption;
    box.Icon = icon;
    box.Buttons = buttons;
    box.DefaultButton = defaultButton;
    box.Topmost = topmost;
    return Prompt().MessageBox(parent, box);
}

QString QtFileFilter(const QString& filter) {
    const QStringList parts = filter.split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        // Qt reads the patterns from the parentheses of the description.
        out << (parts[i].contains('(') ? parts[i] : parts[i] + QStringLiteral(" (") + parts[i + 1] + ')');
    }
    return out.join(QStringLiteral(";;"));
}

int TQtPrompt::MessageBox(QWidget* parent, const TMessageRequest& r) {
    QMessageBox box(parent);
    box.setWindowTitle(r.Caption);
    box.setText(DisplayText(r.Text));
    switch (r.Icon) {
    case TPromptIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case TPromptIcon::Information: box.setIcon(QMessageBox::Information); break;
    case TPromptIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case TPromptIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case TPromptIcon::Question: box.setIcon(QMessageBox::Question); break;
    }
    const std::pair<int, QMessageBox::StandardButton> map[] = {
        {pbYes, QMessageBox::Yes}, {pbNo, QMessageBox::No}, {pbOk, QMessageBox::Ok}, {pbCancel, QMessageBox::Cancel}};
    QMessageBox::StandardButtons buttons;
    for (const auto& [ours, qt] : map) {
        if (r.Buttons & ours)
            buttons |= qt;
    }
    box.setStandardButtons(buttons);
    for (const auto& [ours, qt] : map) {
        if (r.ButtonTexts.contains(ours) && box.button(qt))
            box.button(qt)->setText(r.ButtonTexts.value(ours));
    }
    for (const auto& [ours, qt] : map) {
        if (r.DefaultButton == ours)
            box.setDefaultButton(qt);
        // Escape answers Cancel where there is one, otherwise No.
        if ((ours == pbCancel && (r.Buttons & pbCancel)) ||
            (ours == pbNo && (r.Buttons & pbNo) && !(r.Buttons & pbCancel)))
            box.setEscapeButton(qt);
    }
    if (r.Topmost)
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    const int pressed = box.exec();
    for (const auto& [ours, qt] : map) {
        if (pressed == qt)
            return ours;
    }
    return (r.Buttons & pbCancel) ? pbCancel : (r.Buttons & pbNo) ? pbNo : pbOk;
}

QString TQtPrompt::OpenFile(QWidget* parent, const TFileRequest& r) {
    return QFileDialog::getOpenFileName(parent, r.Title, r.Directory, QtFileFilter(r.Filter));
}

QString TQtPrompt::SaveFile(QWidget* parent, const TFileRequest& r) {
    return QFileDialog::getSaveFileName(parent, r.Title, r.Directory, QtFileFilter(r.Filter), nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

QString TQtPrompt::ExistingDirectory(QWidget* parent, const TFileRequest& r) {
    return QFileDialog::getExistingDirectory(parent, r.Title, r.Directory);
}

int TConsolePrompt::MessageBox(QWidget*, const TMessageRequest& r) {
    FILE* out = r.Icon == TPromptIcon::Information ? stdout : stderr;
    const QByteArray line = (r.Caption + QStringLiteral(": ") + DisplayText(r.Text) + '\n').toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), out);
    std::fflush(out);
    return r.DefaultButton != pbNone ? r.DefaultButton : pbOk;
}
