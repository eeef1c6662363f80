// Geometry, clamping, deadlines, files and folders of the interface utilities.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <unordered_set>

#include "foundation/Utilities.h"
#include "foundation/ZUVCenteredTextFieldCell.h"

namespace {

// Compares the four parts one by one, so a failure names the part that is off. The comparison is
// also tighter than QRectF's own ==, which is fuzzy, and a negative size is not normalised away.
void expectRect(const QRectF& actual, const QRectF& expected) {
    EXPECT_DOUBLE_EQ(actual.x(), expected.x());
    EXPECT_DOUBLE_EQ(actual.y(), expected.y());
    EXPECT_DOUBLE_EQ(actual.width(), expected.width());
    EXPECT_DOUBLE_EQ(actual.height(), expected.height());
}

TEST(Clamped, Table) {
    struct Case {
        double value, lower, upper, expected;
    };
    // The reversed range pins down how the result is reached. For 4 in 5...3 the value is below
    // lower, so 5 is the final answer; a min of a max would go on and cut it to 3.
    const Case cases[] = {
        {5, 1, 10, 5},
        {0, 1, 10, 1},
        {11, 1, 10, 10},
        {1, 1, 10, 1},
        {10, 1, 10, 10},
        {3, 5, 5, 5},
        {7, 5, 5, 5},
        // Lower first: a reversed range answers lower for small values, upper for large.
        {0, 5, 3, 5},
        {4, 5, 3, 5},
        {9, 5, 3, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clamped(c.value, c.lower, c.upper), c.expected)
            << c.value << " in " << c.lower << "..." << c.upper;
        // The form that changes its argument has to agree with the one that returns a value on
        // every row, reversed ranges included.
        double inPlace = c.value;
        clamp(inPlace, c.lower, c.upper);
        EXPECT_EQ(inPlace, c.expected);
    }
    EXPECT_EQ(clamped(-3, 1, 20), 1);
}

// The origin is multiplied along with the size, so the rectangle moves away from or towards (0, 0)
// instead of growing in place.
TEST(RectScaling, OriginAndSizeScaleAlike) {
    expectRect(QRectF(1, 2, 3, 4) * 2, QRectF(2, 4, 6, 8));
    expectRect(QRectF(2, 4, 6, 8) / 4, QRectF(0.5, 1, 1.5, 2));
}

TEST(RectSum, Table) {
    struct Case {
        const char* name;
        std::optional<QRectF> a, b, expected;
    };
    // The sum is the smallest rectangle around both. For the two rects, x runs from 0 to max(2, 5
    // + 1) = 6 and y from 0 to max(2, 1 + 4) = 5. None is the neutral element, but an empty
    // rectangle is not none: its origin still pulls the result towards it.
    const Case cases[] = {
        {"none and none", std::nullopt, std::nullopt, std::nullopt},
        {"none and rect", std::nullopt, QRectF(1, 2, 3, 4), QRectF(1, 2, 3, 4)},
        {"rect and none", QRectF(1, 2, 3, 4), std::nullopt, QRectF(1, 2, 3, 4)},
        {"empty rect and none", QRectF(7, 8, 0, 0), std::nullopt, QRectF(7, 8, 0, 0)},
        {"two rects", QRectF(0, 0, 2, 2), QRectF(5, 1, 1, 4), QRectF(0, 0, 6, 5)},
        // Qt's own united() would drop the empty one and answer (5, 5, 1, 1).
        {"empty rect counts with its origin", QRectF(2, 2, 0, 0), QRectF(5, 5, 1, 1),
         QRectF(2, 2, 4, 4)},
        {"negative sizes are standardised", QRectF(4, 4, -2, -2), QRectF(5, 5, 1, 1),
         QRectF(2, 2, 4, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QRectF> sum = c.a + c.b;
        // Stops the row when only one side has a value, because the next line reads both.
        ASSERT_EQ(sum.has_value(), c.expected.has_value());
        if (sum) expectRect(*sum, *c.expected);
    }
}

// The smaller x and y become the origin: from (3, 7) and (-1, 2) that is (-1, 2), with size 3 -
// (-1) = 4 by 7 - 2 = 5. Equal points keep their position and give size 0.
TEST(MakeRect, FromPointsInEitherOrder) {
    const QPointF a(3, 7), b(-1, 2);
    expectRect(makeRect(a, b), QRectF(-1, 2, 4, 5));
    expectRect(makeRect(b, a), QRectF(-1, 2, 4, 5));
    expectRect(makeRect(a, a), QRectF(3, 7, 0, 0));
}

TEST(MakeRect, FromVRectWithoutFlipping) {
    // The VRect values stand for top, left, bottom, right. So x is 20 and y is 10, the width is 70
    // - 20 = 50 and the height is 110 - 10 = 100.
    expectRect(makeRect(VRect{10, 20, 110, 70}), QRectF(20, 10, 50, 100));
    // The widths do not overflow 32 bits on the way.
    const VRect wide{0, INT32_MIN, 1, INT32_MAX};
    // INT32_MAX - INT32_MIN is 4294967295, which a 32-bit int cannot hold, so the edges have to be
    // widened before they are subtracted.
    EXPECT_DOUBLE_EQ(makeRect(wide).width(), 4294967295.0);
}

TEST(Constrain, Table) {
    const QRectF bound(0, 0, 100, 50);
    struct Case {
        const char* name;
        QRectF rect, expected;
    };
    // Only the origin moves; the size is kept even when it does not fit. At (90, 45) with size 20
    // the right edge would be 110 and the bottom 65, so the origin becomes (100 - 20, 50 - 20) =
    // (80, 30). The axes are independent: a rectangle that is too tall goes to y 0 but keeps its x
    // of 30.
    const Case cases[] = {
        {"inside is unchanged", QRectF(10, 10, 20, 20), QRectF(10, 10, 20, 20)},
        {"past the maximum edges ends on them", QRectF(90, 45, 20, 20), QRectF(80, 30, 20, 20)},
        {"before the minimum edges ends on them", QRectF(-5, -8, 20, 20), QRectF(0, 0, 20, 20)},
        {"the bound's size ends at its origin", QRectF(7, 3, 100, 50), QRectF(0, 0, 100, 50)},
        {"wider than the bound is pinned to its minimum x", QRectF(30, 10, 100.0000001, 20),
         QRectF(0, 10, 100.0000001, 20)},
        {"taller than the bound is pinned to its minimum y", QRectF(30, 10, 20, 60),
         QRectF(30, 0, 20, 60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectRect(constrain(c.rect, bound), c.expected);
    }
}

TEST(Padded, Table) {
    struct Case {
        QRectF rect;
        qreal d;
        QRectF expected;
    };
    // The distance d is the total growth, half of it on each side, and the edges are then rounded
    // outwards to whole numbers. With d 6 the span 10 to 14 becomes 7 to 17. With d 0 the span 0.2
    // to 0.7 still becomes 0 to 1.
    const Case cases[] = {
        {QRectF(0.5, 0.5, 1, 1), 1, QRectF(0, 0, 2, 2)},
        {QRectF(3, 4, 5, 6), 0, QRectF(3, 4, 5, 6)},
        {QRectF(10, 10, 4, 4), 6, QRectF(7, 7, 10, 10)},
        {QRectF(0.2, 0.2, 0.5, 0.5), 0, QRectF(0, 0, 1, 1)},
        {QRectF(-1.5, -1.5, 1, 1), 1, QRectF(-2, -2, 2, 2)},
    };
    for (const Case& c : cases) expectRect(padded(c.rect, c.d), c.expected);
}

TEST(DistanceToLine, Table) {
    struct Case {
        const char* name;
        QPointF point, start, end;
        qreal expected;
    };
    // Distance is to the endless line, not to the segment: (20, 4) is 4 away, although the nearer
    // end point is more than 10 away. With equal end points there is no direction to measure
    // against, so the distance to that point is taken, here 5 for (3, 4).
    const Case cases[] = {
        {"above a horizontal line", {5, 3}, {0, 0}, {10, 0}, 3},
        {"beyond the segment's end measures to the line", {20, 4}, {0, 0}, {10, 0}, 4},
        {"on the line", {-7, -7}, {0, 0}, {1, 1}, 0},
        {"diagonal", {0, 2}, {0, 0}, {2, 2}, std::sqrt(2.0)},
        {"equal end points measure to the start", {3, 4}, {0, 0}, {0, 0}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(distanceToLine(c.point, c.start, c.end), c.expected, 1e-12);
    }
}

// 0.0 and -0.0 are equal but differ in their bits, so a hash of the raw bits would break the rule
// that equal keys hash alike. The first two rectangles count as one, while a height off by
// 0.0000001 stays a rectangle of its own, which makes 2.
TEST(RectHash, EqualRectanglesHashAlikeInASet) {
    std::unordered_set<QRectF, RectHash, RectEqual> set;
    set.insert(QRectF(0.0, 1, 2, 3));
    set.insert(QRectF(-0.0, 1, 2, 3));
    set.insert(QRectF(0, 1, 2, 3.0000001));
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(RectHash{}(QRectF(0.0, 0.0, 1, 1)), RectHash{}(QRectF(-0.0, -0.0, 1, 1)));
}

TEST(DispatchTime, SecondsIsNowPlusTheNanoseconds) {
    using namespace std::chrono;
    // The function reads the clock somewhere between these two readings. Its deadline is therefore
    // at least 200 ms after the first and at most 200 ms after the second, which holds however
    // slow the machine is.
    const auto before = DispatchTime::now();
    const auto deadline = DispatchTime::seconds(0.2);
    const auto after = DispatchTime::now();
    EXPECT_GE(deadline - before, nanoseconds(200'000'000));
    EXPECT_LE(deadline - after, nanoseconds(200'000'000));
}

TEST(NibName, IsTheClassNameWithoutNamespace) {
    QObject object;
    EXPECT_EQ(nibName(&object), QStringLiteral("QObject"));
}

TEST(CenteredDrawingRect, Table) {
    struct Case {
        QRectF bounds;
        qreal natural;
        QRectF expected;
    };
    // The spare height is split evenly: (30 - 14) / 2 = 8. Half pixels are kept, so a spare height
    // of 1 moves y from 10 to 10.5. When the text is taller than the bounds, the bounds come back
    // unchanged instead of a rectangle that starts above them.
    const Case cases[] = {
        {QRectF(0, 0, 100, 30), 14, QRectF(0, 8, 100, 14)},
        {QRectF(5, 10, 50, 20), 19, QRectF(5, 10.5, 50, 19)},
        {QRectF(0, 0, 100, 14), 14, QRectF(0, 0, 100, 14)},
        {QRectF(0, 0, 100, 10), 14, QRectF(0, 0, 100, 10)},
    };
    for (const Case& c : cases) expectRect(centeredDrawingRect(c.bounds, c.natural), c.expected);
}

// ---- Files and folders ----

class FolderTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        // The order matters: TearDown puts the values back by index.
        saved = {qgetenv("HOME"), qgetenv("XDG_DATA_HOME"), qgetenv("XDG_STATE_HOME"),
                 qgetenv("XDG_CONFIG_HOME")};
        qputenv("HOME", root.filePath("home").toUtf8());
        QDir().mkpath(root.filePath("home"));
        // With the three variables gone, each folder falls back to its default below the temporary
        // home, so a test starts from the defaults and sets only what it needs.
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_STATE_HOME");
        qunsetenv("XDG_CONFIG_HOME");
    }
    // A variable that was unset before comes back as empty. For the XDG ones that amounts to the
    // same, because standardDirectory ignores empty values.
    void TearDown() override {
        qputenv("HOME", saved[0]);
        qputenv("XDG_DATA_HOME", saved[1]);
        qputenv("XDG_STATE_HOME", saved[2]);
        qputenv("XDG_CONFIG_HOME", saved[3]);
    }
    QString path(const char* relative) const { return root.filePath(QString::fromUtf8(relative)); }

    // GoogleTest builds a new fixture for each test, so every test gets its own empty folder,
    // which is deleted with its contents afterwards.
    QTemporaryDir root;
    std::array<QByteArray, 4> saved;
};

TEST_F(FolderTest, StandardDirectoriesFollowTheXdgVariables) {
    struct Case {
        SearchPathDirectory directory;
        const char* variable;
        const char* fallback;
    };
    const Case cases[] = {
        {SearchPathDirectory::library, "XDG_DATA_HOME", "home/.local/share"},
        {SearchPathDirectory::state, "XDG_STATE_HOME", "home/.local/state"},
        {SearchPathDirectory::preferencePanes, "XDG_CONFIG_HOME", "home/.config"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        // The variable changes between these calls, so the environment must be read on each call
        // and no answer kept from an earlier one. The folder "elsewhere" is never made, so the
        // path is returned without a check that it exists.
        EXPECT_EQ(standardDirectory(c.directory), path(c.fallback));
        qputenv(c.variable, path("elsewhere").toUtf8());
        EXPECT_EQ(standardDirectory(c.directory), path("elsewhere"));
        // Relative and empty values are not to be used.
        qputenv(c.variable, "relative/dir");
        EXPECT_EQ(standardDirectory(c.directory), path(c.fallback));
        qputenv(c.variable, "");
        EXPECT_EQ(standardDirectory(c.directory), path(c.fallback));
        qunsetenv(c.variable);
    }
}

TEST_F(FolderTest, SubpathMakesTheMissingFolders) {
    qputenv("XDG_CONFIG_HOME", path("config").toUtf8());
    // Output is captured because a message is printed only on failure; creating three missing
    // levels in one go has to stay silent.
    testing::internal::CaptureStdout();
    const QString folder = subpath(SearchPathDirectory::preferencePanes, "Torvane Imaging/Zuvo");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(folder, path("config/Torvane Imaging/Zuvo"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST_F(FolderTest, SubpathOfAnExistingFolderCreatesNothing) {
    QDir().mkpath(path("home/.local/state/Logs"));
    // The file stands for an earlier log: it must survive and be the only entry afterwards, so an
    // existing folder is neither emptied nor given a nested copy.
    QFile kept(path("home/.local/state/Logs/zuvo-0.log"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    EXPECT_EQ(subpath(SearchPathDirectory::state, "Logs"), path("home/.local/state/Logs"));
    EXPECT_EQ(
        QDir(path("home/.local/state/Logs")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
        QStringList{"zuvo-0.log"});
}

TEST_F(FolderTest, SubpathThatCannotBeMadeFallsBackToHomeWithAMessage) {
    // A plain file sits where the data folder should be. Creating a folder below a file fails for
    // every user, root included, which taking away write permission would not guarantee.
    QFile blocker(path("data"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("XDG_DATA_HOME", path("data").toUtf8());
    testing::internal::CaptureStdout();
    // The fallback is the home folder itself, without "Logs" appended, so the caller still gets a
    // folder that exists.
    EXPECT_EQ(subpath(SearchPathDirectory::library, "Logs"), path("home"));
    const std::string printed = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can only match at the very start, so this checks the
    // prefix and leaves the rest of the message open.
    EXPECT_EQ(printed.rfind("Failed to create directory: ", 0), 0u) << printed;
    EXPECT_EQ(printed.back(), '\n');
}

TEST_F(FolderTest, ExistsAndContentSize) {
    QFile file(path("five"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("12345");
    file.close();
    QDir().mkpath(path("folder"));
    struct Case {
        const char* name;
        QString path;
        bool exists;
        qint64 size;
    };
    // Size 0 is the answer for a folder, a missing file and an empty path alike, so a caller that
    // needs to tell them apart has to ask exists as well.
    const Case cases[] = {
        {"file", path("five"), true, 5},
        {"folder", path("folder"), true, 0},
        {"missing", path("missing"), false, 0},
        {"empty path", QString(), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(URL::exists(c.path), c.exists);
        EXPECT_EQ(URL::contentSize(c.path), c.size);
    }
    EXPECT_EQ(URL::home(), path("home"));
}

TEST(URLOpen, RefusesEverythingButWebAddresses) {
    for (const char* address : {"file:///etc/passwd", "ftp://example.org/x", "javascript:alert(1)",
                                "mailto:a@example.org", "https://", "not a url"})
        EXPECT_FALSE(URL::open(QUrl(QString::fromUtf8(address)))) << address;
}

}  // namespace
