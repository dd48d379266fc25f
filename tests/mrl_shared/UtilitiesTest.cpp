// The decoders' exception, stopwatches and registry classes.

#include "LogCapture.h"
#include "MrlWinFixture.h"

#include "MrlShared/MrlException.h"
#include "MrlShared/PerformanceCounter.h"
#include "MrlShared/Reg.h"

#include <gtest/gtest.h>

#include <cstring>

namespace mrlwin::test {
namespace {

namespace fs = std::filesystem;

TEST(Exceptions, CarryWhatTheyWereGivenAndNeverSuccess) {
    CMrlException* e = new CMrlException("dictionary cannot be opened", 2, 120, "Dictionary.cpp", 7);
    EXPECT_STREQ(e->GetMessage(), "dictionary cannot be opened");
    EXPECT_EQ(e->GetError(), 2);
    EXPECT_EQ(e->GetOccurLine(), 120);
    EXPECT_STREQ(e->GetSourceFilename(), "Dictionary.cpp");
    EXPECT_EQ(e->GetInnerError(), 7u);
    e->SetMessage(nullptr);
    EXPECT_STREQ(e->GetMessage(), "dictionary cannot be opened");
    e->ClearMessage();
    e->ClearSourceFilename();
    EXPECT_STREQ(e->GetMessage(), "");
    EXPECT_STREQ(e->GetSourceFilename(), "");
    e->SetError(0);
    EXPECT_EQ(e->GetError(), 0xFFFF);
    delete e;

    CMrlException zero(nullptr, 0, 0, nullptr, 0);
    EXPECT_EQ(zero.GetError(), 0xFFFF) << "a code of 0 would read as success";
    EXPECT_STREQ(zero.GetMessage(), "");
    const std::string longText(2000, 'L');
    CMrlException cut(longText.c_str(), 5, 1, longText.c_str(), 0);
    EXPECT_EQ(std::strlen(cut.GetMessage()), 1023u);
    EXPECT_EQ(std::strlen(cut.GetSourceFilename()), 1023u);
}

TEST(Stopwatches, ReadNothingOnThisPlatform) {
    CPerformanceCounter counter;
    EXPECT_EQ(counter.GetDimension(), 1);
    EXPECT_EQ(counter.Stop(), 0);
    counter.Start();
    EXPECT_EQ(counter.Stop(), 0);
    EXPECT_EQ(counter.GetResultMilliSecond(), 0);
    EXPECT_EQ(counter.GetResultMicroSecond(), 0);
    counter.SetDimension(0);
    EXPECT_EQ(counter.GetDimension(), 0);
    EXPECT_EQ(counter.GetResult(), 0);
    counter.Reset();
    EXPECT_EQ(counter.Stop(), 0);
    CMrlPerformanceCounter2 clock;
    SYSTEMTIME a;
    SYSTEMTIME b;
    clock.GetTime(&a);
    clock.GetTime(&b);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(a.wMilliseconds, 0);
    EXPECT_GE(a.wYear, 2020);
}

TEST(Registry, ReadsAnswerThePresetAndKeysStayEmpty) {
    CReg reg;
    EXPECT_EQ(reg.CreateCurrentUser("Software\\Morrow\\MrlMocr\\"), 0);
    EXPECT_EQ(reg.Key(), nullptr);
    EXPECT_EQ(reg.Close(), 0);
    EXPECT_EQ(reg.GetDW("DebugOCR", 5), 0u) << "the read reports success";
    char text[16] = "preset";
    EXPECT_EQ(reg.GetStr("ProgramFilesDir", text, sizeof text), text);
    EXPECT_STREQ(text, "preset");
    DWORD value = 0x1234;
    EXPECT_EQ(reg.QueryValue(value, "v"), 0);
    EXPECT_EQ(value, 0x1234u);
    RECT rect{1, 2, 3, 4};
    EXPECT_EQ(reg.QueryValue(rect, "r"), 0);
    EXPECT_EQ(rect.bottom, 4);
    DWORD disposition = 9;
    EXPECT_EQ(reg.Create(HKEY_LOCAL_MACHINE, "x", nullptr, 0, 0xF003F, nullptr, &disposition), 0);
    EXPECT_EQ(disposition, 0u);
    EXPECT_EQ(reg.Open(HKEY_CLASSES_ROOT, "x", 0x20019), 0);
    EXPECT_EQ(reg.SetValue("text", "t"), 0);
    EXPECT_EQ(reg.SetValue(DWORD(3), "n"), 0);
    EXPECT_EQ(reg.PutDW(3, "n"), 0);
    const BYTE bytes[] = {1, 2};
    EXPECT_EQ(reg.SetValue(bytes, "b", 2), 0);
    EXPECT_EQ(reg.SetValue(HKEY_CURRENT_USER, "k", "text", "t"), 0);
    EXPECT_EQ(reg.SetKeyValue("k", "text", "t"), 0);
    EXPECT_EQ(reg.DeleteValue("t"), 0);
    EXPECT_EQ(reg.DeleteSubKey("k"), 0);
    EXPECT_EQ(reg.RecurseDeleteKey("Software\\Morrow"), 0) << "the walk ends";
    HKEY key = HKEY_CURRENT_USER;
    reg.Attach(key);
    EXPECT_EQ(reg.Detach(), key);
    EXPECT_EQ(reg.Key(), nullptr);
}

class SectionNames : public MrlWinTest {
protected:
    void TearDown() override {
        CMrlRegUtil::SetModuleHandle(nullptr);
        CMrlRegUtil::SetClassName("");
        MrlWinTest::TearDown();
    }
};

TEST_F(SectionNames, AreTheLibraryNameWithoutFolderPrefixAndExtension) {
    char name[64] = "x";
    EXPECT_EQ(CMrlRegUtil::GetSectionName(name, sizeof name), 0);
    EXPECT_STREQ(name, "") << "no module handle";

    const fs::path folder = home() / "drivers";
    fs::create_directories(folder);
    fs::copy_file(MRLWIN_TEST_MODULE, folder / "libMrlMocr.so");
    HMODULE loaded = LoadLibrary((folder / "MrlMocr.framework").c_str());
    ASSERT_NE(loaded, nullptr);
    CMrlRegUtil::SetModuleHandle(loaded);
    EXPECT_EQ(CMrlRegUtil::GetModuleHandle(), loaded);
    EXPECT_EQ(CMrlRegUtil::GetSectionName(name, sizeof name), 0);
    EXPECT_STREQ(name, "MrlMocr");
    EXPECT_EQ(CMrlRegUtil::GetSectionName(name, 4), 34);
    EXPECT_STREQ(name, "Mrl") << "cut and terminated";

    // The module list answers the library file itself.
    HMODULE listed = ::GetModuleHandle("MrlMocr");
    ASSERT_NE(listed, nullptr);
    CMrlRegUtil::SetModuleHandle(listed);
    EXPECT_EQ(CMrlRegUtil::GetSectionName(name, sizeof name), 0);
    EXPECT_STREQ(name, "MrlMocr");

    char registryClass[64];
    CMrlRegUtil::SetClassName("Software\\Morrow\\%s\\%%");
    EXPECT_EQ(CMrlRegUtil::GetRegistryClass(registryClass, sizeof registryClass), 25);
    EXPECT_STREQ(registryClass, "Software\\Morrow\\MrlMocr\\%");
    // The class text is never taken as a format.
    CMrlRegUtil::SetClassName("%n%d%x%s");
    CMrlRegUtil::GetRegistryClass(registryClass, sizeof registryClass);
    EXPECT_STREQ(registryClass, "%n%d%xMrlMocr");
    FreeLibrary(loaded);
}

} // namespace
} // namespace mrlwin::test
