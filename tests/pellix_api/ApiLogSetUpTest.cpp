// The logging ini that the API object and the event manager read, and the core log the API object
// opens from it, in process.

#include "PellixDLL/PellixApiClass.h"
#include "RingReader.h"
#include "SharedMemoryCleanup.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace pellix::test;

namespace {

using LoggingSettings = TempHomeTest;

} // namespace

TEST_F(LoggingSettings, WithoutAnIniTheDefaultsStandAndWithOneItsValuesAreRead) {
    PellixLoggingSettings defaults = PellixLoggingSettings::Read();
    EXPECT_EQ(defaults.iniPath, (home() / "Quandor/Logging/Pellix/Pellix.ini").string());
    EXPECT_EQ(defaults.name, "Pellix");
    EXPECT_EQ(defaults.autoLogToDiskPath, (home() / "Quandor/Logging/Logs").string()) << "no dot before Quandor";
    EXPECT_EQ(defaults.numberOfRecords, 10000);
    EXPECT_EQ(defaults.lengthOfRecord, 256);
    EXPECT_FALSE(defaults.autoLogToDiskEnabled);

    WriteFile(home() / "Quandor/Logging/Pellix/Pellix.ini",
              "[logging]\nname=Other\nAutoLogToDiskPath=/logs/here\nNumberOfRecords=2000\n"
              "LengthOfRecord=128\nAutoLogToDiskEnabled=TRUE\n");
    PellixLoggingSettings read = PellixLoggingSettings::Read();
    EXPECT_EQ(read.name, "Other");
    EXPECT_EQ(read.autoLogToDiskPath, "/logs/here");
    EXPECT_EQ(read.numberOfRecords, 2000);
    EXPECT_EQ(read.lengthOfRecord, 128);
    EXPECT_TRUE(read.autoLogToDiskEnabled);
}

// The ring carries the name the ini gives it, system-wide; automatic snapshots of it are named
// "Pellix" whatever the ring's name, and go into the default folder when the ini names none.
TEST_F(LoggingSettings, TheApiObjectLogsIntoTheNamedRingAndSnapshotsItUnderPellix) {
    ScopedRingName ring("PxSetUp");
    std::filesystem::create_directories(home() / "Quandor/Logging/Logs");
    WriteFile(home() / "Quandor/Logging/Pellix/Pellix.ini",
              "[Logging]\nName=" + ring.str() + "\nNumberOfRecords=1000\nAutoLogToDiskEnabled=TRUE\n");
    {
        CPellixAPIClass api; // never started: every method answers with the not-initialised record
        for (int i = 0; i < 950; ++i)
            ASSERT_EQ(api.GetState(nullptr), PellixReturn_NotInitialized);
        EXPECT_TRUE(RingReader(ring.str()).HasLine("DLL NOT INITIALIZED. Call DLLStartUp before any other Pellix call!"));
        EXPECT_TRUE(std::filesystem::exists("/dev/shm/Global\\" + ring.str())) << "opened as a global segment";
    } // the destructor waits for the snapshot
    std::vector<std::filesystem::path> snapshots = FilesIn(home() / "Quandor/Logging/Logs");
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_TRUE(snapshots[0].filename().string().starts_with("Pellix-")) << snapshots[0];
    EXPECT_NE(ReadFile(snapshots[0]).find("DLL NOT INITIALIZED"), std::string::npos);
}
