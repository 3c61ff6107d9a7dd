#pragma once

// Shared set-up of the fuzz targets: one Qt core application, a program
// folder in memory-backed temporary space, and a crash for broken invariants.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

inline QTemporaryDir& FuzzDir() {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir(QDir::tempPath() + "/orbana-fuzz-XXXXXX");
    static bool once = [] {
        qputenv("ORBANA_PROGRAM_DIR", dir.path().toUtf8());
        return true;
    }();
    (void)once;
    return dir;
}

inline void WriteFile(const QString& path, const uint8_t* data, size_t size) {
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
}

#define FUZZ_ASSERT(cond)                                                                                          \
    do {                                                                                                           \
        if (!(cond)) {                                                                                             \
            std::fprintf(stderr, "invariant broken: %s (%s:%d)\n", #cond, __FILE__, __LINE__);                     \
            std::abort();                                                                                          \
        }                                                                                                          \
    } while (0)
