// The special-document list: the coded ini form written from the plain keys and loaded back, its
// limits and rules, the access to the entries, and no access number in any log.
#include "LimitedChild.h"
#include "Special.h"

#include "ParamStore.h"
#include "SpecialTables.h"
#include "TestState.h"
#include "WinServices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <climits>
#include <csignal>
#include <functional>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace brenmar::specialtest {
namespace {

using namespace brm::special;
namespace fs = std::filesystem;

constexpr const char* kSection = "BRMSCAN EXCEPTION";

struct Record {
    std::string routing, account;
    int threshold, minimum, options, contrast, second, secondContrast, left, top, right, bottom;
    bool oldAccountKey = false;
};

class SpecialDocumentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/brmsdhXXXXXX";
        home = ::mkdtemp(name);
        old = fs::current_path();
        fs::current_path(home);
        ini = home + "/keldscan.ini";
        ::unsetenv(kAccessNumberVariable);
        brm::test::ResetLibraryState();
        ClearSpecialDocuments();
    }
    void TearDown() override {
        ClearSpecialDocuments();
        brm::test::ResetLibraryState();
        ::unsetenv(kAccessNumberVariable);
        fs::current_path(old);
        fs::remove_all(home);
    }
    void WritePlain(const std::vector<Record>& records, int count = -1) {
        std::ofstream out(ini);
        out << "[BRMSCAN]\nIQATests=0\n[" << kSection << "]\nCount=" << (count < 0 ? int(records.size()) : count)
            << "\n";
        for (size_t i = 0; i < records.size(); ++i) {
            const Record& r = records[i];
            const size_t n = i + 1;
            out << n << "Routing=" << r.routing << "\n";
            out << n << (r.oldAccountKey ? "Accout=" : "Account=") << r.account << "\n";
            out << n << "Threshold=" << r.threshold << "\n" << n << "Min=" << r.minimum << "\n";
            out << n << "Options=" << r.options << "\n" << n << "Contrast=" << r.contrast << "\n";
            out << n << "SecondThreshold=" << r.second << "\n" << n << "SecondContrast=" << r.secondContrast << "\n";
            out << n << "LeftEdge=" << r.left << "\n" << n << "TopEdge=" << r.top << "\n";
            out << n << "RightEdge=" << r.right << "\n" << n << "BottomEdge=" << r.bottom << "\n";
        }
    }
    std::string Value(const std::string& key) {
        char buffer[128] = {};
        brm::win::GetPrivateProfileString(kSection, key.c_str(), "", buffer, sizeof buffer, ini.c_str());
        return buffer;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Writes a list text of its own as the coded chunk keys.
    void WriteCoded(const std::string& text) {
        std::string code(text.size() + 8, '\0');
        code.resize(size_t(EncodeData(text.data(), code.data(), int(text.size()), int(code.size()))));
        std::ofstream out(ini);
        out << "[" << kSection << "]\n";
        for (size_t at = 0, k = 1; at < code.size(); at += 64, ++k)
            out << k << "Encrypt=" << code.substr(at, 64) << "\n";
    }

    std::string home, ini;
    fs::path old;
};

const std::vector<Record> kThree = {
    {"021000021", "12345678", 2, 90, 5, 8, 1, 600, 10, 20, 300, 400},
    {"0110:", "", 1, 0, 0, 700, 2, 9, 0, 0, 0, 0},
    {"=========", "9988 77-6", 3, 255, -1, 13, 0, 0, -5, 0, 1700, 800, true},
};

void ExpectEntry(const SpecialDocumentEntry& e, const Record& r) {
    EXPECT_STREQ(e.routing, r.routing.c_str());
    EXPECT_STREQ(e.account, r.account.c_str());
    EXPECT_EQ(e.threshold, r.threshold);
    EXPECT_EQ(e.minimum, r.minimum);
    EXPECT_EQ(e.contrast, r.contrast);
    EXPECT_EQ(e.options, r.options);
    EXPECT_EQ(e.secondThreshold, r.second);
    EXPECT_EQ(e.secondContrast, r.secondContrast);
    EXPECT_EQ(e.leftEdge, r.left);
    EXPECT_EQ(e.topEdge, r.top);
    EXPECT_EQ(e.rightEdge, r.right);
    EXPECT_EQ(e.bottomEdge, r.bottom);
}

using pellix::test::InALimitedChild;

TEST_F(SpecialDocumentsTest, TablesAreInversePermutations) {
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(DeValues[Values[i]], i);
        EXPECT_NE(Codes[i][0], 0);
    }
    const std::string alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz<>";
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(DeCharacters[alphabet.find(Character[i])], i);
    const std::string text = "Count=2\n1Routing=021000021\n1Account=-17\n\n\n\n";
    char code[128], plain[128];
    const int m = EncodeData(text.data(), code, int(text.size()), sizeof code);
    const int n = DecodeData(code, plain, m, sizeof plain);
    // At most the last two tokens are lost (bits left in the coder and in the decoder); the
    // closing newlines take them.
    EXPECT_EQ(std::string(plain, size_t(n)), text.substr(0, size_t(n)));
    EXPECT_GE(n, int(text.size()) - 2);
    // A character no token holds is dropped.
    const std::string lower = "1Account=ab7\n\n\n\n";
    const int m2 = EncodeData(lower.data(), code, int(lower.size()), sizeof code);
    EXPECT_EQ(std::string(plain, size_t(DecodeData(code, plain, m2, sizeof plain))).substr(0, 11), "1Account=7\n");
    // The decoder stops at its output size.
    EXPECT_LE(DecodeData(code, plain, m2, 5), 5);
}

TEST_F(SpecialDocumentsTest, CodedFormLoadsAsThePlainKeys) {
    WritePlain(kThree);
    ASSERT_EQ(EncryptSpecialDocuments(ini.c_str(), 0), 3);
    EXPECT_FALSE(Value("1Encrypt").empty());
    EXPECT_EQ(Value("1Encrypt").size(), 64u);
    EXPECT_EQ(Value("1Routing"), "021000021"); // the plain keys stay without the clear flag
    ASSERT_EQ(UnEncryptSpecialDocuments(ini.c_str()), 3);
    const auto list = SpecialDocuments();
    ASSERT_EQ(list.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ExpectEntry(list[i], kThree[i]); // the old account key is carried under the new one
    }
    char routing[16], account[16];
    int v[10];
    EXPECT_EQ(BRMGetSDHCount(7319), 3);
    EXPECT_EQ(BRMGetSDHIndex(7319, 2, routing, account, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                             &v[8], &v[9]),
              0);
    EXPECT_STREQ(routing, "=========");
    EXPECT_STREQ(account, "9988 77-6");
    // Second contrast before second kind, unlike the entry.
    EXPECT_EQ(v[2], 13);
    EXPECT_EQ(v[4], 0);
    EXPECT_EQ(v[5], 0);
    EXPECT_EQ(v[8], 1700);
}

TEST_F(SpecialDocumentsTest, CodeLineSymbolsRoundTripThroughTheCodedForm) {
    // Routing and account patterns as a code line holds them: every symbol stays in its place.
    const std::vector<Record> records = {
        {":021000021:", "12345678;", 1, 0, 0, 600, 0, 0, 0, 0, 0, 0},
        {"<0110>", ";9988 77-6;", 1, 0, 0, 600, 0, 0, 0, 0, 0, 0},
        {">?>", "<<", 1, 0, 0, 600, 0, 0, 0, 0, 0, 0},
        {";:<>=? -0123456", ":;", 1, 0, 0, 600, 0, 0, 0, 0, 0, 0},
    };
    WritePlain(records);
    ASSERT_EQ(EncryptSpecialDocuments(ini.c_str(), 0), 4);
    const std::string coded = Value("1Encrypt");
    ASSERT_EQ(UnEncryptSpecialDocuments(ini.c_str()), 4);
    const auto list = SpecialDocuments();
    ASSERT_EQ(list.size(), 4u);
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectEntry(list[i], records[i]);
    }
    // Without its symbols the same routing codes differently.
    std::vector<Record> bare = records;
    bare[0].routing = "021000021";
    WritePlain(bare);
    ASSERT_EQ(EncryptSpecialDocuments(ini.c_str(), 0), 4);
    EXPECT_NE(Value("1Encrypt"), coded);
}

TEST_F(SpecialDocumentsTest, AConversionThatCannotBeWrittenWholeLeavesTheFileAsItWas) {
    std::vector<Record> many;
    for (int i = 0; i < 40; ++i)
        many.push_back({std::to_string(100000 + i), std::to_string(i), 1, 0, 0, 600, 0, 0, 0, 0, 0, 0});
    for (const int clear : {0, 1}) {
        SCOPED_TRACE(clear);
        WritePlain(many);
        const std::string before = Read(ini);
        // Room for a few chunk keys, not for all of them.
        const int result =
            InALimitedChild(before.size() + 200, [&] { return EncryptSpecialDocuments(ini.c_str(), clear); });
        EXPECT_EQ(result, -107);
        EXPECT_EQ(Read(ini), before);
        for (const auto& f : fs::directory_iterator(home))
            EXPECT_TRUE(f.path() == ini || f.path().extension() == ".log") << f.path();
        // The plain keys still load: no coded form stands in their way.
        EXPECT_EQ(UnEncryptSpecialDocuments(ini.c_str()), 0);
        // With room the same conversion is whole.
        ASSERT_EQ(EncryptSpecialDocuments(ini.c_str(), clear), 40);
        ASSERT_EQ(UnEncryptSpecialDocuments(ini.c_str()), 40);
        const auto list = SpecialDocuments();
        ASSERT_EQ(list.size(), 40u);
        for (size_t i = 0; i < 40; ++i)
            ExpectEntry(list[i], many[i]);
        ClearSpecialDocuments();
    }
}

TEST_F(SpecialDocumentsTest, CodedEntriesThatCannotHoldTheirPatternMatchNothing) {
    // Codes of 16 characters or more, a record without its routing line, and records the text does
    // not reach.
    WriteCoded("Count=5\n"
               "1Routing=1234567890123456\n1Account=11\n"
               "2Routing=22\n2Account=12345678901234567890\n"
               "3Account=33\n3Threshold=2\n"
               "4Routing=123456789012345\n4Account=123456789012345\n\n\n\n\n");
    ASSERT_EQ(UnEncryptSpecialDocuments(ini.c_str()), 5);
    const auto list = SpecialDocuments();
    ASSERT_EQ(list.size(), 5u);
    const char* routing[5] = {"=========", "22", "=========", "123456789012345", "========="};
    const char* account[5] = {"11", "=========", "33", "123456789012345", ""};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(list[i].routing, routing[i]);
        EXPECT_STREQ(list[i].account, account[i]);
    }
    EXPECT_EQ(list[2].threshold, 2);
}

// A routing made only of characters no code line holds is dropped whole by the encoder: the entry
// loads matching nothing, never every code line.
TEST_F(SpecialDocumentsTest, ARoutingTheCodedFormDropsWholeMatchesNothing) {
    std::vector<Record> records = kThree;
    records[1].routing = "ABC";
    WritePlain(records);
    ASSERT_EQ(EncryptSpecialDocuments(ini.c_str(), 0), 3);
    ASSERT_EQ(UnEncryptSpecialDocuments(ini.c_str()), 3);
    const auto list = SpecialDocuments();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_STREQ(list[1].routing, "=========");
    ExpectEntry(list[0], kThree[0]);
    ExpectEntry(list[2], kThree[2]);
}

TEST_F(SpecialDocumentsTest, RecordWithoutRoutingWritesNothing) {
    std::vector<Record> records = kThree;
    records[1].routing = "";
    WritePlain(records);
    const std::string before = Read(ini);
    EXPECT_EQ(EncryptSpecialDocuments(ini.c_str(), 1), -552);
    EXPECT_EQ(Read(ini), before);
    WritePlain({}, 0);
    const std::string empty = Read(ini);
    EXPECT_EQ(EncryptSpecialDocuments(ini.c_str(), 1), 0);
    EXPECT_EQ(Read(ini), empty);
}

// The clear flag leaves blanks where the codes were: a routing of blanks is no routing, so converting
// the file again refuses and keeps the coded list, which would otherwise match every code line.
TEST_F(SpecialDocumentsTest, ConvertingAClearedFileAgainKeepsItsCodedList) {
    WritePlain(kThree);
    ASSERT_EQ(EncryptSpecialDocuments(ini.c_str(), 1), 3);
    const std::string cleared = Read(ini);
    for (const int clear : {1, 0}) {
        SCOPED_TRACE(clear);
        EXPECT_EQ(EncryptSpecialDocuments(ini.c_str(), clear), -552);
        EXPECT_EQ(Read(ini), cleared);
    }
    ASSERT_EQ(UnEncryptSpecialDocuments(ini.c_str()), 3);
    for (size_t i = 0; i < kThree.size(); ++i)
        ExpectEntry(SpecialDocuments()[i], kThree[i]);
}

TEST_F(SpecialDocumentsTest, RangeRulesApplyWhenLoaded) {
    const std::vector<Record> raw = {
        {"1", "", 5, 300, 0, 600, 0, 0, 0, 0, 0, 0},         // threshold 5 -> 1, minimum 300 -> 0
        {"2", "", 1, 0, 0, 1100, 0, 0, 0, 0, 0, 0},          // kind 1, contrast 1100 -> 600
        {"3", "", 2, 0, 0, 20, 0, 0, 0, 0, 0, 0},            // kind 2, contrast 20 -> 10
        {"4", "", 3, 0, 0, 5, 1, 500, 0, 0, 0, 0},           // kind 3 drops the second kind
        {"5", "", 1, 0, 0, 600, 1, 100, 0, 0, 0, 0},         // second kind 1 with 100 -> 0
        {"6", "", 1, 0, 0, 600, 4, 10, 0, 0, 0, 0},          // second kind 4 is not kept
        {"7", "", 1, 0, 0, 600, 2, 7, 0, 0, 0, 0},           // kept
        {"1234567890123456", "", 1, 0, 0, 600, 0, 0, 0, 0, 0, 0}, // 16 characters: matches nothing
    };
    WritePlain(raw);
    ASSERT_EQ(EncryptSpecialDocuments(ini.c_str(), 0), 8);
    ASSERT_EQ(UnEncryptSpecialDocuments(ini.c_str()), 8);
    const auto l = SpecialDocuments();
    EXPECT_EQ(l[0].threshold, 1);
    EXPECT_EQ(l[0].minimum, 0);
    EXPECT_EQ(l[1].contrast, 600);
    EXPECT_EQ(l[2].contrast, 10);
    EXPECT_EQ(l[3].secondThreshold, 0);
    EXPECT_EQ(l[4].secondThreshold, 0);
    EXPECT_EQ(l[5].secondThreshold, 0);
    EXPECT_EQ(l[6].secondThreshold, 2);
    EXPECT_EQ(l[6].secondContrast, 7);
    EXPECT_STREQ(l[7].routing, "=========");
}

TEST_F(SpecialDocumentsTest, CountsAndShortTexts) {
    WriteCoded("Count=5000\n1Routing=11\n\n\n\n");
    EXPECT_EQ(UnEncryptSpecialDocuments(ini.c_str()), 2000);
    auto list = SpecialDocuments();
    ASSERT_EQ(list.size(), 2000u);
    EXPECT_STREQ(list[0].routing, "11");
    // Fields the text does not hold keep 0, then the range rules apply; a routing it does not hold
    // matches nothing.
    EXPECT_STREQ(list[1999].routing, "=========");
    EXPECT_EQ(list[1999].threshold, 1);
    EXPECT_EQ(list[1999].contrast, 600);
    EXPECT_EQ(list[1999].minimum, 0);

    // A text of 10 characters or fewer, no chunk key, or a count of 0 leave the list.
    WriteCoded("Count=1\n\n\n");
    EXPECT_EQ(UnEncryptSpecialDocuments(ini.c_str()), 0);
    EXPECT_EQ(SpecialDocuments().size(), 2000u);
    std::ofstream(ini) << "[" << kSection << "]\nCount=3\n";
    EXPECT_EQ(UnEncryptSpecialDocuments(ini.c_str()), 0);
    EXPECT_EQ(SpecialDocuments().size(), 2000u);
    WriteCoded("Count=0\n1Routing=11\n\n\n\n");
    EXPECT_EQ(UnEncryptSpecialDocuments(ini.c_str()), 0);
    EXPECT_TRUE(SpecialDocuments().empty());
}

TEST_F(SpecialDocumentsTest, ShorterListOverALongerOneAndTheClearFlag) {
    std::vector<Record> many;
    for (int i = 0; i < 40; ++i)
        many.push_back({std::to_string(100000 + i), std::to_string(i), 1, 0, 0, 600, 0, 0, 0, 0, 0, 0});
    WritePlain(many);
    ASSERT_EQ(EncryptSpecialDocuments(ini.c_str(), 0), 40);
    int chunks = 0;
    while (!Value(std::to_string(chunks + 1) + "Encrypt").empty())
        ++chunks;
    ASSERT_GT(chunks, 3);
    WritePlain(kThree);
    // Keep the long list's chunk keys in the file, as an earlier run would have left them.
    {
        std::ofstream out(ini, std::ios::app);
        for (int k = 1; k <= chunks; ++k)
            out << k << "Encrypt=" << std::string(64, 'Z') << "\n";
    }
    ASSERT_EQ(EncryptSpecialDocuments(ini.c_str(), 1), 3);
    EXPECT_EQ(Value(std::to_string(chunks) + "Encrypt"), std::string(64, 'Z'));
    ASSERT_EQ(UnEncryptSpecialDocuments(ini.c_str()), 3);
    ExpectEntry(SpecialDocuments()[0], kThree[0]);
    // The clear flag blanked the codes, not the numbers.
    EXPECT_EQ(Value("1Routing").find_first_not_of(' '), std::string::npos);
    EXPECT_EQ(Value("3Accout").find_first_not_of(' '), std::string::npos);
    EXPECT_EQ(Value("1Threshold"), "2");
}

TEST_F(SpecialDocumentsTest, AccessNumberIsASettingAndNeverLogged) {
    WritePlain(kThree);
    ASSERT_EQ(EncryptSpecialDocuments(ini.c_str(), 0), 3);
    ASSERT_EQ(UnEncryptSpecialDocuments(ini.c_str()), 3);
    EXPECT_EQ(BRMGetSDHCount(7319), 3);
    EXPECT_EQ(BRMGetSDHCount(7318), 0);
    char routing[16] = "untouched";
    EXPECT_EQ(BRMGetSDHIndex(1234, 0, routing, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_STREQ(routing, "untouched");
    EXPECT_EQ(BRMGetSDHIndex(7319, 3, routing, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_STREQ(routing, "untouched");

    ::setenv(kAccessNumberVariable, "8642", 1);
    brm::test::SetScannerState({200, 240, 200, 1});
    brm::KELDSetParam(166, 1);
    brm::KELDSetParam(165, 9);
    EXPECT_EQ(BRMGetSDHCount(7319), 0);
    EXPECT_EQ(BRMGetSDHCount(8642), 3);
    EXPECT_EQ(BRMGetSDHIndex(8642, 0, routing, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_STREQ(routing, "021000021");
    EXPECT_EQ(BRMGetSDHCount(8641), 0);
    ASSERT_EQ(UnEncryptSpecialDocuments(ini.c_str()), 3);
    ::setenv(kAccessNumberVariable, "86x2", 1); // not four digits: the built-in number holds
    EXPECT_EQ(BRMGetSDHCount(7319), 3);
    brm::KELDSetParam(166, 0);
    bool logged = false;
    for (const auto& f : fs::directory_iterator(home))
        if (f.path() != ini) {
            logged = true;
            EXPECT_EQ(Read(f.path()).find("8642"), std::string::npos) << f.path();
        }
    EXPECT_TRUE(logged); // the traces did go to a log
}

} // namespace
} // namespace brenmar::specialtest
