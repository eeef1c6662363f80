/*
 * Fills settings records with their defaults and exports the dialog's limits, both taken from the
 * StoredSettings table. DefaultParameters clears the record, walks the table with a visitor whose
 * overload follows the field's type, then sets what the table does not cover.
 * DefaultFilterSettings returns the global part of that result.
 */
#include "ZUVShared.h"

#include <algorithm>

extern "C" {
// A const at namespace scope is private to its source file by default in C++; the extern
// declarations in the header are what let other files link to these.
const int32_t kMinDetectionIntensity = StoredSettings::detectionIntensity.dialogRange.min;
const int32_t kMaxDetectionIntensity = StoredSettings::detectionIntensity.dialogRange.max;
const int32_t kMinTileSize = StoredSettings::tileSize.dialogRange.min;
const int32_t kMaxTileSize = StoredSettings::tileSize.dialogRange.max;
const int32_t kMinBrushSize = StoredSettings::brushSize.dialogRange.min;
const int32_t kMaxBrushSize = StoredSettings::brushSize.dialogRange.max;
const int32_t kMinBrushIntensity = StoredSettings::brushIntensity.dialogRange.min;
const int32_t kMaxBrushIntensity = StoredSettings::brushIntensity.dialogRange.max;
const int32_t kMinEraserSize = StoredSettings::eraserSize.dialogRange.min;
const int32_t kMaxEraserSize = StoredSettings::eraserSize.dialogRange.max;
}

namespace {

struct AssignDefault {
    void operator()(const StoredSettings::Setting& s, bool& field) const {
        field = s.defaultValue.boolean;
    }
    void operator()(const StoredSettings::Setting& s, int32_t& field) const {
        field = s.defaultValue.integer;
    }
    void operator()(const StoredSettings::Setting& s, double& field) const {
        field = s.defaultValue.number;
    }
    void operator()(const StoredSettings::Setting& s, int32_t (&field)[4]) const {
        std::copy_n(s.defaultValue.integers, 4, field);
    }
    void operator()(const StoredSettings::Setting& s, VRect& field) const {
        field = RectFromArray(s.defaultValue.integers);
    }
};

}  // namespace

FilterSettings DefaultFilterSettings() {
    Parameters p;
    DefaultParameters(&p);
    return p.globalSettings;
}

void DefaultParameters(Parameters* p) {
    *p = Parameters{};
    // Fields without a row in the table keep the zero from the assignment above, so a new stored
    // field needs a row in ForEachStoredField to get its default.
    ForEachStoredField(*p, AssignDefault{});
    // Not stored: the global settings always take part, over no mask's bounds.
    p->globalSettings.enabled = true;
    p->globalSettings.bounds = {0, 0, 0, 0};
}
