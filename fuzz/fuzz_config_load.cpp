// Loading a configuration file, then saving and loading it again.
#include "FuzzSupport.h"
#include "base/OrbanaError.h"
#include "config/mdlOrbanaKonfiguration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QTemporaryDir& dir = FuzzDir();
    const QString file = dir.filePath("orbana.xml");
    WriteFile(file, data, size);
    TMapKonfiguration k;
    try {
        k.LadeKonfiguration(file, [](const QString&) {});
    } catch (const EOrbanaError&) {
        return 0;
    }
    // What loaded must save, and what saved must load.
    const QString copy = dir.filePath("kopie.xml");
    QFile::remove(copy);
    try {
        k.SpeicherKonfiguration(copy);
    } catch (const EOrbanaError&) {
        return 0; // e.g. a map set the editor would refuse to write
    }
    TMapKonfiguration again;
    again.LadeKonfiguration(copy, [](const QString&) {});
    FUZZ_ASSERT(again.Kartensaetze().size() == k.Kartensaetze().size());
    return 0;
}
