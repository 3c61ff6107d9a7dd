#pragma once

#include <QProcess>

#ifdef Q_OS_UNIX
#include <csignal>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

// A child program may start programs of its own (ImageMagick its delegates,
// a wrapper script its convert). Started in a group of its own, ending it
// ends them, too, instead of leaving them running without a parent.
inline void EigeneProzessgruppe(QProcess& process) {
#ifdef Q_OS_UNIX
    process.setChildProcessModifier([] {
        ::setpgid(0, 0);
#ifdef Q_OS_LINUX
        // Nor does it outlive this program when that is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    });
#else
    Q_UNUSED(process);
#endif
}

// Ends a program started with EigeneProzessgruppe and what it started.
inline void BeendeMitKindern(QProcess& process) {
#ifdef Q_OS_UNIX
    if (process.processId() > 0)
        ::kill(-static_cast<pid_t>(process.processId()), SIGKILL);
#endif
    process.kill();
}
