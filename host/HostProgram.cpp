#include "HostProgram.h"

#include <sys/stat.h>

#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "ActionFile.h"
#include "AtomicFile.h"
#include "FilterHost.h"
#include "HostOptions.h"
#include "HostRegistry.h"
#include "ImageFile.h"
#include "PluginModule.h"
#include "StoredSettings.h"
#include "TileServer.h"

namespace {

// The path with its folder resolved; the file itself need not exist.
std::string Canonical(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved)) return resolved;
    const size_t slash = path.rfind('/');
    const std::string dir =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (realpath(dir.c_str(), resolved)) return std::string(resolved) + "/" + name;
    return path;
}

bool SameFile(const std::string& a, const std::string& b) {
    if (Canonical(a) == Canonical(b)) return true;
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Every line zuvo-host writes goes through here: paths and values are
// outside text, and a line break in one must not start a line of its own.
void Say(std::ostream& err, const std::string& message) {
    err << "zuvo-host: " << EscapeControls(message) << "\n";
}

// The entry the plug-in keeps its last-used settings under.
constexpr const char* kLastUsedEntry = "197a3e20-db4b-11e5-a837-0800200c9a66";

// The dialog's rule, for the settings the command line switched off: when
// one kind is switched off while the other is off too, the other is switched
// on. The other's value is what the plug-in would read: the played action,
// else the last-used settings, else the default (dark on, bright off).
void KeepOneKindOn(const HostDescriptor& given, RecordedAction& action,
                   const HostRegistry& registry, std::ostream& err) {
    HostDescriptor lastUsed;
    registry.get(kLastUsedEntry, lastUsed);
    using StoredSettings::Setting;
    struct Kind {
        const Setting& self;
        const Setting& other;
        const char* off;
        const char* otherName;
    };
    const Kind kinds[] = {
        {StoredSettings::darkDefects, StoredSettings::brightDefects, "--no-dark", "bright"},
        {StoredSettings::brightDefects, StoredSettings::darkDefects, "--no-bright", "dark"}};
    for (const Kind& k : kinds) {
        const DescriptorValue* off = given.find(k.self.key);
        if (!off || off->boolean || given.find(k.other.key)) continue;
        bool otherOn = k.other.defaultValue.boolean;
        for (const HostDescriptor* source : {&lastUsed, &action.descriptor}) {
            const DescriptorValue* v = source->find(k.other.key);
            if (v && v->type == DescriptorType::Boolean) otherOn = v->boolean;
        }
        if (otherOn) continue;
        action.descriptor.put(k.other.key, DescriptorValue::Boolean(true));
        Say(err, std::string(k.off) + " with " + k.otherName +
                     " spots off leaves nothing to find: finding " + k.otherName +
                     " spots instead");
    }
}

// What can be known before a run, so that no run's work is thrown away: every
// file written can be written, no two images write one file, and nothing
// written is a file the run reads.
bool CheckPaths(const HostOptions& options, std::ostream& err) {
    std::string resolved, detail;
    // Links followed, so that two links to one new file are seen as one.
    std::vector<std::string> written;
    for (size_t i = 0; i < options.images.size(); ++i) {
        const auto& [input, output] = options.images[i];
        if (!CheckWritePath(output, resolved, detail)) {
            Say(err,
                "cannot write the output " + output + ": " + detail + "; nothing was filtered");
            return false;
        }
        written.push_back(resolved);
        for (size_t j = 0; j < i; ++j) {
            if (SameFile(resolved, written[j])) {
                Say(err, "the outputs " + options.images[j].second + " and " + output +
                             " are one file; the second image would overwrite the first");
                return false;
            }
        }
        for (const auto& [otherInput, unused] : options.images) {
            if (SameFile(output, otherInput)) {
                Say(err, "the output " + output + " is the input " + otherInput +
                             "; the input is never overwritten");
                return false;
            }
        }
        for (const std::string& read : {options.selectionPath, options.playPath}) {
            if (!read.empty() && SameFile(output, read)) {
                Say(err, "the output " + output + " is the file " + read + " that the run reads");
                return false;
            }
        }
    }
    // The action is written after the images, so it may overwrite neither
    // an image the run writes nor a file it reads.
    if (options.recordPath.empty()) return true;
    if (!CheckWritePath(options.recordPath, resolved, detail)) {
        Say(err, "cannot write --record " + options.recordPath + ": " + detail +
                     "; nothing was filtered");
        return false;
    }
    for (const auto& [input, output] : options.images) {
        if (SameFile(options.recordPath, input)) {
            Say(err, "--record " + options.recordPath + " is the input " + input);
            return false;
        }
        if (SameFile(options.recordPath, output)) {
            Say(err, "--record " + options.recordPath + " is the output " + output);
            return false;
        }
    }
    if (!options.selectionPath.empty() && SameFile(options.recordPath, options.selectionPath)) {
        Say(err, "--record " + options.recordPath + " is the selection " + options.selectionPath);
        return false;
    }
    return true;
}

// How far down an image being filtered is final, for the write that runs
// beside the filter. The plug-in's output tiles come in rows from the top:
// once a tile starting at row T is back in the image, no later one writes
// above T. A tile that does write above what was declared final spoils the
// streamed file, which is then written again after the run.
class FinalRows {
public:
    void committed(const VRect32& tile) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (tile.top < final_)
            spoiled_ = true;
        else
            final_ = tile.top;
        changed_.notify_all();
    }
    void finish(bool filtered) {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
        filtered_ = filtered;
        changed_.notify_all();
    }
    // The write's wait: true once the top rows are final, false when the
    // streamed file cannot be used.
    bool wait(int32_t rows) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return spoiled_ || finished_ || rows <= final_; });
        if (spoiled_ || (finished_ && !filtered_)) return false;
        return true;
    }
    bool spoiled() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return spoiled_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int32_t final_ = 0;
    bool spoiled_ = false, finished_ = false, filtered_ = false;
};

}  // namespace

std::string ResultMessage(OSErr result, const std::string& hostError) {
    const std::string code = " (error " + std::to_string(result) + ")";
    const std::string because = hostError.empty() ? "" : ": " + hostError;
    switch (result) {
    case userCanceledErr: return "cancelled";
    case memFullErr: return "not enough memory" + because + code;
    case filterBadParameters: return "the plug-in refused the filter parameters" + code;
    case errPlugInHostInsufficient: return "the host record lacks what the plug-in needs" + code;
    case errDialogUnavailable:
        return "the filter dialog is not available in this build; give settings as options or "
               "--play an action";
    case errNoDisplay:
        return "no display for the filter dialog; give settings as options or --play an action";
    case errSuiteUnavailable: return "a host suite the plug-in needs is not available" + code;
    case errDescriptorMalformed: return "the recorded descriptor is malformed" + code;
    case errHostGeneric:
        return (hostError.empty() ? std::string("the plug-in failed") : hostError) + code;
    case kHostBadRequest:
        return (hostError.empty()
                    ? std::string("the plug-in asked for pixels the host cannot serve")
                    : hostError) +
               code;
    default: return "the plug-in stopped with an error" + because + code;
    }
}

int RunZuvoHost(const std::vector<std::string>& args, const HostProgramEnvironment& env) {
    std::ostream& err = env.err;
    HostOptions options;
    std::string error;
    if (!ParseHostOptions(args, options, error)) {
        Say(err, error);
        return kExitBadInput;
    }
    if (options.help) {
        env.out << HostUsage();
        return kExitSuccess;
    }

    // What every image is played with: the recorded action, the settings
    // given as options over its keys, --dialog over its play info.
    std::optional<RecordedAction> action;
    if (!options.playPath.empty()) {
        RecordedAction played;
        if (!ReadActionFile(options.playPath, played, error)) {
            Say(err, error);
            return kExitBadInput;
        }
        for (const std::string& warning : MistypedKeys(played.descriptor))
            Say(err, "warning: " + options.playPath + ": " + warning);
        action = std::move(played);
    }
    if (!options.settings.empty()) {
        if (!action) action = RecordedAction{};
        for (const auto& [key, value] : options.settings.entries())
            action->descriptor.put(key, value);
    }
    if (options.dialog) {
        if (!action) action = RecordedAction{};
        action->playInfo = 1;
    }

    if (!CheckPaths(options, err)) return kExitBadInput;

    const std::string pluginPath = FindPluginPath(options.pluginPath);
    PluginMainProc entry = LoadPlugin(pluginPath, error);
    if (!entry) {
        Say(err, error);
        return kExitFilterFailed;
    }

    HostSettings settings;
    if (options.memoryBudget) settings.memoryBudget = *options.memoryBudget;
    settings.maxSpace = options.maxSpace;
    settings.tileWidth = options.tileWidth;
    settings.tileHeight = options.tileHeight;
    settings.scrollWheelZoom = options.scrollWheelZoom;
    settings.progressBar = env.progressBar;
    settings.messages = &err;
    settings.abortAfterProgress = env.abortAfterProgress;
    FilterHost host(entry, settings);
    if (action) KeepOneKindOn(options.settings, *action, host.registry(), err);

    if (options.about) {
        if (const int16_t result = host.about()) {
            Say(err, "about: " + ResultMessage(result, ""));
            return kExitFilterFailed;
        }
    }

    for (const auto& [input, output] : options.images) {
        HostImage image;
        // The image layer's messages name the file.
        if (!ReadImage(input, image, error, settings.memoryBudget)) {
            Say(err, error);
            return kExitBadInput;
        }
        std::string warning;
        if (!PrepareOutput(output, image, error, warning)) {
            Say(err, error);
            return kExitBadInput;
        }
        if (!warning.empty()) Say(err, "warning: " + warning);
        ImageModeInfo mode;
        if (!HostImageMode(image, mode, error)) {
            Say(err, input + ": " + error);
            return kExitBadInput;
        }
        std::vector<uint8_t> selection;
        if (!options.selectionPath.empty()) {
            if (!ReadSelection(options.selectionPath, image.width, image.height, selection,
                               error)) {
                Say(err, error);
                return kExitBadInput;
            }
        }
        // The output is written beside the run, each band of rows as soon
        // as the filter is done with it.
        FinalRows finalRows;
        bool written = false;
        std::string writeError;
        std::thread writer([&] {
            written = WriteImage(output, image, writeError,
                                 [&](int32_t rows) { return finalRows.wait(rows); });
        });
        const RunReport report =
            host.runFilter(image, options.selectionPath.empty() ? nullptr : &selection,
                           action ? &*action : nullptr, input,
                           [&](const VRect32& tile) { finalRows.committed(tile); });
        finalRows.finish(report.result == noErr);
        writer.join();
        if (report.result != noErr) {
            // The image or selection was refused before the plug-in saw it.
            if (report.failedSelector < 0) {
                Say(err, input + ": " + report.hostError);
                return kExitBadInput;
            }
            Say(err, input + ": " + ResultMessage(report.result, report.hostError) + "; " + output +
                         " was not written");
            return report.result == userCanceledErr ? kExitCancelled : kExitFilterFailed;
        }
        if (!written && finalRows.spoiled()) written = WriteImage(output, image, writeError);
        if (!written) {
            Say(err, writeError);
            return kExitFilterFailed;
        }
        if (!options.recordPath.empty()) {
            if (!report.recorded) {
                Say(err, "the plug-in recorded no descriptor; " + options.recordPath +
                             " was not written");
                return kExitFilterFailed;
            }
            // Played back, a recorded step repeats the run without the dialog.
            if (!WriteActionFile(options.recordPath, RecordedAction{0, *report.recorded}, error)) {
                Say(err, error);
                return kExitFilterFailed;
            }
        }
    }
    return kExitSuccess;
}
