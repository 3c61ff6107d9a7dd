#include "mapsets/MorlanMap_JALMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Extended precision (80 bits on x86-64) keeps positions on tile borders on
// the right side of the border.
constexpr long double kPi = 3.141592653589793238462643383279502884L;
constexpr long double kDegToRad = kPi / 180.0L;

std::int32_t TruncateTile(long double v) {
    if (std::isnan(v) || v < 0)
        return 0;
    if (v >= static_cast<long double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::trunc(v));
}

} // namespace

void PositionToTile(std::uint8_t z, double lat, double lon, std::int32_t& x, std::int32_t& y) {
    const double latRad = static_cast<double>(static_cast<long double>(lat) * kDegToRad);
    const long double n = std::ldexp(1.0L, z);
    x = TruncateTile((static_cast<long double>(lon) + 180.0L) / 360.0L * n);
    // At the poles the row formula has no finite value. The north pole takes
    // row 0; the south pole takes the southern edge of the map, row 2^z, just
    // as longitude 180 takes column 2^z, so the whole world is one map's worth.
    if (lat >= 90) {
        y = 0;
        return;
    }
    if (lat <= -90) {
        y = TruncateTile(n);
        return;
    }
    const long double r = latRad;
    y = TruncateTile((1.0L - std::log(std::tan(r) + 1.0L / std::cos(r)) / kPi) / 2.0L * n);
}

double LonToTileX(double lon, int z) { return (lon + 180.0) / 360.0 * std::ldexp(1.0, z); }

double LatToTileY(double lat, int z) {
    const double r = std::clamp(lat, -kMaxMercatorLat, kMaxMercatorLat) * static_cast<double>(kDegToRad);
    return (1.0 - std::log(std::tan(r) + 1.0 / std::cos(r)) / static_cast<double>(kPi)) / 2.0 * std::ldexp(1.0, z);
}

double TileXToLon(double x, int z) { return x / std::ldexp(1.0, z) * 360.0 - 180.0; }

double TileYToLat(double y, int z) {
    const double n = static_cast<double>(kPi) * (1.0 - 2.0 * y / std::ldexp(1.0, z));
    return std::atan(std::sinh(n)) / static_cast<double>(kDegToRad);
}
