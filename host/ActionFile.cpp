/*
 * Converts a recorded action between its in-memory form and a line-based text file, and compares
 * its keys with the types the plug-in reads. A file is read whole, split into lines and then
 * words, and must give a header, a playInfo line and one descriptor entry a line, in that order;
 * blank lines and lines starting with # may stand anywhere. The Format and Parse functions mirror
 * each other, so a change to one side of the syntax needs its counterpart on the other. Parsers
 * answer false on bad input, with a message where they take an error string.
 */
#include "ActionFile.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "AtomicFile.h"
#include "StoredSettings.h"

namespace {

constexpr std::string_view kActionHeader = "zuvo-action";
constexpr int kActionVersion = 1;

// Runs of spaces and tabs count as one break, so no word is empty. The words are views into the
// caller's text and are valid only as long as that text is.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        // Trailing blanks bring start to the end of the line, where there is no word left to add.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

template <typename T>
bool ParseNumber(std::string_view text, T& value) {
    if (text.empty()) return false;
    const char* first = text.data();
    // from_chars takes no '+'; a leading '+' would otherwise be an error in
    // one place and accepted in another.
    const auto [end, ec] = std::from_chars(first, first + text.size(), value);
    // The number must use up the whole text: 12x converts to 12 but stops at the x, so it fails. A
    // value too large for T fails through ec.
    return ec == std::errc() && end == first + text.size();
}

bool ParseDouble(std::string_view text, double& value) {
    if (!ParseNumber(text, value)) return false;
    // from_chars also accepts inf and nan, which no setting may hold.
    return std::isfinite(value);
}

std::string FormatDouble(double value) {
    char buffer[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // whatever the locale; 64 characters are ample for that.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// Splits text into lines, dropping a final empty one and '\r' before '\n'.
std::vector<std::string_view> Lines(std::string_view text) {
    // Empty lines inside the text are kept, because ParseAction derives the line numbers in its
    // messages from the index. "a\n\nb" gives three lines, the second empty.
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // For a last line without '\n' this goes one past the size, which ends the loop as well.
        start = end + 1;
    }
    return lines;
}

bool Skipped(std::string_view line) {
    const auto words = Words(line);
    // empty() must be tested first, as words[0] does not exist on a blank line; front() is then
    // valid because Words gives no empty word.
    return words.empty() || words[0].front() == '#';
}

}  // namespace

// Writes the code as four characters, highest byte first, or as 0x and eight hex digits when a
// byte is a blank or not printable ASCII. 0x54657374 becomes Test, while 0x54650074 stays in hex.
// A blank inside a code would split it into two words on reading.
std::string FormatCode(uint32_t code) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char(code >> shift);
        // Bytes from 0x80 up go to hex whether char is signed (they are negative, below ' ') or
        // unsigned (they are above '~').
        if (c <= ' ' || c > '~') {
            // Two characters of prefix, eight digits and the terminating zero.
            char hex[11];
            std::snprintf(hex, sizeof hex, "0x%08X", code);
            return hex;
        }
        s.push_back(c);
    }
    // A key that itself looks like a hex code would not read back as text.
    if (s.rfind("0x", 0) == 0) {
        char hex[11];
        std::snprintf(hex, sizeof hex, "0x%08X", code);
        return hex;
    }
    return s;
}

// The length picks the form: ten characters starting with 0x are hex, four are the code itself,
// anything else fails. code may have been changed even when the answer is false.
bool ParseCode(std::string_view text, uint32_t& code) {
    if (text.size() == 10 && text.substr(0, 2) == "0x") {
        const char* first = text.data() + 2;
        const auto [end, ec] = std::from_chars(first, first + 8, code, 16);
        // All eight characters must be hex digits; from_chars would otherwise stop at the first
        // one that is not and still report success.
        return ec == std::errc() && end == first + 8;
    }
    if (text.size() != 4) return false;
    code = 0;
    for (char c : text) {
        if (c <= ' ' || c > '~') return false;
        code = (code << 8) | uint8_t(c);
    }
    return true;
}

std::string FormatDescriptorLine(DescriptorKeyID key, const DescriptorValue& value) {
    std::string line = FormatCode(key);
    // A line starting with '#' reads as a comment.
    if (line[0] == '#') {
        char hex[11];
        std::snprintf(hex, sizeof hex, "0x%08X", key);
        line = hex;
    }
    switch (value.type) {
    case DescriptorType::Boolean: line += value.boolean ? " bool 1" : " bool 0"; break;
    case DescriptorType::Integer:
        line += " int ";
        line += std::to_string(value.integer);
        break;
    case DescriptorType::Integers:
        line += " ints";
        for (int32_t i : value.integers) {
            line += ' ';
            line += std::to_string(i);
        }
        break;
    case DescriptorType::UnitFloat:
        // Unlike the key, a unit may begin with '#', since Skipped looks only at the first word of
        // a line.
        line += " unitfloat " + FormatCode(value.unit) + " " + FormatDouble(value.number);
        break;
    }
    return line;
}

// Splits the line into key, type and values: "Test ints 1 2 3 4" gives the key Test and a list of
// four. On failure key may already be overwritten, but value is assigned only after its text has
// passed.
bool ParseDescriptorLine(std::string_view line, DescriptorKeyID& key, DescriptorValue& value,
                         std::string& error) {
    const auto words = Words(line);
    // Two words are enough here, because a key followed by ints alone is an empty list, just as
    // FormatDescriptorLine writes it. The other types check their own number of values.
    if (words.size() < 2) {
        error = "expected a key, a type and a value";
        return false;
    }
    if (!ParseCode(words[0], key)) {
        error =
            "bad key '" + std::string(words[0]) + "' (four characters or 0x and eight hex digits)";
        return false;
    }
    const std::string_view type = words[1];
    // The values after key and type. Each branch tests n before it indexes words, since words[2]
    // does not exist when n is 0.
    const size_t n = words.size() - 2;
    if (type == "bool") {
        if (n != 1 || (words[2] != "0" && words[2] != "1")) {
            error = "a bool takes one value, 0 or 1";
            return false;
        }
        value = DescriptorValue::Boolean(words[2] == "1");
    } else if (type == "int") {
        int32_t i;
        if (n != 1 || !ParseNumber(words[2], i)) {
            error = "an int takes one 32-bit integer";
            return false;
        }
        value = DescriptorValue::Integer(i);
    } else if (type == "ints") {
        std::vector<int32_t> list(n);
        for (size_t k = 0; k < n; ++k) {
            if (!ParseNumber(words[2 + k], list[k])) {
                error = "ints takes 32-bit integers, not '" + std::string(words[2 + k]) + "'";
                return false;
            }
        }
        value = DescriptorValue::Integers(std::move(list));
    } else if (type == "unitfloat") {
        uint32_t unit;
        double number;
        if (n != 2 || !ParseCode(words[2], unit) || !ParseDouble(words[3], number)) {
            error = "a unitfloat takes a unit of four characters and a finite number";
            return false;
        }
        value = DescriptorValue::UnitFloat(unit, number);
    } else {
        error = "unknown type '" + std::string(type) + "' (bool, int, ints or unitfloat)";
        return false;
    }
    return true;
}

std::string FormatAction(const RecordedAction& action) {
    std::string text = std::string(kActionHeader) + " " + std::to_string(kActionVersion) + "\n";
    text += "playInfo " + std::to_string(action.playInfo) + "\n";
    for (const auto& [key, value] : action.descriptor.entries())
        text += FormatDescriptorLine(key, value) + "\n";
    return text;
}

bool ParseAction(std::string_view text, RecordedAction& action, std::string& error) {
    const auto lines = Lines(text);
    // Everything is collected here and moved out at the very end, so a failure on a late line
    // leaves the caller's action untouched.
    RecordedAction parsed;
    // The state only moves forward, so a second header or playInfo line is parsed as a descriptor
    // entry and refused for its key.
    enum { Header, PlayInfo, Keys } expect = Header;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string where = "line " + std::to_string(i + 1) + ": ";
        if (Skipped(lines[i])) continue;
        const auto words = Words(lines[i]);
        if (expect == Header) {
            int version = 0;
            if (words.size() != 2 || words[0] != kActionHeader || !ParseNumber(words[1], version)) {
                error = where + "not an action file (expected \"zuvo-action 1\")";
                return false;
            }
            // Tested apart from the header's form, so that a well-formed file of another version
            // gets its own message.
            if (version != kActionVersion) {
                error = where + "unsupported action file version " + std::string(words[1]);
                return false;
            }
            expect = PlayInfo;
        } else if (expect == PlayInfo) {
            if (words.size() != 2 || words[0] != "playInfo" ||
                (words[1] != "0" && words[1] != "1")) {
                error = where + "expected \"playInfo 0\" or \"playInfo 1\"";
                return false;
            }
            parsed.playInfo = words[1] == "1" ? 1 : 0;
            expect = Keys;
        } else {
            DescriptorKeyID key;
            DescriptorValue value;
            std::string why;
            if (!ParseDescriptorLine(lines[i], key, value, why)) {
                error = where + why;
                return false;
            }
            // Tested before the key is added: a file with exactly kMaxActionKeys keys passes and
            // the next entry fails, even if it repeats a key.
            if (parsed.descriptor.size() == kMaxActionKeys) {
                error = where + "more than " + std::to_string(kMaxActionKeys) +
                        " keys; an action file may hold at most that many";
                return false;
            }
            // Keys are compared as codes, not as text, so Test and 0x54657374 in one file count as
            // the same key given twice.
            if (parsed.descriptor.find(key)) {
                error = where + "key " + FormatCode(key) + " given twice";
                return false;
            }
            parsed.descriptor.put(key, std::move(value));
        }
    }
    // The text ended too early. A file holding only blank lines and comments is still in the
    // Header state and is reported as empty.
    if (expect != Keys) {
        error = expect == Header ? "empty file: not an action file" : "no playInfo line";
        return false;
    }
    action = std::move(parsed);
    return true;
}

bool ReadActionFile(const std::string& path, RecordedAction& action, std::string& error) {
    std::string text;
    // ReadWholeFile gets the size limit and fills error itself; only parse errors get the path put
    // in front below.
    if (!ReadWholeFile(path, text, error, kMaxActionFileBytes, "an action file")) return false;
    std::string why;
    if (!ParseAction(text, action, why)) {
        error = "malformed action file " + path + ": " + why;
        return false;
    }
    return true;
}

bool WriteActionFile(const std::string& path, const RecordedAction& action, std::string& error) {
    return WriteFileAtomically(path, FormatAction(action), error);
}

namespace {

// The descriptor type the plug-in reads a setting with.
DescriptorType ReadType(StoredSettings::Type type) {
    switch (type) {
    case StoredSettings::Type::Boolean: return DescriptorType::Boolean;
    case StoredSettings::Type::Integer: return DescriptorType::Integer;
    case StoredSettings::Type::Integers: return DescriptorType::Integers;
    case StoredSettings::Type::UnitFloat: return DescriptorType::UnitFloat;
    }
    return DescriptorType::Boolean;
}

const char* TypeName(DescriptorType type) {
    switch (type) {
    case DescriptorType::Boolean: return "a bool";
    case DescriptorType::Integer: return "an int";
    case DescriptorType::Integers: return "ints";
    case DescriptorType::UnitFloat: return "a unitfloat";
    }
    return "?";
}

}  // namespace

// Walks the plug-in's table rather than the descriptor, so keys the table does not know and
// settings that are absent give no message. The messages come in the table's order, at most one a
// key.
std::vector<std::string> MistypedKeys(const HostDescriptor& descriptor) {
    std::vector<std::string> messages;
    for (const StoredSettings::Setting* s : StoredSettings::kAll) {
        const DescriptorValue* v = descriptor.find(s->key);
        if (!v) continue;
        const DescriptorType type = ReadType(s->type);
        const std::string key = FormatCode(s->key);
        if (v->type != type) {
            messages.push_back("key " + key + " is " + TypeName(v->type) + ", the plug-in reads " +
                               TypeName(type) + "; it is ignored");
        } else if (type == DescriptorType::Integers && v->integers.size() != s->count) {
            messages.push_back("key " + key + " holds " + std::to_string(v->integers.size()) +
                               " integers, the plug-in reads " + std::to_string(s->count) +
                               "; it is ignored");
        }
    }
    return messages;
}
