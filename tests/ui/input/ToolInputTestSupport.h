// A stand-in for the window controller: the tool input, the real mask list
// over a fake window, and an executor for the effects that reach the mask
// list. The other effects are only recorded.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "FakeWindowDelegate.h"
#include "masks/ZUVToolInput.h"

using EK = ToolEffect::Kind;
using TK = ToolType::Kind;
using Mode = ToolContext::MarkingMode;

inline std::vector<EK> effectKinds(const ToolResult& r) {
    std::vector<EK> out;
    for (const auto& e : r.effects) out.push_back(e.kind);
    return out;
}

inline bool hasEffect(const ToolResult& r, EK kind) {
    return std::any_of(r.effects.begin(), r.effects.end(),
                       [&](const ToolEffect& e) { return e.kind == kind; });
}

inline const ToolEffect* findEffect(const ToolResult& r, EK kind) {
    for (const auto& e : r.effects)
        if (e.kind == kind) return &e;
    return nullptr;
}

// The window's answer to the mask list's deleteCurrentPath is the tool
// input's, as the window controller wires it.
class InputDelegate : public FakeDelegate {
public:
    ZUVToolInput* input = nullptr;
    std::function<ToolContext()> context;
    std::function<void(const ToolResult&)> perform;
    bool deleteCurrentPath() override {
        ++deleteCalls;
        const ToolResult r = input->deleteCurrentPath(context());
        perform(r);
        return r.handled;
    }
};

struct ToolInputFixture : testing::Test {
    InputDelegate delegate;
    ZUVMaskController masks{&delegate};
    ZUVToolInput input;
    ToolContext base;  // settings other than the selected mask
    std::vector<ToolEffect> performed;
    std::optional<std::vector<QRectF>> trackingAreas;  // the knob areas installed last

    void SetUp() override {
        delegate.controller = &masks;
        delegate.active.enabled = true;
        delegate.active.tileSize = 2;
        delegate.size = QSizeF(200, 200);
        delegate.input = &input;
        delegate.context = [this] { return ctx(); };
        delegate.perform = [this](const ToolResult& r) { perform(r); };
        base.zoomFactor = 1.0;
        base.tileSize = 2;
        base.brushSize = 20;
        base.brushIntensity = 50;
        base.eraserSize = 10;
        base.previewInitialized = true;
    }

    ToolContext ctx() const {
        ToolContext c = base;
        c.selectedMask = masks.selectedMask();
        return c;
    }

    void perform(const ToolResult& r) {
        for (const ToolEffect& e : r.effects) {
            performed.push_back(e);
            switch (e.kind) {
            case EK::addMask: masks.addMask(e.path); break;
            case EK::removeMask: masks.removeMask(e.mask); break;
            case EK::updateMaskTrackingAreas: trackingAreas = input.maskTrackingAreas(ctx()); break;
            default: break;
            }
        }
    }

    // Each call performs its effects, as the window would, and hands them back.
    ToolResult down(QPointF p, int clicks = 1, Qt::KeyboardModifiers m = Qt::NoModifier) {
        return run(input.mouseDown(ctx(), {p, m, clicks}));
    }
    ToolResult drag(QPointF p, Qt::KeyboardModifiers m = Qt::NoModifier) {
        return run(input.mouseDragged(ctx(), {p, m, 1}));
    }
    ToolResult up(QPointF p) { return run(input.mouseUp(ctx(), {p, Qt::NoModifier, 1})); }
    ToolResult moved(QPointF p) { return run(input.mouseMoved(ctx(), p)); }
    ToolResult key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        return run(input.keyDown(ctx(), {k, m, false}));
    }
    ToolResult run(ToolResult r) {
        perform(r);
        return r;
    }
    // A click as Qt sends it: press then release.
    ToolResult click(QPointF p) {
        ToolResult r = down(p);
        ToolResult u = up(p);
        r.effects.insert(r.effects.end(), u.effects.begin(), u.effects.end());
        return r;
    }
    // A pen node: the mouse comes to the point (the rubber band follows),
    // then clicks.
    ToolResult penClick(QPointF p) {
        moved(p);
        return click(p);
    }
    // Qt's double click: press, release, then the double-click event (the
    // second press) and its release.
    ToolResult doubleClick(QPointF p) {
        click(p);
        ToolResult r = down(p, 2);
        up(p);
        return r;
    }

    // A mask with a closed square outline (its raster drawn), selected.
    std::shared_ptr<Mask> squareMask(double x, double y, double side,
                                     EditType mode = EditType::closed) {
        masks.addPathMask();
        masks.addMask(squareOutline(x, y, side));
        masks.setSelectedMaskEditingMode(mode);
        return masks.selectedMask();
    }
};
