// The legacy INI import; an imported configuration must save and load.
#include "FuzzSupport.h"
#include "base/OrbanaError.h"
#include "config/mdlOrbanaKonfiguration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QTemporaryDir& dir = FuzzDir();
    const QString ini = dir.filePath("Orbana.ini");
    WriteFile(ini, data, size);
    TMapKonfiguration k;
    try {
        k.ImportKonfigRev1(ini);
    } catch (const EOrbanaError&) {
        return 0;
    }
    const QString xml = dir.filePath("orbana.xml");
    QFile::remove(xml);
    try {
        k.SpeicherKonfiguration(xml);
    } catch (const EOrbanaError&) {
        return 0; // e.g. a control character that XML cannot hold
    }
    TMapKonfiguration back;
    back.LadeKonfiguration(xml, [](const QString& text) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        FUZZ_ASSERT(false && "an imported map set must load again");
    });
    FUZZ_ASSERT(back.Kartensaetze().size() == 1);
    FUZZ_ASSERT(back.QuonServer.Server == k.QuonServer.Server || k.QuonServer.Server.isEmpty());
    return 0;
}
