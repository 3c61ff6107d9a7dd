#pragma once

#include <QString>

// True when a window can be shown: a display is named or Qt is told which
// platform to use.
bool HasDisplay();

// The configuration file stops the start when it exists but its read-only
// attribute (no write bit at all) is set, or its attributes cannot be read.
bool ConfigFileBlocksStart(const QString& file);

class QCoreApplication;

// Loads Qt's German texts (buttons of message boxes, file dialogs) for `app`.
void LoadQtTranslation(QCoreApplication& app);

// The program: the command line for a first argument beginning with "--"
// (its own exit codes); otherwise start-up checks, then the conversion or the
// interactive mode, which always return 0.
int RunOrbana(int argc, char** argv);
