// Whole-file writes that never leave a partial file behind: the contents go
// to a temporary file beside the target, which is renamed over it only once
// it is complete and flushed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A temporary file beside a target, filled through fd() and renamed over the
// target by commit(); removed on every other path. Details of failures are
// the system's error text, for the caller's own message.
//
// A target that is a symbolic link is followed: the file it names is
// replaced (the temporary sits beside that file) and the link stays. A
// target that exists but is no regular file (a folder, a device, a FIFO) is
// refused: renaming over it would replace the node itself.
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Created with mode 0666, so the umask applies as for any new file.
    bool create(const std::string& target, std::string& detail);
    int fd() const { return fd_; }
    // Flushes, closes and renames over the file create() resolved target to.
    bool commit(const std::string& target, std::string& detail);

private:
    int fd_ = -1;
    std::string path_;
    std::string resolved_;
};

// The file a write to path replaces: path with its symbolic links followed
// (the last one may name a file not yet there). False with the reason when
// that is an existing file that is not a regular one.
bool ResolveWriteTarget(const std::string& path, std::string& resolved, std::string& detail);
// The same, and false too when the resolved file's folder is missing or no
// folder: what can be known before any work is done for the write.
bool CheckWritePath(const std::string& path, std::string& resolved, std::string& detail);

bool WriteFileAtomically(const std::string& path, std::string_view contents, std::string& error);

// Makes path and its missing parents (mode 0700 for new folders).
bool MakeDirectories(const std::string& path, std::string& error);

// The whole file, or false with a message; a file of more than maxBytes is
// refused before it is read, naming what (for example "an action file").
bool ReadWholeFile(const std::string& path, std::string& contents, std::string& error,
                   size_t maxBytes = SIZE_MAX, const char* what = "a file");
