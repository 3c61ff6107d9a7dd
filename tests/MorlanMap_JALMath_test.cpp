#include "mapsets/MorlanMap_JALMath.h"

#include "TestSupport.h"

#include <cmath>
#include <limits>

namespace {

TEST(PositionToTile, BordersZoomLevelsAndClamping) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::int32_t big = std::numeric_limits<std::int32_t>::max();
    struct TCase {
        int z;
        double lat, lon;
        std::int32_t x, y;
    };
    const TCase cases[] = {
        {0, 50.1, 8.65, 0, 0},
        {0, -80, -179.9, 0, 0},
        {1, 45, 0, 1, 0},        // a border belongs to the tile east of it
        {1, 45, -0.0001, 0, 0},
        {1, 0, 10, 1, 1},        // and to the tile south of it
        {1, 0.0001, 10, 1, 0},
        {18, 0, 180, 262144, 131072}, // one column beyond the last
        {18, 0, -180, 0, 131072},
        {18, 0, -200, 0, 131072},     // west of the map: column 0
        {12, 50.2, 8.5, 2144, 1385},
        {12, 50.0, 8.8, 2148, 1389},
        {3, 89, 0, 4, 0},             // north of the map: row 0
        {18, 89, 0, 131072, 0},
        {1, -86, 0, 1, 2},            // south of the map: row 2^z and beyond
        {18, -85.0511287798, 0, 131072, 262143},
        {1, 90, 0, 1, 0},             // the poles
        {1, -90, 0, 1, 2},
        {18, -90, 0, 131072, 262144},
        {30, -90, 180, 1 << 30, 1 << 30},
        {30, -89.9999, 0, 1 << 29, big}, // beyond 32 bits
        {30, 86, 180, 1 << 30, 0},
        {5, nan, nan, 0, 0},
    };
    for (const TCase& c : cases) {
        std::int32_t x = -7, y = -7;
        PositionToTile(static_cast<std::uint8_t>(c.z), c.lat, c.lon, x, y);
        EXPECT_EQ(x, c.x) << "z=" << c.z << " lat=" << c.lat << " lon=" << c.lon;
        EXPECT_EQ(y, c.y) << "z=" << c.z << " lat=" << c.lat << " lon=" << c.lon;
    }
}

TEST(PositionToTile, RowsAreMonotonicAcrossTheMap) {
    // Every row of zoom 10 is reached in order from north to south.
    std::int32_t last = -1;
    for (double lat = 85.05; lat >= -85.05; lat -= 0.01) {
        std::int32_t x, y;
        PositionToTile(10, lat, 0, x, y);
        EXPECT_GE(y, last);
        EXPECT_LE(y - last, 1) << lat;
        last = y;
    }
    EXPECT_EQ(last, 1023);
}

} // namespace

// The map view draws with the fractional projection; its tiles must be the
// ones the build downloads, and a position must survive the way there and back.
TEST(TileFractions, AgreeWithPositionToTileAndInvert) {
    const double positions[][2] = {{50.1109, 8.6821}, {-33.8688, 151.2093}, {0.5, -0.5},   {84.9, -179.9},
                                   {-84.9, 179.9},    {47.3769, 8.5417},    {53.55, 9.99}, {-0.0001, 0.0001}};
    for (int z : {0, 3, 10, 14, 18}) {
        for (const auto& p : positions) {
            std::int32_t x = 0, y = 0;
            PositionToTile(static_cast<std::uint8_t>(z), p[0], p[1], x, y);
            const double fx = LonToTileX(p[1], z), fy = LatToTileY(p[0], z);
            EXPECT_EQ(static_cast<std::int32_t>(std::floor(fx)), x) << z << " " << p[0] << " " << p[1];
            EXPECT_EQ(static_cast<std::int32_t>(std::floor(fy)), y) << z << " " << p[0] << " " << p[1];
            EXPECT_NEAR(TileXToLon(fx, z), p[1], 1e-9);
            EXPECT_NEAR(TileYToLat(fy, z), p[0], 1e-9);
        }
    }
    // The map's edges.
    EXPECT_NEAR(LatToTileY(90, 4), 0, 1e-9);
    EXPECT_NEAR(LatToTileY(-90, 4), 16, 1e-9);
    EXPECT_NEAR(TileYToLat(0, 7), kMaxMercatorLat, 1e-9);
}
