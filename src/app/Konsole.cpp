#include "app/Konsole.h"

#include <atomic>

#ifdef Q_OS_WIN
#include <QWinEventNotifier>
#include <cstdio>
#include <io.h>
#include <windows.h>
#else
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace {
std::atomic<bool> gGekommen{false};
} // namespace

bool KonsoleSignalGekommen() { return gGekommen.load(); }

#ifdef Q_OS_WIN

namespace {
HANDLE gEreignis = nullptr; // set by the handler, reset by the notifier

BOOL WINAPI OnCtrl(DWORD art) {
    switch (art) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        gGekommen = true;
        if (gEreignis)
            ::SetEvent(gEreignis);
        return TRUE; // the run ends itself, as "Abbrechen" does
    default:
        return FALSE;
    }
}
} // namespace

void KonsoleAnbinden() {
    if (!::AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    const auto fehlt = [](DWORD welcher) {
        const HANDLE h = ::GetStdHandle(welcher);
        return h == nullptr || h == INVALID_HANDLE_VALUE;
    };
    const auto an = [](FILE* strom, const char* name, const char* art, DWORD welcher) {
        if (std::freopen(name, art, strom))
            ::SetStdHandle(welcher, reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(strom))));
    };
    if (fehlt(STD_OUTPUT_HANDLE))
        an(stdout, "CONOUT$", "w", STD_OUTPUT_HANDLE);
    if (fehlt(STD_ERROR_HANDLE))
        an(stderr, "CONOUT$", "w", STD_ERROR_HANDLE);
    if (fehlt(STD_INPUT_HANDLE))
        an(stdin, "CONIN$", "r", STD_INPUT_HANDLE);
}

bool KonsoleSignaleEinrichten() {
    if (gEreignis)
        return true;
    gEreignis = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!gEreignis)
        return false;
    return ::SetConsoleCtrlHandler(OnCtrl, TRUE) != 0;
}

std::unique_ptr<QObject> KonsoleSignalMelder(std::function<void()> beiSignal) {
    if (!gEreignis)
        return nullptr;
    auto melder = std::make_unique<QWinEventNotifier>(gEreignis);
    QObject::connect(melder.get(), &QWinEventNotifier::activated, [beiSignal](HANDLE) { beiSignal(); });
    return melder;
}

bool KonsoleIstTerminal(int stream) { return ::_isatty(stream) != 0; }

bool KonsoleLiesZeile(std::string& zeile, bool& signalisiert) {
    // In line mode a Ctrl+C ends the read (the handler has run by then).
    const HANDLE eingabe = ::GetStdHandle(STD_INPUT_HANDLE);
    for (;;) {
        char buffer[256];
        DWORD n = 0;
        const BOOL ok = ::ReadFile(eingabe, buffer, sizeof buffer, &n, nullptr);
        if (gGekommen) {
            signalisiert = true;
            return false;
        }
        if (!ok || n == 0)
            return !zeile.empty();
        zeile.append(buffer, n);
        if (zeile.find('\n') != std::string::npos)
            return true;
    }
}

#else

namespace {
// The self-pipe through which the signals reach the event loop and a
// question waiting for its answer.
int gPipe[2] = {-1, -1};

extern "C" void OnSignal(int) {
    gGekommen = true;
    const int saved = errno;
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &c, 1);
    errno = saved;
}

// Takes one signal from the pipe.
void NimmSignal() {
    char c;
    [[maybe_unused]] const ssize_t n = ::read(gPipe[0], &c, 1);
}
} // namespace

void KonsoleAnbinden() {}

bool KonsoleSignaleEinrichten() {
    if (gPipe[0] >= 0)
        return true;
    if (::pipe(gPipe) != 0) {
        gPipe[0] = gPipe[1] = -1;
        return false;
    }
    for (int fd : gPipe)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // Many signals at once must never block the handler.
    ::fcntl(gPipe[1], F_SETFL, ::fcntl(gPipe[1], F_GETFL) | O_NONBLOCK);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: a read waiting for an answer returns at once
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction alt {};
        ::sigaction(signal, nullptr, &alt);
        if (alt.sa_handler != SIG_IGN)
            ::sigaction(signal, &sa, nullptr);
    }
    return true;
}

std::unique_ptr<QObject> KonsoleSignalMelder(std::function<void()> beiSignal) {
    if (gPipe[0] < 0)
        return nullptr;
    auto melder = std::make_unique<QSocketNotifier>(gPipe[0], QSocketNotifier::Read);
    QObject::connect(melder.get(), &QSocketNotifier::activated, [beiSignal] {
        NimmSignal();
        beiSignal();
    });
    return melder;
}

bool KonsoleIstTerminal(int stream) { return ::isatty(stream) == 1; }

bool KonsoleLiesZeile(std::string& zeile, bool& signalisiert) {
    for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {gPipe[0], POLLIN, 0}};
        const nfds_t anzahl = gPipe[0] >= 0 ? 2 : 1;
        if (::poll(fds, anzahl, -1) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (anzahl == 2 && (fds[1].revents & POLLIN)) {
            NimmSignal();
            signalisiert = true;
            return false;
        }
        // The terminal went away (its SIGHUP may still be on its way): as the signal.
        if (fds[0].revents & (POLLHUP | POLLERR)) {
            signalisiert = true;
            return false;
        }
        if (fds[0].revents & POLLIN) {
            char buffer[256];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return !zeile.empty();
            zeile.append(buffer, static_cast<size_t>(n));
            if (zeile.find('\n') != std::string::npos)
                return true;
        }
    }
}

#endif
