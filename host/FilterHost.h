// The host side of one process: the plug-in's kept handles, the registry,
// the suites and callbacks, and the run of the selectors over one image.
#pragma once

#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "ActionFile.h"
#include "HostBuffers.h"
#include "HostDescriptor.h"
#include "HostFilterInterface.h"
#include "HostRegistry.h"
#include "ImageFile.h"
#include "TileServer.h"

struct HostSettings {
    std::string registryPath;                       // empty: HostRegistry::DefaultPath()
    uint64_t memoryBudget = DefaultMemoryBudget();  // the buffer suite's budget
    int32_t maxSpace = 1 << 30;
    int32_t tileWidth = 1024;  // the default output tile: see HostOptions
    int32_t tileHeight = 1024;
    bool scrollWheelZoom = false;         // the "zScW" property
    bool progressBar = false;             // draw the bar on messages
    std::ostream* messages = &std::cerr;  // warnings and the progress bar
    // Test hook: abortProc answers true once this many progress calls were
    // made (0: never).
    int32_t abortAfterProgress = 0;
};

// The host image mode of an image, or false with the reason.
struct ImageModeInfo {
    int16_t imageMode = 0;
    int16_t planes = 0;
    int32_t depth = 8;
};
bool HostImageMode(const HostImage& image, ImageModeInfo& mode, std::string& error);

// The basic suite every record carries, through which the four suites are
// acquired.
SPBasicSuite* HostBasicSuite();

// What one image's run did.
struct RunReport {
    OSErr result = noErr;
    int16_t failedSelector = -1;
    std::string hostError;  // why the host refused a request or the image, when it did
    std::vector<int16_t> selectors;
    std::vector<std::pair<int32_t, int32_t>> progress;
    int32_t maxSpaceAfterPrepare = 0;
    int32_t bufferSpaceAfterPrepare = 0;
    std::vector<VRect32> servedOut;
    // The descriptor the plug-in left in descriptorParameters, when it left
    // one that reads.
    std::optional<HostDescriptor> recorded;
    int32_t suitesNotReleased = 0;
};

class FilterHost {
public:
    FilterHost(PluginMainProc entry, HostSettings settings);
    ~FilterHost();
    FilterHost(const FilterHost&) = delete;
    FilterHost& operator=(const FilterHost&) = delete;

    // Runs the filter over image in place (the output of every served tile
    // is taken back, a cancelled run's finished tiles too). action: the
    // recorded descriptor and play info, or null for none (the plug-in then
    // decides whether to show its dialog). label names the image in the bar.
    // committed, when given, hears of every output rectangle taken back.
    RunReport runFilter(HostImage& image, const std::vector<uint8_t>* selection,
                        const RecordedAction* action, const std::string& label = "",
                        std::function<void(const VRect32&)> committed = {});
    // The about selector.
    int16_t about();

    PluginMainProc entry() const { return entry_; }
    const HostSettings& settings() const { return settings_; }
    HostRegistry& registry() { return registry_; }
    // Kept for the plug-in for the life of the host.
    Handle& parametersHandle() { return parameters_; }
    intptr_t& dataWord() { return dataWord_; }

private:
    PluginMainProc entry_;
    HostSettings settings_;
    HostRegistry registry_;
    Handle parameters_ = nullptr;
    intptr_t dataWord_ = 0;
};

// One image's host record. run() calls the selectors in the host's order;
// tests drive single selectors through callSelector.
class FilterRun {
public:
    FilterRun(FilterHost& host, HostImage& image, const std::vector<uint8_t>* selection,
              const RecordedAction* action);
    ~FilterRun();
    FilterRun(const FilterRun&) = delete;
    FilterRun& operator=(const FilterRun&) = delete;

    // Empty when the image and selection can be filtered, else why not.
    const std::string& setupError() const { return setupError_; }
    FilterRecord& record() { return record_; }
    BigDocumentStruct& bigDocument() { return bigDocument_; }
    PIDescriptorParameters& descriptorParameters() { return descriptorParameters_; }
    TileServer& tiles() { return tiles_; }

    // Calls the plug-in with the result preset to initialResult; answers the
    // result the plug-in left.
    int16_t callSelector(int16_t selector, int16_t initialResult = noErr);

    // parameters, prepare, start, continue while anything is requested,
    // finish; stops at the first non-zero result.
    RunReport run(const std::string& label = "");

    static FilterRun* current();

private:
    friend struct FilterRunCallbacks;
    bool requestsPending() const;

    FilterHost& host_;
    HostImage& image_;
    const std::vector<uint8_t>* selection_;
    TileServer tiles_;
    std::string setupError_;
    FilterRecord record_{};
    BigDocumentStruct bigDocument_{};
    PIDescriptorParameters descriptorParameters_{};
    PropertyProcs propertyProcs_{};
    RunReport report_;
    class ProgressBar* bar_ = nullptr;
};
