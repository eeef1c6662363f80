#include "HostProgram.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <optional>

#include "ActionFile.h"
#include "FilterHost.h"
#include "HostOptions.h"
#include "ImageFile.h"
#include "PluginModule.h"
#include "TileServer.h"

namespace {

// The path with its folder resolved; the file itself need not exist.
std::string Canonical(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved)) return resolved;
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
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
        return "the filter dialog is not available in this build; give settings as options or --play an action";
    case errSuiteUnavailable: return "a host suite the plug-in needs is not available" + code;
    case errDescriptorMalformed: return "the recorded descriptor is malformed" + code;
    case errHostGeneric:
        return (hostError.empty() ? std::string("the plug-in failed") : hostError) + code;
    case kHostBadRequest:
        return (hostError.empty() ? std::string("the plug-in asked for pixels the host cannot serve")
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
        err << "zuvo-host: " << error << "\n";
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
            err << "zuvo-host: " << error << "\n";
            return kExitBadInput;
        }
        action = std::move(played);
    }
    if (!options.settings.entries.empty()) {
        if (!action) action = RecordedAction{};
        for (const auto& [key, value] : options.settings.entries) action->descriptor.put(key, value);
    }
    if (options.dialog) {
        if (!action) action = RecordedAction{};
        action->playInfo = 1;
    }

    // No output may overwrite a file the run reads.
    for (const auto& [input, output] : options.images) {
        for (const auto& [otherInput, unused] : options.images) {
            if (SameFile(output, otherInput)) {
                err << "zuvo-host: the output " << output << " is the input " << otherInput
                    << "; the input is never overwritten\n";
                return kExitBadInput;
            }
        }
        for (const std::string& read : {options.selectionPath, options.playPath}) {
            if (!read.empty() && SameFile(output, read)) {
                err << "zuvo-host: the output " << output << " is the file " << read
                    << " that the run reads\n";
                return kExitBadInput;
            }
        }
    }
    // The action is written after the images, so it may overwrite neither
    // an image the run writes nor a file it reads.
    if (!options.recordPath.empty()) {
        for (const auto& [input, output] : options.images) {
            if (SameFile(options.recordPath, input)) {
                err << "zuvo-host: --record " << options.recordPath << " is the input " << input << "\n";
                return kExitBadInput;
            }
            if (SameFile(options.recordPath, output)) {
                err << "zuvo-host: --record " << options.recordPath << " is the output " << output << "\n";
                return kExitBadInput;
            }
        }
        if (!options.selectionPath.empty() && SameFile(options.recordPath, options.selectionPath)) {
            err << "zuvo-host: --record " << options.recordPath << " is the selection "
                << options.selectionPath << "\n";
            return kExitBadInput;
        }
    }

    const std::string pluginPath = FindPluginPath(options.pluginPath);
    PluginMainProc entry = LoadPlugin(pluginPath, error);
    if (!entry) {
        err << "zuvo-host: " << error << "\n";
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

    if (options.about) {
        if (const int16_t result = host.about()) {
            err << "zuvo-host: about: " << ResultMessage(result, "") << "\n";
            return kExitFilterFailed;
        }
    }

    for (const auto& [input, output] : options.images) {
        HostImage image;
        // The image layer's messages name the file.
        if (!ReadImage(input, image, error, settings.memoryBudget)) {
            err << "zuvo-host: " << error << "\n";
            return kExitBadInput;
        }
        std::string warning;
        if (!PrepareOutput(output, image, error, warning)) {
            err << "zuvo-host: " << error << "\n";
            return kExitBadInput;
        }
        if (!warning.empty()) err << "zuvo-host: warning: " << warning << "\n";
        ImageModeInfo mode;
        if (!HostImageMode(image, mode, error)) {
            err << "zuvo-host: " << input << ": " << error << "\n";
            return kExitBadInput;
        }
        std::vector<uint8_t> selection;
        if (!options.selectionPath.empty()) {
            if (!ReadSelection(options.selectionPath, image.width, image.height, selection, error)) {
                err << "zuvo-host: " << error << "\n";
                return kExitBadInput;
            }
        }
        const RunReport report = host.runFilter(image, options.selectionPath.empty() ? nullptr : &selection,
                                                action ? &*action : nullptr, input);
        if (report.result != noErr) {
            // The image or selection was refused before the plug-in saw it.
            if (report.failedSelector < 0) {
                err << "zuvo-host: " << input << ": " << report.hostError << "\n";
                return kExitBadInput;
            }
            err << "zuvo-host: " << input << ": " << ResultMessage(report.result, report.hostError)
                << "; " << output << " was not written\n";
            return report.result == userCanceledErr ? kExitCancelled : kExitFilterFailed;
        }
        if (!WriteImage(output, image, error)) {
            err << "zuvo-host: " << error << "\n";
            return kExitFilterFailed;
        }
        if (!options.recordPath.empty()) {
            if (!report.recorded) {
                err << "zuvo-host: the plug-in recorded no descriptor; " << options.recordPath
                    << " was not written\n";
                return kExitFilterFailed;
            }
            // Played back, a recorded step repeats the run without the dialog.
            if (!WriteActionFile(options.recordPath, RecordedAction{0, *report.recorded}, error)) {
                err << "zuvo-host: " << error << "\n";
                return kExitFilterFailed;
            }
        }
    }
    return kExitSuccess;
}
