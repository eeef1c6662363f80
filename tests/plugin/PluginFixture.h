// What every host-layer test checks after its calls: the host's handles are
// unlocked, every suite acquired was released, no engine, buffer or
// descriptor was left behind.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "FakeHost.h"
#include "ZUVPlugin.h"
#include "ZUVSuites.h"

// Two settings are equal only when every field listed here matches, so a field added to
// FilterSettings must be added here too, or the tests stop noticing when it changes. The colour
// goes through memcmp because == on arrays would compare addresses, not contents.
inline bool operator==(const FilterSettings& a, const FilterSettings& b) {
    return a.enabled == b.enabled && a.darkDefects == b.darkDefects &&
           a.brightDefects == b.brightDefects && a.detectionIntensity == b.detectionIntensity &&
           a.tileSize == b.tileSize &&
           std::memcmp(a.defectColorRGB, b.defectColorRGB, sizeof a.defectColorRGB) == 0 &&
           a.adaptiveRecognition == b.adaptiveRecognition && a.brushSize == b.brushSize &&
           a.brushIntensity == b.brushIntensity && a.eraserSize == b.eraserSize &&
           a.bounds == b.bounds;
}
inline bool operator==(const Parameters& a, const Parameters& b) {
    return a.previewPrecision == b.previewPrecision && a.zoomFactor == b.zoomFactor &&
           a.windowFrame == b.windowFrame && a.previewTab == b.previewTab &&
           a.ignoreSelection == b.ignoreSelection && a.globalSettings == b.globalSettings;
}
// GoogleTest finds PrintTo by argument-dependent lookup and uses it in failure messages. Edges
// print in the order top, left, bottom, right, the order in which the tests' brace initialisers
// give them.
inline void PrintTo(const VRect& r, std::ostream* os) {
    *os << "{" << r.top << ", " << r.left << ", " << r.bottom << ", " << r.right << "}";
}
inline void PrintTo(const FilterSettings& s, std::ostream* os) {
    *os << "{enabled " << s.enabled << " dark " << s.darkDefects << " bright " << s.brightDefects
        << " detI " << s.detectionIntensity << " tile " << s.tileSize << " defC "
        << s.defectColorRGB[0] << "," << s.defectColorRGB[1] << "," << s.defectColorRGB[2] << ","
        << s.defectColorRGB[3] << " adaP " << s.adaptiveRecognition << " brush " << s.brushSize
        << "/" << s.brushIntensity << " eraser " << s.eraserSize << " bounds ";
    PrintTo(s.bounds, os);
    *os << "}";
}
inline void PrintTo(const Parameters& p, std::ostream* os) {
    *os << "{preC " << p.previewPrecision << " zoom " << p.zoomFactor << " frame ";
    PrintTo(p.windowFrame, os);
    *os << " tab " << p.previewTab << " ignS " << p.ignoreSelection << " ";
    PrintTo(p.globalSettings, os);
    *os << "}";
}

class PluginTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_TRUE(host.allHandlesUnlocked());
        EXPECT_TRUE(host.suitesBalanced());
        EXPECT_TRUE(host.liveBuffers.empty());
        EXPECT_TRUE(host.liveDescriptors.empty());
        // The basic suite pointer may be set only while a call runs; one left over would point
        // into a host that is about to be destroyed.
        EXPECT_EQ(ZUVSuites::BasicSuite(), nullptr);
    }

    // The records the host keeps for the plug-in, as it holds them now.
    const ZUVPlugin::PluginData* data() const {
        // The host's data word is an integer that carries the handle; zero means that no record
        // has been made yet, and the result is then null.
        auto* h = reinterpret_cast<Handle>(host.dataWord);
        return h ? reinterpret_cast<const ZUVPlugin::PluginData*>(h->bytes.data()) : nullptr;
    }
    Parameters parameters() const {
        // Without a parameters handle the result is all zeros, which is not the same as
        // defaults(). With one, the handle must hold at least sizeof(Parameters) bytes.
        Parameters p{};
        if (host.record.parameters) std::memcpy(&p, host.record.parameters->bytes.data(), sizeof p);
        return p;
    }
    static Parameters defaults() {
        Parameters p;
        DefaultParameters(&p);
        return p;
    }

    FakeHost host;
};

// The suites of a host call, for tests that call host-layer functions
// directly instead of through PluginMain.
struct SuitesOfCall {
    explicit SuitesOfCall(FakeHost& host) {
        ZUVSuites::SetBasicSuite(&host.basic);
        ZUVPlugin::gFilterRecord = &host.record;
    }
    ~SuitesOfCall() {
        // Suites are released through the basic suite, so its pointer is cleared only afterwards.
        ZUVSuites::ReleaseAll();
        ZUVSuites::SetBasicSuite(nullptr);
    }
};

inline bool sameBytes(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }
