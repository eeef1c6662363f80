// Whole zuvo-host runs over image files: what a run writes back, which
// format it writes, and hostile files refused before anything is filtered.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>

#include "CraftedFiles.h"
#include "HostProgram.h"
#include "HostTestSupport.h"
#include "ImageFile.h"
#include "PngMetadata.h"
#include "SyntheticImages.h"

namespace {

// Holds what a test judges after a run. Only the error stream is kept, whole, so that a test can
// compare it exactly or count its lines; run() captures the standard output too but drops it.
struct RunResult {
    int status;
    std::string err;
};

// Runs the host inside the test process with XDG_CONFIG_HOME pointed into the fixture's own
// folder. googletest builds a new fixture for each test, so settings that one test's runs store
// there cannot steer another test.
class ImageRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied into a string before setenv, because the pointer from getenv may no
        // longer be good once the variable is changed.
        if (const char* saved = std::getenv("XDG_CONFIG_HOME")) savedConfig = saved;
        setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    }
    void TearDown() override {
        if (savedConfig)
            setenv("XDG_CONFIG_HOME", savedConfig->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    // Puts --dark and --bright before the file names, so a run has settings and does not turn to
    // the filter dialog. The names are taken as INPUT OUTPUT pairs, so their count must be even.
    RunResult run(const std::vector<std::string>& files) {
        std::vector<std::string> args = {"--plugin", ZUVO_PLUGIN_PATH, "--dark", "--bright"};
        args.insert(args.end(), files.begin(), files.end());
        std::ostringstream out, err;
        HostProgramEnvironment env{out, err, false, 0};
        const int status = RunZuvoHost(args, env);
        return {status, err.str()};
    }
    TempDir dir;
    // Stays without a value when the variable was not set, which lets TearDown tell "unset" from
    // "set to an empty value" and put back the right one.
    std::optional<std::string> savedConfig;
};

// A 16-bit file whose samples are, wherever the host scale allows, the file
// value that does not survive a trip through the host's 0..32768.
void WriteOddSixteenBit(const std::string& seed, const std::string& path, ImageFileFormat format,
                        ImageColorMode mode, bool alpha, const std::vector<Spot>& spots) {
    // The trip through the seed file replaces the made samples by the values a file holds after a
    // plain write. These are the baseline that the loop below moves away from.
    HostImage image = MakeSpotted(mode, 16, 48, 40, alpha, spots);
    image.format = format;
    std::string error;
    ASSERT_TRUE(WriteImage(seed, image, error)) << error;
    ASSERT_TRUE(ReadImage(seed, image, error)) << error;
    const std::vector<uint16_t> canonical = image.fileSamples;
    // A host value reads from one or two file values: try the neighbour below,
    // then above; a write keeps one only where it reads as the same host value.
    for (int delta : {-1, 1}) {
        // A canonical 1000 is written as 999 first. If it reads back as 1000, the second pass
        // tries 1001; if 999 survived, it no longer equals the baseline and is left alone. A 0 is
        // clamped in the first pass and becomes 1 in the second.
        for (size_t i = 0; i < canonical.size(); ++i)
            if (image.fileSamples[i] == canonical[i])
                image.fileSamples[i] = uint16_t(std::clamp(int(canonical[i]) + delta, 0, 65535));
        ASSERT_TRUE(WriteImage(path, image, error)) << error;
        ASSERT_TRUE(ReadImage(path, image, error)) << error;
    }
}

TEST_F(ImageRun, SixteenBitSamplesTheFilterLeavesAloneComeBackAsTheFileHeldThem) {
    struct Case {
        const char* name;
        ImageFileFormat format;
        ImageColorMode mode;
        bool alpha;
    };
    const Case cases[] = {
        {"tiffGrey", ImageFileFormat::TIFF, ImageColorMode::Grey, false},
        {"tiffRgbAlpha", ImageFileFormat::TIFF, ImageColorMode::RGB, true},
        {"tiffCmyk", ImageFileFormat::TIFF, ImageColorMode::CMYK, false},
        {"tiffLabAlpha", ImageFileFormat::TIFF, ImageColorMode::Lab, true},
        {"pngRgb", ImageFileFormat::PNG, ImageColorMode::RGB, false},
        {"pngGreyAlpha", ImageFileFormat::PNG, ImageColorMode::Grey, true},
    };
    for (const Case& c : cases)
        for (bool withSpots : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (withSpots ? " with spots" : " clean"));
            const std::string ext = c.format == ImageFileFormat::TIFF ? ".tif" : ".png";
            const std::string seed = dir.file("seed" + ext), in = dir.file("in" + ext),
                              out = dir.file("out" + ext);
            WriteOddSixteenBit(seed, in, c.format, c.mode, c.alpha,
                               withSpots ? SpotGrid(48, 40, 16) : std::vector<Spot>{});
            const RunResult r = run({in, out});
            ASSERT_EQ(r.status, 0) << r.err;

            HostImage canonical, before, after;
            std::string error;
            ASSERT_TRUE(ReadImage(seed, canonical, error)) << error;
            ASSERT_TRUE(ReadImage(in, before, error)) << error;
            ASSERT_TRUE(ReadImage(out, after, error)) << error;
            ASSERT_EQ(after.fileSamples.size(), before.fileSamples.size());
            size_t odd = 0, changed = 0, unchangedButDifferent = 0;
            // Sample i of the host's pixels and sample i of fileSamples are the same sample on two
            // scales, so one index serves both. The cast holds because these cases are 16-bit
            // files.
            const uint16_t* hostBefore = reinterpret_cast<const uint16_t*>(before.pixels.data());
            const uint16_t* hostAfter = reinterpret_cast<const uint16_t*>(after.pixels.data());
            for (size_t i = 0; i < before.fileSamples.size(); ++i) {
                odd += before.fileSamples[i] != canonical.fileSamples[i];
                // The host's value decides whether the filter touched a sample. Only for an
                // untouched one must the file value be identical; a touched one is merely counted.
                if (hostBefore[i] != hostAfter[i])
                    ++changed;
                else
                    unchangedButDifferent += after.fileSamples[i] != before.fileSamples[i];
            }
            // Guards against a pass that proves nothing: if the fixture held only baseline values,
            // a lossy write would go unseen. For the grey case, 48 x 40 gives 1920 samples, so
            // more than 480 must be off the baseline.
            EXPECT_GT(odd, before.fileSamples.size() / 4)
                << "the fixture holds values the host scale loses";
            EXPECT_EQ(unchangedButDifferent, 0u);
            if (withSpots) {
                EXPECT_GT(changed, 0u);
            } else {
                EXPECT_EQ(changed, 0u);
                EXPECT_EQ(after.fileSamples, before.fileSamples);
            }
        }
}

TEST_F(ImageRun, OutputFormatFollowsTheOutputsName) {
    std::string error;
    HostImage png = MakeSpotted(ImageColorMode::RGB, 8, 16, 16, false, {{8, 8}});
    png.format = ImageFileFormat::PNG;
    png.metadata.record<PngMetadata>().text.push_back({-1, "Title", "a slide", "", ""});
    const std::string pngIn = dir.file("in.png");
    ASSERT_TRUE(WriteImage(pngIn, png, error)) << error;
    HostImage cmyk = MakeSpotted(ImageColorMode::CMYK, 8, 16, 16, false, {{8, 8}});
    cmyk.format = ImageFileFormat::TIFF;
    const std::string cmykIn = dir.file("cmyk.tif");
    ASSERT_TRUE(WriteImage(cmykIn, cmyk, error)) << error;

    // A PNG filtered into a .tif name is a TIFF, and says what PNG-only metadata it could not keep.
    const std::string tif = dir.file("o.tif");
    RunResult r = run({pngIn, tif});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "zuvo-host: warning: " + tif + ": metadata left out: PNG text chunks\n");
    // The length is passed because the four bytes end in a zero, at which a plain literal would
    // stop. They are the header of a little-endian TIFF, so the check rests on the file's content
    // and not its name.
    EXPECT_EQ(ReadText(tif).substr(0, 4), std::string("II*\0", 4));
    HostImage written;
    ASSERT_TRUE(ReadImage(tif, written, error)) << error;
    EXPECT_EQ(written.format, ImageFileFormat::TIFF);

    struct Refused {
        std::string in, out, says;
    };
    const Refused refused[] = {
        {pngIn, dir.file("o.jpg"), "unknown output format"},
        {cmykIn, dir.file("o.png"), "PNG cannot hold CMYK images"},
    };
    // Each refusal is one line with status 2 and leaves no output file, whether the name's ending
    // is unknown or the chosen format cannot hold the image's colour mode.
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.out);
        r = run({c.in, c.out});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(std::filesystem::exists(c.out));
    }
}

TEST_F(ImageRun, HostileFilesGiveOneLineNoOutputAndAnUnchangedInput) {
    // Each header promises far more than its file holds. The PNG declares 30000 x 30000 x 4 =
    // 3,600,000,000 bytes of samples; the small TIFF is 8 x 64 but lists two strips of 64 bytes;
    // the large one has 100 bytes for 65536 x 32768 pixels of four samples.
    const std::pair<const char*, std::string> files[] = {
        {"huge.png", PngDeclaring(30000, 30000, 8, PNG_COLOR_TYPE_RGB_ALPHA)},
        {"strips.tif", CraftTiff(StripImage(8, 64, PHOTOMETRIC_MINISBLACK, 1, 8, {8, 72}, {64, 64}),
                                 std::string(128, 'x'))},
        {"huge.tif", CraftTiff(StripImage(65536, 32768, PHOTOMETRIC_RGB, 4, 32768, {8}, {100},
                                          COMPRESSION_ADOBE_DEFLATE),
                               std::string(100, 'x'))},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const std::string in = dir.file(name), out = dir.file(std::string("out-") + name);
        WriteText(in, bytes);
        const RunResult r = run({in, out});
        EXPECT_EQ(r.status, 2);
        // rfind with position 0 can match only at the start, so this demands that the message
        // begins with the program's name and the input's path.
        EXPECT_EQ(r.err.rfind("zuvo-host: " + in + ": ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_EQ(ReadText(in), bytes);
    }
}

}  // namespace
