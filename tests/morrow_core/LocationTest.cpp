// Companion libraries come only from the location: a missing driver fails even with a copy in the
// working folder, and a driver without its optional entries loads.

#include "UsbTestSupport.h"

#include "IMsdCorePellixPlugin.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Loaded {
    IMsdCorePellixPlugin* core = nullptr;
};

IMsdCorePellixPlugin* Create(MrlUsbLibrary& lib, const fs::path& location) {
    void* module = dlopen((fs::path(lib.driversDir) / "MsdCorePellixPlugin.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(module, nullptr);
    auto setLocation = reinterpret_cast<SetLocation_fn>(dlsym(module, "SetLocation"));
    auto create = reinterpret_cast<CreateMsdScanPellixPlugin_fn>(dlsym(module, "CreateMsdScanPellixPlugin"));
    setLocation(location.c_str());
    IMsdCorePellixPlugin* core = nullptr;
    EXPECT_EQ(create(&core), 0);
    return core;
}

// A location folder holding links to the build's companions, the driver taken from `driver`.
fs::path Location(MrlUsbLibrary& lib, const char* name, const fs::path& driver) {
    const fs::path folder = fs::path(lib.debugDir) / name;
    fs::create_directories(folder / "Pixvo-turbo.framework");
    const fs::path drivers = lib.driversDir;
    fs::create_symlink(drivers / "MrlUSBLinux.so", folder / "MrlUSBLinux.so");
    fs::create_symlink(drivers / "libMRT4Sim.so", folder / "libMRT4Sim.so");
    fs::create_symlink(drivers / "Pixvo-turbo.framework/Pixvo-turbo", folder / "Pixvo-turbo.framework/Pixvo-turbo");
    if (!driver.empty())
        fs::create_symlink(driver, folder / "MsdCore.so");
    return folder;
}

TEST(CoreLocation, AMissingDriverFailsEvenWithACopyInTheWorkingFolder) {
    MrlUsbLibrary& lib = MrlUsbLibrary::Get();
    const fs::path folder = Location(lib, "no-driver", {});
    ASSERT_EQ(chdir(lib.driversDir.c_str()), 0); // MsdCore.so lies in the working folder
    IMsdCorePellixPlugin* core = Create(lib, folder);
    EXPECT_EQ(core->powerup(), -1);
    EXPECT_EQ(core->powerdown(), 0);
    core->release();
}

TEST(CoreLocation, ADriverWithoutItsOptionalEntriesLoads) {
    MrlUsbLibrary& lib = MrlUsbLibrary::Get();
    const fs::path folder = Location(lib, "minimal", fs::path(MORROW_STANDIN_MINIMAL) / "MsdCore.so");
    IMsdCorePellixPlugin* core = Create(lib, folder);
    testing::internal::CaptureStdout();
    EXPECT_EQ(core->powerup(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("GetProcAddress(SetLocation) return NULL"), std::string::npos);
    EXPECT_EQ(core->msdparset(538, 1, false), 0);
    long value = 0;
    EXPECT_EQ(core->msdparget(538, &value, false), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(core->powerdown(), 0);
    core->release();
}

} // namespace

namespace {

// A location too long for its text is not cut to another folder's name: the companions then come
// from beside the plug-in core, where the plug-in's own location points.
TEST(CoreLocation, ALocationTooLongForItsTextIsNotCutToAnotherFolder) {
    MrlUsbLibrary& lib = MrlUsbLibrary::Get();
    const fs::path parent = fs::path(lib.debugDir) / ("deep-" + std::string(150, 'a'));
    fs::create_directories(parent);
    const fs::path location = parent / std::string(150, 'b');
    fs::remove(location);
    fs::create_symlink(lib.driversDir, location);
    ASSERT_GT(location.string().size(), 255u);
    void* module = dlopen((fs::path(lib.driversDir) / "MsdCorePellixPlugin.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr);
    auto current = reinterpret_cast<const char* (*)()>(dlsym(module, "_Z18GetCurrentLocationv"));
    ASSERT_NE(current, nullptr);
    testing::internal::CaptureStdout();
    IMsdCorePellixPlugin* core = Create(lib, location);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(current(), "") << "no cut location is kept";
    EXPECT_NE(said.find("is too long"), std::string::npos) << said;
    EXPECT_EQ(core->powerup(), 0);
    EXPECT_EQ(core->powerdown(), 0);
    core->release();
    dlclose(module);
}

} // namespace
