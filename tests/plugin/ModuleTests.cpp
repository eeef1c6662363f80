// The built module as a host loads it: PluginMain is its one export and
// answers the protocol.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "PluginFixture.h"

namespace {

class ModuleTest : public PluginTest {
protected:
    void SetUp() override {
        // RTLD_NOW resolves the functions the module needs here, so a missing one fails the load
        // and not a later call. RTLD_LOCAL keeps its symbols out of the lookup of others.
        module = dlopen(ZUVO_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
    }
    void TearDown() override {
        // Runs while the module is still loaded, because host.entry may point into it.
        PluginTest::TearDown();
        // TearDown also runs when SetUp failed, and then there is nothing to close.
        if (module) dlclose(module);
    }
    void* module = nullptr;
};

TEST_F(ModuleTest, ExportsPluginMainOnly) {
    EXPECT_NE(dlsym(module, "PluginMain"), nullptr);
    for (const char* internal : {"_ZN9ZUVPlugin13gFilterRecordE", "_Z12createFilterssi",
                                 "_ZN9ZUVSuites12HandleSuiteEv", "_Z13GetFilterRectv"})
        EXPECT_EQ(dlsym(module, internal), nullptr) << internal;
}

TEST_F(ModuleTest, FiltersAWholeImageWithoutTheDialog) {
    host.entry = reinterpret_cast<PluginMainProc>(dlsym(module, "PluginMain"));
    ASSERT_NE(host.entry, nullptr);
    host.setImage(300, 200, plugInModeRGBColor, 3, 8);
    host.setTiles(128, 128);
    host.input.assign(host.input.size(), 120);  // flat: nothing to correct
    host.playWithoutDialog();
    EXPECT_EQ(host.filter(), noErr);
    // 300 x 200 in tiles of 128 makes three columns and two rows.
    EXPECT_EQ(host.progress.size(), 6u);
    EXPECT_TRUE(host.outputEqualsInput({0, 0, 200, 300}));
    EXPECT_EQ(host.callWithout(filterSelectorStart), errPlugInHostInsufficient);
}

}  // namespace
