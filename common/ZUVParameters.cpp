/*
 * Moves a Parameters record into and out of a host action descriptor. ForEachStoredField pairs
 * each row of the settings table with its field, and the field's type picks the Reader or Writer
 * overload, so both directions share one set of keys. MakeParameterDescriptor joins creating a
 * descriptor and filling it.
 */
#include "ZUVParameters.h"

#include <algorithm>

#include "ZUVSuites.h"

namespace ZUVPlugin {
namespace {

using StoredSettings::Setting;

// Each overload reads into a local and assigns only after noErr, so a call that fails cannot leave
// a partly written field in the record.
struct Reader {
    PSActionDescriptorProcs* suite;
    PIActionDescriptor descriptor;

    void operator()(const Setting& s, bool& field) const {
        Boolean value = 0;
        if (suite->GetBoolean(descriptor, s.key, &value) == noErr) field = value != 0;
    }
    void operator()(const Setting& s, int32_t& field) const {
        int32_t value = 0;
        // An integer outside the row's range moves to the nearer end instead of being dropped:
        // with a range of 1 to 10, a stored 40 becomes 10.
        if (suite->GetInteger(descriptor, s.key, &value) == noErr)
            field = std::clamp(value, s.range.min, s.range.max);
    }
    void operator()(const Setting& s, int32_t (&field)[4]) const {
        int32_t values[4] = {};
        if (suite->GetIntegers(descriptor, s.key, 4, values) == noErr)
            std::copy_n(values, 4, field);
    }
    void operator()(const Setting& s, double& field) const {
        DescriptorUnitID unit = 0;
        double value = 0;
        if (suite->GetUnitFloat(descriptor, s.key, &unit, &value) == noErr) field = value;
    }
    void operator()(const Setting& s, VRect& field) const {
        int32_t values[4] = {};
        if (suite->GetIntegers(descriptor, s.key, 4, values) == noErr)
            field = RectFromArray(values);
    }
};

struct Writer {
    PSActionDescriptorProcs* suite;
    PIActionDescriptor descriptor;

    void operator()(const Setting& s, bool field) const {
        suite->PutBoolean(descriptor, s.key, field);
    }
    void operator()(const Setting& s, int32_t field) const {
        suite->PutInteger(descriptor, s.key, field);
    }
    void operator()(const Setting& s, const int32_t (&field)[4]) const {
        suite->PutIntegers(descriptor, s.key, 4, field);
    }
    void operator()(const Setting& s, double field) const {
        suite->PutUnitFloat(descriptor, s.key, s.unit, field);
    }
    // An all-zero rectangle is erased, so that reading it back keeps the
    // reader's own.
    void operator()(const Setting& s, const VRect& field) const {
        if (RectIsNull(field)) {
            // Skipping the Put would not be enough: a descriptor that already holds the key would
            // keep its older frame.
            suite->Erase(descriptor, s.key);
            return;
        }
        int32_t values[4];
        RectToArray(field, values);
        suite->PutIntegers(descriptor, s.key, 4, values);
    }
};

}  // namespace

void ReadParameters(Parameters* p, PIActionDescriptor descriptor) {
    // Returns before DescriptorSuite() is called, since that throws HostSuiteError when the suite
    // cannot be acquired.
    if (!p || !descriptor) return;
    ForEachStoredField(*p, Reader{ZUVSuites::DescriptorSuite(), descriptor});
}

void WriteParameters(const Parameters* p, PIActionDescriptor descriptor) {
    if (!p || !descriptor) return;
    ForEachStoredField(*p, Writer{ZUVSuites::DescriptorSuite(), descriptor});
}

OSErr MakeParameterDescriptor(const Parameters* parameters, PIActionDescriptor* descriptor) {
    *descriptor = nullptr;
    const OSErr made = ZUVSuites::DescriptorSuite()->Make(descriptor);
    if (made != noErr) return made;
    // Without this test WriteParameters would return silently on the null descriptor and the
    // caller would get noErr with nothing to use.
    if (!*descriptor) return errHostGeneric;
    WriteParameters(parameters, *descriptor);
    return noErr;
}

}  // namespace ZUVPlugin
