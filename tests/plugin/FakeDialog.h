// A dialog that answers as scripted, for the hand-over of the host layer.
#pragma once

#include <memory>
#include <vector>

#include "ZUVOperation.h"

struct FakeDialogScript {
    bool ok = true;
    Parameters confirmed{};  // what parameters() answers
    int32_t bytesPerRow = 0;
    int64_t bytesPerPlane = 0;
    std::vector<uint8_t> intensity;  // empty: no intensity plane
    std::vector<uint8_t> brush;
    std::vector<FilterSettings> maskSettings;
    std::vector<std::vector<uint8_t>> maskPlanes;

    // Filled by the dialog.
    int made = 0, shown = 0, released = 0;
    Parameters received{};
    size_t engineCallsAtRelease = 0;  // gSpy.calls.size() when released, when a spy is linked
};

class FakeDialog : public ZUVPlugin::PluginDialog {
public:
    explicit FakeDialog(FakeDialogScript& script) : script_(script) {
        ++script_.made;
        for (size_t i = 0; i < script_.maskSettings.size(); ++i)
            maps_.push_back({script_.maskSettings[i], script_.maskPlanes[i].data()});
    }
    ~FakeDialog() override;
    void setParameters(const Parameters& p) override { script_.received = p; }
    bool showPluginWindow() override {
        ++script_.shown;
        return script_.ok;
    }
    Parameters parameters() const override { return script_.confirmed; }
    MaskInfo maskInfo() const override {
        return {script_.bytesPerPlane,
                script_.bytesPerRow,
                script_.intensity.empty() ? nullptr : script_.intensity.data(),
                script_.brush.empty() ? nullptr : script_.brush.data(),
                int32_t(maps_.size()),
                maps_.empty() ? nullptr : const_cast<FilterMap*>(maps_.data())};
    }

private:
    FakeDialogScript& script_;
    std::vector<FilterMap> maps_;
};

// Registers a factory making FakeDialogs over script until destroyed.
struct FakeDialogRegistration {
    explicit FakeDialogRegistration(FakeDialogScript& script) {
        ZUVPlugin::SetDialogFactory([&script] { return std::make_unique<FakeDialog>(script); });
    }
    ~FakeDialogRegistration() { ZUVPlugin::SetDialogFactory(nullptr); }
};
