// The settings the plug-in stores, one row each: descriptor key and type, the
// range a stored value is clamped to, the default, the key in preset files and
// zuvo-host's option. Every reader and writer of a stored setting walks these
// rows: the plug-in's descriptors and defaults (bound to the record's fields
// beside Parameters, in ZUVShared.h), the preset files, zuvo-host's options,
// help text and its check of an action file's types.
//
// The rows live here, beside the host filter interface, because the keys are
// what the plug-in and zuvo-host exchange (recorded actions, the registry,
// settings given as options) and the two sides meet only in hostapi/. The
// header is constexpr data alone: it knows nothing of the plug-in's records,
// so zuvo-host includes it without seeing them.
#pragma once

#include <cstdint>

#include "HostFilterInterface.h"

namespace StoredSettings {

enum class Type : uint8_t { Boolean, Integer, Integers, UnitFloat };

struct Range {
    int32_t min = 0, max = 0;
};

// A default, in the member of the row's type.
struct Value {
    bool boolean = false;
    int32_t integer = 0;
    int32_t integers[4] = {};
    double number = 0;
};

struct Setting {
    DescriptorKeyID key;
    Type type;
    uint32_t count = 0;         // integers of a list
    DescriptorUnitID unit = 0;  // written with a unit float (read whatever unit it carries)
    // An integer read back from a descriptor is clamped to range; the dialog's
    // controls and setters clamp to dialogRange, which can be narrower.
    Range range{};
    Range dialogRange{};
    Value defaultValue{};
    // The key in a preset file, none when presets do not hold the setting
    // (they hold flags, integers and the defect colour).
    // It is also the name of the window's bound property that loading a
    // preset sets, so that each value is clamped and previewed as by hand.
    const char* presetKey = nullptr;
    // zuvo-host's option ("--name"): a flag sets true, its "--no-name" form
    // (when negatable) false; any other type takes argument as its value.
    const char* option = nullptr;
    bool negatable = false;
    const char* argument = nullptr;
    // The option's line of the settings help; options that share a line are
    // listed on it together, the one with a text giving it. "{range}" in the
    // text stands for range.
    int helpLine = -1;
    const char* help = nullptr;
};

// A table reads one row a line.
// clang-format off
inline constexpr DescriptorUnitID kPercentUnit = FourCC("#Prc");

inline constexpr Setting previewPrecision{
    .key = FourCC("preC"), .type = Type::Boolean, .defaultValue = {.boolean = false},
    .option = "--preview-precision", .negatable = true, .helpLine = 8};
inline constexpr Setting darkDefects{
    .key = FourCC("darK"), .type = Type::Boolean, .defaultValue = {.boolean = true},
    .presetKey = "darkDefects", .option = "--dark", .negatable = true, .helpLine = 0,
    .help = "find spots darker than their surroundings"};
inline constexpr Setting brightDefects{
    .key = FourCC("briT"), .type = Type::Boolean, .defaultValue = {.boolean = false},
    .presetKey = "brightDefects", .option = "--bright", .negatable = true, .helpLine = 1,
    .help = "find spots brighter than their surroundings"};
inline constexpr Setting detectionIntensity{
    .key = FourCC("detI"), .type = Type::Integer, .range = {1, 20}, .dialogRange = {1, 20},
    .defaultValue = {.integer = 8}, .presetKey = "detectionIntensity", .option = "--intensity",
    .argument = "N", .helpLine = 2, .help = "detection strength, {range}"};
// Stored tile sizes up to 100 are kept, though the dialog stops at 50.
inline constexpr Setting tileSize{
    .key = FourCC("tilE"), .type = Type::Integer, .range = {1, 100}, .dialogRange = {1, 50},
    .defaultValue = {.integer = 8}, .presetKey = "tileSize", .option = "--tile-size",
    .argument = "N", .helpLine = 3, .help = "detection neighbourhood, {range}"};
// Red, green, blue, alpha, each 0 ... 32767, taken as stored.
inline constexpr Setting defectColor{
    .key = FourCC("defC"), .type = Type::Integers, .count = 4,
    .defaultValue = {.integers = {32767, 0, 0, 32767}}, .presetKey = "defectColor",
    .option = "--defect-color", .argument = "R,G,B,A", .helpLine = 4,
    .help = "preview colour of defects, 0..32767 each"};
inline constexpr Setting adaptiveRecognition{
    .key = FourCC("adaP"), .type = Type::Boolean, .defaultValue = {.boolean = false},
    .presetKey = "adaptiveRecognition", .option = "--adaptive", .negatable = true, .helpLine = 5,
    .help = "adaptive recognition"};
inline constexpr Setting brushSize{
    .key = FourCC("brsS"), .type = Type::Integer, .range = {1, 100}, .dialogRange = {1, 100},
    .defaultValue = {.integer = 20}, .presetKey = "brushSize", .option = "--brush-size",
    .argument = "N", .helpLine = 6};
inline constexpr Setting brushIntensity{
    .key = FourCC("brsI"), .type = Type::Integer, .range = {-10, 10}, .dialogRange = {-10, 10},
    .defaultValue = {.integer = 10}, .presetKey = "brushIntensity", .option = "--brush-intensity",
    .argument = "N", .helpLine = 6};
inline constexpr Setting eraserSize{
    .key = FourCC("ersS"), .type = Type::Integer, .range = {1, 100}, .dialogRange = {1, 100},
    .defaultValue = {.integer = 10}, .presetKey = "eraserSize", .option = "--eraser-size",
    .argument = "N", .helpLine = 6};
// The value is the factor itself (1.0 = 100 %), though its unit says percent.
inline constexpr Setting zoomFactor{
    .key = FourCC("zooM"), .type = Type::UnitFloat, .unit = kPercentUnit,
    .defaultValue = {.number = 1.0}, .option = "--zoom", .argument = "F", .helpLine = 7,
    .help = "preview zoom (1 = 100 %)"};
// Top, left, bottom, right; an all-zero frame is not stored.
inline constexpr Setting windowFrame{.key = FourCC("winF"), .type = Type::Integers, .count = 4};
// The view mode; a stored split view (3) comes back as the optimized view (2).
inline constexpr Setting previewTab{
    .key = FourCC("winT"), .type = Type::Integer, .range = {0, 2}, .defaultValue = {.integer = 1},
    .option = "--view-tab", .argument = "N", .helpLine = 9,
    .help = "0 original, 1 mark defects, 2 optimized"};
inline constexpr Setting ignoreSelection{
    .key = FourCC("ignS"), .type = Type::Boolean, .defaultValue = {.boolean = false},
    .option = "--ignore-selection", .helpLine = 10};

// Every row, in the order descriptors are written and read.
inline constexpr const Setting* kAll[] = {
    &previewPrecision, &darkDefects, &brightDefects, &detectionIntensity, &tileSize,
    &defectColor,      &adaptiveRecognition, &brushSize, &brushIntensity, &eraserSize,
    &zoomFactor,       &windowFrame,   &previewTab,    &ignoreSelection,
};

}  // namespace StoredSettings
// clang-format on
