// Recorded action files (--play, --record) and the typed text lines they
// share with the registry file.
//
//   zuvo-action 1
//   playInfo 0
//   onOf bool 1
//   numB int 8
//   list ints 32767 0 0 32767
//   fact unitfloat unit 1
//
// The first line names the format and its version, the second the play info
// (1: show the dialog), then one line per key in the order of the
// descriptor. A key or unit is four printable characters, or 0x and eight
// hex digits for a code that has none. Blank lines and lines starting with
// '#' are skipped. Anything else is an error naming the line: a malformed
// file is never guessed at.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "HostDescriptor.h"

// The plug-in writes 14 keys in under 300 bytes; files far beyond that are
// refused before they are parsed, so that a hostile file costs little.
constexpr size_t kMaxActionFileBytes = 64 * 1024;
constexpr size_t kMaxActionKeys = 1000;

struct RecordedAction {
    int16_t playInfo = 0;
    HostDescriptor descriptor;
    bool operator==(const RecordedAction& other) const = default;
};

std::string FormatAction(const RecordedAction& action);
// False with "line N: ..." in error.
bool ParseAction(std::string_view text, RecordedAction& action, std::string& error);

bool ReadActionFile(const std::string& path, RecordedAction& action, std::string& error);

// One message for each key the plug-in reads whose value has another type
// (or another number of integers): the plug-in skips such a key silently.
std::vector<std::string> MistypedKeys(const HostDescriptor& descriptor);
bool WriteActionFile(const std::string& path, const RecordedAction& action, std::string& error);

// One typed line, "KEY TYPE VALUE...", without its line end.
std::string FormatDescriptorLine(DescriptorKeyID key, const DescriptorValue& value);
bool ParseDescriptorLine(std::string_view line, DescriptorKeyID& key, DescriptorValue& value,
                         std::string& error);

// "abcD" for a printable code, "0x0000002A" otherwise; and back.
std::string FormatCode(uint32_t code);
bool ParseCode(std::string_view text, uint32_t& code);
