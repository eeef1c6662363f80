// The descriptor registry. Persistent entries are kept in a file, by default
// $XDG_CONFIG_HOME/zuvo-host/registry.v1 (~/.config when the variable is
// unset), rewritten atomically at every change of a persistent entry (putting
// the same descriptor again is no change):
//
//   zuvo-registry 1
//   entry 197a3e20-db4b-11e5-a837-0800200c9a66
//   numB int 8          (typed lines as in action files)
//   end
//
// A broken file is ignored with a warning and replaced at the next change;
// so is one beyond the limits below, far above the one entry of 14 keys the
// plug-in keeps there.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <string_view>

#include "HostDescriptor.h"

constexpr size_t kMaxRegistryFileBytes = 1024 * 1024;
constexpr size_t kMaxRegistryKeys = 10000;  // over all entries, each entry counted too

class HostRegistry {
public:
    // Loads path; warnings go to warnings (may be null).
    HostRegistry(std::string path, std::ostream* warnings);

    OSErr put(const std::string& key, const HostDescriptor& descriptor, bool persistent);
    OSErr get(const std::string& key, HostDescriptor& descriptor) const;
    OSErr erase(const std::string& key);
    const std::string& path() const { return path_; }

    static std::string DefaultPath();
    static std::string Format(const std::map<std::string, HostDescriptor>& entries);
    static bool Parse(std::string_view text, std::map<std::string, HostDescriptor>& entries,
                      std::string& error);

private:
    struct Entry {
        HostDescriptor descriptor;
        bool persistent = false;
    };
    bool save();
    std::string path_;
    std::ostream* warnings_;
    std::map<std::string, Entry> entries_;
};

// The registry the suite works on (none: every call fails).
void SetCurrentRegistry(HostRegistry* registry);
PSDescriptorRegistryProcs* HostRegistrySuite();
