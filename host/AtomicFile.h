// Whole-file writes that never leave a partial file behind: the contents go
// to a temporary file beside the target, which is renamed over it only once
// it is complete and flushed.
#pragma once

#include <string>
#include <string_view>

// A temporary file beside a target, filled through fd() and renamed over the
// target by commit(); removed on every other path. Details of failures are
// the system's error text, for the caller's own message.
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Created with mode 0666, so the umask applies as for any new file.
    bool create(const std::string& target, std::string& detail);
    int fd() const { return fd_; }
    // Flushes, closes and renames over target.
    bool commit(const std::string& target, std::string& detail);

private:
    int fd_ = -1;
    std::string path_;
};

bool WriteFileAtomically(const std::string& path, std::string_view contents, std::string& error);

// Makes path and its missing parents (mode 0700 for new folders).
bool MakeDirectories(const std::string& path, std::string& error);

// The whole file, or false with a message.
bool ReadWholeFile(const std::string& path, std::string& contents, std::string& error);
