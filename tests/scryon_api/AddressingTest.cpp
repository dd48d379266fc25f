// How a public device id reaches an engine under each selection, and what StartUp and the
// selection calls accept.

#include "ScryonApiFixture.h"

namespace pellix::test::scryon {
namespace {

using AddressingTest = FrontLibraryTest;

// Two SX devices listed by the engine and only the engine type selected.
void StartTwoWithEngineOnly(AddressingTest& test, SxControl& sx, void* front) {
    sx.List("SX00000001");
    sx.List("SX00000002");
    auto setEngine = reinterpret_cast<ERR_CODE (*)(DWORD)>(dlsym(front, "SkApiSetDeviceEngine"));
    ASSERT_EQ(setEngine(0), 0u);
    (void)test;
}

struct ModeCase {
    const char* name;
    int mode; // 0 nothing selected, 1 engine type only, 2 serial selected
    DWORD publicId;
    ERR_CODE expected;
    const char* engineCall; // null: no engine call
};
void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class AddressingModes : public AddressingTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(AddressingModes, ResolveThePublicIdAsTheSelectionSays) {
    const ModeCase& c = GetParam();
    Install();
    if (c.mode == 0) {
        m_Sx.List("SX00000001");
        ASSERT_EQ(Call0("SkApiLoad"), 1u);
        // Nothing selected: no list look-up at all, internal device 1 of the SX engine.
    } else if (c.mode == 1) {
        StartTwoWithEngineOnly(*this, m_Sx, m_Front);
        DWORD id = 0;
        ASSERT_EQ(Symbol<ERR_CODE (*)(char*, SKAPI_USER_CALLBACK_FUNCT, DWORD*)>("StartUp")(const_cast<char*>(""), &IgnoreMessage, &id), 0u);
        ASSERT_EQ(Symbol<ERR_CODE (*)(char*, SKAPI_USER_CALLBACK_FUNCT, DWORD*)>("StartUp")(const_cast<char*>(""), &IgnoreMessage, &id), 0u);
        // Entry 0 now holds public id 2 and internal id 2 (a refresh would replace it).
        ASSERT_EQ(id, 2u);
    } else {
        m_Sx.List("SX00000001");
        m_Sx.List("SX00000002");
        DeviceList();
        ASSERT_EQ(Start("SX00000001"), 1u);
        ASSERT_EQ(Start("SX00000002"), 2u);
    }
    m_Sx.ClearCalls();
    EXPECT_EQ(FwVersion(c.publicId), c.expected);
    if (c.engineCall != nullptr)
        EXPECT_TRUE(m_Sx.Called(c.engineCall)) << m_Sx.CallText();
    else
        EXPECT_EQ(m_Sx.CallText(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Selections, AddressingModes,
    ::testing::Values(ModeCase{"NothingSelectedAnyIdReachesDevice1", 0, 77, 267, "devfunc003(1, "},
                      ModeCase{"EngineOnlyUsesInternalId1WhateverTheEntryHolds", 1, 2, 0, "devfunc003(1, "},
                      ModeCase{"EngineOnlyWithAnIdNoEntryHolds", 1, 9, SKAPI_ERR_DEVICEID, nullptr},
                      ModeCase{"SerialSelectedUsesTheEntrysInternalId", 2, 2, 0, "devfunc003(2, "},
                      ModeCase{"SerialSelectedWithAnIdNoEntryHolds", 2, 9, SKAPI_ERR_DEVICEID, nullptr}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

TEST_F(AddressingTest, StartUpWithASerialTheListLacksAnswers4WithoutCallingAnEngine) {
    Install();
    m_Sx.List("SX00000001");
    ERR_CODE code = 0;
    EXPECT_EQ(Start("SX00000001", &code), 0u) << "the list was never asked";
    EXPECT_EQ(code, SKAPI_ERR_INTERNAL);
    EXPECT_FALSE(m_Sx.Called("devfunc029"));
    DeviceList();
    EXPECT_EQ(Start("SX00000001", &code), 1u);
    EXPECT_TRUE(m_Sx.Called("devfunc029(SX00000001, ptr, ptr)"));
}

TEST_F(AddressingTest, StartUpAfterSelectingEngineAndDeviceAnswers4WithoutCallingAnEngine) {
    Install();
    m_Sx.List("SX00000001");
    DeviceList();
    ASSERT_EQ(Symbol<ERR_CODE (*)(DWORD)>("SkApiSetDeviceEngine")(0), 0u);
    ASSERT_EQ(m_Api->SKAPI_SkApiSelectDevice("SX00000001", 0), 0u);
    ERR_CODE code = 0;
    EXPECT_EQ(Start("SX00000001", &code), 0u);
    EXPECT_EQ(code, SKAPI_ERR_INTERNAL);
    EXPECT_FALSE(m_Sx.Called("devfunc029"));
}

TEST_F(AddressingTest, AnEngineRefusalPassesThroughUnchanged) {
    Install();
    m_Sx.List("SX00000001");
    DeviceList();
    m_Sx.SetResult("devfunc029", 257);
    ERR_CODE code = 0;
    EXPECT_EQ(Start("SX00000001", &code), 0u);
    EXPECT_EQ(code, 257u);
    EXPECT_EQ(LogLines::Count("SETTING AND RETURNING SKAPI ERROR"), 0u) << "engine codes are not the front's errors";
}

void* g_Front = nullptr;
SxControl* g_Sx = nullptr;
void UnplugDuringStartUp() {
    // The device goes away while the engine starts it, and a refresh on another call drops its entry.
    g_Sx->RemoveDevice("SX00000001");
    DeviceListStruct list[8];
    DWORD count = 0;
    reinterpret_cast<ERR_CODE (*)(DeviceListStruct*, DWORD, DWORD*)>(dlsym(g_Front, "SkApiGetDeviceList"))(list, 8, &count);
}

TEST_F(AddressingTest, ADeviceTheListRefusesAfterTheEngineStartedItIsShutDownBefore4) {
    Install();
    m_Sx.List("SX00000001");
    DeviceList();
    g_Front = m_Front;
    g_Sx = &m_Sx;
    m_Sx.SetStartHook(&UnplugDuringStartUp);
    ERR_CODE code = 0;
    EXPECT_EQ(Start("SX00000001", &code), 0u);
    m_Sx.SetStartHook(nullptr);
    EXPECT_EQ(code, SKAPI_ERR_INTERNAL);
    EXPECT_TRUE(m_Sx.Called("devfunc030(1)")) << m_Sx.CallText();
}

struct SelectCase {
    const char* name;
    const char* serial;
    INT type;
    ERR_CODE expected;
};
void PrintTo(const SelectCase& c, std::ostream* out) { *out << c.name; }

class SelectDevice : public AddressingTest, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(SelectDevice, AcceptsOnlyAListedDeviceNotStartedYet) {
    const SelectCase& c = GetParam();
    Install();
    m_Sx.List("SX00000001");
    m_Sx.List("SX00000002");
    DeviceList();
    ASSERT_EQ(Start("SX00000002"), 1u);
    EXPECT_EQ(Symbol<ERR_CODE (*)(char*, INT)>("SkApiSelectDevice")(const_cast<char*>(c.serial), c.type), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectDevice,
    ::testing::Values(SelectCase{"Listed", "SX00000001", 0, 0}, SelectCase{"AlreadyStarted", "SX00000002", 0, 3},
                      SelectCase{"OfAnotherEngine", "SX00000001", 2, 3}, SelectCase{"NotListed", "SX00000009", 0, 3},
                      SelectCase{"EngineTypeOutOfRange", "SX00000001", 3, 3},
                      SelectCase{"EmptySerialWithAValidType", "", 2, 0}),
    [](const ::testing::TestParamInfo<SelectCase>& info) { return std::string(info.param.name); });

TEST_F(AddressingTest, StartUpWithAnEmptySerialRecordsTheIdsInEntry0UntilARefreshFillsIt) {
    Install();
    m_Sx.List("SX00000001");
    ASSERT_EQ(Symbol<ERR_CODE (*)(DWORD)>("SkApiSetDeviceEngine")(0), 0u);
    DWORD id = 0;
    ASSERT_EQ(Symbol<ERR_CODE (*)(char*, SKAPI_USER_CALLBACK_FUNCT, DWORD*)>("StartUp")(const_cast<char*>(""), &IgnoreMessage, &id), 0u);
    EXPECT_EQ(id, 1u);
    EXPECT_TRUE(m_Sx.Called("devfunc029(, ptr, ptr)"));
    EXPECT_EQ(FwVersion(id), 0u) << "entry 0 holds the ids, outside the entries in use";
    // The list was empty: the refresh lists the device as a new entry in that place.
    const std::vector<DeviceListStruct> list = DeviceList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].DeviceID, 0u);
    EXPECT_EQ(FwVersion(id), SKAPI_ERR_DEVICEID);
}

} // namespace
} // namespace pellix::test::scryon
