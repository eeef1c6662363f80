#include "AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) close(fd_);
    if (!path_.empty()) unlink(path_.c_str());
}

bool AtomicFile::create(const std::string& target, std::string& detail) {
    // Not mkstemp: its 0600 would need the umask read back, which is process-wide.
    static std::mt19937_64 generator{std::random_device{}()};
    static std::mutex generatorMutex;
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint64_t token;
        {
            std::lock_guard lock(generatorMutex);
            token = generator();
        }
        char suffix[16];
        snprintf(suffix, sizeof suffix, ".tmp-%06llx", static_cast<unsigned long long>(token & 0xFFFFFF));
        std::string candidate = target + suffix;
        const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            path_ = std::move(candidate);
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
    const int syncError = errno;
    const bool closed = close(fd_) == 0;
    const int closeError = errno;
    fd_ = -1;
    if (!synced || !closed) {
        detail = std::strerror(synced ? closeError : syncError);
        return false;
    }
    if (rename(path_.c_str(), target.c_str()) != 0) {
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
        pos = path.find('/', pos + 1);
        const std::string part = path.substr(0, pos);
        if (part.empty()) continue;
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot make the folder " + part + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "cannot make the folder " + path + ": not a folder";
        return false;
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& contents, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    struct stat st;
    if (!in || (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        error = "cannot read " + path + ": " +
                (in ? std::string("it is a folder") : std::string(std::strerror(errno)));
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    contents = std::move(s).str();
    return true;
}
