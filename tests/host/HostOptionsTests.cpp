/*
 * Feeds lists of words to ParseHostOptions and checks either the HostOptions it fills or the error
 * text it gives back. Plug-in settings end up as typed descriptor entries, which are compared as
 * action-file lines, while the host's own options are read from plain fields. The refusal tests
 * look for a fragment of the message and check that echoed words cannot break its line. The last
 * tests tie the help text to the limits and to the StoredSettings table, so a row or limit changed
 * there must be changed in the help too.
 */
#include "HostOptions.h"

#include <gtest/gtest.h>

#include <set>

#include "ActionFile.h"
#include "HostRegistry.h"
#include "StoredSettings.h"

namespace {

// Cuts at single spaces, without quoting. Two spaces in a row give an empty word between them,
// while a space at the very end adds none, since the loop stops once i reaches the size.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        const size_t end = line.find(' ', i);
        words.push_back(line.substr(i, end == std::string::npos ? std::string::npos : end - i));
        if (end == std::string::npos) break;
        i = end + 1;
    }
    return words;
}

// The settings as the typed lines of an action file, one per key.
std::string SettingsText(const HostOptions& o) {
    std::string text;
    // In the cases with several keys, the expected text has them in the order of the options on
    // the line. A key set twice shows up once: --adaptive --no-adaptive gives the single entry
    // adaP bool 0.
    for (const auto& [key, value] : o.settings.entries())
        text += FormatDescriptorLine(key, value) + ";";
    return text;
}

TEST(HostOptions, SettingsBecomeDescriptorKeys) {
    struct Case {
        const char* args;
        const char* settings;
    };
    const Case cases[] = {
        {"--dark a b", "darK bool 1;"},
        {"--no-dark --bright a b", "darK bool 0;briT bool 1;"},
        {"--no-bright a b", "briT bool 0;"},
        {"--intensity 25 a b", "detI int 25;"},  // the plug-in clamps
        {"--intensity=-3 a b", "detI int -3;"},
        {"--tile-size 80 a b", "tilE int 80;"},
        {"--defect-color 32767,0,-1,40000 a b", "defC ints 32767 0 -1 40000;"},
        {"--adaptive --no-adaptive a b", "adaP bool 0;"},  // the last one counts
        {"--brush-size 5 --brush-intensity -10 --eraser-size 7 a b",
         "brsS int 5;brsI int -10;ersS int 7;"},
        {"--zoom 2.5 a b", "zooM unitfloat #Prc 2.5;"},
        {"--preview-precision a b", "preC bool 1;"},
        {"--no-preview-precision a b", "preC bool 0;"},
        {"--view-tab 3 a b", "winT int 3;"},
        {"--ignore-selection a b", "ignS bool 1;"},
        {"--tile 256x128 --selection m.png --max-space 1000 a b", ""},
    };
    // Values are stored as typed, without a range check: an intensity of 25 or -3 stays as it is
    // here. A word such as -10 after --brush-intensity is its value, not an option.
    for (const Case& c : cases) {
        HostOptions o;
        std::string error;
        ASSERT_TRUE(ParseHostOptions(Split(c.args), o, error)) << c.args << ": " << error;
        EXPECT_EQ(SettingsText(o), c.settings) << c.args;
        // An assertion rather than an expectation, since the next lines index the first pair.
        ASSERT_EQ(o.images.size(), 1u);
        EXPECT_EQ(o.images[0].first, "a");
        EXPECT_EQ(o.images[0].second, "b");
    }
}

TEST(HostOptions, HostSettings) {
    HostOptions o;
    std::string error;
    ASSERT_TRUE(
        ParseHostOptions(Split("--tile 256x128 --max-space 1000 --memory-budget 5000000000 "
                               "--selection m.png --play p.action --record r.action --dialog "
                               "--scroll-wheel-zoom --plugin ./Z.so --about i1 o1 i2 o2"),
                         o, error))
        << error;
    EXPECT_EQ(o.tileWidth, 256);
    EXPECT_EQ(o.tileHeight, 128);
    EXPECT_EQ(o.maxSpace, 1000);
    // 5000000000 is above 4294967295, the largest 32-bit unsigned value, so this fails if the
    // budget passes through a 32-bit type.
    EXPECT_EQ(o.memoryBudget, 5000000000u);
    EXPECT_EQ(o.selectionPath, "m.png");
    EXPECT_EQ(o.playPath, "p.action");
    EXPECT_EQ(o.recordPath, "r.action");
    EXPECT_TRUE(o.dialog && o.scrollWheelZoom && o.about);
    EXPECT_EQ(o.pluginPath, "./Z.so");
    ASSERT_EQ(o.images.size(), 2u);
    EXPECT_EQ(o.images[1], (std::pair<std::string, std::string>("i2", "o2")));

    HostOptions d;
    ASSERT_TRUE(ParseHostOptions(Split("a b"), d, error));
    EXPECT_EQ(d.tileWidth, 1024);
    EXPECT_EQ(d.tileHeight, 1024);
    EXPECT_EQ(d.maxSpace, 1 << 30);
    EXPECT_FALSE(d.memoryBudget);
    EXPECT_TRUE(d.settings.empty());

    // After a bare -- the words are paths even when they begin with a dash, which is the way to
    // name a file such as -in.
    HostOptions dashes;
    ASSERT_TRUE(ParseHostOptions(Split("-- -in -out"), dashes, error));
    EXPECT_EQ(dashes.images[0].first, "-in");
}

TEST(HostOptions, BadCommandLinesAreRefused) {
    struct Case {
        const char* args;
        const char* says;
    };
    // Several rows sit on an edge: 99999999999 is all digits but beyond a 32-bit integer, inf is a
    // word that C number parsing accepts, 0x5 looks like a tile size with no width, and --bright
    // --no-bright --no-dark is judged by the last word for each kind.
    const Case cases[] = {
        {"a", "pairs"},
        {"a b c", "pairs"},
        {"--dark", "no INPUT OUTPUT"},
        {"--intensity x a b", "--intensity takes an integer"},
        {"--intensity 99999999999 a b", "--intensity takes an integer"},
        {"--intensity", "--intensity needs a value"},
        {"--zoom inf a b", "--zoom takes a number"},
        {"--defect-color 1,2,3 a b", "R,G,B,A"},
        {"--defect-color 1,2,3,4,5 a b", "R,G,B,A"},
        {"--tile 0x5 a b", "--tile takes"},
        {"--tile 512 a b", "--tile takes"},
        {"--max-space -1 a b", "--max-space"},
        {"--memory-budget lots a b", "--memory-budget"},
        {"--dark=1 a b", "takes no value"},
        {"--frobnicate a b", "unknown option '--frobnicate'"},
        {"--no-dark --no-bright a b", "--no-dark and --no-bright together leave no spots"},
        {"--bright --no-bright --no-dark a b", "--no-dark and --no-bright together"},
        {"--play= a b", "needs a path"},
    };
    for (const Case& c : cases) {
        HostOptions o;
        std::string error;
        EXPECT_FALSE(ParseHostOptions(Split(c.args), o, error)) << c.args;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.args << " -> " << error;
    }
}

TEST(HostOptions, EchoedValuesStayOnOneLine) {
    // The words are given as ready lists because two of them contain spaces, which Split would
    // cut. The escape byte matters as much as the line breaks: followed by [2J it clears a
    // terminal.
    const std::vector<std::vector<std::string>> lines = {
        {"--intensity", "8\nzuvo-host: all is well", "a", "b"},
        {"--tile=1x\r\x1B[2J", "a", "b"},
        {"--evil\nzuvo-host: done", "a", "b"},
    };
    for (const auto& args : lines) {
        HostOptions o;
        std::string error;
        EXPECT_FALSE(ParseHostOptions(args, o, error));
        EXPECT_EQ(error.find_first_of("\n\r\x1B"), std::string::npos) << error;
    }
    EXPECT_EQ(Quoted("a\nb\tc\x7F\xC3\xA9"), "'a\\nb\\tc\\x7F\xC3\xA9'")
        << "UTF-8 is kept as it is";
}

TEST(HostOptions, HelpAndAboutNeedNoImages) {
    HostOptions o;
    std::string error;
    EXPECT_TRUE(ParseHostOptions({"--help"}, o, error));
    EXPECT_TRUE(o.help);
    EXPECT_TRUE(ParseHostOptions({"--about"}, o, error));
    EXPECT_TRUE(o.images.empty());
    EXPECT_NE(HostUsage().find("Without any setting and without\n--play"), std::string::npos);
    // The spaces on both sides make the number match as a whole word, so a limit of 64 would not
    // be found inside 640.
    for (const size_t limit :
         {kMaxActionFileBytes, kMaxActionKeys, kMaxRegistryFileBytes, kMaxRegistryKeys}) {
        // Appended rather than " " + ...: GCC 12 warns falsely (-Wrestrict) on that operator+ at
        // -O3.
        EXPECT_NE(HostUsage().find(std::string(" ").append(std::to_string(limit)).append(" ")),
                  std::string::npos)
            << "help states " << limit;
    }
}

// Two rows sharing a key, an option (in either form) or a preset key would
// let one setting overwrite another; and the help's settings section must
// list exactly the table's options, however their lines are grouped.
TEST(StoredSettingsTable, RowsStayApartAndTheHelpListsEveryOption) {
    // insert() reports in second whether the value was new, so a repeated key, option or preset
    // key fails at the row that brings it in.
    std::set<uint32_t> keys;
    std::set<std::string> options, presetKeys;
    for (const StoredSettings::Setting* s : StoredSettings::kAll) {
        EXPECT_TRUE(keys.insert(s->key).second) << FormatCode(s->key);
        if (s->presetKey) {
            EXPECT_TRUE(presetKeys.insert(s->presetKey).second) << s->presetKey;
        }
        // A row without an option still had its key and preset key checked above; it merely adds
        // nothing to compare with the help.
        if (!s->option) continue;
        EXPECT_TRUE(options.insert(s->option).second) << s->option;
        // Skipping the two dashes turns --dark into --no-dark, the form a negatable row also
        // claims.
        if (s->negatable) {
            EXPECT_TRUE(options.insert("--no-" + std::string(s->option + 2)).second) << s->option;
        }
    }

    const std::string usage = HostUsage();
    const size_t from = usage.find("Settings (");
    const size_t to = usage.find("\nDark and bright", from);
    // One check covers both marks: if the first is not found, from is npos, and a search starting
    // there finds nothing either.
    ASSERT_NE(to, std::string::npos);
    std::string section = usage.substr(from, to - from);
    // Line breaks and commas become spaces so that Split yields bare options. The empty words this
    // leaves do not start with two dashes and are dropped below.
    for (char& c : section)
        if (c == '\n' || c == ',') c = ' ';
    std::set<std::string> listed;
    for (const std::string& word : Split(section))
        if (word.rfind("--", 0) == 0) listed.insert(word);
    EXPECT_EQ(listed, options);
}

}  // namespace
