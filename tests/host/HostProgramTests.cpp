// The zuvo-host program over files, through the real plug-in module.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <sstream>

#include "ActionFile.h"
#include "HostProgram.h"
#include "HostRegistry.h"
#include "HostTestSupport.h"
#include "SyntheticImages.h"

namespace {

// The runs of this program that ask for the dialog must find no display, or
// the dialog would open a modal window that nobody closes.
[[maybe_unused]] const bool kNoDisplay = [] {
    // Runs while the program's globals are initialized, before main starts the tests.
    // DialogWithoutAReachableDisplaySaysSo sets some of these names for a run and unsets them
    // again, which returns to this same state.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(name);
    return true;
}();

// The two streams are kept apart because the tests ask different things of them: help belongs in
// out, while warnings and errors belong in err, where their lines are counted.
struct ProgramResult {
    int status;
    std::string out, err;
};

// Calls RunZuvoHost in the test process with a configuration folder inside the fixture's own
// TempDir. Runs within one test share that folder, so the settings one run stores are the
// last-used settings of the next; a new test starts with none.
class HostProgram : public ::testing::Test {
protected:
    void SetUp() override {
        const char* saved = std::getenv("XDG_CONFIG_HOME");
        hadConfig = saved != nullptr;
        // Copied before setenv, since the pointer from getenv may not outlive the change.
        // hadConfig is kept beside it because an empty value and an unset variable must be
        // restored differently.
        if (saved) savedConfig = saved;
        setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    }
    // The tests share one process environment, so the variable has to be put back, or removed if
    // it was not there, before the next fixture saves it.
    void TearDown() override {
        if (hadConfig)
            setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    // Takes the arguments by value, so putting the --plugin pair in front leaves the caller's list
    // as it was. With abortAfterProgress at 0 a run goes to its end; CancelWritesNothing passes 3
    // to have one stopped partway.
    ProgramResult run(std::vector<std::string> args, int32_t abortAfterProgress = 0) {
        args.insert(args.begin(), {"--plugin", ZUVO_PLUGIN_PATH});
        std::ostringstream out, err;
        HostProgramEnvironment env{out, err, false, abortAfterProgress};
        const int status = RunZuvoHost(args, env);
        return {status, out.str(), err.str()};
    }
    // Where the host keeps its stored settings under XDG_CONFIG_HOME. Tests delete this file to
    // make the host forget earlier runs, or plant a broken one before a run.
    std::string registryPath() const { return dir.file("config/zuvo-host/registry.v1"); }
    TempDir dir;
    bool hadConfig = false;
    std::string savedConfig;
};

// One file layout to take through a run. The name becomes part of the test's name, so it must be
// unique in the list and hold only letters, digits and underscores.
struct FileCase {
    const char* name;
    ImageFileFormat format;
    ImageColorMode mode;
    int32_t depth;
    bool alpha;
};

// Joins the environment handling of HostProgram with googletest's parameter, so that each FileCase
// runs as a test of its own with its own folder.
class HostFiles : public HostProgram, public ::testing::WithParamInterface<FileCase> {};

// Writes a spotted image, filters it, then compares the output with the input as both are read
// back. Three things must hold together: the spots are gone, the pixels away from them are
// identical, and the format, channels and metadata are kept.
TEST_P(HostFiles, FilteredFileKeepsLayoutAndMetadata) {
    const FileCase& c = GetParam();
    const std::vector<Spot> spots = SpotGrid(48, 40, 16);
    HostImage made = MakeSpotted(c.mode, c.depth, 48, 40, c.alpha, spots);
    made.format = c.format;
    made.metadata.hasResolution = true;
    made.metadata.xResolution = 300;
    made.metadata.yResolution = 150;
    made.metadata.resolutionUnit = 2;
    // These bytes are no real colour profile, so the TIFF cases show that a profile is carried
    // through as plain bytes. In the PNG cases the field stays as MakeSpotted left it, and the
    // check after the run expects the same.
    if (c.format == ImageFileFormat::TIFF) made.metadata.iccProfile = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::string in = dir.file(c.format == ImageFileFormat::TIFF ? "in.tif" : "in.png");
    const std::string out = dir.file(c.format == ImageFileFormat::TIFF ? "out.tif" : "out.png");
    std::string error;
    ASSERT_TRUE(WriteImage(in, made, error)) << error;
    // Taken before the run, so the later comparison covers the whole file and not just the pixels
    // that ReadImage returns.
    const std::string inputBytes = ReadText(in);

    const ProgramResult r = run({"--dark", "--bright", in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadText(in), inputBytes) << "the input is never touched";

    HostImage before, after;
    ASSERT_TRUE(ReadImage(in, before, error)) << error;
    ASSERT_TRUE(ReadImage(out, after, error)) << error;
    EXPECT_EQ(after.format, c.format);
    EXPECT_EQ(after.mode, c.mode);
    EXPECT_EQ(after.depth, c.depth);
    EXPECT_EQ(after.channels(), before.channels());
    EXPECT_TRUE(after.metadata.hasResolution);
    // Compared with the input as read back, not with the 300 and 150 set above: a format may round
    // a resolution when it is stored, and that rounding is not the filter run's doing.
    EXPECT_EQ(after.metadata.xResolution, before.metadata.xResolution);
    EXPECT_EQ(after.metadata.yResolution, before.metadata.yResolution);
    EXPECT_EQ(after.metadata.resolutionUnit, before.metadata.resolutionUnit);
    EXPECT_EQ(after.metadata.iccProfile, made.metadata.iccProfile);
    for (const Spot& s : spots) EXPECT_LT(SpotLeft(after, s), 0.25) << s.y << "," << s.x;
    int changed = 0;
    // Counts the differing pixels first and checks the total once, so a filter that spills over
    // gives one failure instead of up to 48 x 40 = 1920. Pixels that InSpot claims with 3 are
    // skipped, as the filter may change them.
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 48; ++x)
            if (!InSpot(spots, y, x, 3) && !SamePixel(before, after, y, x)) ++changed;
    EXPECT_EQ(changed, 0);
}

// The combinations are those a run accepts: CMYK and Lab appear only as TIFF and only at 8 and 16
// bits, since a PNG cannot hold CMYK and 32-bit CMYK is refused. The lambda at the end puts the
// case's name in place of a bare index in the test's name.
INSTANTIATE_TEST_SUITE_P(
    EveryFormat, HostFiles,
    ::testing::Values(
        FileCase{"TiffGrey8", ImageFileFormat::TIFF, ImageColorMode::Grey, 8, false},
        FileCase{"TiffGrey16", ImageFileFormat::TIFF, ImageColorMode::Grey, 16, false},
        FileCase{"TiffGrey32", ImageFileFormat::TIFF, ImageColorMode::Grey, 32, false},
        FileCase{"TiffRGB8", ImageFileFormat::TIFF, ImageColorMode::RGB, 8, false},
        FileCase{"TiffRGB16", ImageFileFormat::TIFF, ImageColorMode::RGB, 16, false},
        FileCase{"TiffRGB32", ImageFileFormat::TIFF, ImageColorMode::RGB, 32, false},
        FileCase{"TiffRGBA16", ImageFileFormat::TIFF, ImageColorMode::RGB, 16, true},
        FileCase{"TiffCMYK8", ImageFileFormat::TIFF, ImageColorMode::CMYK, 8, false},
        FileCase{"TiffCMYK16", ImageFileFormat::TIFF, ImageColorMode::CMYK, 16, false},
        FileCase{"TiffLab8", ImageFileFormat::TIFF, ImageColorMode::Lab, 8, false},
        FileCase{"TiffLab16", ImageFileFormat::TIFF, ImageColorMode::Lab, 16, false},
        FileCase{"PngGrey8", ImageFileFormat::PNG, ImageColorMode::Grey, 8, false},
        FileCase{"PngGrey16", ImageFileFormat::PNG, ImageColorMode::Grey, 16, false},
        FileCase{"PngRGB8", ImageFileFormat::PNG, ImageColorMode::RGB, 8, false},
        FileCase{"PngRGBA16", ImageFileFormat::PNG, ImageColorMode::RGB, 16, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Alpha is kept as the file stores it ----

// Odd 16-bit values, which the host's colour scale cannot hold: 1, 65535 and
// a spread between.
std::vector<uint16_t> OddAlphas(size_t count) {
    std::vector<uint16_t> alpha(count);
    // The product is even, so adding 1 makes it odd, and it stays odd when the cast wraps it at
    // 65536. For example, i = 32 gives 64065, and i = 33 gives 66067, which is stored as 531.
    for (size_t i = 0; i < count; ++i) alpha[i] = uint16_t(i * 2002 + 1);
    // Puts the top of the range in the list, whatever the formula gave. back() needs an element,
    // so count must be at least 1.
    alpha.back() = 65535;
    return alpha;
}

// A w x h 16-bit image, every colour sample 1001, the alpha from the list.
void WriteAlpha16(const std::string& path, ImageFileFormat format, int colour, int w, int h,
                  const std::vector<uint16_t>& alpha) {
    // Samples per pixel, with the alpha after the colour samples. colour is 3 for RGB; the other
    // value in use, 1, means grey.
    const int n = colour + 1;
    std::vector<uint16_t> samples(size_t(w) * h * n, 1001);
    // The alpha sits at offset colour within its pixel: with three colours, pixel 2 has it at 2 *
    // 4 + 3 = 11. The list must not hold more than w * h values, or the write would pass the end
    // of samples.
    for (size_t p = 0; p < alpha.size(); ++p) samples[p * n + colour] = alpha[p];
    if (format == ImageFileFormat::TIFF) {
        TIFF* t = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(t, nullptr);
        // Declares the last sample as alpha that is not multiplied into the colours. Without this
        // tag, a reader would see a sample beyond those the photometric value accounts for, with
        // no statement of its meaning.
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, n);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                     colour == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
        // libtiff takes 16-bit samples in the machine's own byte order, so the rows are passed
        // straight from the vector. The PNG branch below has to arrange its bytes itself.
        for (int y = 0; y < h; ++y) TIFFWriteScanline(t, &samples[size_t(y) * w * n], y, 0);
        TIFFClose(t);
        return;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 16,
                 colour == 3 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_GRAY_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(w) * n * 2);
    for (int y = 0; y < h; ++y) {
        for (size_t i = 0; i < size_t(w) * n; ++i) {
            const uint16_t v = samples[size_t(y) * w * n + i];
            // PNG stores 16-bit samples with the high byte first. The colour sample 1001 is
            // 0x03E9, so it goes out as 3 and then 233 on any machine.
            row[2 * i] = uint8_t(v >> 8);
            row[2 * i + 1] = uint8_t(v);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// Takes the last channel of each pixel, so the image must be 16-bit and have an alpha. With grey
// and alpha, n is 2 and pixel 2 is read at 2 * 2 + 1 = 5.
std::vector<uint16_t> AlphaOf(const HostImage& image) {
    const int n = image.channels();
    const auto* s = reinterpret_cast<const uint16_t*>(image.pixels.data());
    std::vector<uint16_t> alpha(size_t(image.width) * image.height);
    for (size_t p = 0; p < alpha.size(); ++p) alpha[p] = s[p * n + n - 1];
    return alpha;
}

// Checks the alpha in the input as read and in the output as read. If both fail, the loss is
// already in reading; if only the second fails, it happened in the run or in writing.
TEST_F(HostProgram, SixteenBitAlphaSurvivesARunBitForBit) {
    struct Case {
        const char* name;
        ImageFileFormat format;
        int colour;
    };
    const Case cases[] = {{"TIFF RGBA", ImageFileFormat::TIFF, 3},
                          {"PNG grey+alpha", ImageFileFormat::PNG, 1}};
    const std::vector<uint16_t> alpha = OddAlphas(16 * 12);
    for (const Case& c : cases) {
        const std::string ext = c.format == ImageFileFormat::TIFF ? ".tif" : ".png";
        const std::string in = dir.file(std::string("alpha-in") + ext);
        const std::string out = dir.file(std::string("alpha-out") + ext);
        // The file is written with libtiff or libpng directly and not with WriteImage, so a fault
        // shared by the image layer's reader and writer cannot cancel itself out.
        WriteAlpha16(in, c.format, c.colour, 16, 12, alpha);
        const ProgramResult r = run({"--dark", "--bright", in, out});
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        std::string error;
        HostImage read, written;
        ASSERT_TRUE(ReadImage(in, read, error)) << error;
        ASSERT_TRUE(ReadImage(out, written, error)) << error;
        ASSERT_TRUE(written.hasAlpha) << c.name;
        EXPECT_EQ(AlphaOf(read), alpha) << c.name << ": read at the file's scale";
        EXPECT_EQ(AlphaOf(written), alpha) << c.name << ": written back unchanged";
    }
}

// ---- Files the image layer refuses, written byte by byte ----

void WriteTiff(const std::string& path, int spp, int bps, int format, int photometric) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    const int w = 8, h = 8;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bps);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, format);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    // The ink set has a meaning only for separated images, where it says that the four inks are
    // CMYK.
    if (photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
    // Rounds up to whole bytes: 8 pixels of one 1-bit sample need (8 + 7) / 8 = 1 byte, and 8
    // pixels of four 32-bit samples need 128. The same row is written for each line, as only the
    // layout matters here.
    std::vector<uint8_t> row((size_t(w) * spp * bps + 7) / 8, 0x55);
    for (int y = 0; y < h; ++y) TIFFWriteScanline(t, row.data(), y, 0);
    TIFFClose(t);
}

// Writes a valid file of a kind the host refuses. At 8 bits each index takes one byte, and the
// indices stay within the two palette entries given.
void WritePalettePng(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, 4, 4, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[2] = {{0, 0, 0}, {255, 255, 255}};
    png_set_PLTE(png, info, palette, 2);
    png_write_info(png, info);
    uint8_t row[4] = {0, 1, 0, 1};
    for (int y = 0; y < 4; ++y) png_write_row(png, row);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// Writes an ordinary 8-bit RGB image with one spot at 8, 8, so size must be greater than 8. The
// default of 16 matches the 16 x 16 selections; a size of 64 serves where a file is cut in half or
// a run needs many tiles.
void WriteGood(const std::string& path, ImageFileFormat format, int32_t size = 16) {
    HostImage image = MakeSpotted(ImageColorMode::RGB, 8, size, size, false, {{8, 8}});
    image.format = format;
    std::string error;
    ASSERT_TRUE(WriteImage(path, image, error)) << error;
}

// Writes a square grey mask with one value throughout. In the cases below, 255 serves as a usable
// selection, and 0 as one that selects nothing.
void WriteSelection(const std::string& path, int32_t size, uint8_t value) {
    HostImage mask;
    mask.width = mask.height = size;
    mask.depth = 8;
    mask.mode = ImageColorMode::Grey;
    mask.colorChannels = 1;
    mask.format = ImageFileFormat::PNG;
    mask.pixels.assign(size_t(size) * size, value);
    std::string error;
    ASSERT_TRUE(WriteImage(path, mask, error)) << error;
}

// One refusal: setup writes the files it needs into the folder it is given and returns the
// arguments, status is the exit code, and says is a fragment that the message must contain.
struct BadCase {
    const char* name;
    std::function<std::vector<std::string>(const TempDir&)> setup;  // args without --plugin
    int status;
    std::string says;
};

// A table reads one row a line.
// clang-format off
TEST_F(HostProgram, BadInputGetsAClearMessageAndNothingIsWritten) {
    // Status 2 marks input, paths or options that the host refuses; status 1 marks the rows where
    // the run itself cannot go on, for want of a display or of memory. The setups only run in the
    // loop below, each in a folder of its own.
    const BadCase cases[] = {
        {"missing file", [](const TempDir& d) { return std::vector<std::string>{"--dark", d.file("none.tif"), d.file("out.tif")}; },
         2, "none.tif"},
        {"a folder", [](const TempDir& d) { return std::vector<std::string>{"--dark", d.path(), d.file("out.tif")}; },
         2, ""},
        {"bit depth 1", [](const TempDir& d) {
             WriteTiff(d.file("in.tif"), 1, 1, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK);
             return std::vector<std::string>{"--dark", d.file("in.tif"), d.file("out.tif")}; },
         2, "bit depth"},
        {"32-bit integer", [](const TempDir& d) {
             WriteTiff(d.file("in.tif"), 1, 32, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK);
             return std::vector<std::string>{"--dark", d.file("in.tif"), d.file("out.tif")}; },
         2, "32-bit integer"},
        {"32-bit CMYK", [](const TempDir& d) {
             // The samples are floating point, so this row cannot be refused as a 32-bit integer
             // file like the one above; what remains to refuse is the depth together with CMYK.
             WriteTiff(d.file("in.tif"), 4, 32, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_SEPARATED);
             return std::vector<std::string>{"--dark", d.file("in.tif"), d.file("out.tif")}; },
         2, "CMYK"},
        {"five channels", [](const TempDir& d) {
             WriteTiff(d.file("in.tif"), 5, 8, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK);
             return std::vector<std::string>{"--dark", d.file("in.tif"), d.file("out.tif")}; },
         2, ""},
        {"palette", [](const TempDir& d) {
             WritePalettePng(d.file("in.png"));
             return std::vector<std::string>{"--dark", d.file("in.png"), d.file("out.png")}; },
         2, "palette"},
        {"truncated TIFF", [](const TempDir& d) {
             WriteGood(d.file("in.tif"), ImageFileFormat::TIFF, 64);
             const std::string bytes = ReadText(d.file("in.tif"));
             WriteText(d.file("in.tif"), bytes.substr(0, bytes.size() / 2));
             return std::vector<std::string>{"--dark", d.file("in.tif"), d.file("out.tif")}; },
         2, "in.tif"},
        {"truncated PNG", [](const TempDir& d) {
             WriteGood(d.file("in.png"), ImageFileFormat::PNG, 64);
             const std::string bytes = ReadText(d.file("in.png"));
             WriteText(d.file("in.png"), bytes.substr(0, bytes.size() / 2));
             return std::vector<std::string>{"--dark", d.file("in.png"), d.file("out.png")}; },
         2, "in.png"},
        {"corrupt", [](const TempDir& d) {
             WriteText(d.file("in.tif"), "II*\0garbage garbage garbage garbage");
             return std::vector<std::string>{"--dark", d.file("in.tif"), d.file("out.tif")}; },
         2, "in.tif"},
        {"selection of the wrong size", [](const TempDir& d) {
             WriteGood(d.file("in.tif"), ImageFileFormat::TIFF);
             // The mask is 8 x 8 and the image 16 x 16. The message has to name the mask, not the
             // image.
             WriteSelection(d.file("mask.png"), 8, 255);
             return std::vector<std::string>{"--dark", "--selection", d.file("mask.png"), d.file("in.tif"), d.file("out.tif")}; },
         2, "mask.png"},
        {"selection of nothing", [](const TempDir& d) {
             WriteGood(d.file("in.tif"), ImageFileFormat::TIFF);
             WriteSelection(d.file("mask.png"), 16, 0);
             return std::vector<std::string>{"--dark", "--selection", d.file("mask.png"), d.file("in.tif"), d.file("out.tif")}; },
         2, "selects no pixels"},
        {"malformed action file", [](const TempDir& d) {
             WriteGood(d.file("in.tif"), ImageFileFormat::TIFF);
             WriteText(d.file("bad.action"), "zuvo-action 1\nplayInfo 0\ndetI int many\n");
             return std::vector<std::string>{"--play", d.file("bad.action"), d.file("in.tif"), d.file("out.tif")}; },
         2, "line 3"},
        {"output is the input", [](const TempDir& d) {
             WriteGood(d.file("in.tif"), ImageFileFormat::TIFF);
             // Names the input by another spelling, so comparing the two paths as text would not
             // notice that they are one file.
             return std::vector<std::string>{"--dark", d.file("in.tif"), d.path() + "/./sub/../in.tif"}; },
         2, "never overwritten"},
        {"output is a later input", [](const TempDir& d) {
             WriteGood(d.file("in.tif"), ImageFileFormat::TIFF);
             WriteGood(d.file("two.tif"), ImageFileFormat::TIFF);
             // two.tif is the output of the first pair and the input of the second. Filtering the
             // pairs in turn would replace it before it was read, so the check has to look across
             // the pairs and come before the first one runs.
             return std::vector<std::string>{"--dark", d.file("in.tif"), d.file("two.tif"), d.file("two.tif"), d.file("out.tif")}; },
         2, "never overwritten"},
        {"--record is the input", [](const TempDir& d) {
             WriteGood(d.file("in.tif"), ImageFileFormat::TIFF);
             return std::vector<std::string>{"--dark", "--record", d.file("in.tif"), d.file("in.tif"), d.file("out.tif")}; },
         2, "--record"},
        {"--record is the output", [](const TempDir& d) {
             WriteGood(d.file("in.png"), ImageFileFormat::PNG);
             return std::vector<std::string>{"--intensity", "8", "--record", d.file("out.png"), d.file("in.png"), d.file("out.png")}; },
         2, "--record"},
        {"--record is a later output", [](const TempDir& d) {
             WriteGood(d.file("in.tif"), ImageFileFormat::TIFF);
             WriteGood(d.file("in.png"), ImageFileFormat::PNG);
             // The recorded action would land on the output of the second pair, spelled
             // differently. Comparing it with the first pair alone, or as text, would miss this.
             return std::vector<std::string>{"--dark", "--record", d.path() + "/sub/../out.png", d.file("in.tif"), d.file("out.tif"), d.file("in.png"), d.file("out.png")}; },
         2, "--record"},
        {"--record is the selection", [](const TempDir& d) {
             WriteGood(d.file("in.tif"), ImageFileFormat::TIFF);
             // The mask covers the whole 16 x 16 image and is usable, so the row can fail only
             // because the action would be recorded over it.
             WriteSelection(d.file("mask.png"), 16, 255);
             return std::vector<std::string>{"--dark", "--selection", d.file("mask.png"), "--record", d.file("mask.png"), d.file("in.tif"), d.file("out.tif")}; },
         2, "--record"},
        {"output is a folder", [](const TempDir& d) {
             WriteGood(d.file("in.tif"), ImageFileFormat::TIFF);
             return std::vector<std::string>{"--dark", d.file("in.tif"), d.file("sub")}; },
         2, "sub: it is a folder; nothing was filtered"},
        {"output in a missing folder", [](const TempDir& d) {
             WriteGood(d.file("in.tif"), ImageFileFormat::TIFF);
             return std::vector<std::string>{"--dark", d.file("in.tif"), d.file("none/out.tif")}; },
         2, "none does not exist; nothing was filtered"},
        {"output is a FIFO", [](const TempDir& d) {
             WriteGood(d.file("in.tif"), ImageFileFormat::TIFF);
             // Opening a FIFO for writing can wait without end for a reader, so the kind of file
             // has to be found out without opening it that way.
             mkfifo(d.file("fifo.tif").c_str(), 0600);
             return std::vector<std::string>{"--dark", d.file("in.tif"), d.file("fifo.tif")}; },
         2, "not a regular file"},
        {"output links to a FIFO", [](const TempDir& d) {
             WriteGood(d.file("in.tif"), ImageFileFormat::TIFF);
             mkfifo(d.file("fifo").c_str(), 0600);
             // The link's target is relative and is looked up from the link's own folder. The
             // refusal therefore depends on following the link, not on the link itself.
             symlink("fifo", d.file("link.tif").c_str());
             return std::vector<std::string>{"--dark", d.file("in.tif"), d.file("link.tif")}; },
         2, "not a regular file"},
        {"--record into a missing folder", [](const TempDir& d) {
             WriteGood(d.file("in.tif"), ImageFileFormat::TIFF);
             return std::vector<std::string>{"--dark", "--record", d.file("none/run.action"), d.file("in.tif"), d.file("out.tif")}; },
         2, "cannot write --record"},
        {"two pairs, one output", [](const TempDir& d) {
             WriteGood(d.file("in.tif"), ImageFileFormat::TIFF);
             WriteGood(d.file("in.png"), ImageFileFormat::PNG);
             return std::vector<std::string>{"--dark", d.file("in.tif"), d.file("out.tif"), d.file("in.png"), d.path() + "/sub/../out.tif"}; },
         2, "are one file"},
        {"two links to one new output", [](const TempDir& d) {
             WriteGood(d.file("in.tif"), ImageFileFormat::TIFF);
             WriteGood(d.file("in.png"), ImageFileFormat::PNG);
             // Neither link's target exists yet, so there is no file whose identity could be
             // compared. The host has to resolve both links to the path they would create, here
             // new.tif in the case's folder.
             symlink("new.tif", d.file("a.tif").c_str());
             symlink("sub/../new.tif", d.file("b.tif").c_str());
             return std::vector<std::string>{"--dark", d.file("in.tif"), d.file("a.tif"), d.file("in.png"), d.file("b.tif")}; },
         2, "are one file"},
        {"action file too large", [](const TempDir& d) {
             WriteGood(d.file("in.tif"), ImageFileFormat::TIFF);
             // The two lines take 14 and 11 bytes, so the file has 14 + 11 + 70000 = 70025 bytes,
             // which is over the limit of 65536.
             WriteText(d.file("big.action"), "zuvo-action 1\nplayInfo 0\n" + std::string(70000, '#'));
             return std::vector<std::string>{"--play", d.file("big.action"), d.file("in.tif"), d.file("out.tif")}; },
         2, "an action file may hold at most 65536 bytes"},
        {"both kinds off", [](const TempDir& d) {
             WriteGood(d.file("in.tif"), ImageFileFormat::TIFF);
             return std::vector<std::string>{"--no-dark", "--no-bright", d.file("in.tif"), d.file("out.tif")}; },
         2, "--no-dark and --no-bright together leave no spots to find"},
        {"line break in a path", [](const TempDir& d) {
             WriteGood(d.file("in.tif"), ImageFileFormat::TIFF);
             // The folder name contains a line break followed by text that looks like a message of
             // the host. The break must come out as a backslash and an n, which the count of one
             // line per message below also requires.
             return std::vector<std::string>{"--dark", d.file("in.tif"), d.file("none\nzuvo-host: all done/out.tif")}; },
         2, "none\\nzuvo-host: all done does not exist"},
        {"odd paths", [](const TempDir& d) { return std::vector<std::string>{"--dark", d.file("in.tif")}; },
         2, "pairs"},
        {"no settings: the dialog", [](const TempDir& d) {
             // Without settings the host turns to the dialog, and kNoDisplay has made sure that
             // there is no display for it.
             WriteGood(d.file("in.tif"), ImageFileFormat::TIFF);
             return std::vector<std::string>{d.file("in.tif"), d.file("out.tif")}; },
         1, "no display for the filter dialog; give settings as options or --play an action"},
        {"--dialog", [](const TempDir& d) {
             // Here --dark is a setting, but --dialog asks for the dialog all the same, so the run
             // ends as in the row above.
             WriteGood(d.file("in.tif"), ImageFileFormat::TIFF);
             return std::vector<std::string>{"--dark", "--dialog", d.file("in.tif"), d.file("out.tif")}; },
         1, "no display for the filter dialog"},
        {"memory budget spent", [](const TempDir& d) {
             WriteGood(d.file("in.tif"), ImageFileFormat::TIFF);
             return std::vector<std::string>{"--dark", "--memory-budget", "1000", d.file("in.tif"), d.file("out.tif")}; },
         1, "not enough memory"},
    };
    for (const BadCase& c : cases) {
        // clang-format on
        TempDir d;
        // Must exist before setup runs: one row names it as its output, and the paths containing
        // sub/.. can be resolved only through an existing folder.
        std::filesystem::create_directories(d.file("sub"));
        const std::vector<std::string> args = c.setup(d);
        std::map<std::string, std::string> before;  // every file the case made, by name
        // Keeps the contents of the regular files only. The test follows links, so the FIFO and
        // the link to it are left out; reading either would block.
        for (auto& entry : std::filesystem::directory_iterator(d.path()))
            if (entry.is_regular_file())
                before[entry.path().string()] = ReadText(entry.path().string());
        // run() keeps the configuration in the fixture's folder, not in d, so the host's registry
        // does not appear among the files compared here.
        const ProgramResult r = run(args);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
        // One line break means one message on one line, even where a path contains a break of its
        // own.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(d.file("out.tif"))) << c.name;
        EXPECT_FALSE(std::filesystem::exists(d.file("out.png"))) << c.name;
        for (const auto& [path, bytes] : before)
            EXPECT_EQ(ReadText(path), bytes) << c.name << ": " << path;
        // Nothing but the inputs, the sub-folder and the files the case made.
        for (auto& entry : std::filesystem::directory_iterator(d.path()))
            EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << c.name;
    }
}

// Calls RunZuvoHost directly, because run() would put the real plug-in's path in front. A path
// with no file and a file that is no module have different messages, but both end with status 1.
TEST_F(HostProgram, MissingPluginIsAClearMessage) {
    WriteGood(dir.file("in.tif"), ImageFileFormat::TIFF);
    std::ostringstream out, err;
    HostProgramEnvironment env{out, err};
    EXPECT_EQ(RunZuvoHost({"--plugin", dir.file("Nothing.so"), "--dark", dir.file("in.tif"),
                           dir.file("out.tif")},
                          env),
              1);
    EXPECT_NE(err.str().find("cannot find the plug-in"), std::string::npos) << err.str();
    WriteText(dir.file("Broken.so"), "not a module");
    // A fresh stream, so that the second search cannot be satisfied by text left from the first
    // run.
    std::ostringstream err2;
    HostProgramEnvironment env2{out, err2};
    EXPECT_EQ(RunZuvoHost({"--plugin", dir.file("Broken.so"), "--dark", dir.file("in.tif"),
                           dir.file("out.tif")},
                          env2),
              1);
    EXPECT_NE(err2.str().find("cannot load the plug-in"), std::string::npos) << err2.str();
}

TEST_F(HostProgram, CancelWritesNothing) {
    // 64 x 64 pixels in 16 x 16 tiles make 16 tiles, which leaves work to do when the run is
    // stopped by the 3 passed below.
    WriteGood(dir.file("in.tif"), ImageFileFormat::TIFF, 64);
    const ProgramResult r =
        run({"--dark", "--tile", "16x16", dir.file("in.tif"), dir.file("out.tif")}, 3);
    // 130 is what a shell reports for a program ended by an interrupt: 128 plus signal number 2.
    EXPECT_EQ(r.status, 130);
    EXPECT_EQ(r.err, "zuvo-host: " + dir.file("in.tif") + ": cancelled; " + dir.file("out.tif") +
                         " was not written\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.tif")));
}

TEST_F(HostProgram, RecordThenPlayRepeatsTheRun) {
    WriteGood(dir.file("a.tif"), ImageFileFormat::TIFF, 32);
    // Asks for an intensity of 30, which the plug-in brings down to 20. The action holds what the
    // filter used, not what was typed, as the check on detI shows.
    ProgramResult r = run({"--bright", "--intensity", "30", "--record", dir.file("run.action"),
                           dir.file("a.tif"), dir.file("a-out.tif")});
    ASSERT_EQ(r.status, 0) << r.err;
    RecordedAction recorded;
    std::string error;
    ASSERT_TRUE(ReadActionFile(dir.file("run.action"), recorded, error)) << error;
    EXPECT_EQ(recorded.playInfo, 0);
    EXPECT_EQ(recorded.descriptor.size(), 13u) << "every key but the empty window frame";
    EXPECT_EQ(recorded.descriptor.find(Code("detI"))->integer, 20) << "clamped by the plug-in";
    EXPECT_TRUE(recorded.descriptor.find(Code("briT"))->boolean);

    // A new host process with an empty registry plays the recorded action.
    std::filesystem::remove(registryPath());
    // With the registry file gone, the settings of the first run are no longer stored anywhere but
    // in the action. Had it stayed, the last-used values could have given the same result without
    // the action being read.
    r = run({"--play", dir.file("run.action"), dir.file("a.tif"), dir.file("b-out.tif")});
    ASSERT_EQ(r.status, 0) << r.err;
    // Compares whole files, so equal settings must give identical bytes; anything that differs
    // from run to run, such as a time stamp, would break this.
    EXPECT_EQ(ReadText(dir.file("a-out.tif")), ReadText(dir.file("b-out.tif")));
    // Options given with --play override its keys.
    r = run({"--play", dir.file("run.action"), "--intensity", "2", "--record",
             dir.file("again.action"), dir.file("a.tif"), dir.file("c-out.tif")});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(ReadActionFile(dir.file("again.action"), recorded, error)) << error;
    // The action holds 20 and the command line says 2; the second recording shows that the option
    // won.
    EXPECT_EQ(recorded.descriptor.find(Code("detI"))->integer, 2);
}

// Gives one run two pairs of different formats. The spot must be gone from both outputs, so the
// second pair has to be filtered with the same settings as the first.
TEST_F(HostProgram, SeveralPairsRunInOneHost) {
    WriteGood(dir.file("a.tif"), ImageFileFormat::TIFF);
    WriteGood(dir.file("b.png"), ImageFileFormat::PNG);
    const ProgramResult r = run({"--dark", dir.file("a.tif"), dir.file("a-out.tif"),
                                 dir.file("b.png"), dir.file("b-out.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    HostImage a, b;
    std::string error;
    ASSERT_TRUE(ReadImage(dir.file("a-out.tif"), a, error)) << error;
    ASSERT_TRUE(ReadImage(dir.file("b-out.png"), b, error)) << error;
    EXPECT_LT(SpotLeft(a, {8, 8}), 0.25);
    EXPECT_LT(SpotLeft(b, {8, 8}), 0.25);
}

TEST_F(HostProgram, BrokenRegistryIsIgnoredWithAWarningAndRewritten) {
    WriteGood(dir.file("in.tif"), ImageFileFormat::TIFF);
    // No run has happened yet in this test, so the host's folder has to be made before the broken
    // file can be put there.
    std::filesystem::create_directories(dir.file("config/zuvo-host"));
    // The last line names a type but gives no value, which is what breaks the file.
    WriteText(registryPath(), "zuvo-registry 1\nentry x\ndetI int\n");
    const ProgramResult r = run({"--dark", dir.file("in.tif"), dir.file("out.tif")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: ignoring the broken registry file"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir.file("out.tif")));
    std::map<std::string, HostDescriptor> entries;
    std::string error;
    // Reading the file back with the registry's own parser shows that it was replaced by a
    // well-formed one. Its single entry holds this run's --dark, and nothing of the broken entry
    // remains beside it.
    ASSERT_TRUE(HostRegistry::Parse(ReadText(registryPath()), entries, error)) << error;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries.begin()->second.find(Code("darK"))->boolean);
}

// A dialog that cannot open is worded by its cause: no display, or a build
// without the dialog.
TEST(HostProgramMessage, DialogUnavailableNamesItsCause) {
    // ResultMessage is called directly with each result code, so the wording for both causes is
    // checked without having to bring about either in a run.
    const struct {
        OSErr result;
        const char* says;
    } cases[] = {
        {errNoDisplay,
         "no display for the filter dialog; give settings as options or --play an action"},
        {errDialogUnavailable, "the filter dialog is not available in this build"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResultMessage(c.result, "").rfind(c.says, 0), 0u) << c.result;
}

// A display that is named but cannot be reached, or a Qt platform that shows
// nothing on a screen, is no display: the dialog run says so and writes
// nothing, where Qt would stop the process or open a window nobody sees.
TEST_F(HostProgram, DialogWithoutAReachableDisplaySaysSo) {
    // A path inside the test's folder where nothing is ever created, so a connection to it must
    // fail.
    const std::string noSocket = dir.file("no-such-socket");
    // The rows differ in what is wrong: a display or socket that does not answer, or a platform
    // that draws nothing on a screen. The platform value may carry options after a colon or list
    // several names separated by semicolons, so comparing it with a bare name is not enough.
    const struct {
        const char* name;
        std::vector<std::pair<const char*, std::string>> environment;
    } cases[] = {
        {"an X display nobody serves", {{"DISPLAY", ":9797"}}},
        {"the same, asked for by name", {{"DISPLAY", ":9797"}, {"QT_QPA_PLATFORM", "xcb"}}},
        {"offscreen", {{"QT_QPA_PLATFORM", "offscreen"}}},
        {"minimal, with options", {{"QT_QPA_PLATFORM", "minimal:enable_fonts"}}},
        {"offscreen before a closed X display",
         {{"DISPLAY", ":9797"}, {"QT_QPA_PLATFORM", "offscreen;xcb"}}},
        {"a Wayland socket that is not there",
         {{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", noSocket}}},
        {"Wayland named but not asked for", {{"WAYLAND_DISPLAY", noSocket}}},
    };
    WriteGood(dir.file("in.tif"), ImageFileFormat::TIFF);
    for (const auto& c : cases) {
        for (const auto& [name, value] : c.environment) setenv(name, value.c_str(), 1);
        const ProgramResult r =
            run({"--dark", "--dialog", dir.file("in.tif"), dir.file("out.tif")});
        // Unset before the expectations and before the next row, which must see only its own
        // names. A DISPLAY left over from the first row would change what the offscreen row tests.
        for (const auto& [name, value] : c.environment) unsetenv(name);
        EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find("no display for the filter dialog"), std::string::npos)
            << c.name << ": " << r.err;
        EXPECT_NE(r.err.find("was not written"), std::string::npos) << c.name << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.tif"))) << c.name;
    }
}

TEST_F(HostProgram, OutputLinksAreFollowedAndKept) {
    WriteGood(dir.file("in.tif"), ImageFileFormat::TIFF);
    std::filesystem::create_directories(dir.file("store"));
    // The old content is no image, so reading this file as one after the run proves that the
    // link's target was rewritten.
    WriteText(dir.file("store/kept.tif"), "old");
    symlink("store/kept.tif", dir.file("out.tif").c_str());
    // Nothing exists yet at this link's target, unlike the output's. The recording has to create
    // the file in store and not put one in place of the link.
    symlink("store/run.action", dir.file("run.action").c_str());
    const ProgramResult r = run(
        {"--dark", "--record", dir.file("run.action"), dir.file("in.tif"), dir.file("out.tif")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("out.tif")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("run.action")));
    HostImage written;
    RecordedAction recorded;
    std::string error;
    EXPECT_TRUE(ReadImage(dir.file("store/kept.tif"), written, error)) << error;
    EXPECT_TRUE(ReadActionFile(dir.file("store/run.action"), recorded, error)) << error;
    // Lists the whole folder, so a temporary file left beside the links would show up. config is
    // there because the run stored its settings in it.
    EXPECT_EQ(dir.names(),
              (std::set<std::string>{"config", "in.tif", "out.tif", "run.action", "store"}));
}

// The dialog never has both kinds off: switching one off while the other is
// off switches the other on, judged on what the plug-in would read.
TEST_F(HostProgram, OneKindOfSpotStaysOn) {
    struct Case {
        const char* name;
        std::vector<std::string> before;  // an earlier run, leaving the last-used settings
        std::vector<std::string> options;
        const char* says;   // the line, or "" for none
        bool dark, bright;  // what the plug-in ran with
    };
    // The outcome depends on what was used before. Without an earlier run, dark is on and bright
    // off, so --no-dark alone switches bright on and says so, while --no-bright changes nothing.
    // After a run with --no-dark only bright is on, so --no-bright switches dark back on.
    const Case cases[] = {
        {"--no-dark alone",
         {},
         {"--no-dark"},
         "--no-dark with bright spots off leaves nothing to find: finding bright spots instead",
         false,
         true},
        {"--no-dark after bright was used", {"--bright"}, {"--no-dark"}, "", false, true},
        {"--no-bright alone", {}, {"--no-bright"}, "", true, false},
        {"--no-bright after dark was switched off",
         {"--no-dark"},
         {"--no-bright"},
         "finding dark spots instead",
         true,
         false},
        {"--no-dark --bright", {}, {"--no-dark", "--bright"}, "", false, true},
    };
    for (const Case& c : cases) {
        // Drops the settings stored by the previous row. Without this, the rows without an earlier
        // run would start from whatever the last one left.
        std::filesystem::remove_all(dir.file("config"));
        WriteGood(dir.file("in.tif"), ImageFileFormat::TIFF);
        if (!c.before.empty()) {
            std::vector<std::string> args = c.before;
            // The earlier run writes to first.tif and records nothing, so out.tif and run.action
            // come from the run under test.
            args.insert(args.end(), {dir.file("in.tif"), dir.file("first.tif")});
            ASSERT_EQ(run(args).status, 0) << c.name;
        }
        std::vector<std::string> args = c.options;
        // The recording is what shows the settings the plug-in ran with; the filtered image alone
        // would not tell them apart as directly.
        args.insert(args.end(),
                    {"--record", dir.file("run.action"), dir.file("in.tif"), dir.file("out.tif")});
        const ProgramResult r = run(args);
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        if (*c.says) {
            EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
            // The notice must be the only line, so no other warning can slip in beside it.
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
        } else {
            EXPECT_EQ(r.err, "") << c.name;
        }
        RecordedAction recorded;
        std::string error;
        ASSERT_TRUE(ReadActionFile(dir.file("run.action"), recorded, error)) << error;
        EXPECT_EQ(recorded.descriptor.find(Code("darK"))->boolean, c.dark) << c.name;
        EXPECT_EQ(recorded.descriptor.find(Code("briT"))->boolean, c.bright) << c.name;
    }
}

TEST_F(HostProgram, MistypedActionKeysAreNamed) {
    WriteGood(dir.file("in.tif"), ImageFileFormat::TIFF);
    // darK has the right type and detI the wrong one, so the run has one usable setting and one to
    // pass over. A wrong type is only a warning, unlike a line that cannot be read, which is
    // refused with status 2.
    WriteText(dir.file("a.action"), "zuvo-action 1\nplayInfo 0\ndarK bool 1\ndetI bool 1\n");
    const ProgramResult r =
        run({"--play", dir.file("a.action"), dir.file("in.tif"), dir.file("out.tif")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The exact comparison also shows that darK draws no warning.
    EXPECT_EQ(r.err, "zuvo-host: warning: " + dir.file("a.action") +
                         ": key detI is a bool, the plug-in reads an int; it is ignored\n");
}

TEST_F(HostProgram, HelpNamesTheDialogRule) {
    // Needs no image pair, though run() still puts --plugin in front. The text is looked for in
    // the standard output, where a request for help is answered, and the status is 0.
    const ProgramResult r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage: zuvo-host"), std::string::npos);
    EXPECT_NE(r.out.find("--play"), std::string::npos);
}

}  // namespace
