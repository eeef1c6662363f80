// Preset files without an application: the file format, reading with its
// refusals, listing, names and deleting; and the update information's file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "FakePresetSettings.h"
#include "FileOverrides.h"
#include "window/PropertyList.h"
#include "window/ZUVPresets.h"
#include "window/ZUVUpdateSource.h"

namespace {

// Exercises presets, property lists and update information on documents in memory and on files,
// with FakePresetSettings in place of the window. Most tests walk a table of cases, each named in
// the trace and given fresh settings where settings are involved; this helper wraps a body in the
// XML frame so that a case spells out just what varies. The returned status or error text is
// checked together with the recorded setter calls or the files on disk. The folder tests work on
// the process-wide preset folder and environment, so they have to clean up after themselves.
QByteArray plist(const QByteArray& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body +
           "\n</plist>\n";
}

// A failed ASSERT returns from this helper alone: the failure is recorded, but the calling test
// goes on. Content already at the path is truncated, and the data is flushed when the file object
// goes out of scope.
void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

// Pins the exact bytes, so a change of layout fails here even if the reader would still accept the
// result. The keys are in alphabetical order, not in the order in which the setters run, and whole
// reals are written without a decimal point.
TEST(PresetFile, DefaultSettingsGiveTheFixedDocument) {
    FakePresetSettings settings;
    QString error;
    const std::optional<QByteArray> document = ZUVPresets::presetDocument(settings, &error);
    ASSERT_TRUE(document) << error.toStdString();
    EXPECT_EQ(*document,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n"
              "<dict>\n"
              "\t<key>adaptiveRecognition</key>\n\t<false/>\n"
              "\t<key>brightDefects</key>\n\t<false/>\n"
              "\t<key>brushIntensity</key>\n\t<integer>10</integer>\n"
              "\t<key>brushSize</key>\n\t<integer>20</integer>\n"
              "\t<key>darkDefects</key>\n\t<true/>\n"
              "\t<key>defectColor</key>\n\t<array>\n"
              "\t\t<real>1</real>\n\t\t<real>0</real>\n\t\t<real>0</real>\n\t\t<real>1</real>\n"
              "\t</array>\n"
              "\t<key>detectionIntensity</key>\n\t<integer>8</integer>\n"
              "\t<key>eraserSize</key>\n\t<integer>10</integer>\n"
              "\t<key>tileSize</key>\n\t<integer>8</integer>\n"
              "</dict>\n"
              "</plist>\n");
}

// Every setting survives a save and a load; the colour bit for bit, also for
// the stored 1/32767 steps that a 32-bit float would change.
TEST(PresetFile, EverySettingRoundTrips) {
    QTemporaryDir folder;
    // The second row has fractions with no exact binary form, which come back changed if the
    // writer prints too few digits. The third makes every component zero, the last one included.
    const double colors[][4] = {
        {1.0 / 32767, 16351.0 / 32767, 16639.0 / 32767, 32766.0 / 32767},
        {0.1, 1.0 / 3, 2.0 / 3, 0.7},
        {0, 0, 0, 0},
    };
    int index = 0;
    for (const auto& c : colors) {
        FakePresetSettings saved;
        // Each value differs from the default in FakePresetSettings, so a setting that is left out
        // of the file or not applied shows up below. All lie within the setters' ranges, so
        // clamping alters none of them.
        saved.dark = false;
        saved.bright = true;
        saved.adaptive = true;
        saved.intensity = 17;
        saved.tile = 33;
        saved.brush = 99;
        saved.brushStrength = -7;
        saved.eraser = 3;
        saved.color = PresetSettings::RGBA{c[0], c[1], c[2], c[3]};
        // A new name for each round, because writing refuses a path that is already taken.
        const QString path = folder.filePath(QStringLiteral("set-%1.zuv").arg(index++));
        ASSERT_EQ(ZUVPresets::writePropertyList(path, saved), QString());

        FakePresetSettings loaded;
        EXPECT_EQ(ZUVPresets::readPresetFile(path, loaded).status, ZUVPresets::ReadStatus::applied);
        EXPECT_EQ(loaded.dark, saved.dark);
        EXPECT_EQ(loaded.bright, saved.bright);
        EXPECT_EQ(loaded.adaptive, saved.adaptive);
        EXPECT_EQ(loaded.intensity, saved.intensity);
        EXPECT_EQ(loaded.tile, saved.tile);
        EXPECT_EQ(loaded.brush, saved.brush);
        EXPECT_EQ(loaded.brushStrength, saved.brushStrength);
        EXPECT_EQ(loaded.eraser, saved.eraser);
        ASSERT_TRUE(loaded.color);
        for (int i = 0; i < 4; ++i) {
            // Compares bytes, since == would take 0.0 and -0.0 as equal.
            EXPECT_EQ(std::memcmp(&(*loaded.color)[i], &c[i], sizeof(double)), 0) << i;
            // The stored integer form the window keeps comes back too.
            EXPECT_EQ(int((*loaded.color)[i] * 32767), int(c[i] * 32767)) << i;
        }
    }
}

// writePropertyList returns an error text, empty on success. Without a colour there is no document
// to write, and the path must not even hold an empty file afterwards.
TEST(PresetFile, AColourThatCannotBeConvertedIsNotWritten) {
    QTemporaryDir folder;
    FakePresetSettings settings;
    settings.color.reset();
    const QString path = folder.filePath(QStringLiteral("x.zuv"));
    EXPECT_FALSE(ZUVPresets::writePropertyList(path, settings).isEmpty());
    EXPECT_FALSE(QFile::exists(path));
}

// Anything that is not a property list is refused before any setter runs.
TEST(PresetFile, MalformedContentChangesNothing) {
    // 300 arrays inside one another exceed the depth the parser accepts. The tags are balanced, so
    // the depth alone is the reason for the refusal.
    QByteArray deep;
    for (int i = 0; i < 300; ++i) deep += "<array>";
    for (int i = 0; i < 300; ++i) deep += "</array>";
    // Numbers must parse as a whole and fit their type: 1e999 overflows a double and 1e-999 would
    // turn into 0, and both are refused even under the key x, which no setting uses. The case that
    // is cut short keeps 60 bytes, 39 for the XML line with its newline and 21 for the opening
    // plist tag, so it ends before the dictionary starts.
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"empty", ""},
        {"not XML", "darkDefects = true"},
        {"binary property list", QByteArray("bplist00\xd1\x01\x02", 11)},
        {"cut short", plist("<dict><key>tileSize</key><integer>12</integer>").left(60)},
        {"entity declaration",
         "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
         "\"&a;&a;&a;&a;\">]>"
         "<plist version=\"1.0\"><dict><key>x</key><string>&b;</string></dict></plist>"},
        {"unknown element", plist("<dict><key>tileSize</key><number>12</number></dict>")},
        {"integer that is no number",
         plist("<dict><key>tileSize</key><integer>12x</integer></dict>")},
        {"real that is no number", plist("<dict><key>tileSize</key><real>1.2.3</real></dict>")},
        {"colour component beyond a double",
         plist("<dict><key>defectColor</key><array><real>1e999</real><real>0</real><real>0</real>"
               "<real>1</real></array></dict>")},
        {"real beyond a double, negative", plist("<dict><key>x</key><real>-1e999</real></dict>")},
        {"real below a double's smallest", plist("<dict><key>x</key><real>1e-999</real></dict>")},
        {"key without value", plist("<dict><key>tileSize</key></dict>")},
        {"value without key", plist("<dict><integer>12</integer></dict>")},
        {"two root values", plist("<dict/><dict/>")},
        {"text between values", plist("<dict>junk<key>tileSize</key><integer>12</integer></dict>")},
        {"nested too deeply", plist(deep)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePresetSettings settings;
        const ZUVPresets::ReadResult result = ZUVPresets::readPropertyList(c.content, settings);
        EXPECT_EQ(result.status, ZUVPresets::ReadStatus::malformed);
        EXPECT_FALSE(result.error.isEmpty());
        // An empty log means that parsing is finished before the first setter runs. If setters ran
        // during parsing, an error late in the document would leave half of a preset applied.
        EXPECT_TRUE(settings.calls.isEmpty()) << settings.calls.join(' ').toStdString();
    }
}

// A well-formed list with the wrong root has a status of its own, distinct from malformed. No
// setter runs, whereas a dictionary without a single known key would still hand the current values
// back to them.
TEST(PresetFile, ARootThatIsNoDictionaryIsIgnored) {
    FakePresetSettings settings;
    EXPECT_EQ(
        ZUVPresets::readPropertyList(plist("<array><integer>1</integer></array>"), settings).status,
        ZUVPresets::ReadStatus::notADictionary);
    EXPECT_TRUE(settings.calls.isEmpty());
}

// The limit is inclusive: a file of exactly kMaxFileSize bytes is applied, and one byte more is
// refused before any setter runs.
TEST(PresetFile, FilesOverOneMegabyteAreRefused) {
    QTemporaryDir folder;
    const QByteArray body = plist("<dict><key>tileSize</key><integer>12</integer></dict>");
    for (const qint64 size : {ZUVPresets::kMaxFileSize, ZUVPresets::kMaxFileSize + 1}) {
        SCOPED_TRACE(size);
        const QString path = folder.filePath(QStringLiteral("big.zuv"));
        // White space after the closing tag is legal XML, so the padding brings the file to the
        // exact size without changing what it says. The second round overwrites the file of the
        // first.
        writeFile(path, body + QByteArray(size - body.size(), ' '));
        FakePresetSettings settings;
        const ZUVPresets::ReadResult result = ZUVPresets::readPresetFile(path, settings);
        if (size > ZUVPresets::kMaxFileSize) {
            EXPECT_EQ(result.status, ZUVPresets::ReadStatus::tooLarge);
            EXPECT_TRUE(settings.calls.isEmpty());
        } else {
            EXPECT_EQ(result.status, ZUVPresets::ReadStatus::applied);
            EXPECT_EQ(settings.tile, 12);
        }
    }
    // A path with nothing there is reported as unreadable, the same status that a folder or a FIFO
    // gets.
    FakePresetSettings settings;
    EXPECT_EQ(
        ZUVPresets::readPresetFile(folder.filePath(QStringLiteral("missing.zuv")), settings).status,
        ZUVPresets::ReadStatus::unreadable);
}

// Each of the eight setters runs, with the file's value when it has the right
// type and the current value otherwise; the colour only for four numbers.
TEST(PresetFile, ValuesOfTheFileOrTheCurrentOnes) {
    // These are the defaults of FakePresetSettings in the order in which the reader calls the
    // setters; the order counts because the lists are compared whole. defectColor is missing here
    // because a colour that is absent or unusable causes no call.
    const QStringList unchanged{
        "darkDefects=1",         "brightDefects=0", "detectionIntensity=8", "tileSize=8",
        "adaptiveRecognition=0", "brushSize=20",    "brushIntensity=10",    "eraserSize=10"};
    // Builds the expected log for one changed key: with("tileSize=12") replaces "tileSize=8" at
    // its place in the list. The equals sign belongs to the compared prefix, so a key cannot match
    // a longer one that begins with it.
    auto with = [&](const char* entry) {
        QStringList calls = unchanged;
        const QString text = QString::fromLatin1(entry);
        const QString key = text.section('=', 0, 0);
        for (QString& call : calls)
            if (call.startsWith(key + '=')) call = text;
        // A colour has no entry to replace; its call comes last, after the eight others.
        if (key == QLatin1String("defectColor")) calls.append(text);
        return calls;
    };
    // The calls column holds what the reader passed on, the intensity column what the setter then
    // kept. Integers too large for 32 bits are brought to the nearest end: 99999999999999999999
    // arrives as 2147483647 and is stored as 20, while -5000000000 arrives as -2147483648 and is
    // stored as 1. Colour components are limited by the reader itself, 5 to 1 and -1 to 0, as the
    // setter used here does not clamp them.
    const struct {
        const char* name;
        QByteArray dictionary;
        QStringList calls;
        int32_t intensity;
    } cases[] = {
        {"only the tile size", "<key>tileSize</key><integer>12</integer>", with("tileSize=12"), 8},
        {"intensity clamped by its setter", "<key>detectionIntensity</key><integer>50</integer>",
         with("detectionIntensity=50"), 20},
        {"integer beyond 32 bits",
         "<key>detectionIntensity</key><integer>99999999999999999999</integer>",
         with("detectionIntensity=2147483647"), 20},
        {"negative beyond 32 bits", "<key>detectionIntensity</key><integer>-5000000000</integer>",
         with("detectionIntensity=-2147483648"), 1},
        {"a string is another type", "<key>detectionIntensity</key><string>12</string>", unchanged,
         8},
        {"a real is another type", "<key>detectionIntensity</key><real>12</real>", unchanged, 8},
        {"a number for a flag", "<key>darkDefects</key><integer>0</integer>", unchanged, 8},
        {"flag", "<key>brightDefects</key><true/>", with("brightDefects=1"), 8},
        {"three colour numbers",
         "<key>defectColor</key><array><real>0</real><real>1</real><real>0</real></array>",
         unchanged, 8},
        {"a colour string",
         "<key>defectColor</key><array><real>0</real><real>1</real><real>0</real><string>1</"
         "string></array>",
         unchanged, 8},
        {"a colour that is not finite",
         "<key>defectColor</key><array><real>nan</real><real>1</real><real>0</real><real>1</real></"
         "array>",
         unchanged, 8},
        {"colour of integers",
         "<key>defectColor</key><array><integer>0</integer><integer>1</integer>"
         "<integer>0</integer><integer>1</integer></array>",
         with("defectColor=0,1,0,1"), 8},
        {"colour out of range clamped",
         "<key>defectColor</key><array><real>5</real><real>-1</real>"
         "<real>0.5</real><real>1e300</real></array>",
         with("defectColor=1,0,0.5,1"), 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePresetSettings settings;
        // A value of the wrong type does not fail the read. The status is still applied, and the
        // setter gets the current value, which is why such cases expect the unchanged list.
        // Integers count as numbers within a colour, although a real is not accepted for an
        // integer setting.
        EXPECT_EQ(ZUVPresets::readPropertyList(plist("<dict>" + c.dictionary + "</dict>"), settings)
                      .status,
                  ZUVPresets::ReadStatus::applied);
        EXPECT_EQ(settings.calls, c.calls);
        EXPECT_EQ(settings.intensity, c.intensity);
    }
}

// Entities in strings are resolved, and white space is skipped inside base64 data and around an
// integer: the two halves aGVs and bG8= give "hel" and "lo" despite the newline between them.
TEST(PropertyListReader, ValuesOfEveryKind) {
    const PropertyListParsed parsed = PropertyList::parse(plist(
        "<dict><key>s</key><string>a &amp; &lt;b&gt;</string><key>d</key><data> aGVs\nbG8= </data>"
        "<key>t</key><date>2024-01-02T03:04:05Z</date><key>r</key><real>+2.5e-1</real>"
        "<key>e</key><array/><key>i</key><integer> -3 </integer></dict>"));
    ASSERT_TRUE(parsed.root) << parsed.error.toStdString();
    // d refers into parsed, which therefore has to outlive the checks below.
    const PropertyList::Dictionary& d = *parsed.root->get<PropertyList::Dictionary>();
    EXPECT_EQ(*d.at("s").get<QString>(), QStringLiteral("a & <b>"));
    EXPECT_EQ(*d.at("d").get<QByteArray>(), QByteArray("hello"));
    // The trailing Z marks UTC: 03:04:05 adds 11045 seconds to that day's midnight, 1704153600. A
    // reader that took the time as local would fail on a machine in another zone.
    EXPECT_EQ(d.at("t").get<QDateTime>()->toSecsSinceEpoch(), 1704164645);
    EXPECT_EQ(*d.at("r").get<double>(), 0.25);
    EXPECT_TRUE(d.at("e").get<PropertyList::Array>()->empty());
    EXPECT_EQ(*d.at("i").get<int64_t>(), -3);
}

// What the writer writes reads back as the same value, or is refused; a
// string is tried both as a value and as a key.
TEST(PropertyListWriter, WhatIsWrittenReadsBackOrIsRefused) {
    // An XML parser turns a literal CR or CR LF into LF, so a carriage return survives only if the
    // writer escapes it as a character reference. U+0001, unpaired surrogates and U+FFFE are not
    // allowed in XML 1.0 at all, and infinity and NaN are refused as well; in these cases no
    // document comes back, rather than one with the value altered or dropped.
    const struct {
        const char* name;
        PropertyList value;
        bool written;
    } cases[] = {
        {"emoji", PropertyList(QStringLiteral("emoji \U0001F600")), true},
        {"CR alone", PropertyList(QStringLiteral("a\rb")), true},
        {"CR LF", PropertyList(QStringLiteral("a\r\nb\r")), true},
        {"markup", PropertyList(QStringLiteral("&<>]]>&amp;")), true},
        {"tab and LF", PropertyList(QStringLiteral("\ta\nb\n")), true},
        {"spaces at the ends", PropertyList(QStringLiteral("  x  ")), true},
        {"control character", PropertyList(QStringLiteral("a\x01b")), false},
        {"lone high surrogate", PropertyList(QString(QChar(0xD83D)) + QLatin1Char('x')), false},
        {"lone low surrogate", PropertyList(QString(QChar(0xDE00))), false},
        {"U+FFFE", PropertyList(QString(QChar(0xFFFE))), false},
        {"smallest subnormal", PropertyList(std::numeric_limits<double>::denorm_min()), true},
        {"largest real", PropertyList(std::numeric_limits<double>::max()), true},
        {"negative zero", PropertyList(-0.0), true},
        {"infinity", PropertyList(std::numeric_limits<double>::infinity()), false},
        {"not a number", PropertyList(std::numeric_limits<double>::quiet_NaN()), false},
        {"integer ends",
         PropertyList(PropertyList::Array{PropertyList(std::numeric_limits<int64_t>::min()),
                                          PropertyList(std::numeric_limits<int64_t>::max())}),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PropertyList> documents{
            PropertyList(PropertyList::Dictionary{{QStringLiteral("k"), c.value}})};
        // Only strings can be keys, so the numbers and the array are tested with a single
        // document. Text in a key needs the same escaping and the same refusals as text in a
        // value.
        if (const QString* text = c.value.get<QString>())
            documents.push_back(
                PropertyList(PropertyList::Dictionary{{*text, PropertyList(true)}}));
        for (const PropertyList& document : documents) {
            const std::optional<QByteArray> bytes = PropertyList::serialize(document);
            ASSERT_EQ(bytes.has_value(), c.written);
            if (!bytes) continue;
            const PropertyListParsed back = PropertyList::parse(*bytes);
            ASSERT_TRUE(back.root) << back.error.toStdString() << "\n" << bytes->toStdString();
            EXPECT_TRUE(*back.root == document) << bytes->toStdString();
            // -0.0 == 0.0 holds for doubles, so equality would accept a lost minus sign; the sign
            // bit is compared separately.
            if (const double* real = c.value.get<double>()) {
                const double read =
                    *back.root->get<PropertyList::Dictionary>()->at("k").get<double>();
                EXPECT_EQ(std::signbit(read), std::signbit(*real));
            }
        }
    }
}

TEST(PresetFolder, ListsTheZuvFilesOfTheFolderItself) {
    const QString home = ZUVPresets::home();
    EXPECT_TRUE(home.endsWith(QStringLiteral("/config/Torvane Imaging/Zuvo")))
        << home.toStdString();
    QDir folder(home);
    // home() makes the folder if it is missing, so it must exist here without a mkpath in the
    // test.
    ASSERT_TRUE(folder.exists());
    // Three of these qualify: A.zuv, B.zuv and x.y.zuv, which is listed as x.y because only the
    // last suffix is dropped. The others have another suffix, a leading dot, an ending in capitals
    // or no dot before zuv. B is written before A, and the list still has to come back sorted.
    for (const char* name :
         {"B.zuv", "A.zuv", "notes.txt", ".hidden.zuv", "C.ZUV", "x.y.zuv", "zuv"})
        writeFile(folder.filePath(QString::fromLatin1(name)), plist("<dict/>"));
    ASSERT_TRUE(folder.mkpath(QStringLiteral("sub")));
    // A folder whose name ends like a preset must not be listed either.
    ASSERT_TRUE(folder.mkpath(QStringLiteral("E.zuv")));
    writeFile(folder.filePath(QStringLiteral("sub/D.zuv")), plist("<dict/>"));

    EXPECT_EQ(ZUVPresets::list(), (QStringList{"A", "B", "x.y"}));
    EXPECT_EQ(ZUVPresets::presetsURL(QStringLiteral("x.y")),
              folder.filePath(QStringLiteral("x.y.zuv")));

    // Deleting addresses the same level as the listing: sub/D.zuv stays.
    EXPECT_EQ(ZUVPresets::deletePreset(QStringLiteral("A")), QString());
    EXPECT_FALSE(ZUVPresets::deletePreset(QStringLiteral("D")).isEmpty());
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("sub/D.zuv"))));
    EXPECT_EQ(ZUVPresets::list(), (QStringList{"B", "x.y"}));
    // The folder serves the whole process, so these files must not be left for other tests; the
    // next call of home() creates it again.
    folder.removeRecursively();
}

// What is at a preset's path may not be a file by the time it is read; only
// a regular file, or a link to one, is read, and nothing blocks.
TEST(PresetFile, OnlyRegularFilesAreRead) {
    const QByteArray body = plist("<dict><key>tileSize</key><integer>12</integer></dict>");
    // Opening a FIFO for reading normally waits for a writer, and /dev/zero has no end, so a
    // reader that simply opened the path and read to the end would hang the test instead of
    // failing it. The second argument of make is the folder for a file that a link can point to.
    const struct {
        const char* name;
        std::function<void(const QString& path, const QTemporaryDir&)> make;
        ZUVPresets::ReadStatus status;
    } cases[] = {
        {"a FIFO",
         [](const QString& path, const QTemporaryDir&) {
             ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0644), 0);
         },
         ZUVPresets::ReadStatus::unreadable},
        {"a link to a device",
         [](const QString& path, const QTemporaryDir&) {
             ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
         },
         ZUVPresets::ReadStatus::unreadable},
        {"a folder",
         [](const QString& path, const QTemporaryDir&) { ASSERT_TRUE(QDir().mkpath(path)); },
         ZUVPresets::ReadStatus::unreadable},
        {"a link to a file",
         [&body](const QString& path, const QTemporaryDir& d) {
             // The target's own name plays no part: it does not end in .zuv, and the link at the
             // preset's path is read all the same.
             writeFile(d.filePath(QStringLiteral("real.plist")), body);
             ASSERT_TRUE(QFile::link(d.filePath(QStringLiteral("real.plist")), path));
         },
         ZUVPresets::ReadStatus::applied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("x.zuv"));
        c.make(path, folder);
        FakePresetSettings settings;
        EXPECT_EQ(ZUVPresets::readPresetFile(path, settings).status, c.status);
        // 12 can only come from the file, while 8 is the default and shows that nothing was
        // applied.
        EXPECT_EQ(settings.tile, c.status == ZUVPresets::ReadStatus::applied ? 12 : 8);
    }
}

// A preset is a new file: whatever has its name already stays as it is, and
// a write that fails leaves no file behind, hidden ones included.
TEST(PresetFile, SavingNeverReplacesAndLeavesNothingHalfDone) {
    // exists is what the call reports through its last argument: true when something already holds
    // the name, whatever its kind, and false when the write fails for another reason, as in the
    // read-only folder. A link to nowhere counts as taken; a write that followed it would create
    // outside.zuv beside the presets folder.
    const struct {
        const char* name;
        std::function<void(const QString& folder)> make;  // what is at folder/x.zuv
        bool exists;
        const char* kept;  // what x.zuv still holds afterwards, if it was a file
    } cases[] = {
        {"nothing", [](const QString&) {}, false, nullptr},
        {"a preset", [](const QString& f) { writeFile(f + "/x.zuv", "mine"); }, true, "mine"},
        {"a link to nowhere",
         [](const QString& f) { ASSERT_TRUE(QFile::link(f + "/../outside.zuv", f + "/x.zuv")); },
         true, nullptr},
        {"a FIFO",
         [](const QString& f) {
             ASSERT_EQ(mkfifo(QFile::encodeName(f + "/x.zuv").constData(), 0644), 0);
         },
         true, nullptr},
        {"a read-only folder",
         [](const QString& f) { QFile::setPermissions(f, QFile::ReadOwner | QFile::ExeOwner); },
         false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir scratch;
        // One level below scratch, so that ../outside.zuv, the target of the dangling link, still
        // falls inside the temporary folder.
        const QString folder = scratch.filePath(QStringLiteral("presets"));
        ASSERT_TRUE(QDir().mkpath(folder));
        c.make(folder);
        // Hidden and System bring dot files, FIFOs and broken links into the listing, which a
        // plain one would omit. A temporary file left by a failed write is therefore noticed when
        // the two lists are compared.
        const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                          QDir::System | QDir::NoDotAndDotDot);
        FakePresetSettings settings;
        // Starts as true, so the cases that expect false pass only if the call really sets it.
        bool exists = true;
        QString error;
        {
            // Root may write to a folder whatever its mode says, so the read-only case depends on
            // this guard being active during the write. The inner block ends it before the
            // permissions are put back.
            const WithoutFileOverrides asUser;
            error = ZUVPresets::writePropertyList(folder + "/x.zuv", settings, &exists);
        }
        // Deleting entries needs write permission on their folder, so it is given back before
        // QTemporaryDir cleans up.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QStringList after = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                         QDir::System | QDir::NoDotAndDotDot);
        EXPECT_EQ(exists, c.exists);
        EXPECT_FALSE(QFile::exists(scratch.filePath(QStringLiteral("outside.zuv"))));
        // After a success x.zuv must be alone in the folder, with no temporary file beside it, and
        // must read back as a preset. After an error the folder must look exactly as it did before
        // the call.
        if (error.isEmpty()) {
            EXPECT_EQ(after, QStringList{"x.zuv"});
            FakePresetSettings loaded;
            EXPECT_EQ(ZUVPresets::readPresetFile(folder + "/x.zuv", loaded).status,
                      ZUVPresets::ReadStatus::applied);
        } else {
            EXPECT_EQ(after, before);
        }
        // The listing shows only that the name is still there; the content has to be read to show
        // that it was not overwritten.
        if (c.kept) {
            QFile kept(folder + "/x.zuv");
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), QByteArray(c.kept));
        }
    }
}

// A presets folder that cannot be made turns presets off: no other folder,
// the home folder least of all, is listed, read or deleted in its place.
TEST(PresetFolder, AFolderThatCannotBeMadeUsesNoOther) {
    // A valid preset placed in the home folder as bait: code that fell back to this folder would
    // list, apply or delete it, and the checks below would notice.
    const QString home = qEnvironmentVariable("HOME");
    writeFile(home + "/holiday.zuv",
              plist("<dict><key>tileSize</key><integer>12</integer></dict>"));
    // The variable holds for the whole process and decides where home() looks, so its value is
    // kept here and put back after the loop for the tests that follow.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    QTemporaryDir scratch;
    writeFile(scratch.filePath(QStringLiteral("file")), "not a folder");
    ASSERT_TRUE(QDir().mkpath(scratch.filePath(QStringLiteral("read-only"))));
    QFile::setPermissions(scratch.filePath(QStringLiteral("read-only")),
                          QFile::ReadOwner | QFile::ExeOwner);
    // Three ways for the folder to be impossible: the configuration path is itself a file, its
    // parent is a file, or it is a folder in which nothing can be created.
    for (const char* config : {"file", "file/config", "read-only"}) {
        SCOPED_TRACE(config);
        qputenv("XDG_CONFIG_HOME", scratch.filePath(QString::fromLatin1(config)).toUtf8());
        // Matters for the read-only round, where root could create the folder in spite of its
        // mode. The guard ends with each round.
        const WithoutFileOverrides asUser;
        QString problem;
        EXPECT_EQ(ZUVPresets::home(&problem), QString());
        EXPECT_TRUE(problem.contains(QStringLiteral("Torvane Imaging/Zuvo")))
            << problem.toStdString();
        // The empty path has to be passed on as it is. Joining the name to an empty folder would
        // give a path somewhere else, so presetsURL returns an empty string, which reading,
        // deleting and writing must answer with a failure.
        EXPECT_EQ(ZUVPresets::presetsURL(QStringLiteral("holiday")), QString());
        EXPECT_TRUE(ZUVPresets::list().isEmpty());
        FakePresetSettings settings;
        EXPECT_EQ(
            ZUVPresets::readPresetFile(ZUVPresets::presetsURL(QStringLiteral("holiday")), settings)
                .status,
            ZUVPresets::ReadStatus::unreadable);
        EXPECT_FALSE(ZUVPresets::deletePreset(QStringLiteral("holiday")).isEmpty());
        EXPECT_FALSE(
            ZUVPresets::writePropertyList(ZUVPresets::presetsURL(QStringLiteral("new")), settings)
                .isEmpty());
    }
    qputenv("XDG_CONFIG_HOME", saved);
    QFile::setPermissions(scratch.filePath(QStringLiteral("read-only")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(QFile::exists(home + "/holiday.zuv"));
    // Also shows that the refused write did not put a new.zuv into the home folder.
    EXPECT_EQ(QDir(home).entryList({QStringLiteral("*.zuv")}, QDir::Files),
              QStringList{"holiday.zuv"});
    QFile::remove(home + "/holiday.zuv");
}

TEST(PresetNames, OnlyNamesThatStayInTheFolder) {
    // nameProblem returns an empty string for a name it accepts. Refused are both kinds of slash,
    // a leading dot, which covers "." and ".." too, and control characters, DEL and U+0085
    // included; a dot further on, spaces, & and letters beyond ASCII pass. The name with an
    // embedded null needs its length of 3, because without it the string would end after "a",
    // which is accepted.
    const struct {
        QString name;
        bool accepted;
    } cases[] = {
        {"My Set", true},
        {"x.y", true},
        {"a", true},
        {"Ünïcode ✓", true},
        {"trailing.", true},
        {"a&b", true},
        {"../x", false},
        {"../../etc/x", false},
        {"sub/x", false},
        {"/abs", false},
        {"a\\b", false},
        {".", false},
        {"..", false},
        {".hidden", false},
        {"a\nb", false},
        {"a\tb", false},
        {QString::fromLatin1("a\0b", 3), false},
        {"a\x7f", false},
        {QString(QChar(0x85)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(ZUVPresets::nameProblem(c.name).isEmpty(), c.accepted);
    }
}

TEST(UpdateInformation, NewerVersionsWithWebAddressesOnly) {
    const QVersionNumber installed(1, 0, 0);
    const struct {
        const char* name;
        QByteArray content;
        const char* version;  // null: no update
        bool problem;
    } cases[] = {
        {"newer", R"j({"version": "2.1", "url": "https://example.org/z.tar.gz"})j", "2.1", false},
        {"newer over http", R"j({"version": "1.0.1", "url": "http://example.org/z"})j", "1.0.1",
         false},
        {"same version", R"j({"version": "1.0.0", "url": "https://example.org/z"})j", nullptr,
         false},
        {"older", R"j({"version": "0.9", "url": "https://example.org/z"})j", nullptr, false},
        {"file address", R"j({"version": "2.0", "url": "file:///etc/passwd"})j", nullptr, true},
        {"script address", R"j({"version": "2.0", "url": "javascript:alert(1)"})j", nullptr, true},
        {"no host", R"j({"version": "2.0", "url": "https:///z"})j", nullptr, true},
        {"version with suffix", R"j({"version": "2.0beta", "url": "https://example.org/z"})j",
         nullptr, true},
        {"no version", R"j({"url": "https://example.org/z"})j", nullptr, true},
        {"not JSON", "version=2.0", nullptr, true},
        {"an array", "[]", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString problem;
        const std::optional<UpdateInfo> info =
            ZUVUpdateSource::parse(c.content, installed, &problem);
        EXPECT_EQ(info.has_value(), c.version != nullptr);
        // The EXPECT above does not end the round, so info is checked again before it is
        // dereferenced.
        if (info && c.version) {
            EXPECT_EQ(info->version, QString::fromLatin1(c.version));
        }
        EXPECT_EQ(!problem.isEmpty(), c.problem) << problem.toStdString();
    }
}

}  // namespace
