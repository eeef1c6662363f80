/*
 * Plays the host's side of the filter interface, taking a plug-in through its selectors over one
 * image. FilterHost holds what outlives a run: settings, registry, the parameters handle and the
 * data word. Each runFilter call builds a FilterRun, which fills the filter record, calls the
 * entry point in the order parameters, prepare, start, continue, finish, and gathers a RunReport.
 * The record's callbacks find their run through gCurrentRun, so just one run can be active in the
 * process. Setup problems are kept in setupError_ and surface from run() before any selector is
 * called.
 */
#include "FilterHost.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "DisplayPixels.h"
#include "HostBuffers.h"
#include "HostHandles.h"
#include "HostProgress.h"

namespace {

// Atomic so that claiming the slot is a single compare and exchange: of two runs starting
// together, one gets it and the other sees it taken.
std::atomic<FilterRun*> gCurrentRun{nullptr};
std::atomic<int32_t> gSuitesHeld{0};

int32_t AcquireSuite(const char* name, int32_t version, const void** suite) {
    // Name and version must both match exactly. The result is cleared before the lookup, so a
    // failed request leaves a null pointer, and only successful ones are counted as held.
    if (!name || !suite) return errSuiteUnavailable;
    *suite = nullptr;
    const std::string n = name;
    if (n == kPSBufferSuite && version == kPSBufferSuiteVersion1)
        *suite = HostBufferSuite();
    else if (n == kPSHandleSuite && version == kPSHandleSuiteVersion2)
        *suite = HostHandleSuite();
    else if (n == kPSActionDescriptorSuite && version == kPSActionDescriptorSuiteVersion2)
        *suite = HostDescriptorSuite();
    else if (n == kPSDescriptorRegistrySuite && version == kPSDescriptorRegistrySuiteVersion1)
        *suite = HostRegistrySuite();
    if (!*suite) return errSuiteUnavailable;
    ++gSuitesHeld;
    return 0;
}

int32_t ReleaseSuite(const char*, int32_t) {
    --gSuitesHeld;
    return 0;
}

SPBasicSuite gBasicSuite = {AcquireSuite, ReleaseSuite};

// An inverted rectangle counts as empty too, so callers can rely on positive sides after this
// test.
bool IsEmpty(const VRect32& r) { return r.bottom <= r.top || r.right <= r.left; }

// The bounding box of the selected (non-zero) pixels; all zero when none is.
VRect32 SelectionBounds(const std::vector<uint8_t>& selection, int32_t width, int32_t height) {
    // bottom and right are exclusive. With only columns 3 and 5 of row 2 selected, the result is
    // top 2, left 3, bottom 3, right 6.
    int32_t top = height, left = width, bottom = 0, right = 0;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = selection.data() + size_t(y) * width;
        const uint8_t* first = std::find_if(row, row + width, [](uint8_t v) { return v != 0; });
        if (first == row + width) continue;
        // The backward scan needs no lower bound: it stops at first at the latest, which is known
        // to be non-zero.
        const uint8_t* last = row + width - 1;
        while (*last == 0) --last;
        top = std::min(top, y);
        bottom = y + 1;
        left = std::min(left, int32_t(first - row));
        right = std::max(right, int32_t(last - row) + 1);
    }
    // Any selected row sets bottom to at least 1, so 0 means that none was found.
    if (bottom == 0) return VRect32{};
    return VRect32{top, left, bottom, right};
}

}  // namespace

// The record's callbacks, which reach the run through the current-run
// pointer: the interface gives them no context of their own.
struct FilterRunCallbacks {
    // Used by the plug-in through the record and by run() before each continue call. The plug-in
    // sees only the error code, so the text is kept in the report here.
    static OSErr AdvanceState() {
        FilterRun* run = FilterRun::current();
        if (!run) return errHostGeneric;
        const OSErr err = run->tiles_.advance(run->record_);
        if (err != noErr) run->report_.hostError = run->tiles_.lastError();
        return err;
    }

    static Boolean TestAbort() {
        FilterRun* run = FilterRun::current();
        // Tested before the run pointer, so an interrupt is honoured even when no run is current.
        if (InterruptRequested()) return 1;
        if (!run) return 0;
        // A setting of 3 cancels once three progress calls have been recorded; 0 or less turns
        // this off.
        const int32_t after = run->host_.settings().abortAfterProgress;
        return after > 0 && int32_t(run->report_.progress.size()) >= after;
    }

    static void Progress(int32_t done, int32_t total) {
        FilterRun* run = FilterRun::current();
        if (!run) return;
        // Every call is stored, with or without a bar, because TestAbort counts these entries.
        run->report_.progress.emplace_back(done, total);
        if (run->bar_) run->bar_->update(done, total);
    }

    static OSErr GetProperty(uint32_t signature, uint32_t key, int32_t index,
                             intptr_t* simpleProperty, Handle* complexProperty) {
        // Cleared ahead of the checks, so the caller finds no stale handle on the error returns
        // either.
        if (complexProperty) *complexProperty = nullptr;
        FilterRun* run = FilterRun::current();
        if (!run || !simpleProperty || index != 0) return errHostGeneric;
        if (signature == FourCC("8BIM") && key == FourCC("zScW")) {
            *simpleProperty = run->host_.settings().scrollWheelZoom ? 1 : 0;
            return noErr;
        }
        return errKeyNotFound;  // no such property
    }
};

SPBasicSuite* HostBasicSuite() { return &gBasicSuite; }

bool HostImageMode(const HostImage& image, ImageModeInfo& mode, std::string& error) {
    const int32_t d = image.depth;
    if (d != 8 && d != 16 && d != 32) {
        error = "unsupported bit depth " + std::to_string(d);
        return false;
    }
    // i picks the column for the depth and the mode's number picks the row, so the tables must
    // stay in the order of the image's mode values. Mode 2 at 16 bits reads kModes[2][1],
    // plugInModeCMYK64, with 4 channels; -1 marks a pair the host cannot express.
    const int i = d == 8 ? 0 : d == 16 ? 1 : 2;
    static constexpr int16_t kModes[4][3] = {
        {plugInModeGrayScale, plugInModeGray16, plugInModeGray32},
        {plugInModeRGBColor, plugInModeRGB48, plugInModeRGB96},
        {plugInModeCMYKColor, plugInModeCMYK64, -1},
        {plugInModeLabColor, plugInModeLab48, -1},
    };
    static constexpr int32_t kChannels[4] = {1, 3, 4, 3};
    static const char* kNames[4] = {"grey", "RGB", "CMYK", "Lab"};
    const int m = int(image.mode);
    if (m < 0 || m > 3) {
        error = "unsupported colour mode";
        return false;
    }
    if (kModes[m][i] < 0) {
        error = std::string("32-bit ") + kNames[m] +
                " images are not supported: the host has no such mode";
        return false;
    }
    if (image.colorChannels != kChannels[m]) {
        error = std::string("a ") + kNames[m] + " image with " +
                std::to_string(image.colorChannels) + " colour channels is not supported";
        return false;
    }
    // The buffer must match the stated size exactly, because tiles and masks are later addressed
    // from width, height and row bytes alone.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != size_t(image.rowBytes()) * size_t(image.height)) {
        error = "the image has no pixels";
        return false;
    }
    mode = {kModes[m][i], int16_t(image.colorChannels), d};
    return true;
}

// registry_ reads the member settings_, as the parameter has been moved from by then. This needs
// settings_ to be declared before registry_ in the class.
FilterHost::FilterHost(PluginMainProc entry, HostSettings settings)
    : entry_(entry),
      settings_(std::move(settings)),
      registry_(
          settings_.registryPath.empty() ? HostRegistry::DefaultPath() : settings_.registryPath,
          settings_.messages) {
    MemoryBudget::instance().setLimit(settings_.memoryBudget);
    SetCurrentRegistry(&registry_);
}

FilterHost::~FilterHost() {
    // The suites reach the registry through this pointer, so it is cleared before registry_ is
    // destroyed.
    SetCurrentRegistry(nullptr);
    // The handles inside the plug-in's data record are its own layout; a
    // host that quits does not walk them.
    DisposeHostHandle(parameters_);
    DisposeHostHandle(reinterpret_cast<Handle>(dataWord_));
}

RunReport FilterHost::runFilter(HostImage& image, const std::vector<uint8_t>* selection,
                                const RecordedAction* action, const std::string& label,
                                std::function<void(const VRect32&)> committed) {
    FilterRun run(*this, image, selection, action);
    // The observer has to be in place before run(), which commits tiles as it goes.
    run.tiles().setCommitObserver(std::move(committed));
    return run.run(label);
}

int16_t FilterHost::about() {
    // About gets its own small record and no FilterRun, but the same data word as the filter
    // calls.
    AboutRecord record{nullptr, &gBasicSuite};
    int16_t result = noErr;
    entry_(filterSelectorAbout, &record, &dataWord_, &result);
    return result;
}

FilterRun::FilterRun(FilterHost& host, HostImage& image, const std::vector<uint8_t>* selection,
                     const RecordedAction* action)
    : host_(host), image_(image), selection_(selection), tiles_(image, selection) {
    FilterRun* expected = nullptr;
    // A run that finds the slot taken is still constructed, but its error makes run() refuse to
    // start.
    if (!gCurrentRun.compare_exchange_strong(expected, this))
        setupError_ = "another filter run is under way";

    ImageModeInfo mode;
    if (setupError_.empty() && !HostImageMode(image, mode, setupError_)) mode = {};
    VRect32 filterRect{0, 0, image.height, image.width};
    if (setupError_.empty() && selection) {
        if (selection->size() != size_t(image.width) * size_t(image.height)) {
            setupError_ = "the selection is not the size of the image";
        } else {
            filterRect = SelectionBounds(*selection, image.width, image.height);
            if (IsEmpty(filterRect)) setupError_ = "the selection selects no pixels";
        }
    }

    const HostSettings& s = host.settings();
    record_.abortProc = FilterRunCallbacks::TestAbort;
    record_.progressProc = FilterRunCallbacks::Progress;
    // The handle comes from the host, so what the plug-in stored in an earlier run is there again
    // in this one.
    record_.parameters = host.parametersHandle();
    record_.maxSpace = s.maxSpace;
    record_.bufferSpace = 0;
    record_.imageMode = mode.imageMode;
    record_.planes = mode.planes;
    record_.depth = mode.depth;
    record_.haveMask = selection ? 1 : 0;
    if (selection && setupError_.empty()) {
        // Before the first request the mask is the selection over the filter
        // rectangle, so that prepare can count it.
        record_.maskData = const_cast<uint8_t*>(selection->data()) +
                           size_t(filterRect.top) * image.width + filterRect.left;
        // Rows step by the full image width because maskData points into the whole selection. With
        // width 100 and a filter rectangle at top 2, left 3, the mask starts at byte 203 and its
        // next row at 303.
        record_.maskRowBytes = image.width;
    }
    record_.inHiPlane = record_.outHiPlane = -1;
    record_.inputRate = record_.maskRate = kFixedOne;
    record_.inputPadding = record_.maskPadding = 255;
    // No tile is larger than the image, so that no tile bound a plug-in
    // computes from it can pass the 32-bit range.
    record_.outTileWidth = std::clamp(s.tileWidth, 1, std::max(image.width, 1));
    record_.outTileHeight = std::clamp(s.tileHeight, 1, std::max(image.height, 1));
    record_.advanceState = FilterRunCallbacks::AdvanceState;
    record_.displayPixels = HostDisplayPixels;
    record_.descriptorParameters = &descriptorParameters_;
    propertyProcs_ = {1, 1, FilterRunCallbacks::GetProperty};
    record_.propertyProcs = &propertyProcs_;
    record_.sSPBasic = &gBasicSuite;
    bigDocument_.filterRect32 = filterRect;
    record_.bigDocumentData = &bigDocument_;

    // A run without a recorded descriptor is the user choosing the filter
    // from the menu: the plug-in decides about its dialog.
    descriptorParameters_.playInfo = action ? action->playInfo : 1;
    // The run owns this handle, and its destructor disposes of whatever the field holds by then.
    if (action) descriptorParameters_.descriptor = DescriptorToHandle(action->descriptor);
}

FilterRun::~FilterRun() {
    DisposeHostHandle(descriptorParameters_.descriptor);
    FilterRun* self = this;
    // Clears the slot only if it holds this run; a refused run must not unregister the one that is
    // active.
    gCurrentRun.compare_exchange_strong(self, nullptr);
}

FilterRun* FilterRun::current() { return gCurrentRun.load(); }

int16_t FilterRun::callSelector(int16_t selector, int16_t initialResult) {
    int16_t result = initialResult;
    // The record and data word are passed by address, so what the plug-in changes in them carries
    // over to the next selector.
    host_.entry()(selector, &record_, &host_.dataWord(), &result);
    // The plug-in makes the parameters handle on its first start; the host
    // keeps it from then on.
    host_.parametersHandle() = record_.parameters;
    return result;
}

// The plug-in signals that it is done by leaving its rectangles empty. The mask rectangle counts
// only when there is a selection, since otherwise nothing could serve it.
bool FilterRun::requestsPending() const {
    return !IsEmpty(bigDocument_.inRect32) || !IsEmpty(bigDocument_.outRect32) ||
           (record_.haveMask && !IsEmpty(bigDocument_.maskRect32));
}

RunReport FilterRun::run(const std::string& label) {
    report_ = RunReport{};
    if (!setupError_.empty()) {
        report_.result = errHostGeneric;
        report_.hostError = setupError_;
        return report_;
    }
    ProgressBar bar(*host_.settings().messages, host_.settings().progressBar,
                    label.empty() ? std::string("zuvo-host") : label);
    bar_ = &bar;
    // The counter is process-wide, so the run's own balance is the difference from this starting
    // value.
    const int32_t suitesBefore = gSuitesHeld.load();

    auto step = [&](int16_t selector) {
        // Recorded before the call, so the selector that fails is in the list as well.
        report_.selectors.push_back(selector);
        const int16_t result = callSelector(selector);
        if (result != noErr) {
            report_.result = result;
            report_.failedSelector = selector;
        }
        return result == noErr;
    };

    // Called on the spot, so that each early return still reaches the shared ending below, which
    // closes the bar and completes the report.
    [&] {
        if (!step(filterSelectorParameters)) return;
        if (!step(filterSelectorPrepare)) return;
        // Read back here because the plug-in may change both fields during prepare.
        report_.maxSpaceAfterPrepare = record_.maxSpace;
        report_.bufferSpaceAfterPrepare = record_.bufferSpace;
        const bool started = step(filterSelectorStart);
        // The output of the last request is the image's even when the run
        // stopped early: the tiles finished before a cancel stay filtered.
        tiles_.commit();
        if (!started) return;
        // Bounded: a plug-in that never stops asking ends with an error.
        const VRect32& f = bigDocument_.filterRect32;
        // Division rounded up: length 1000 with side 256 gives 1255 / 256 = 4. A side below 1
        // counts as 1, which avoids dividing by zero if the plug-in changed the tile size.
        const auto count = [](int64_t length, int64_t side) {
            return (length + std::max<int64_t>(side, 1) - 1) / std::max<int64_t>(side, 1);
        };
        const int64_t tiles = count(int64_t(f.bottom) - f.top, record_.outTileHeight) *
                              count(int64_t(f.right) - f.left, record_.outTileWidth);
        // For 1000 x 600 pixels in tiles of 256 this is 4 x 3 = 12 tiles and 64 calls, which
        // leaves room for several requests per tile.
        const int64_t limit = 4 * tiles + 16;
        for (int64_t calls = 0; requestsPending(); ++calls) {
            if (calls >= limit) {
                report_.result = errHostGeneric;
                report_.failedSelector = filterSelectorContinue;
                report_.hostError = "the plug-in kept asking for pixels after " +
                                    std::to_string(limit) + " continue calls";
                return;
            }
            // The pending request is served before continue is called, so the plug-in finds its
            // pixels ready. A failure here ends the run without that call.
            if (OSErr err = FilterRunCallbacks::AdvanceState()) {
                report_.result = err;
                report_.failedSelector = filterSelectorContinue;
                return;
            }
            const bool ok = step(filterSelectorContinue);
            // Comes before the result is tested, so output from a failing continue call is kept
            // too.
            tiles_.commit();
            if (!ok) return;
        }
        // Reached only once no request is pending. A failure is noted by step() and needs no
        // further handling.
        step(filterSelectorFinish);
    }();

    bar.finish();
    // bar is local to this function, so the pointer must not outlive it.
    bar_ = nullptr;
    report_.servedOut = tiles_.servedOut();
    report_.suitesNotReleased = gSuitesHeld.load() - suitesBefore;
    // Read after the last selector, whether the run finished or stopped early. If the conversion
    // fails, the report simply carries no recorded descriptor.
    if (descriptorParameters_.descriptor) {
        HostDescriptor recorded;
        if (HandleToHostDescriptor(descriptorParameters_.descriptor, recorded) == noErr)
            report_.recorded = std::move(recorded);
    }
    return report_;
}
