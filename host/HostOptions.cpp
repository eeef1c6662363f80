/*
 * Turns the command line into HostOptions, builds the help text, and escapes text for messages.
 * Options that belong to a plug-in setting are looked up in the StoredSettings table and put into
 * a descriptor, while the host's own options are matched by name and set plain fields. The same
 * table supplies the settings' lines of the help. Values are checked for form here, and bad ones
 * are quoted back in the error.
 */
#include "HostOptions.h"

#include <charconv>
#include <cmath>

#include "StoredSettings.h"

namespace {

using StoredSettings::Setting;

// "--no-name" of a negatable "--name".
std::string Negated(const Setting& s) { return std::string("--no-") + (s.option + 2); }

// The setting whose option arg is, and the value a flag sets.
const Setting* SettingOption(const std::string& arg, bool& flagValue) {
    // flagValue is true for the plain name and false for the negated one. It is overwritten for
    // each candidate, so it has a meaning only when a setting is returned.
    for (const Setting* s : StoredSettings::kAll) {
        if (!s->option) continue;
        flagValue = arg == s->option;
        if (flagValue || (s->negatable && arg == Negated(*s))) return s;
    }
    return nullptr;
}

template <typename T>
bool Number(const std::string& text, T& value) {
    // The whole text has to be the number: "12px" stops early and is refused, as are leading
    // spaces, a leading plus and values that do not fit T.
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool ParseHostOptions(const std::vector<std::string>& args, HostOptions& options,
                      std::string& error) {
    // Everything is collected in o, so options stays untouched when parsing fails.
    HostOptions o;
    std::vector<std::string> paths;
    bool onlyPaths = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // An empty argument and a lone "-" count as paths. After "--" everything does, which
        // allows file names that begin with a dash.
        if (onlyPaths || arg.empty() || arg[0] != '-' || arg == "-") {
            paths.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyPaths = true;
            continue;
        }
        // --name=value is the same as --name value.
        std::optional<std::string> inlineValue;
        // Cuts at the first equals sign, so --play=a=b gives the value a=b. Arguments with a
        // single dash are not cut.
        if (const size_t eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
            inlineValue = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        bool tookValue = false;
        // Fetches the option's value, from behind the equals sign or from the next argument, and
        // in the second case moves the outer loop's i past it. The next argument is taken as it
        // stands, even with a leading dash, so negative numbers work.
        auto value = [&](std::string& out) {
            tookValue = true;
            if (inlineValue) {
                out = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;

        bool flagValue = false;
        // Settings are tried before the host's own options. put replaces a value, so when an
        // option is repeated the last one counts.
        if (const Setting* setting = SettingOption(arg, flagValue)) {
            const uint32_t key = setting->key;
            switch (setting->type) {
            // A flag does not call value(), so one given with an equals sign is refused by the
            // tookValue check at the end of the loop.
            case StoredSettings::Type::Boolean:
                o.settings.put(key, DescriptorValue::Boolean(flagValue));
                break;
            case StoredSettings::Type::Integer: {
                int32_t n;
                if (!value(v)) return false;
                if (!Number(v, n)) {
                    error = arg + " takes an integer, not " + Quoted(v);
                    return false;
                }
                o.settings.put(key, DescriptorValue::Integer(n));
                break;
            }
            case StoredSettings::Type::UnitFloat: {
                double d;
                if (!value(v)) return false;
                // from_chars also reads "inf" and "nan", which are not usable as settings.
                if (!Number(v, d) || !std::isfinite(d)) {
                    error = arg + " takes a number, not " + Quoted(v);
                    return false;
                }
                o.settings.put(key, DescriptorValue::UnitFloat(setting->unit, d));
                break;
            }
            // The one list given as an option is the defect colour.
            case StoredSettings::Type::Integers: {
                if (!value(v)) return false;
                std::vector<int32_t> rgba;
                size_t start = 0;
                bool ok = true;
                // Takes one piece per round. For "1,2", the first round reads "1" and sets start
                // to 2; the second finds no comma, reads the rest and stops. An empty piece, as
                // after a trailing comma, is not a number and fails the whole list.
                while (ok) {
                    const size_t comma = v.find(',', start);
                    int32_t n;
                    ok = Number(v.substr(start, comma - start), n);
                    if (ok) rgba.push_back(n);
                    if (comma == std::string::npos) break;
                    start = comma + 1;
                }
                if (!ok || rgba.size() != setting->count) {
                    error = arg + " takes " + setting->argument +
                            " (four integers, 32767 = full), not " + Quoted(v);
                    return false;
                }
                o.settings.put(key, DescriptorValue::Integers(rgba));
                break;
            }
            }
        } else if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--about") {
            o.about = true;
        } else if (arg == "--dialog") {
            o.dialog = true;
        } else if (arg == "--scroll-wheel-zoom") {
            o.scrollWheelZoom = true;
        } else if (arg == "--plugin" || arg == "--play" || arg == "--record" ||
                   arg == "--selection") {
            if (!value(v)) return false;
            // Catches --play= and an empty argument, which would otherwise look the same as the
            // option not being given.
            if (v.empty()) {
                error = arg + " needs a path";
                return false;
            }
            (arg == "--plugin"   ? o.pluginPath
             : arg == "--play"   ? o.playPath
             : arg == "--record" ? o.recordPath
                                 : o.selectionPath) = v;
        } else if (arg == "--tile") {
            if (!value(v)) return false;
            // Splits at the first x: "512x256" gives 512 and 256, while "512x" leaves an empty
            // height, which Number refuses.
            const size_t x = v.find('x');
            int32_t w, h;
            if (x == std::string::npos || !Number(v.substr(0, x), w) ||
                !Number(v.substr(x + 1), h) || w < 1 || h < 1) {
                error = "--tile takes WIDTHxHEIGHT in pixels, both at least 1, not " + Quoted(v);
                return false;
            }
            o.tileWidth = w;
            o.tileHeight = h;
        } else if (arg == "--max-space") {
            int32_t n;
            if (!value(v)) return false;
            // Parsing into an int32_t already refuses anything above 2147483647, so just the sign
            // is left to test.
            if (!Number(v, n) || n < 0) {
                error = "--max-space takes bytes from 0 to 2147483647, not " + Quoted(v);
                return false;
            }
            o.maxSpace = n;
        } else if (arg == "--memory-budget") {
            uint64_t n;
            if (!value(v)) return false;
            // The type is unsigned, so from_chars refuses a minus sign instead of wrapping it to a
            // huge budget.
            if (!Number(v, n)) {
                error = "--memory-budget takes a number of bytes, not " + Quoted(v);
                return false;
            }
            o.memoryBudget = n;
        } else {
            error = "unknown option " + Quoted(arg) + " (see --help)";
            return false;
        }
        // Has to come after the branches, since they decide whether a value was wanted. Without
        // it, --about=x would be accepted and x silently dropped.
        if (inlineValue && !tookValue) {
            error = arg + " takes no value";
            return false;
        }
    }
    // Help skips the checks on spots and paths below, so it works without any path. A malformed
    // option anywhere on the line has still failed before this.
    if (o.help) {
        options = std::move(o);
        return true;
    }
    // The dialog never lets both kinds be off; the engine would then look
    // for both.
    const DescriptorValue* dark = o.settings.find(StoredSettings::darkDefects.key);
    const DescriptorValue* bright = o.settings.find(StoredSettings::brightDefects.key);
    // Looks at the final values, so --no-dark --no-bright --dark passes. One kind switched off
    // alone also passes, because the other key is then absent.
    if (dark && bright && !dark->boolean && !bright->boolean) {
        error =
            "--no-dark and --no-bright together leave no spots to find; give --dark or --bright";
        return false;
    }
    if (paths.size() % 2 != 0) {
        error =
            "the paths must come in INPUT OUTPUT pairs (got " + std::to_string(paths.size()) + ")";
        return false;
    }
    // --about may stand alone; every other run needs at least one pair.
    if (paths.empty() && !o.about) {
        error = "no INPUT OUTPUT given (see --help)";
        return false;
    }
    // Paths pair up in the order given: a b c d becomes (a, b) and (c, d). The even count checked
    // above keeps i + 1 in range.
    for (size_t i = 0; i < paths.size(); i += 2) o.images.emplace_back(paths[i], paths[i + 1]);
    options = std::move(o);
    return true;
}

namespace {

// The settings' lines of the help, from their options.
std::string SettingsUsage() {
    // The texts start in one column after the options.
    constexpr size_t kOptionColumn = 31;
    std::string text;
    // Builds one help line per round from all options that share a helpLine number. The first
    // number without an option ends the text, so the numbers in the table must run from 0 without
    // gaps, or the settings after the gap would be missing from the help.
    for (int line = 0;; ++line) {
        std::string names;
        const Setting* described = nullptr;
        for (const Setting* s : StoredSettings::kAll) {
            if (!s->option || s->helpLine != line) continue;
            if (!names.empty()) names += ", ";
            names += s->option;
            if (s->negatable) names += ", " + Negated(*s);
            if (s->argument) names += std::string(" ") + s->argument;
            // One description is printed per line; if several settings on it have a help text, the
            // last in table order wins.
            if (s->help) described = s;
        }
        if (names.empty()) return text;
        text += "  " + names;
        if (described) {
            // Works on a copy, in which the 7 characters of the placeholder give way to the
            // setting's limits: a range of 0 to 100 reads "0..100".
            std::string help = described->help;
            if (const size_t at = help.find("{range}"); at != std::string::npos)
                help.replace(at, 7,
                             std::to_string(described->range.min) + ".." +
                                 std::to_string(described->range.max));
            // Pads to the column: 20 characters of names get 11 spaces. Names of 31 characters or
            // more get a single space, so the help text starts further right instead of running
            // into them.
            text +=
                std::string(names.size() < kOptionColumn ? kOptionColumn - names.size() : 1, ' ') +
                help;
        }
        text += "\n";
    }
}

}  // namespace

// The defaults named in this text are literals and have to be kept in step with the code by hand:
// 1073741824, for example, is the 1 << 30 of HostSettings.
std::string HostUsage() {
    return std::string(R"(Usage: zuvo-host [options] INPUT OUTPUT [INPUT OUTPUT ...]

Removes dust and spots with the Zuvo filter plug-in. Images: TIFF (8 and 16-bit
integer or 32-bit float; grey, RGB, CMYK, CIELab; an alpha channel is kept but
not filtered) and PNG (8 and 16-bit grey and RGB). Several pairs run in one host
process, as when the filter is applied again to the next image; the first pair
that fails ends the run. An output is written only when the filter succeeds,
atomically; the input is never touched. An output that is a symbolic link is
written through it (the link stays); one that is a folder, a device or a FIFO
is refused.

Settings (become a recorded descriptor played without the dialog):
)") + SettingsUsage() +
           R"(Dark and bright spots are never both off: as in the dialog, switching one
kind off while the other is off switches the other on (--no-dark alone finds
bright spots); --no-dark with --no-bright is refused.
Values out of range are clamped by the plug-in. Without any setting and without
--play, the plug-in decides whether to show its dialog: it does on its first run
in a host process, as in an editor.

Recorded actions:
  --play ACTION                  play a recorded action file; settings given as
                                 options override its keys
  --record ACTION                store the descriptor the plug-in writes back
                                 (played later without the dialog)
  --dialog                       ask for the dialog (play info 1)
An action file may hold at most 65536 bytes and 1000 keys; a key the plug-in
reads with another type is named in a warning and ignored.

Host:
  --selection MASK               the host selection: an 8-bit grey image of the
                                 same size, 0 = not selected; the filter
                                 rectangle is its bounding box
  --tile WxH                     output tile size (default 1024x1024)
  --max-space BYTES              the plug-in's maxSpace (default 1073741824)
  --memory-budget BYTES          the host's memory for the plug-in's buffers
                                 (default half the physical memory)
  --scroll-wheel-zoom            the host preference "zScW" (default off)
  --plugin PATH                  the plug-in module (default $ZUVO_PLUGIN, else
                                 Zuvo.so beside zuvo-host)
  --about                        show the plug-in's about window
  --help

The registry of last-used settings is kept in
$XDG_CONFIG_HOME/zuvo-host/registry.v1 (default ~/.config/zuvo-host/); one
beyond 1048576 bytes or 10000 entries and keys is ignored with a warning and
replaced at the next change.
Ctrl-C asks the filter to stop.

Exit status: 0 success, 1 the filter failed or the output could not be
written, 2 bad usage or input, 130 cancelled.
)";
}

// Keeps control characters in file names and arguments from breaking a message line or steering
// the terminal. Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable. A backslash is
// not escaped, so the result is for display and cannot be reliably turned back.
std::string EscapeControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // char may be signed; without the cast, UTF-8 bytes would be negative, compare below 0x20
        // and be escaped.
        const auto u = uint8_t(c);
        if (u >= 0x20 && u != 0x7F) {
            out.push_back(c);
            continue;
        }
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
            static const char hex[] = "0123456789ABCDEF";
            out += "\\x";
            // High digit first: the byte 0x1B becomes \x1B.
            out.push_back(hex[u >> 4]);
            out.push_back(hex[u & 15]);
        }
        }
    }
    return out;
}

// Appended rather than "'" + ...: GCC 12 warns falsely (-Wrestrict) on that operator+ at -O3.
std::string Quoted(std::string_view text) {
    return std::string("'").append(EscapeControls(text)).append("'");
}
