#include "AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

bool WriteFileAtomically(const std::string& path, std::string_view contents, std::string& error) {
    std::string temp = path + ".tmp-XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    temp.assign(name.data());
    const char* p = contents.data();
    size_t left = contents.size();
    bool ok = true;
    while (ok && left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= size_t(n);
    }
    int savedErrno = errno;
    if (ok && fsync(fd) != 0) ok = false, savedErrno = errno;
    // mkstemp makes the file 0600; a written file gets the usual mode.
    const mode_t mask = umask(0);
    umask(mask);
    if (ok && fchmod(fd, 0666 & ~mask) != 0) ok = false, savedErrno = errno;
    if (close(fd) != 0 && ok) ok = false, savedErrno = errno;
    if (ok && rename(temp.c_str(), path.c_str()) != 0) ok = false, savedErrno = errno;
    if (!ok) {
        unlink(temp.c_str());
        error = "cannot write " + path + ": " + std::strerror(savedErrno);
    }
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
