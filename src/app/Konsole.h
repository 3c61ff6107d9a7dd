#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>

// What differs between the platforms at the console: Ctrl+C and its kin
// (SIGINT, SIGTERM, SIGHUP here; the console control events on Windows),
// whether a stream is a terminal, and reading an answer that a Ctrl+C ends.

// On Windows the program is a window program: the command line then writes to
// and reads from the console it was started from, except where its output or
// input was redirected. Elsewhere the streams are there already.
void KonsoleAnbinden();

// Sets up the handlers once; they stay to the process's end, so a hang-up
// that comes a moment after a run has ended cannot kill the process then.
// What was ignored when the program started (nohup) stays ignored.
bool KonsoleSignaleEinrichten();
// A signal came since the handlers were set up: for loops without an event loop.
bool KonsoleSignalGekommen();
// Calls `beiSignal` on the event loop for each signal; gone with the object.
std::unique_ptr<QObject> KonsoleSignalMelder(std::function<void()> beiSignal);
// The standard input (0) or output (1) is a terminal.
bool KonsoleIstTerminal(int stream);
// One line typed on the terminal. False when a signal came first (then
// `signalisiert` is set), the terminal went away, or the input ended.
bool KonsoleLiesZeile(std::string& zeile, bool& signalisiert);
