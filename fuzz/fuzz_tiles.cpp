// Tile numbers, counts and walks for arbitrary positions and levels.
#include "FuzzSupport.h"
#include "base/OrbanaError.h"
#include "mapsets/mdlKartensatz.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzDir();
    double v[4] = {0, 0, 0, 0};
    int zoom[2] = {0, 0};
    if (size < sizeof v + sizeof zoom)
        return 0;
    std::memcpy(v, data, sizeof v);
    std::memcpy(zoom, data + sizeof v, sizeof zoom);
    const TMapPosition a{v[0], v[1]}, b{v[2], v[3]};

    for (int z : {zoom[0] & 0xFF, zoom[1] & 0xFF}) {
        std::int32_t x = -1, y = -1;
        PositionToTile(static_cast<std::uint8_t>(z), a.lat, a.lon, x, y);
        FUZZ_ASSERT(x >= 0 && y >= 0);
    }
    try {
        // Keep the range short: each level is counted on its own.
        const int last = static_cast<int>(std::min<long long>(zoom[1], static_cast<long long>(zoom[0]) + 40));
        const std::uint64_t total = CountTiles(a, b, zoom[0], last);
        (void)total;
    } catch (const EOrbanaError&) {
    }
    TMorlanMapKartensatz k;
    k.SetCacheLokal("/c");
    k.SetCacheDateiname(QString::fromLatin1(reinterpret_cast<const char*>(data + sizeof v + sizeof zoom),
                                            static_cast<qsizetype>(size - sizeof v - sizeof zoom)));
    try {
        TTileWalk walk(k, a, b, zoom[0]);
        FUZZ_ASSERT(walk.Count() == CountTiles(a, b, zoom[0]));
        TDateinamenMapTile t;
        std::uint64_t n = 0;
        while (n < 2000 && walk.Next(t))
            ++n;
        FUZZ_ASSERT(n == std::min<std::uint64_t>(walk.Count(), 2000));
    } catch (const EOrbanaError&) {
    }
    return 0;
}
