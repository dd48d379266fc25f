// The in-memory ini: its own rules, and its readings checked against SimpleIni reading the same text.

#include "BrenmarTestSupport.h"

#include "IniMem.h"
#include "MemoryTarget.h"

#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>

using brenmar::test::BrenmarTest;

namespace {

class IniMemTest : public BrenmarTest {};

const char* const kText = "[Scanner]\n"
                          "FRONT_IMG Enable=1\n"
                          "B=2\n"
                          "a=1\n"
                          "Quoted=\"abc\"\n"
                          "Half=\"abc\n"
                          "One=\"\n"
                          "Inner=a\"b\"c\n"
                          "Number=  -17\n"
                          "Long=0123456789\n"
                          "[Other]\n"
                          "a=other\n";

TEST_F(IniMemTest, ReadsAsSimpleIniReadsTheSameText) {
    brm::CIniMem ini;
    ASSERT_EQ(ini.LoadMem(kText, "scanner", "origin"), 1);
    CSimpleIniTempl<char, SI_GenericNoCase<char>, SI_ConvertA<char>> reference(false, false, false);
    ASSERT_GE(reference.LoadData(kText, std::strlen(kText)), 0);
    for (const char* key : {"front_img enable", "B", "A", "Inner", "Number", "Long", "missing"}) {
        char buffer[64];
        const char* expected = reference.GetValue("Scanner", key, "DEF");
        EXPECT_STREQ(ini.GetString(key, "DEF", buffer, sizeof buffer), expected) << key;
        EXPECT_EQ(ini.GetInt(key, 99), int(reference.GetLongValue("Scanner", key, 99))) << key;
    }
}

TEST_F(IniMemTest, QuotesAreDroppedOnlyInPairs) {
    brm::CIniMem ini;
    ini.LoadMem(kText, "Scanner", "origin");
    char buffer[64];
    EXPECT_STREQ(ini.GetString("Quoted", "", buffer, sizeof buffer), "abc");
    EXPECT_STREQ(ini.GetString("Half", "", buffer, sizeof buffer), "\"abc");
    EXPECT_STREQ(ini.GetString("One", "", buffer, sizeof buffer), "");
    EXPECT_STREQ(ini.GetString("Inner", "", buffer, sizeof buffer), "a\"b\"c");
    EXPECT_STREQ(ini.GetString("Long", "", buffer, 5), "0123");
    EXPECT_STREQ(ini.GetString("missing", nullptr, buffer, sizeof buffer), "");
    buffer[0] = 'x';
    ini.GetString("Long", "", buffer, 0);
    EXPECT_EQ(buffer[0], 'x');
}

TEST_F(IniMemTest, SaveStringListsTheSectionInKeyOrder) {
    brm::CIniMem ini;
    ini.LoadMem("[S]\nB=2\na=1\n[T]\nx=9\n", "S", "mem");
    brm::BRM_CString out;
    EXPECT_EQ(ini.SaveString(out), 1);
    EXPECT_STREQ(out.GetBuffer(), "a=1\nB=2");
    brm::BRM_CString more;
    more.Append("head");
    ini.SaveString(more);
    EXPECT_STREQ(more.GetBuffer(), "head\na=1\nB=2");
    brm::CIniMem none;
    none.LoadMem("[S]\na=1\n", "Missing", "mem");
    brm::BRM_CString empty;
    none.SaveString(empty);
    EXPECT_STREQ(empty.GetBuffer(), "");
}

TEST_F(IniMemTest, WritesLoadsAccumulateAndFilesRoundTrip) {
    brm::CIniMem ini;
    EXPECT_EQ(ini.LoadFile("missing.ini", "S"), 0);
    EXPECT_STREQ(ini.FileName(), "missing.ini");
    EXPECT_STREQ(ini.Section(), "S");
    EXPECT_EQ(ini.WriteString("New", "value"), 1);
    EXPECT_EQ(ini.WriteInt("Count", -3), 1);
    char buffer[32];
    EXPECT_STREQ(ini.GetString("new", "", buffer, sizeof buffer), "value");
    EXPECT_EQ(ini.GetInt("count", 0), -3);
    ASSERT_EQ(ini.SaveFile("saved.ini"), 1);
    EXPECT_EQ(ini.SaveFile("no-folder/saved.ini"), 0);

    brm::CIniMem again;
    ASSERT_EQ(again.LoadFile("saved.ini", "s"), 1);
    EXPECT_STREQ(again.GetString("NEW", "", buffer, sizeof buffer), "value");
    ASSERT_EQ(again.LoadMem("[S]\nNew=later\nOther=1\n", "S", "second"), 1);
    EXPECT_STREQ(again.GetString("New", "", buffer, sizeof buffer), "later");
    EXPECT_EQ(again.GetInt("Count", 0), -3);
}

// A save that finds no room (a file size limit stands for a full disk) fails and leaves the file it
// would have replaced as it was; with room it replaces it and keeps its permissions.
TEST_F(IniMemTest, ASaveThatFindsNoRoomKeepsTheOldFile) {
    const auto text = [](const char* path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string old = "[S]\nkept=" + std::string(200, 'k') + "\n";
    std::ofstream("saved.ini", std::ios::binary) << old;
    std::filesystem::permissions("saved.ini", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    brenmar::test::InAProcessOfItsOwn([&] {
        brm::CIniMem ini;
        ASSERT_EQ(ini.LoadMem(("[S]\nlong=" + std::string(400, 'v') + "\n").c_str(), "S", "mem"), 1);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{300, 300};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        EXPECT_EQ(ini.SaveFile("saved.ini"), 0);
        EXPECT_EQ(text("saved.ini"), old);
        EXPECT_FALSE(std::filesystem::exists("saved.ini.tmp"));
    });
    brm::CIniMem ini;
    ASSERT_EQ(ini.LoadMem("[S]\nnew=1\n", "S", "mem"), 1);
    ASSERT_EQ(ini.SaveFile("saved.ini"), 1);
    EXPECT_EQ(text("saved.ini"), "[S]\nnew = 1\n");
    EXPECT_EQ(brenmar::test::PermissionsOf("saved.ini"), 0600u);
}

TEST_F(IniMemTest, AssignmentCopiesDataNameAndSection) {
    brm::CIniMem target;
    target.LoadMem("[T]\nkeep=1\n", "T", "target");
    brm::CIniMem& same = target;
    target = same;
    EXPECT_STREQ(target.FileName(), "target");
    {
        brm::CIniMem source;
        source.LoadMem("[S]\nk=v\n[T]\nkeep=2\n", "S", "source");
        target = source;
    }
    EXPECT_STREQ(target.FileName(), "source");
    EXPECT_STREQ(target.Section(), "S");
    char buffer[16];
    EXPECT_STREQ(target.GetString("k", "", buffer, sizeof buffer), "v");
    EXPECT_EQ(target.GetInt("keep", 0), 0);
    target.LoadMem("", "T", "again");
    EXPECT_EQ(target.GetInt("keep", 0), 2);
}

struct TargetCase {
    const char* name;
    brm::TargetKind kind;
    uint64_t address;
    bool hasCapacity;
    uint64_t capacity;
};

TEST(MemoryTarget, NamesParseOnlyWhenWellFormed) {
    const TargetCase cases[] = {
        {"image.tif", brm::TargetKind::File, 0, false, 0},
        {nullptr, brm::TargetKind::File, 0, false, 0},
        {"md:123", brm::TargetKind::File, 0, false, 0},
        {"MD:140737488355328", brm::TargetKind::Memory, 140737488355328ull, false, 0},
        {"MD:4096:65535", brm::TargetKind::Memory, 4096, true, 65535},
        {"MD:4096:0", brm::TargetKind::Memory, 4096, true, 0},
        {"MD:", brm::TargetKind::Invalid, 0, false, 0},
        {"MD:0", brm::TargetKind::Invalid, 0, false, 0},
        {"MD:-5", brm::TargetKind::Invalid, 0, false, 0},
        {"MD:12x", brm::TargetKind::Invalid, 0, false, 0},
        {"MD:12:", brm::TargetKind::Invalid, 0, false, 0},
        {"MD:12:5:6", brm::TargetKind::Invalid, 0, false, 0},
        {"MD:99999999999999999999", brm::TargetKind::Invalid, 0, false, 0},
    };
    for (const TargetCase& c : cases) {
        brm::MemoryTarget target;
        EXPECT_EQ(brm::ParseMemoryTarget(c.name, target), c.kind) << (c.name ? c.name : "null");
        EXPECT_EQ(uint64_t(uintptr_t(target.address)), c.address);
        EXPECT_EQ(target.hasCapacity, c.hasCapacity);
        EXPECT_EQ(target.capacity, c.capacity);
    }
}

TEST(MemoryTarget, DataBeyondTheCapacityIsRefused) {
    brm::MemoryTarget sized;
    brm::ParseMemoryTarget("MD:4096:100", sized);
    EXPECT_EQ(brm::CheckTargetFits(sized, 100, 65535), 0);
    EXPECT_EQ(brm::CheckTargetFits(sized, 101, 65535), brm::kResultTargetTooSmall);
    brm::MemoryTarget assumed;
    brm::ParseMemoryTarget("MD:4096", assumed);
    EXPECT_EQ(brm::CheckTargetFits(assumed, 65535, 65535), 0);
    EXPECT_EQ(brm::CheckTargetFits(assumed, 65536, 65535), -624);
}

} // namespace
