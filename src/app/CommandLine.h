#pragma once

// Exit codes of the command line.
enum TExitCode {
    ecFertig = 0,
    ecFehler = 1,
    ecAufruf = 2,
    ecFrage = 3,   // a question answered no, or not asked without a terminal
    ecAbbruch = 130 // Ctrl+C or SIGTERM
};

// The command line for administrators (first argument beginning with "--"):
// --help, --version, --check, --build-cache. Needs no display and shows no
// window; returns the exit code.
int RunCommandLine(int argc, char** argv);
