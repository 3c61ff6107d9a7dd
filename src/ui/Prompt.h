#pragma once

#include <QMap>
#include <QString>

class QWidget;

// Every message box and file or folder chooser of the program goes through
// this seam. The program installs the real Qt dialogs (or console output when
// there is no display); tests install scripted answers.

enum class TPromptIcon { None, Information, Warning, Error, Question };

enum TPromptButton { pbNone = 0, pbOk = 1, pbCancel = 2, pbYes = 4, pbNo = 8 };

struct TMessageRequest {
    QString Text; // "\r\n" marks a line break
    QString Caption;
    TPromptIcon Icon = TPromptIcon::None;
    int Buttons = pbOk;
    int DefaultButton = pbNone;
    bool Topmost = false;
    // Own captions for some buttons ("Neu einlesen" on pbYes …).
    QMap<int, QString> ButtonTexts;
};

struct TFileRequest {
    QString Title;
    QString Filter; // "description|pattern|description|pattern…"
    QString Directory;
};

class IPrompt {
public:
    virtual ~IPrompt() = default;
    // Returns the button pressed.
    virtual int MessageBox(QWidget* parent, const TMessageRequest& request) = 0;
    // Return the chosen path, or an empty text when cancelled.
    virtual QString OpenFile(QWidget* parent, const TFileRequest& request) = 0;
    virtual QString SaveFile(QWidget* parent, const TFileRequest& request) = 0;
    virtual QString ExistingDirectory(QWidget* parent, const TFileRequest& request) = 0;
};

// The real dialogs of Qt.
class TQtPrompt : public IPrompt {
public:
    int MessageBox(QWidget* parent, const TMessageRequest& request) override;
    QString OpenFile(QWidget* parent, const TFileRequest& request) override;
    QString SaveFile(QWidget* parent, const TFileRequest& request) override;
    QString ExistingDirectory(QWidget* parent, const TFileRequest& request) override;
};

// Without a display: information goes to standard output, everything else to
// standard error, each with its caption. Questions take their default answer;
// choosers are cancelled.
class TConsolePrompt : public IPrompt {
public:
    int MessageBox(QWidget* parent, const TMessageRequest& request) override;
    QString OpenFile(QWidget*, const TFileRequest&) override { return QString(); }
    QString SaveFile(QWidget*, const TFileRequest&) override { return QString(); }
    QString ExistingDirectory(QWidget*, const TFileRequest&) override { return QString(); }
};

IPrompt& Prompt();

// A message box through the seam; returns the button pressed.
int ShowMessage(QWidget* parent, const QString& text, const QString& caption, TPromptIcon icon,
                int buttons = pbOk, int defaultButton = pbNone, bool topmost = false);
// The seam does not take ownership; passing nullptr restores the Qt dialogs.
void SetPrompt(IPrompt* prompt);

// Converts "a|*.a|b|*.b" into Qt's "a (*.a);;b (*.b)" form.
QString QtFileFilter(const QString& filter);
