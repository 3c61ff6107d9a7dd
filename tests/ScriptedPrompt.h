#pragma once

// Scripted answers for every box and chooser, and a record of what was asked.
#include "ui/Prompt.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <deque>
#include <functional>
#include <gtest/gtest.h>

class TScriptedPrompt : public IPrompt {
public:
    TScriptedPrompt() { SetPrompt(this); }
    ~TScriptedPrompt() override { SetPrompt(nullptr); }

    std::deque<int> Answers;      // buttons, in order
    std::deque<QString> Choices;  // chosen files or folders; empty = cancelled
    std::vector<TMessageRequest> Boxes;
    std::vector<TFileRequest> Choosers;

    int MessageBox(QWidget*, const TMessageRequest& request) override {
        Boxes.push_back(request);
        if (request.Buttons == pbOk)
            return pbOk;
        if (Answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << request.Text.toStdString();
            return request.DefaultButton;
        }
        const int answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    QString OpenFile(QWidget*, const TFileRequest& r) override { return Choose(r); }
    QString SaveFile(QWidget*, const TFileRequest& r) override { return Choose(r); }
    QString ExistingDirectory(QWidget*, const TFileRequest& r) override { return Choose(r); }

    QString LastText() const { return Boxes.empty() ? QString() : Boxes.back().Text; }

private:
    QString Choose(const TFileRequest& r) {
        Choosers.push_back(r);
        if (Choices.empty()) {
            ADD_FAILURE() << "unexpected chooser: " << r.Title.toStdString();
            return QString();
        }
        const QString c = Choices.front();
        Choices.pop_front();
        return c;
    }
};

// Runs `script` on the next modal dialog once it is open. The script must
// close the dialog; if it does not, the dialog is cancelled so no test hangs.
inline void OnNextModal(std::function<void(QDialog*)> script) {
    QTimer::singleShot(0, [script] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no modal dialog open";
            return;
        }
        script(dialog);
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the script left the dialog open";
            dialog->reject();
        }
    });
}
