// The module's entry: decodes the host's call and hands it to the host layer.
#include <cstdio>
#include <exception>

#include "ZUVOperation.h"
#include "ZUVPlugin.h"
#include "ZUVSuites.h"

namespace {

// Suites live for one host call.
void releaseSuites() {
    // Acquired suites are handed back through the basic suite, so its pointer is cleared last.
    ZUVSuites::ReleaseAll();
    ZUVSuites::SetBasicSuite(nullptr);
}

}  // namespace

extern "C" void PluginMain(int16_t selector, void* record, intptr_t* data, int16_t* result) {
    try {
        // The selector decides what record points to: an About call passes an AboutRecord, whose
        // fields would be misread through a FilterRecord pointer.
        if (selector == filterSelectorAbout) {
            const auto* about = static_cast<const AboutRecord*>(record);
            ZUVSuites::SetBasicSuite(about ? about->sSPBasic : nullptr);
            ZUVPlugin::DoAbout();
        } else {
            auto* filter = static_cast<FilterRecord*>(record);
            // A null record or bigDocumentData ends the call with an error code before the basic
            // suite is set.
            if (!filter || !filter->bigDocumentData) {
                if (result) *result = errPlugInHostInsufficient;
            } else {
                ZUVSuites::SetBasicSuite(filter->sSPBasic);
                ZUVPlugin::dispatchSelector(selector, filter, data, result);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Zuvo: %s\n", e.what());
        if (result) *result = errHostGeneric;
    } catch (...) {
        if (result) *result = errHostGeneric;
    }
    // Reached after success, refusal and exception alike, because both handlers stop the exception
    // from unwinding into the host.
    releaseSuites();
}
