/*
 * Keeps descriptors under string keys in memory and mirrors the persistent ones to a text file, so
 * that they outlast the process. The constructor fills the map from that file through Parse; put
 * and erase change the map and, when a persistent entry is touched, have save write the whole file
 * again from Format's text. The suite's callbacks carry no context argument, so they find their
 * registry through one process-wide pointer, which has to be set before a plug-in calls them. That
 * pointer is atomic, but no lock is taken here around the entries themselves.
 */
#include "HostRegistry.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ActionFile.h"
#include "AtomicFile.h"

namespace {

constexpr std::string_view kHeader = "zuvo-registry 1";

std::atomic<HostRegistry*> gCurrentRegistry{nullptr};

// A key is written on a line of its own: it must stay one readable word.
bool KeyWritable(const std::string& key) {
    if (key.empty()) return false;
    // Passes '!' to '~'. A byte above 0x7F fails whether char is signed (negative, so below the
    // space) or unsigned (above '~').
    for (char c : key)
        if (c <= ' ' || c > '~') return false;
    return true;
}

OSErr RegistryRegister(const char* key, PIActionDescriptor descriptor, Boolean isPersistent) {
    HostRegistry* registry = gCurrentRegistry.load();
    if (!registry || !key || !descriptor) return errHostGeneric;
    return registry->put(key, *descriptor, isPersistent != 0);
}

OSErr RegistryErase(const char* key) {
    HostRegistry* registry = gCurrentRegistry.load();
    if (!registry || !key) return errHostGeneric;
    return registry->erase(key);
}

// The result is cleared before the lookup, so a failed call leaves null there. On success the
// caller gets a new copy of its own: changing it does not touch the stored entry, and no pointer
// to it is kept here.
OSErr RegistryGet(const char* key, PIActionDescriptor* descriptor) {
    HostRegistry* registry = gCurrentRegistry.load();
    if (!descriptor) return errHostGeneric;
    *descriptor = nullptr;
    if (!registry || !key) return errHostGeneric;
    HostDescriptor found;
    if (OSErr err = registry->get(key, found)) return err;
    *descriptor = new HostDescriptor(std::move(found));
    return noErr;
}

PSDescriptorRegistryProcs gRegistrySuite = {RegistryRegister, RegistryErase, RegistryGet};

}  // namespace

// A missing file is the normal first start and gives no warning. A file that fails any check
// leaves the registry empty rather than half filled, because entries are parsed into a separate
// map first.
HostRegistry::HostRegistry(std::string path, std::ostream* warnings)
    : path_(std::move(path)), warnings_(warnings) {
    struct stat st;
    if (path_.empty() || stat(path_.c_str(), &st) != 0) return;  // nothing stored yet
    std::string text, error;
    std::map<std::string, HostDescriptor> loaded;
    // Reading a FIFO or a device would wait or never end.
    if (!S_ISREG(st.st_mode)) error = "not a regular file";
    if (!error.empty() ||
        !ReadWholeFile(path_, text, error, kMaxRegistryFileBytes, "a registry file") ||
        !Parse(text, loaded, error)) {
        if (warnings_)
            *warnings_ << "zuvo-host: warning: ignoring the broken registry file " << path_ << " ("
                       << error << "); it is rewritten at the next change\n";
        return;
    }
    // Loaded entries are marked persistent again; otherwise the next save would drop them from the
    // file.
    for (auto& [key, descriptor] : loaded) entries_[key] = Entry{std::move(descriptor), true};
}

OSErr HostRegistry::put(const std::string& key, const HostDescriptor& descriptor, bool persistent) {
    // The key's form matters only for entries that reach the file; a transient entry may have any
    // key.
    if (persistent && !KeyWritable(key)) return errHostGeneric;
    const auto found = entries_.find(key);
    const bool wasPersistent = found != entries_.end() && found->second.persistent;
    // The same persistent entry again changes nothing the file holds: a run
    // with the settings of the last one does not pay a synced rewrite.
    if (persistent && wasPersistent && found->second.descriptor == descriptor) return noErr;
    entries_[key] = Entry{descriptor, persistent};
    // Replacing a persistent entry with a transient one must also rewrite the file, or the old
    // value would come back at the next start.
    if ((persistent || wasPersistent) && !save()) return errHostGeneric;
    return noErr;
}

OSErr HostRegistry::get(const std::string& key, HostDescriptor& descriptor) const {
    auto it = entries_.find(key);
    if (it == entries_.end()) return errKeyNotFound;
    descriptor = it->second.descriptor;
    return noErr;
}

OSErr HostRegistry::erase(const std::string& key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return errKeyNotFound;
    // Read before the erase, which invalidates the iterator.
    const bool persistent = it->second.persistent;
    entries_.erase(it);
    if (persistent && !save()) return errHostGeneric;
    return noErr;
}

bool HostRegistry::save() {
    std::map<std::string, HostDescriptor> persistent;
    for (const auto& [key, entry] : entries_)
        if (entry.persistent) persistent[key] = entry.descriptor;
    std::string error;
    // For "/a/b/registry.v1" the folder "/a/b" is created first. A bare file name or one directly
    // under "/" needs no folder. An empty path counts as a failed save.
    const size_t slash = path_.rfind('/');
    if (path_.empty() ||
        (slash != std::string::npos && slash > 0 &&
         !MakeDirectories(path_.substr(0, slash), error)) ||
        !WriteFileAtomically(path_, Format(persistent), error)) {
        if (warnings_)
            *warnings_ << "zuvo-host: warning: the registry was not saved: " << error << "\n";
        return false;
    }
    return true;
}

std::string HostRegistry::DefaultPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // The variable counts only when it names an absolute path.
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        // An unset or empty HOME falls back to the user's password entry, then to /tmp.
        if (!home || !*home) {
            const passwd* pw = getpwuid(getuid());
            home = pw ? pw->pw_dir : "/tmp";
        }
        base = std::string(home) + "/.config";
    }
    return base + "/zuvo-host/registry.v1";
}

// Must stay in step with Parse. Every line ends in a line break, the last one too, since Parse
// refuses an unfinished line. With no entries the text is the header alone, which Parse accepts.
std::string HostRegistry::Format(const std::map<std::string, HostDescriptor>& entries) {
    std::string text = std::string(kHeader) + "\n";
    for (const auto& [key, descriptor] : entries) {
        text += "entry " + key + "\n";
        for (const auto& [k, v] : descriptor.entries()) text += FormatDescriptorLine(k, v) + "\n";
        text += "end\n";
    }
    return text;
}

// The caller's map is replaced only after the whole text has passed; on failure it is untouched
// and error says why.
bool HostRegistry::Parse(std::string_view text, std::map<std::string, HostDescriptor>& entries,
                         std::string& error) {
    std::map<std::string, HostDescriptor> parsed;
    std::string current;
    bool inEntry = false;
    bool sawHeader = false;
    size_t number = 0;
    size_t keys = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            error = "the last line is incomplete";
            return false;
        }
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        const std::string where = "line " + std::to_string(number) + ": ";
        // The header and "end" lines are free: an entry with three keys counts as 4. Exactly
        // kMaxRegistryKeys lines pass, and the next one fails before it is parsed.
        if (sawHeader && line != "end" && ++keys > kMaxRegistryKeys) {
            error = where + "more than " + std::to_string(kMaxRegistryKeys) +
                    " entries and keys; a registry file may hold at most that many";
            return false;
        }
        if (!sawHeader) {
            if (line != kHeader) {
                error = where + "expected \"zuvo-registry 1\"";
                return false;
            }
            sawHeader = true;
        } else if (!inEntry) {
            // "entry " is 6 characters long, so a line of just that size names no key.
            if (line.substr(0, 6) != "entry " || line.size() == 6) {
                error = where + "expected \"entry KEY\"";
                return false;
            }
            current = std::string(line.substr(6));
            if (!KeyWritable(current) || parsed.count(current)) {
                error = where + "bad or repeated key";
                return false;
            }
            // Creates the entry at once, so that one without any keys is kept and a later repeat
            // of its name is caught.
            parsed[current];
            inEntry = true;
        } else if (line == "end") {
            inEntry = false;
        } else {
            DescriptorKeyID key;
            DescriptorValue value;
            std::string why;
            if (!ParseDescriptorLine(line, key, value, why)) {
                error = where + why;
                return false;
            }
            // Checked before put, which would let the later value replace the earlier one
            // unnoticed.
            if (parsed[current].find(key)) {
                error = where + "key given twice";
                return false;
            }
            parsed[current].put(key, std::move(value));
        }
    }
    // Catches a text that stops between lines, which the line break check above cannot see.
    if (!sawHeader || inEntry) {
        error = sawHeader ? "the last entry has no end" : "empty file";
        return false;
    }
    entries = std::move(parsed);
    return true;
}

// Ownership stays with the caller: the registry must outlive its time as the current one. Storing
// null detaches it, after which the callbacks answer errHostGeneric.
void SetCurrentRegistry(HostRegistry* registry) { gCurrentRegistry.store(registry); }
PSDescriptorRegistryProcs* HostRegistrySuite() { return &gRegistrySuite; }
