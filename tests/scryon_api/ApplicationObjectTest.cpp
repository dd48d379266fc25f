// The front library's application object and device list as classes, for what its functions
// never show: the text of codes above 5 and the list's own edge cases.

#include "DeviceList.h"
#include "TapiApp.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct CodeCase {
    uint64_t code;
    int length;
    const char* text;
};

TEST(ApplicationObject, ErrorTextsCoverTheFrontLibrarysOwnCodesOnly) {
    const CodeCase cases[] = {
        {0, 64, "SKAPI Error: None"},
        {1, 64, "SKAPI Error: Device engine load failed"},
        {2, 64, "SKAPI Error: Device engine function non supported"},
        {3, 64, "SKAPI Error: Invalid Parameter"},
        {6, 64, "Invalid SKAPI Error"},
        {300, 64, "Invalid SKAPI Error"},
        {4, 1, ""},
        {5, 8, "SKAPI E"},
    };
    for (const CodeCase& c : cases) {
        char buffer[80];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_TRUE(skapiApp.skapiErrCodeToString(c.code, buffer, c.length)) << c.code;
        EXPECT_STREQ(buffer, c.text) << c.code;
    }
    EXPECT_FALSE(skapiApp.skapiErrCodeToString(0, nullptr, 10));
}

TEST(ApplicationObject, NothingSelectedResolvesEveryIdToInternalDevice1OfTheSxEngine) {
    EXPECT_EQ(skapiApp.GetDeviceTypeFromDeviceID(12345), 0);
    EXPECT_EQ(skapiApp.GetInternalDeviceIDFromDeviceID(12345), 1u);
    int type = -1;
    EXPECT_TRUE(skapiApp.GetDeviceType(&type));
    EXPECT_EQ(type, 0);
    EXPECT_TRUE(CTAPIApp::CheckDeviceTypeAndInternalId(2, 32));
    EXPECT_FALSE(CTAPIApp::CheckDeviceTypeAndInternalId(3, 1));
    EXPECT_FALSE(CTAPIApp::CheckDeviceTypeAndInternalId(0, 33));
}

TEST(DeviceList, DeletionShiftsLaterEntriesDownAndZeroesTheFreedOne) {
    CDeviceList list;
    ASSERT_TRUE(list.InsertDevice(0, "A"));
    ASSERT_TRUE(list.InsertDevice(0, "B"));
    ASSERT_TRUE(list.InsertDevice(2, "C"));
    list.DeleteDevice(0);
    DeviceListStruct out[4];
    std::memset(out, 0xff, sizeof out);
    DWORD count = 0;
    ASSERT_TRUE(list.GetMemDeviceList(out, 4, &count));
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(out[0].DeviceSerialNumber, "B");
    EXPECT_STREQ(out[1].DeviceSerialNumber, "C");
    EXPECT_EQ(out[1].DeviceType, 2);
    // The freed entry is all zeros: a search for type 0 and an empty serial answers 0 at once, and
    // a look-up by public id 0 finds the first unstarted entry.
    DWORD internalId = 9;
    int type = 9;
    char serial[11] = "zz";
    EXPECT_EQ(list.GetSerialNumberFromDeviceID(0, &internalId, &type, serial, sizeof serial), 0);
    EXPECT_STREQ(serial, "B");
}

TEST(DeviceList, EmptyListsCopyNothingAndRefuseDeletion) {
    CDeviceList list;
    DeviceListStruct out[2];
    DWORD count = 7;
    EXPECT_TRUE(list.GetMemDeviceList(out, 2, &count));
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(list.GetMemDeviceList(nullptr, 2, &count));
    EXPECT_FALSE(list.GetMemDeviceList(out, 0, &count));
    list.DeleteDevice(0);
    EXPECT_EQ(list.FindNextDeviceID(), 1u);
}

TEST(DeviceList, PublicIdsAreOneAboveTheHighestAndSerialsAreCutAtTen) {
    CDeviceList list;
    ASSERT_TRUE(list.InsertDevice(0, "SERIAL0001XYZ"));
    ASSERT_TRUE(list.InsertDevice(0, "SERIAL0002"));
    DWORD id = 0;
    ASSERT_TRUE(list.StartUpDevice(0, "SERIAL0002", 5, &id));
    EXPECT_EQ(id, 1u);
    ASSERT_TRUE(list.StartUpDevice(0, "SERIAL0001", 6, &id));
    EXPECT_EQ(id, 2u);
    EXPECT_TRUE(list.ShutDownDevice(0, "SERIAL0001"));
    ASSERT_TRUE(list.StartUpDevice(0, "SERIAL0001", 6, &id));
    EXPECT_EQ(id, 2u) << "the freed highest id is handed out again";
    EXPECT_FALSE(list.StartUpDevice(1, "SERIAL0001", 6, &id)) << "another engine's device";
    EXPECT_EQ(list.GetDeviceType("SERIAL0001"), 0);
    EXPECT_EQ(list.GetDeviceID(0, "SERIAL0002"), 1u);
    for (int i = 2; i < CDeviceList::kCapacity; ++i)
        ASSERT_TRUE(list.InsertDevice(1, "X"));
    EXPECT_FALSE(list.InsertDevice(1, "Y")) << "ninety-six entries at most";
}

} // namespace
