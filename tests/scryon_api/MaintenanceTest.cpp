// The hidden maintenance functions: forwarded to the engine entry of their name (f29/f30 and
// f100/f114 to the SX engine's own names), 2 without a log line where the engine has no entry.

#include "ScryonApiFixture.h"

namespace pellix::test::scryon {
namespace {

using MaintenanceTest = FrontLibraryTest;

typedef ERR_CODE (*F18)(DWORD, BYTE, int*, unsigned int*, int*);

TEST_F(MaintenanceTest, MicrPowerValuesAreCopiedOutWhateverTheEngineAnswers) {
    Install();
    ASSERT_EQ(Call0("SkApiLoad"), 1u);
    int first = -1;
    unsigned int second = 0;
    int third = -1;
    // Nothing selected, nothing started: the engine answers 267 and its values still come out.
    EXPECT_EQ(Symbol<F18>("f18")(5, 7, &first, &second, &third), 267u);
    EXPECT_EQ(first, 11);
    EXPECT_EQ(second, 22u);
    EXPECT_EQ(third, 33);
    EXPECT_TRUE(m_Sx.Called("f18(1, 7)"));
}

TEST_F(MaintenanceTest, WithoutTheEntryMicrPowerAnswers2AndCopiesNothing) {
    Install({Sx::None, Qm::Real, false});
    int first = -1;
    unsigned int second = 9;
    int third = -1;
    LogLines::Clear();
    EXPECT_EQ(Symbol<F18>("f18")(1, 7, &first, &second, &third), 2u);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(second, 9u);
    EXPECT_EQ(third, -1);
    EXPECT_EQ(LogLines::Count("SETTING AND RETURNING SKAPI ERROR"), 0u);
}

TEST_F(MaintenanceTest, JammedDocumentsReachEachEngineThroughItsOwnArguments) {
    Install({Sx::Full, Qm::Real, true});
    m_Sx.List("SX00000001");
    DeviceList();
    const DWORD id = Start("SX00000001");
    ASSERT_EQ(id, 1u);
    DWORD count = 0;
    auto f29 = Symbol<ERR_CODE (*)(DWORD, LPVOID, LPVOID, LPVOID)>("f29");
    EXPECT_EQ(f29(id, &count, nullptr, nullptr), 0u);
    EXPECT_EQ(count, 2u);
    EXPECT_TRUE(m_Sx.Called("f929(1)"));
    EXPECT_EQ(Symbol<ERR_CODE (*)(DWORD, DWORD, LPVOID)>("f30")(id, 1, &count), 0u);
    EXPECT_TRUE(m_Sx.Called("f930(1, 1)"));

    void* sw = EngineHandle("libSwEngine.so");
    ASSERT_NE(sw, nullptr);
    reinterpret_cast<void (*)(const char*)>(dlsym(sw, "SwStandIn_AddDevice"))("SW00000001");
    DeviceList();
    const DWORD swId = Start("SW00000001");
    ASSERT_EQ(swId, 2u);
    EXPECT_EQ(f29(swId, &count, &count, &count), 0u);
    std::string calls(4096, '\0');
    calls.resize(reinterpret_cast<size_t (*)(char*, size_t)>(dlsym(sw, "SwStandIn_Calls"))(calls.data(), calls.size()));
    EXPECT_NE(calls.find("TODO - GETDOCSINTRACK f29(1)"), std::string::npos) << calls;
    dlclose(sw);
}

struct MissingCase {
    const char* name;
    bool qmark; // the device is a Q:Mark device, else an SX device
    const char* member;
};
void PrintTo(const MissingCase& c, std::ostream* out) { *out << c.name; }

class MaintenanceWithoutEntry : public MaintenanceTest, public ::testing::WithParamInterface<MissingCase> {};

// Every member called with the device id and three null pointers: the front library checks nothing
// beyond the shape, and an empty entry is never called.
TEST_P(MaintenanceWithoutEntry, Answers2WithoutALogLine) {
    const MissingCase& c = GetParam();
    Install({Sx::Full, Qm::Double, false});
    (c.qmark ? m_Qm : m_Sx).List("DV00000001");
    DeviceList();
    const DWORD id = Start("DV00000001");
    ASSERT_EQ(id, 1u);
    LogLines::Clear();
    auto member = Symbol<ERR_CODE (*)(DWORD, LPVOID, LPVOID, LPVOID)>(c.member);
    EXPECT_EQ(member(id, nullptr, nullptr, nullptr), 2u);
    EXPECT_EQ(LogLines::Count("SETTING AND RETURNING SKAPI ERROR"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Members, MaintenanceWithoutEntry,
    ::testing::Values(MissingCase{"QmarkF29", true, "f29"}, MissingCase{"QmarkF30", true, "f30"},
                      MissingCase{"QmarkF939", true, "f939"}, MissingCase{"SxF104", false, "f104"},
                      MissingCase{"SxF108", false, "f108"}, MissingCase{"SxF113", false, "f113"},
                      MissingCase{"SxSwOnlyF54", false, "f54"}, MissingCase{"SxSwOnlyF101", false, "f101"},
                      MissingCase{"QmarkSwOnlyF11", true, "f11"}),
    [](const ::testing::TestParamInfo<MissingCase>& info) { return std::string(info.param.name); });

TEST_F(MaintenanceTest, ConfigurationReloadsReachTheSxEngineAndAnswerForOthers) {
    Install({Sx::Full, Qm::Double, false});
    ASSERT_EQ(Call0("SkApiLoad"), 1u);
    auto f100 = Symbol<void (*)()>("f100");
    auto f114 = Symbol<ERR_CODE (*)(INT, DWORD)>("f114");
    f100();
    EXPECT_TRUE(m_Sx.Called("f9100(0)")) << "nothing selected: the SX engine's devices";
    m_Sx.ClearCalls();
    EXPECT_EQ(f114(0, 0), 0u);
    EXPECT_TRUE(m_Sx.Called("f9100(0)"));
    EXPECT_EQ(f114(5, 0), 5u);
    EXPECT_EQ(f114(2, 0), 2u) << "the Q:Mark binding does not look f9100 up";

    m_Qm.List("QM00000001");
    DeviceList();
    ASSERT_EQ(Start("QM00000001"), 1u);
    LogLines::Clear();
    f100();
    EXPECT_EQ(LogLines::Count("RELOADREGISTRYPARAMS failed with error 2 "), 1u);
    Symbol<ERR_CODE (*)()>("CloseLibrary")();
    f100();
    EXPECT_EQ(LogLines::Count("RELOADREGISTRYPARAMS failed with error 4 "), 1u);
}

} // namespace
} // namespace pellix::test::scryon
