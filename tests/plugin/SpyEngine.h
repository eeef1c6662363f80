// An engine that records every call the host layer makes, in place of the
// real one: its WriteOutData copies in to out, its CorrectDefects inverts
// every byte of the output, so a filtered tile differs from its input.
#pragma once

#include <cstdint>
#include <vector>

#include "FilterBase.h"

enum class SpyStage { Prepare, Calculate, Mark, IgnoreSmall, WriteOut, Correct };

struct SpyCall {
    SpyStage stage;
    int tile = -1;     // number of Prepare calls before this one, minus one
    VRect rect{};      // Prepare's rect; Calculate's region
    VRect tileRect{};  // Calculate's tile
    VSize size{};
    int32_t offset = 0;
    VPoint origin{-1, -1};
    const uint8_t* mask = nullptr;
    int32_t stride = 0;  // mask / intensity row bytes
    const uint8_t* selection = nullptr;
    int32_t selectionRowBytes = 0;
    const uint8_t* intensity = nullptr;
    const uint8_t* brush = nullptr;
    int32_t detectionIntensity = 0;
    int32_t tileSize = 0;
    FilterSettings settings{};
    const void* data = nullptr;
};

struct SpyLog {
    int created = 0, destroyed = 0;
    int16_t colorSpace = 0, channels = 0;
    int32_t depth = 0;
    std::vector<SpyCall> calls;
    // BufferRefused() turns true once this stage ran on this tile (-1: never).
    int refuseTile = -1;
    SpyStage refuseStage = SpyStage::Prepare;

    std::vector<SpyCall> of(SpyStage stage) const;
};

extern SpyLog gSpy;  // reset by each test
