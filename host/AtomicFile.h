// Whole-file writes that never leave a partial file behind: the contents go
// to a temporary file beside the target, which is renamed over it only once
// it is complete and flushed.
#pragma once

#include <string>
#include <string_view>

bool WriteFileAtomically(const std::string& path, std::string_view contents, std::string& error);

// Makes path and its missing parents (mode 0700 for new folders).
bool MakeDirectories(const std::string& path, std::string& error);

// The whole file, or false with a message.
bool ReadWholeFile(const std::string& path, std::string& contents, std::string& error);
