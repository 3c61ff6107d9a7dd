#pragma once

#include <cstdint>

// A geographic position in degrees.
struct TMapPosition {
    double lat = 0;
    double lon = 0;
};

// Column x and row y of the Web Mercator tile (OpenStreetMap scheme) that
// holds the position at zoom level z. A position on a tile border belongs to
// the tile east or south of it. Positions west of -180 or north of about
// 85.0511 give 0; longitude 180 gives the column 2^z, one beyond the last.
// The poles, where the row formula has no value, give row 0 (north) and
// row 2^z (south, the map's southern edge). Numbers that no 32-bit integer
// holds (far south at high zoom levels) are clamped to 2147483647.
void PositionToTile(std::uint8_t z, double lat, double lon, std::int32_t& x, std::int32_t& y);

// The same Web Mercator projection in tile units: the column and row of a
// position at zoom level z as fractions (0 … 2^z), and back. A map view
// draws with these, so its tiles and rectangle meet PositionToTile exactly.
double LonToTileX(double lon, int z);
double LatToTileY(double lat, int z);
double TileXToLon(double x, int z);
double TileYToLat(double y, int z);
// Latitude of the map's northern edge, about 85.0511.
constexpr double kMaxMercatorLat = 85.05112877980659;
