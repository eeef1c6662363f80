// The controller's runs through the real serial queue: stages and rectangles
// per reason, progress, cancellation down to the engine, merge of cancelled
// work, snapshot isolation, closing and errors.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

#include "PreviewFakes.h"
#include "TestSupport.h"

namespace {

// The single pane holds the image in the format it paints from.
bool shows(const ZUVPreviewController& controller, const QImage& image) {
    // QImage compares formats as well as pixels, hence the conversion. The null check keeps an
    // empty pane from matching an image that was not computed.
    const QImage& shown = controller.views()->previewImageView()->image();
    return !image.isNull() && shown == image.convertToFormat(shown.format());
}

using S = PreviewStage;

// The smallest rectangle around both. An empty rectangle gets no special treatment: its corner
// would still stretch the result.
VRect unionRect(const VRect& a, const VRect& b) {
    return {std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom),
            std::max(a.right, b.right)};
}

// A gate the main thread opens for a stage waiting on the queue.
class Gate {
public:
    void open() {
        {
            std::lock_guard lock(mutex);
            // Set under the lock, so a waiter cannot miss it between testing the flag and going to
            // sleep. The gate stays open, and later waits pass straight through.
            opened = true;
        }
        changed.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        // Announced before blocking, so waitReached returns while the stage is still held.
        reached = true;
        changed.notify_all();
        changed.wait(lock, [this] { return opened; });
    }
    bool waitReached() {
        std::unique_lock lock(mutex);
        // Gives up after five seconds and returns false, so a run that does not reach the gate
        // fails the test instead of hanging it.
        return changed.wait_for(lock, std::chrono::seconds(5), [this] { return reached; });
    }

private:
    std::mutex mutex;
    // Serves both flags, so the waiters differ only in their predicates.
    std::condition_variable changed;
    bool opened = false;
    bool reached = false;
};

// Each test gets a new controller over a fake 40 by 30 image. SetUp does not start it; a test that
// needs a finished first preview calls initialize.
class PreviewPipeline : public ::testing::Test {
protected:
    static constexpr int kW = 40, kH = 30;

    void SetUp() override {
        bridge = std::make_shared<FakePreviewBridge>();
        bridge->width = kW;
        bridge->height = kH;
        controller = std::make_unique<ZUVPreviewController>(std::make_shared<ZUVProxy>(bridge));
        delegate = std::make_unique<FakeDelegate>(controller->imageSize());
        // Set before the controller learns of the delegate, because maskSize goes back through
        // this pointer.
        delegate->controller = controller.get();
        controller->setDelegate(delegate.get());
    }
    void TearDown() override {
        // The hook may refer to locals of the test body, which has ended by now.
        bridge->inside = nullptr;
        // Released by hand because the members are destroyed in reverse order, delegate first,
        // while the controller still points to it.
        controller.reset();
        // Message boxes left open by a test are deleted, so they do not carry over into the next.
        // The loop runs over a copy of the widget list.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w)) delete w;
    }

    // Until the queue is idle and what it posted has been served.
    void settle() {
        // A failed assertion here leaves only settle; the calling test goes on with its next line.
        ASSERT_TRUE(waitUntil([&] { return !controller->isProcessing(); }));
        serveEvents(20);
    }
    void initialize() {
        controller->start();
        settle();
        ASSERT_TRUE(controller->previewInitialized());
        // Drops the calls of the first preview, so a test sees only its own runs.
        bridge->clear();
    }
    std::vector<S> stages() {
        std::vector<S> out;
        for (const StageCall& c : bridge->calls()) out.push_back(c.stage);
        return out;
    }
    // The engine rectangle of an interface rectangle (y up) in this image.
    static VRect engineRect(const QRectF& r) {
        // y is flipped: QRectF(4, 6, 20, 10) spans y 6 to 16, which gives rows 30 - 16 = 14 to 30
        // - 6 = 24 and columns 4 to 24.
        return VRect{int32_t(kH - r.bottom()), int32_t(r.left()), int32_t(kH - r.top()),
                     int32_t(r.right())};
    }
    static constexpr VRect kWhole{0, 0, kH, kW};
    // The pass that corrects r: r grown by the correction's reach, in the copy.
    static VRect correctionPass(const VRect& r) {
        // Shrinking by a negative amount grows the rectangle; the intersection then cuts it at the
        // image edges.
        return IntersectRect(ShrinkRect(r, -kCorrectionReach, -kCorrectionReach), kWhole);
    }
    // The rectangle a stage of a run over r works on (r: no flag changed).
    static VRect stageRect(S stage, const VRect& r) {
        // Small defects are dropped over the whole copy however small r is; the other stages stay
        // within r, except for the correction with its margin.
        return stage == S::dropSmallDefects ? kWhole : stage == S::correct ? correctionPass(r) : r;
    }

    std::shared_ptr<FakePreviewBridge> bridge;
    std::unique_ptr<ZUVPreviewController> controller;
    std::unique_ptr<FakeDelegate> delegate;
};

TEST_F(PreviewPipeline, TheFirstPreviewRunsAllStagesOverTheWholeCopy) {
    int completions = 0;
    // A dirty rectangle before the first preview would leave the rest black.
    controller->updatePreview(QRectF(5, 5, 10, 10), UpdateReason::initialization,
                              [&] { ++completions; });
    settle();
    EXPECT_EQ(stages(), stagesFrom(S::medianAndContrast));
    for (const StageCall& call : bridge->calls()) EXPECT_EQ(call.rect, kWhole);
    // Three units a row for a run from the first stage: 90 for 30 rows. The two flag copies of a
    // partial run are not in this total.
    EXPECT_EQ(bridge->progressTotals(), std::vector<int64_t>{3 * kH});
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(controller->previewInitialized());
    EXPECT_EQ(controller->defectsImage().size(), QSize(kW, kH));
}

// Settings changed while the first preview computes: the requests wait for
// it, then one run over the whole copy from the lowest entry stage reads the
// settings as they are then, without a brush-area plane, and the requests'
// completions follow it in request order.
struct CatchUpCase {
    const char* name;
    std::vector<UpdateReason> reasons;
    S entry;
};

TEST_F(PreviewPipeline, RequestsBeforeTheFirstPreviewRunOnceAfterIt) {
    const CatchUpCase cases[] = {
        {"intensity", {UpdateReason::detectionIntensity}, S::markDefects},
        {"tile size, then intensity",
         {UpdateReason::tileSize, UpdateReason::detectionIntensity},
         S::medianAndContrast},
        {"intensity, then a mask",
         {UpdateReason::detectionIntensity, UpdateReason::maskPath},
         S::medianAndContrast},
    };
    for (const CatchUpCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a controller whose first preview is still to come, so the fixture is
        // built anew; the one made before the test body is replaced unused.
        SetUp();
        Gate gate;
        bridge->inside = [&](int stage) {
            if (stage == 1) gate.wait();
        };
        controller->start();
        // From here the first preview is surely inside stage 1, so the requests below arrive while
        // it computes.
        ASSERT_TRUE(gate.waitReached());
        std::vector<int> order;
        for (size_t k = 0; k < c.reasons.size(); ++k)
            controller->updatePreview(QRectF(1, 1, 4, 4), c.reasons[k],
                                      [&order, k] { order.push_back(int(k)); });
        // Changed after the requests were made: finding 13 in the second run shows that it reads
        // the settings when it starts, not when it was asked for.
        delegate->params.globalSettings.detectionIntensity = 13;
        bridge->inside = nullptr;
        gate.open();
        settle();
        // The first settle ends the first preview and serves what it posted, which may start the
        // catch-up run; this one waits for that run.
        settle();
        const std::vector<StageCall> calls = bridge->calls();
        const std::vector<S> second = stagesFrom(c.entry);
        // The first preview leaves five calls. An entry at markDefects adds four, nine in all; an
        // entry at the first stage makes ten.
        ASSERT_EQ(calls.size(), 5 + second.size());
        for (size_t i = 0; i < second.size(); ++i) {
            const StageCall& call = calls[5 + i];
            EXPECT_EQ(call.stage, second[i]);
            EXPECT_EQ(call.rect, kWhole);
            if (call.stage == S::markDefects) {
                EXPECT_EQ(call.detectionIntensity, 13);
                EXPECT_FALSE(call.hasBrush);
            }
        }
        std::vector<int> expected(c.reasons.size());
        for (size_t k = 0; k < expected.size(); ++k) expected[k] = int(k);
        EXPECT_EQ(order, expected);
        TearDown();
    }
}

TEST_F(PreviewPipeline, ARequestBeforeStartRunsAfterTheFirstPreview) {
    bool completed = false;
    controller->updatePreview(std::nullopt, UpdateReason::tileSize, [&] { completed = true; });
    settle();
    // Before start the request is only kept: no stage runs and nothing is reported as complete.
    EXPECT_TRUE(bridge->calls().empty());
    EXPECT_FALSE(completed);
    controller->start();
    settle();
    settle();
    // Two full runs of five stages: the first preview, then the tile-size request, which enters at
    // the first stage.
    EXPECT_EQ(bridge->calls().size(), 10u);
    EXPECT_TRUE(completed);
}

struct ReasonCase {
    UpdateReason reason;
    S entry;
    // For a rectangle 10 rows high, and a unit a row of the image for each
    // of the two copies of the flags that a run over a part makes.
    int64_t total;
};

// A run from the first stage costs three units a row and one from markDefects one unit. For the 10
// rows here that is 30 or 10, plus 60 for the two flag copies of 30 rows, so 90 or 70.
TEST_F(PreviewPipeline, EachReasonRunsItsStagesOverItsRectangle) {
    const ReasonCase cases[] = {
        {UpdateReason::tileSize, S::medianAndContrast, 30 + 2 * kH},
        {UpdateReason::detectionIntensity, S::markDefects, 10 + 2 * kH},
        {UpdateReason::brightDarkDefects, S::medianAndContrast, 30 + 2 * kH},
        {UpdateReason::intensityMask, S::markDefects, 10 + 2 * kH},
        {UpdateReason::maskPath, S::medianAndContrast, 30 + 2 * kH},
        {UpdateReason::activeMask, S::medianAndContrast, 30 + 2 * kH},
    };
    initialize();
    // Rows 14 to 24 and columns 4 to 24 for the engine, so the 10 rows the totals count on.
    const QRectF dirty(4, 6, 20, 10);
    for (const ReasonCase& c : cases) {
        SCOPED_TRACE(int(c.reason));
        bridge->clear();
        int completions = 0;
        controller->updatePreview(dirty, c.reason, [&] { ++completions; });
        settle();
        EXPECT_EQ(stages(), stagesFrom(c.entry));
        for (const StageCall& call : bridge->calls())
            EXPECT_EQ(call.rect, stageRect(call.stage, engineRect(dirty)));
        EXPECT_EQ(bridge->progressTotals(), std::vector<int64_t>{c.total});
        EXPECT_EQ(bridge->progressEnds(), 1);
        EXPECT_EQ(completions, 1);
    }
}

TEST_F(PreviewPipeline, RedrawOnlyRequestsCompleteAtOnce) {
    initialize();
    QSignalSpy drawn(controller.get(), &ZUVPreviewController::selectedImageChanged);
    int completions = 0;
    // The rectangle lies outside the 40 by 30 image, so there is nothing to compute even though a
    // tile size normally starts at the first stage.
    controller->updatePreview(QRectF(100, 100, 5, 5), UpdateReason::tileSize,
                              [&] { ++completions; });
    controller->updatePreview(std::nullopt, UpdateReason::defectColorChange,
                              [&] { ++completions; });
    // Checked before events are served, which shows that both completions ran inside updatePreview
    // itself.
    EXPECT_EQ(completions, 2);
    settle();
    EXPECT_TRUE(bridge->calls().empty());
    EXPECT_EQ(drawn.count(), 2);
    EXPECT_TRUE(shows(*controller, controller->defectsImage()));
}

TEST_F(PreviewPipeline, SettingsComeFromTheFirstMaskOrTheGlobalOnes) {
    initialize();
    delegate->params.globalSettings.detectionIntensity = 11;
    controller->updatePreview(std::nullopt, UpdateReason::tileSize);
    settle();
    for (const StageCall& call : bridge->calls()) {
        EXPECT_FALSE(call.hasMask);
        if (call.stage == S::markDefects) {
            EXPECT_EQ(call.detectionIntensity, 11);
        }
    }

    bridge->clear();
    delegate->addMask(VRect{2, 3, 12, 13});
    // The mask's own rectangle seen from the interface: y 18 to 28 becomes rows 2 to 12. The first
    // byte a stage reads thus lies inside the mask and is 255.
    const QRectF inside(3, kH - 12, 10, 10);
    controller->updatePreview(inside, UpdateReason::maskPath);
    settle();
    ASSERT_EQ(stages(), stagesFrom(S::medianAndContrast));
    for (const StageCall& call : bridge->calls()) {
        // Only these two stages note a mask in the fake, so the others are not asked about it.
        if (call.stage == S::medianAndContrast || call.stage == S::markDefects) {
            EXPECT_TRUE(call.hasMask);
            EXPECT_EQ(call.maskByte, 255);
        }
        if (call.stage == S::markDefects) {
            EXPECT_EQ(call.detectionIntensity, 3);
        }
    }
}

TEST_F(PreviewPipeline, ACancelBeforeAnyStageSkipsTheRestAndPostsNothing) {
    initialize();
    // The hook cancels in stage k - 1, where 0 is the start of the progress. That stage still
    // finishes and the next does not begin: k = 1 leaves no calls, k = 3 leaves the first two
    // stages.
    for (int k = 1; k <= 5; ++k) {
        SCOPED_TRACE(k);
        bridge->clear();
        QSignalSpy drawn(controller.get(), &ZUVPreviewController::selectedImageChanged);
        QSignalSpy hidden(controller.get(), &ZUVPreviewController::progressHidden);
        // The main thread's cancel, arriving while stage k - 1 runs.
        bridge->inside = [k](int stage) {
            if (stage == k - 1) ZUVProgress::current()->cancel();
        };
        bool completed = false;
        controller->updatePreview(std::nullopt, UpdateReason::tileSize, [&] { completed = true; });
        settle();
        bridge->inside = nullptr;
        const std::vector<S> ran = stages();
        ASSERT_EQ(ran.size(), size_t(k - 1));
        EXPECT_FALSE(completed);
        EXPECT_EQ(drawn.count(), 0);
        // The engine's progress is closed and the display hidden even though the run gave no
        // result.
        EXPECT_EQ(bridge->progressEnds(), 1);
        EXPECT_EQ(hidden.count(), 1);
        // The cancelled work is done by the next run.
        bridge->clear();
        // A mode change has no stages of its own, so it serves to work off what was cancelled, and
        // the next k starts with nothing pending.
        controller->updatePreview(std::nullopt, UpdateReason::modeChange);
        settle();
    }
}

TEST_F(PreviewPipeline, ANewRequestStopsTheEngineAndTakesOverItsWork) {
    initialize();
    bridge->inside = [&](int stage) {
        // Only the first call is held. The merged run passes stage 1 as well, but with two calls
        // in the list by then, so it goes through.
        if (stage == 1 && bridge->calls().size() == 1) bridge->holdUntilCancelled();
    };
    bool firstCompleted = false, secondCompleted = false;
    const QRectF first(0, 0, 10, 10), second(20, 15, 10, 10);
    controller->updatePreview(first, UpdateReason::tileSize, [&] { firstCompleted = true; });
    ASSERT_TRUE(waitUntil([&] { return bridge->held.load(); }));
    controller->updatePreview(second, UpdateReason::detectionIntensity,
                              [&] { secondCompleted = true; });
    settle();
    EXPECT_FALSE(firstCompleted);
    EXPECT_TRUE(secondCompleted);
    const std::vector<StageCall> calls = bridge->calls();
    // The held stage 1, then the merged run: from stage 1 over both.
    ASSERT_EQ(calls.size(), 6u);
    // Rows 20 to 30, columns 0 to 10, together with rows 5 to 15, columns 20 to 30, make rows 5 to
    // 30 and columns 0 to 30.
    const VRect both = unionRect(engineRect(first), engineRect(second));
    for (size_t i = 1; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].stage, S(i));
        EXPECT_EQ(calls[i].rect, stageRect(calls[i].stage, both));
        EXPECT_FALSE(calls[i].hasBrush) << "a merged run must not keep stale brush-area results";
    }
}

// A flag that the relabelling changes outside the run rectangle (a
// component the run cut) changes the fills up to the correction's reach
// around it: write-out, correction and the images shown cover that too.
TEST_F(PreviewPipeline, AFlagChangedOutsideTheRectangleGrowsWriteOutAndCorrection) {
    initialize();
    bridge->correctedRed = 50;
    bridge->inside = [&](int stage) {
        // The flag appears during the relabelling, so the copy of the flags made before the stage
        // and the one made after it differ in exactly this pixel, the last of the image.
        if (stage == 3) bridge->setFlags({{29, 39}});
    };
    const QRectF dirty(2, 20, 4, 4);  // rows 6..10, columns 2..6
    controller->updatePreview(dirty, UpdateReason::intensityMask);
    settle();
    const VRect r = engineRect(dirty);
    // The changed pixel {29, 39, 30, 40} grown by the reach on each side and cut at the image
    // edges.
    const VRect reach = IntersectRect(VRect{29 - kCorrectionReach, 39 - kCorrectionReach,
                                            30 + kCorrectionReach, 40 + kCorrectionReach},
                                      kWhole);
    const VRect grown = unionRect(r, reach);
    // If the grown rectangle were the whole copy, the checks below could not tell it from a run
    // over everything.
    ASSERT_NE(grown, kWhole);
    for (const StageCall& call : bridge->calls()) {
        if (call.stage == S::writeOut || call.stage == S::correct) {
            EXPECT_EQ(call.rect, call.stage == S::correct ? correctionPass(grown) : grown);
        }
    }
    const QImage after = controller->optimizedImage();
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool inside =
                y >= grown.top && y < grown.bottom && x >= grown.left && x < grown.right;
            // The correction pass marks a wider area than grown, but only grown may show the new
            // red: the margin is input for the fills, not part of the result.
            ASSERT_EQ(qRed(after.pixel(x, y)), inside ? 50 : 200) << x << "," << y;
        }
}

TEST_F(PreviewPipeline, AVisitToTheOriginalViewDoesNotLoseWork) {
    initialize();
    bridge->inside = [&](int stage) {
        if (stage == 1) bridge->holdUntilCancelled();
    };
    controller->updatePreview(std::nullopt, UpdateReason::tileSize);
    ASSERT_TRUE(waitUntil([&] { return bridge->held.load(); }));
    controller->setSelectedSegment(int(ViewMode::original));
    // Switching to the original view cancels through the delegate, which ends the hold in stage 1
    // and leaves the tile-size work pending.
    EXPECT_EQ(delegate->cancels, 1);
    settle();
    bridge->inside = nullptr;
    bridge->clear();

    // In the original view a change still runs in the background; its
    // completion comes at once.
    int completions = 0;
    controller->updatePreview(std::nullopt, UpdateReason::detectionIntensity,
                              [&] { ++completions; });
    EXPECT_EQ(completions, 1);
    settle();
    // The intensity alone would enter at markDefects; starting at the first stage shows that the
    // cancelled work was merged in.
    EXPECT_EQ(stages(), stagesFrom(S::medianAndContrast)) << "the cancelled tile-size work";

    bridge->clear();
    controller->setSelectedSegment(int(ViewMode::markDefects));
    settle();
    EXPECT_TRUE(bridge->calls().empty()) << "nothing is pending any more";

    // Cancelled while the original is shown, then back: the work is redone.
    bridge->inside = [&](int stage) {
        // Stage 2 is the first stage of an intensity run, so it is held before it has finished
        // anything.
        if (stage == 2) bridge->holdUntilCancelled();
    };
    controller->setSelectedSegment(int(ViewMode::original));
    controller->updatePreview(std::nullopt, UpdateReason::detectionIntensity);
    ASSERT_TRUE(waitUntil([&] { return bridge->held.load(); }));
    controller->cancelProcessing(false);
    settle();
    bridge->inside = nullptr;
    bridge->clear();
    controller->setSelectedSegment(int(ViewMode::optimized));
    settle();
    // Going back to a computed view is enough to start the pending work, without a new request.
    EXPECT_EQ(stages(), stagesFrom(S::markDefects));
    EXPECT_TRUE(shows(*controller, controller->optimizedImage()));
}

TEST_F(PreviewPipeline, ARunReadsTheStateOfItsRequestNotLaterEdits) {
    initialize();
    delegate->addMask(VRect{0, 0, kH, kW});
    // Three values are in play: 3 in the mask, 9 in the global settings at the request and 20
    // after it. Only the 3 may reach the stage.
    delegate->params.globalSettings.detectionIntensity = 9;
    Gate gate;
    bridge->inside = [&](int stage) {
        if (stage == 1) gate.wait();
    };
    controller->updatePreview(std::nullopt, UpdateReason::tileSize);
    ASSERT_TRUE(gate.waitReached());
    // While the run is in stage 1: the intensity map is repainted, the mask
    // deleted (its plane freed) and the settings changed.
    delegate->intensity.bitmap().fill(7);
    // The maps go first, since they point into the planes.
    delegate->maps.clear();
    delegate->planes.clear();
    delegate->params.globalSettings.detectionIntensity = 20;
    gate.open();
    settle();
    const std::vector<StageCall> calls = bridge->calls();
    ASSERT_GE(calls.size(), 2u);
    // Stage 2 runs after the gate has opened, so it would meet the edits if the run had not kept
    // its own state.
    EXPECT_EQ(calls[1].stage, S::markDefects);
    EXPECT_EQ(calls[1].intensityByte, IntensityMask::kNeutral);
    EXPECT_EQ(calls[1].maskByte, 255);
    EXPECT_EQ(calls[1].detectionIntensity, 3);  // the mask's, as requested
}

TEST_F(PreviewPipeline, ResultsChangeOnlyTheRunRectangleAndNotAViewsCopy) {
    initialize();
    // A QImage copy shares its pixels, just as a view's image does. A run that wrote into the
    // shared buffer would change this copy too, which the last check in the loop would find.
    const QImage shownBefore = controller->optimizedImage();
    bridge->correctedRed = 50;
    const QRectF dirty(10, 10, 8, 6);
    controller->updatePreview(dirty, UpdateReason::tileSize);
    settle();
    const QImage after = controller->optimizedImage();
    const VRect r = engineRect(dirty);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool inside = y >= r.top && y < r.bottom && x >= r.left && x < r.right;
            // The new red appears in rows 14 to 20 and columns 10 to 18 only; the correction's
            // margin around them keeps the old 200.
            ASSERT_EQ(qRed(after.pixel(x, y)), inside ? 50 : 200) << x << "," << y;
            ASSERT_EQ(qRed(shownBefore.pixel(x, y)), 200) << x << "," << y;
        }
}

TEST_F(PreviewPipeline, ProgressStartsAtZeroAndEndsHidden) {
    QSignalSpy fraction(controller.get(), &ZUVPreviewController::progressChanged);
    QSignalSpy hidden(controller.get(), &ZUVPreviewController::progressHidden);
    controller->start();
    settle();
    ASSERT_GE(fraction.count(), 1);
    EXPECT_EQ(fraction.first().at(0).toDouble(), 0.0);
    for (const QList<QVariant>& args : fraction) {
        EXPECT_GE(args.at(0).toDouble(), 0.0);
        EXPECT_LE(args.at(0).toDouble(), 1.0);
    }
    // The fraction must arrive at 1 before the display is hidden, and hiding is reported once for
    // the run.
    EXPECT_EQ(fraction.last().at(0).toDouble(), 1.0);
    EXPECT_EQ(hidden.count(), 1);
}

TEST_F(PreviewPipeline, NothingPostedIsAppliedOnceTheDialogEnds) {
    bool completed = false;
    controller->updatePreview(std::nullopt, UpdateReason::initialization,
                              [&] { completed = true; });
    // The run finishes and posts, but the main thread serves nothing yet.
    while (controller->isProcessing()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    controller->cancelProcessing(true);
    serveEvents(20);
    EXPECT_FALSE(completed);
    // The run did finish, but its results were dropped: neither the completion nor the initialized
    // state gets through.
    EXPECT_FALSE(controller->previewInitialized());
    bridge->clear();
    controller->updatePreview(std::nullopt, UpdateReason::initialization);
    settle();
    // After the end of the dialog a new request does not reach the engine at all.
    EXPECT_TRUE(bridge->calls().empty());
}

TEST_F(PreviewPipeline, DestroyingTheControllerStopsTheEngineStageUnderWay) {
    bridge->inside = [&](int stage) {
        if (stage == 1) bridge->holdUntilCancelled();
    };
    controller->start();
    // The controller is destroyed only once the stage is known to be inside its hold; otherwise
    // the cancel might come before it.
    ASSERT_TRUE(waitUntil([&] { return bridge->held.load(); }));
    controller.reset();  // returns only once the held stage has seen the cancel
    EXPECT_FALSE(bridge->held.load());
}

struct FailureCase {
    const char* name;
    // Prepares the bridge so that the next run fails; the test takes the fault away again before
    // the run after that.
    std::function<void(FakePreviewBridge&)> fail;
};

TEST_F(PreviewPipeline, AnErrorInARunEndsThatRunOnly) {
    const FailureCase cases[] = {
        {"out of memory",
         [](FakePreviewBridge& b) {
             b.inside = [](int stage) {
                 if (stage == 2) throw std::bad_alloc();
             };
         }},
        {"an exception",
         [](FakePreviewBridge& b) {
             b.inside = [](int stage) {
                 if (stage == 3) throw std::runtime_error("label plane");
             };
         }},
        {"a refused engine buffer", [](FakePreviewBridge& b) { b.refuseBuffers = true; }},
    };
    initialize();
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        bridge->clear();
        c.fail(*bridge);
        QSignalSpy failed(controller.get(), &ZUVPreviewController::processingFailed);
        bool completed = false;
        controller->updatePreview(std::nullopt, UpdateReason::tileSize, [&] { completed = true; });
        settle();
        EXPECT_EQ(failed.count(), 1);
        EXPECT_FALSE(completed);
        EXPECT_EQ(bridge->progressEnds(), 1);

        // The next run works, and redoes the failed one's work.
        bridge->inside = nullptr;
        // Both kinds of fault are cleared whichever the case used, so none reaches the following
        // run.
        bridge->refuseBuffers = false;
        bridge->clear();
        controller->updatePreview(std::nullopt, UpdateReason::detectionIntensity,
                                  [&] { completed = true; });
        settle();
        EXPECT_TRUE(completed);
        // The request itself enters at markDefects; running from the first stage shows that the
        // failed tile-size work was kept and merged in.
        EXPECT_EQ(stages(), stagesFrom(S::medianAndContrast));
    }
}

}  // namespace
