// Data side of the field object: the quads its drawing shows for the walls, and
// wall expiry. Drawing and texture binding live in render/graphic.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/world.h"

class OTable {
public:
    // Corners of one wall's quad: A + 5n, A - 5n, B - 5n, B + 5n.
    struct WallQuad {
        MyVector3<double> corners[4];
    };

    explicit OTable(Table& table);

    // Strength of every wall -= dt; a wall at 0 or below is removed with its
    // end columns (unless another wall still stands on them) and raises
    // wallsChanged.
    void update(float dt);
    // Rebuilds wallQuads when the wall count changed behind our back.
    void rebuildIfNeeded();
    void rebuildQuads();

    Table& table() const { return *table_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    const std::vector<WallQuad>& wallQuads() const { return wallQuads_; }

    // Raised when a wall went; the game scene recomputes all collisions and clears it.
    bool wallsChanged = false;

    static const char* surfaceTexture() { return "table/table.bmp"; }
    static const char* surfaceNormalMap() { return "table/table_NRM.bmp"; }
    static const char* wallTexture() { return "table/wall.jpg"; }
    static const char* wallNormalMap() { return "table/wall_NRM.jpg"; }
    static const char* columnModelName() { return "column.fp5"; }

private:
    void removeWall(size_t index);
    WallQuad quadOf(const Wall& w) const;

    Table* table_;
    uint32_t width_;
    uint32_t height_;
    std::vector<WallQuad> wallQuads_;
};
