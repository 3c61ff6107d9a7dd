#include "transfer/KompositionsArbeiter.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#ifdef __GLIBC__
#include <malloc.h>
#endif

// The composition program the editor starts, one per core, while it builds
// overlay tiles: arguments are the ImageMagick installation's folder, its
// convert and its version; requests come on standard input.
int main(int argc, char** argv) {
    // Each program composes on a core of its own: threads inside one would
    // only wait for each other. Read when the library starts.
    if (!qEnvironmentVariableIsSet("MAGICK_THREAD_LIMIT"))
        qputenv("MAGICK_THREAD_LIMIT", "1");
#ifdef __GLIBC__
    // ImageMagick takes and frees half a megabyte per picture; from mapped
    // memory each time, faulting in every page, that cost more than the
    // composition itself.
    mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4) {
        std::fputs("orbana-komposition wird vom Orbana-Konfigurationsprogramm gestartet.\n", stderr);
        return 2;
    }
    return KompositionsDienst(TImageMagickInfo{args[1], args[2], args[3]}, stdin, stdout);
}
