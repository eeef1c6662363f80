/*
 * Replaces files through a temporary file and a rename, and holds the folder and whole-file
 * helpers that go with it. WriteFileAtomically drives one AtomicFile: create() resolves the target
 * and opens the temporary, the loop fills it, and commit() renames it into place. Every failure
 * simply returns, because the destructor removes whatever fd_ and path_ still name. CheckWritePath
 * shares the same link resolution but creates nothing, so a bad path can be reported before any
 * work is done.
 */
#include "AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

// The two members are tested separately because commit() gives up the descriptor before the
// rename: after a failed rename fd_ is -1 while path_ still names the file to delete.
AtomicFile::~AtomicFile() {
    if (fd_ >= 0) close(fd_);
    if (!path_.empty()) unlink(path_.c_str());
}

namespace {

// "a/b" gives "a", "/x" gives "/" and a bare "x" gives ".", so the result can be passed to stat or
// joined with a name.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool ResolveWriteTarget(const std::string& path, std::string& resolved, std::string& detail) {
    // Each pass looks at one name and follows at most one link. Passes 0 to 40 allow 40 links plus
    // the file at their end; a loop of links uses them up and fails.
    std::string p = path;
    // The kernel's own bound on links in a path.
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st;
        // lstat sees the link itself where stat would follow it. ENOENT is a success, since a new
        // file or the missing end of a link can still be created; a missing folder also passes
        // here and is left to CheckWritePath or open.
        if (lstat(p.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                detail = std::strerror(errno);
                return false;
            }
            resolved = p;
            return true;
        }
        if (S_ISLNK(st.st_mode)) {
            // readlink neither terminates nor reports truncation. With one spare byte, a 5-byte
            // link has a buffer of 6, and a result of 6 means the link has grown since lstat.
            std::string link(size_t(st.st_size) + 1, '\0');
            const ssize_t n = readlink(p.c_str(), link.data(), link.size());
            if (n < 0 || size_t(n) >= link.size()) {
                detail = n < 0 ? std::strerror(errno) : "the link changed while it was read";
                return false;
            }
            link.resize(size_t(n));
            // A relative link counts from the folder that holds it: /a/b pointing to "c" becomes
            // /a/c.
            p = (!link.empty() && link[0] == '/') ? link : FolderOf(p) + "/" + link;
            continue;
        }
        if (S_ISREG(st.st_mode)) {
            resolved = p;
            return true;
        }
        detail = S_ISDIR(st.st_mode) ? "it is a folder" : "it exists and is not a regular file";
        return false;
    }
    detail = "too many levels of symbolic links";
    return false;
}

bool CheckWritePath(const std::string& path, std::string& resolved, std::string& detail) {
    if (!ResolveWriteTarget(path, resolved, detail)) return false;
    const std::string folder = FolderOf(resolved);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) {
        detail = errno == ENOENT ? "its folder " + folder + " does not exist"
                                 : "its folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        detail = folder + " is not a folder";
        return false;
    }
    return true;
}

bool AtomicFile::create(const std::string& target, std::string& detail) {
    std::string resolved;
    if (!ResolveWriteTarget(target, resolved, detail)) return false;
    // Not mkstemp: its 0600 would need the umask read back, which is process-wide.
    static std::mt19937_64 generator{std::random_device{}()};
    // The generator is shared by all AtomicFile objects, and drawing from it changes its state, so
    // concurrent create() calls take turns.
    static std::mutex generatorMutex;
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint64_t token;
        {
            std::lock_guard lock(generatorMutex);
            token = generator();
        }
        char suffix[16];
        // The mask keeps 24 bits, hence exactly six digits: 11 characters and the terminator fit
        // the 16 bytes.
        snprintf(suffix, sizeof suffix, ".tmp-%06llx",
                 static_cast<unsigned long long>(token & 0xFFFFFF));
        std::string candidate = resolved + suffix;
        // O_EXCL makes the open fail if the name is taken, so an existing file is never truncated;
        // only that error leads to another name.
        const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            path_ = std::move(candidate);
            resolved_ = std::move(resolved);
            return true;
        }
        if (errno != EEXIST) {
            detail = std::strerror(errno);
            return false;
        }
    }
    detail = "no free temporary name";
    return false;
}

bool AtomicFile::commit(const std::string& target, std::string& detail) {
    // Errors of delayed writes show up only here.
    const bool synced = fsync(fd_) == 0;
    // errno is saved at once because close may overwrite it. When both calls fail, the flush error
    // is the one reported.
    const int syncError = errno;
    const bool closed = close(fd_) == 0;
    const int closeError = errno;
    // Cleared even when close failed, so that the destructor does not close a number that may
    // since belong to another file.
    fd_ = -1;
    if (!synced || !closed) {
        detail = std::strerror(synced ? closeError : syncError);
        return false;
    }
    if (rename(path_.c_str(), resolved_.c_str()) != 0) {
        detail = std::strerror(errno);
        return false;
    }
    path_.clear();
    return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view contents, std::string& error) {
    AtomicFile file;
    std::string detail;
    bool ok = file.create(path, detail);
    const char* p = contents.data();
    size_t left = contents.size();
    while (ok && left > 0) {
        // write may take only part of the data, so the loop moves on by what was accepted. Empty
        // contents skip the loop and still commit an empty file.
        const ssize_t n = write(file.fd(), p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            detail = std::strerror(errno);
            ok = false;
            break;
        }
        p += n;
        left -= size_t(n);
    }
    if (ok) ok = file.commit(path, detail);
    if (!ok) error = "cannot write " + path + ": " + detail;
    return ok;
}

bool MakeDirectories(const std::string& path, std::string& error) {
    if (path.empty()) return true;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // The search starts past the first character, so "/a/b" yields "/a" and then, when no
        // slash is left, the whole path.
        pos = path.find('/', pos + 1);
        const std::string part = path.substr(0, pos);
        if (part.empty()) continue;
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot make the folder " + part + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat st;
    // EEXIST above is also what mkdir reports for a plain file of that name, so the end result has
    // to be checked.
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "cannot make the folder " + path + ": not a folder";
        return false;
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& contents, std::string& error,
                   size_t maxBytes, const char* what) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    std::string reason;
    bool tooLarge = false;
    const bool known = fstat(fd, &st) == 0;
    if (known && S_ISDIR(st.st_mode)) {
        reason = "it is a folder";
    } else if (known && S_ISREG(st.st_mode) && uint64_t(st.st_size) > maxBytes) {
        reason = "it is " + std::to_string(st.st_size) + " bytes";
        tooLarge = true;
    }
    std::string text;
    // A pipe has no size to look at first: stop one byte past the limit.
    char buffer[65536];
    while (reason.empty()) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = std::strerror(errno);
            break;
        }
        if (n == 0) break;
        text.append(buffer, size_t(n));
        // A file can also grow after fstat, so the bound is checked again on what was really read.
        // contents is assigned only on success.
        if (text.size() > maxBytes) {
            reason = "it holds more than " + std::to_string(maxBytes) + " bytes";
            tooLarge = true;
        }
    }
    close(fd);
    if (!reason.empty()) {
        error = "cannot read " + path + ": " + reason;
        if (tooLarge)
            error += "; " + std::string(what) + " may hold at most " + std::to_string(maxBytes) +
                     " bytes";
        return false;
    }
    contents = std::move(text);
    return true;
}
