// MICR verification: status, dispatch, the general and QD650M rules, the log, two passes and layouts.
#include "BrenmarTestSupport.h"
#include "KeldState.h"
#include "MicrLock.h"
#include "ParamStore.h"
#include "TestState.h"
#include "QvDecoder.h"
#include "Verify.h"

#include <gtest/gtest.h>

#include <climits>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// Lines that reached the client's debug-text callback, each with whether another thread could take
// the MICR lock at that moment.
std::vector<std::pair<std::string, bool>> gDelivered;

int Deliver(uint64_t text) {
    bool free = false;
    std::thread([&free] {
        free = brm::micr::MicrLock().try_lock();
        if (free)
            brm::micr::MicrLock().unlock();
    }).join();
    gDelivered.emplace_back(reinterpret_cast<const char*>(uintptr_t(text)), free);
    return 0;
}

class VerifyTest : public brenmar::test::BrenmarTest {
protected:
    VerifyTest() {
        brm::test::ScannerState state;
        state.savedType = 200;
        state.reportedType = 200;
        state.initialised = 1;
        brm::test::SetScannerState(state);
        SetType(250);
    }
    static void SetType(int type) {
        brm::KELDSetParam(167, type);
        ASSERT_EQ(brm::KELDGetParam(167), type);
    }

    struct Outcome {
        int answer;
        std::string result;
        int mask;
        int status;
    };
    static Outcome Verify(std::string magnetic, std::string optical, std::string confidence, int limit) {
        char m[256], o[256], q[256], r[256] = "untouched";
        std::snprintf(m, sizeof m, "%s", magnetic.c_str());
        std::snprintf(o, sizeof o, "%s", optical.c_str());
        std::snprintf(q, sizeof q, "%s", confidence.c_str());
        int answer = VerifyMicr(m, o, q, r, limit);
        return {answer, r, iVerifiedMask, LastCheckMicrStatus()};
    }
    static std::string Sure(const std::string& optical) { return std::string(optical.size(), '9'); }
};

TEST_F(VerifyTest, TheStatusFollowsTheMask) {
    struct Case {
        int mask;
        int status;
    } cases[] = {{0, 2}, {0x20, 0}, {0x101, 0}, {0x14, 1}, {0x100, 3}, {0x8, 2}, {0x2, 2}, {0x1, 0}};
    for (const Case& c : cases) {
        // A verification that refuses nothing and repairs nothing leaves 0; then the mask is set.
        Verify("12345678", "12345678", "99999999", 3);
        iVerifiedMask = c.mask;
        EXPECT_EQ(LastCheckMicrStatus(), c.status) << std::hex << c.mask;
    }
}

TEST_F(VerifyTest, ARefusedCallReportsNotFixed) {
    char m[] = "12345678", o[] = "1234", q[] = "99", r[256];
    EXPECT_EQ(VerifyMicr(m, o, q, r, 3), 1);
    EXPECT_EQ(iVerifiedMask, 0);
    EXPECT_EQ(LastCheckMicrStatus(), 0);
    EXPECT_EQ(VerifyMicr(nullptr, o, q, r, 3), 1);
    EXPECT_EQ(LastCheckMicrStatus(), 0);
    // Type 240 with a limit and this item's QV results held runs the QV rules, which refuse nothing;
    // a refusal before does not stick.
    SetType(240);
    std::strcpy(cSAMagneticMicr, "1234");
    std::strcpy(cSAMagMicrConfidence, "9999");
    EXPECT_EQ(VerifyMicr(m, o, o, r, 3), 0);
    EXPECT_NE(LastCheckMicrStatus(), 0);
}

TEST_F(VerifyTest, TheQvRulesRunOnlyOnHeldResultsOfTheCurrentItem) {
    // Nothing held: the QV scanner types take the general rules with the caller's limit.
    struct Case {
        int limit;
        const char* magnetic;
        bool tooMany;
    } cases[] = {
        {3, "12345678@@@1234", false},
        {3, "12345678@@@@1234", true},
        {1, "12345678@1234", false},
        {1, "12345678@@1234", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.limit << " " << c.magnetic);
        std::string optical = c.magnetic;
        for (char& ch : optical)
            if (ch == '@')
                ch = '0';
        SetType(250);
        const Outcome general = Verify(c.magnetic, optical, Sure(optical), c.limit);
        SetType(240);
        brm::micr::ClearHeldQvResults();
        const Outcome qv = Verify(c.magnetic, optical, Sure(optical), c.limit);
        EXPECT_EQ(qv.answer, general.answer);
        EXPECT_EQ(qv.result, general.result);
        EXPECT_EQ(qv.mask, general.mask);
        EXPECT_EQ(qv.result, c.tooMany ? std::string(c.magnetic) : optical);
    }

    // Held tries of this item: the QV rules combine them and leave the magnetic argument aside.
    SetType(240);
    std::strcpy(cSAMagneticMicr, "87654321");
    std::strcpy(cSAMagMicrConfidence, "99999999");
    std::strcpy(cSAMagneticMicr2, "87654321");
    std::strcpy(cSAMagMicrConfidence2, "99999999");
    ASSERT_TRUE(brm::micr::HeldQvResultsPresent());
    const Outcome held = Verify("12345678", "87654321", "99999999", 3);
    EXPECT_NE(held.result.find("87654321"), std::string::npos) << held.result;

    // A new item's magnetic read empties them, whatever it reads.
    std::vector<uint16_t> samples(64, 32768);
    char line[256], confidence[256];
    MicrCheck(samples.data(), uint32_t(samples.size() * 2), line, confidence);
    EXPECT_FALSE(brm::micr::HeldQvResultsPresent());
    EXPECT_STREQ(cSAMagneticMicr, "");
    EXPECT_STREQ(szSAVRKMICR, "");
    const Outcome after = Verify("12345678", "12345678", "99999999", 3);
    EXPECT_EQ(after.result, "12345678");
}

TEST_F(VerifyTest, TheRuleSetAndLimitFollowTheScannerType) {
    struct Case {
        int type;
        int limit;
        const char* magnetic;
        bool tooMany;
    } cases[] = {
        {651, 9, "12345678@@@@1234", true}, // QD650M: 3 rejects at most, whatever the limit
        {651, 9, "12345678@@@1234", false},
        {240, -1, "12345678@@1234", true},  // general rules, limit 1
        {240, -1, "12345678@1234", false},
        {250, 3, "12345678@@@1234", false}, // general rules, limit 3
        {250, 3, "12345678@@@@1234", true},
        {250, -7, "12345678@@@@@1234", false}, // capped at 5
        {250, 9, "12345678@@@@@@1234", true},
        {250, INT_MIN, "12345678@@@@@1234", false}, // the extremes are capped at 5 as well
        {250, INT_MIN, "12345678@@@@@@1234", true},
        {250, INT_MAX, "12345678@@@@@1234", false},
    };
    for (const Case& c : cases) {
        SetType(c.type);
        std::string optical = std::string(c.magnetic);
        for (char& ch : optical)
            if (ch == '@')
                ch = '0';
        Outcome out = Verify(c.magnetic, optical, Sure(optical), c.limit);
        SCOPED_TRACE(testing::Message() << c.type << " " << c.limit << " " << c.magnetic);
        EXPECT_EQ(out.answer, 0);
        if (c.tooMany) {
            EXPECT_EQ(out.result, c.magnetic);
            EXPECT_EQ(out.mask, 1);
        } else {
            EXPECT_EQ(out.result, optical);
            EXPECT_EQ(out.mask, 4);
        }
    }
}

TEST_F(VerifyTest, GeneralRulesRepairAndSettle) {
    int verified = iTotalChecksVerified, other = iTotalOtherFixed, settled = iTotal2or5Fixed;
    // Equal lines apart from the "E" marker and blanks.
    Outcome same = Verify("E:12345678:", ":1234 5678:", "99999999999", 3);
    EXPECT_EQ(same.mask, 0x100);
    EXPECT_EQ(same.result, "E:12345678:");
    EXPECT_EQ(same.status, 3);
    EXPECT_EQ(iTotalChecksVerified, verified);

    Outcome repaired = Verify("1@345678", "12345678", "99999999", 3);
    EXPECT_EQ(repaired.result, "12345678");
    EXPECT_EQ(repaired.mask, 0x4);
    EXPECT_EQ(repaired.status, 2);
    EXPECT_EQ(iTotalOtherFixed, other + 1);
    EXPECT_EQ(iTotalChecksVerified, verified + 1);

    Outcome disputed = Verify("12345678", "12545678", "99999999", 3);
    EXPECT_EQ(disputed.result, "12345678");
    EXPECT_EQ(disputed.mask, 0x10);
    EXPECT_EQ(disputed.status, 1);
    brm::KELDSetParam(157, 1);
    EXPECT_EQ(Verify("12345678", "12545678", "99999999", 3).result, "12@45678");
    brm::KELDSetParam(157, 0);

    Outcome two = Verify("12545678", "12245678", "99999999", 3);
    EXPECT_EQ(two.result, "12245678");
    EXPECT_EQ(two.mask, 0x8);
    EXPECT_EQ(iTotal2or5Fixed, settled + 1);

    // Two extra leading optical characters are lined up by a shift of +2.
    EXPECT_EQ(Verify("12345678", "7712345678", "9999999999", 3).result, "12345678");
    // Fewer than 5 of 8 equal at every shift.
    Outcome apart = Verify("12345678", "90909090", "99999999", 3);
    EXPECT_EQ(apart.result, "12345678");
    EXPECT_EQ(apart.mask, 0);

    Outcome tail = Verify("123456789012", "1234567", "9999999", 3);
    EXPECT_EQ(tail.result, "123456789012");
    EXPECT_TRUE(tail.mask & 0x20);
}

TEST_F(VerifyTest, Qd650mSettlesOnlyTheFirstSubstitution) {
    SetType(651);
    Outcome out = Verify("1254567854", "1224567824", "9999999999", 0);
    EXPECT_EQ(out.answer, 0);
    EXPECT_EQ(out.result.substr(0, 3), "122");
    EXPECT_NE(out.result, "1224567824");
    EXPECT_TRUE(out.mask & 0x8);
    EXPECT_EQ(VerifyMicrQD650M(nullptr, nullptr, nullptr, nullptr, 0), 1);
}

// Blanks leading the magnetic line are passed over before the walk, as in the general rules: they
// reach neither the result nor the dispute count that holds substitutions back.
TEST_F(VerifyTest, Qd650mPassesOverLeadingMagneticBlanks) {
    SetType(651);
    for (const char* magnetic : {"12545678", " 12545678", "  12545678"}) {
        Outcome out = Verify(magnetic, "12245678", "99999999", 0);
        SCOPED_TRACE(magnetic);
        EXPECT_EQ(out.result, "12245678");
        EXPECT_EQ(out.mask, 0x8);
        EXPECT_EQ(out.status, 2);
    }
    // The leading transit is found behind the blanks too.
    Outcome transit = Verify("  :12345678", ":12345678", "999999999", 0);
    EXPECT_EQ(transit.result, ":12345678");
}

TEST_F(VerifyTest, TheLogHoldsTheOpeningLinesOwnerOnly) {
    brm::KELDSetParam(117, 2);
    ::umask(000);
    Verify("1@345678", "12345678", "99999999", 3);
    ::umask(022);
    std::ifstream log("keldapi.log");
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find(" Combine MagMICR => 1@345678\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find(" OCR             => 12345678\n"), std::string::npos);
    EXPECT_NE(text.str().find(" OCR Conf        => 99999999\n"), std::string::npos);
    EXPECT_NE(text.str().find(" -- MICR VerEvent\n"), std::string::npos);
    EXPECT_EQ(brenmar::test::PermissionsOf("keldapi.log"), 0600u);
    // A text longer than the line buffer is cut, never written past it.
    std::string longText(2000, 'x');
    LogFile(longText.c_str());
    struct stat info{};
    ASSERT_EQ(::stat("keldapi.log", &info), 0);
    EXPECT_LT(size_t(info.st_size), text.str().size() + 512);
}

TEST_F(VerifyTest, MicrStatusHandsOutTheCounters) {
    Verify("1@345678", "12345678", "99999999", 3);
    int32_t v[7] = {-1, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(MicrStatus(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]), 0);
    EXPECT_EQ(v[0], iTotalChecksOCR);
    EXPECT_EQ(v[1], iTotalChecksUnOCR);
    EXPECT_EQ(v[2], iTotalChecksVerified);
    EXPECT_EQ(v[3], iTotal2or5Fixed);
    EXPECT_EQ(v[4], iTotalOtherFixed);
    EXPECT_EQ(v[5], iTotalNotFixed);
    EXPECT_EQ(v[6], 0x4);
    EXPECT_EQ(MicrSetArea(-120, 40), 0);
    EXPECT_EQ(iMICRWideSearchTop, -120);
    EXPECT_EQ(iMICRWideSearchBottom, 40);
}

TEST_F(VerifyTest, VerifyMicrDataHoldsTheDecodesAndRunsTheQvRules) {
    // The second try is sure where the first is not: the combined line agrees with the optical one.
    // The run writes the verification log and leaves it on: parameter 117 stays at 2.
    brm::KELDSetParam(117, 4);
    EXPECT_EQ(VerifyMicrData("123", "999", "1@3", "909", "123", "999", ":123:"), 0);
    EXPECT_STREQ(cSAMagneticMicr, "1@3");
    EXPECT_STREQ(cSAMagMicrConfidence2, "999");
    EXPECT_STREQ(szSAVRKMICR, ":123:");
    EXPECT_EQ(brm::KELDGetParam(117), 2);
    EXPECT_EQ(LastCheckMicrStatus(), 3);
    std::ifstream log("keldapi.log");
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("1@3"), std::string::npos) << text.str();
    brm::KELDSetParam(117, 0);
    EXPECT_EQ(VerifyMicrData("123", "999", "123", "999", "123", "999", ":123:"), 0);
    EXPECT_EQ(brm::KELDGetParam(117), 2);
}

TEST_F(VerifyTest, TwoPassesAreResolvedByTheirCounts) {
    struct Case {
        const char* first;
        const char* second;
        int answer;
        const char* result;
    } cases[] = {
        // More valid characters in the second line, no amount field there: fewer than 10 more, so merged.
        {";0000012345;", ";00000123451234;5", 2, ";0000012345;"},
        {";0000012345;", "0000012345", 0, ";0000012345;"},
        {"12@45", "12345", 1, "12345"},
        {"12@45", "1@@@@", 0, "12@45"},
        {"1@3@5", "1@345678901234567", 1, "1@345678901234567"},
        {"1@3@5", "1@345678", 2, "1@3@5"},
        {"12@45 6", "1234567@", 2, "12345 6"},
        {";123456789;", "1;12345678;", 1, "1;12345678;"}, // 9 digits are no amount field
    };
    for (const Case& c : cases) {
        char result[256];
        EXPECT_EQ(BRMResolveTwoPassMICR(c.first, c.second, result), c.answer) << c.first << " / " << c.second;
        EXPECT_STREQ(result, c.result) << c.first << " / " << c.second;
    }
}

TEST_F(VerifyTest, LayoutsFollowTheFormatParameter) {
    struct Case {
        int format;
        const char* line;
        const char* expected;
    } cases[] = {{1, ":123 456:", ":123456:"}, {0, ":123 456:", "E:123456:"}, {2, ":123 456:", ":123 456:"},
                 {1, "", ""},                 {0, "", ""},                   {3, ":123 456:", ":123 456:"}};
    for (const Case& c : cases) {
        brm::KELDSetParam(107, c.format);
        char line[256];
        std::snprintf(line, sizeof line, "%s", c.line);
        EXPECT_EQ(funcFormatMICR(line), 0);
        EXPECT_STREQ(line, c.expected) << c.format;
    }
}

TEST_F(VerifyTest, BlanksAreRebuiltFromThePositions) {
    struct Case {
        int gap;
        const char* expected;
    } cases[] = {{200, "123 456"}, {400, "123  456"}, {600, "123   456"}};
    for (const Case& c : cases) {
        int32_t positions[7] = {};
        for (int k = 0; k < 6; ++k)
            positions[k] = 1000 + 200 * k + (k >= 3 ? c.gap - 200 : 0);
        char line[256] = "123 456";
        ASSERT_TRUE(brm::micr::RebuildBlanks(line, "123456", positions, 7, nullptr));
        EXPECT_STREQ(line, c.expected) << c.gap;
    }
    int32_t positions[4] = {1000, 1200, 1400, 0};
    char line[256] = "789";
    EXPECT_FALSE(brm::micr::RebuildBlanks(line, "123", positions, 4, nullptr));
    EXPECT_STREQ(line, "789");
}

TEST(ValidateMicr, NeedsTwoCharactersWithoutRejects) {
    EXPECT_EQ(funcValidateMICR("1", 1), -525);
    EXPECT_EQ(funcValidateMICR("1234567890", 10), 0);
    EXPECT_EQ(funcValidateMICR("12345@7890", 10), -525);
    EXPECT_EQ(funcValidateMICR("12345@7890", 5), 0);
    EXPECT_EQ(funcValidateMICR("12", 65538), 0); // taken as 16 bits: 2
    EXPECT_EQ(funcValidateMICR(nullptr, 10), -525);
}

} // namespace

namespace {

TEST_F(VerifyTest, LongLinesStayInTheirBuffers) {
    // 300-character lines: the callers' buffers hold 256, so the rules see 255 of them.
    std::string magnetic(300, '1'), optical(300, '1');
    for (size_t k = 10; k < 300; k += 7)
        magnetic[k] = k % 2 ? '@' : ' ';
    for (int type : {250, 651}) {
        SetType(type);
        char m[256], o[256], q[256], r[256];
        std::snprintf(m, sizeof m, "%s", magnetic.c_str());
        std::snprintf(o, sizeof o, "%s", optical.c_str());
        std::memset(q, '9', 255);
        q[255] = 0;
        EXPECT_EQ(VerifyMicr(m, o, q, r, -5), 0);
        EXPECT_LT(std::strlen(r), 256u);
    }
    char first[256], second[256], result[256];
    std::snprintf(first, sizeof first, "%s", magnetic.c_str());
    std::snprintf(second, sizeof second, "%s", (";" + optical).c_str());
    BRMResolveTwoPassMICR(first, second, result);
    EXPECT_LT(std::strlen(result), 256u);
}

TEST_F(VerifyTest, TraceLinesMadeUnderTheLockReachTheClientAfterTheOutermostEntryReleasesIt) {
    const brm::ImageCallBackEntry rows[] = {{brm::kDebugTextEvent, Deliver}};
    brm::test::SetCallbackRows(rows, 1);
    brm::uiDelayLQ200 = 3;
    gDelivered.clear();
    char line[256] = "12345678";
    ASSERT_EQ(funcFormatMICR(line), 0);
    auto finals = [] {
        int n = 0;
        for (const auto& [text, free] : gDelivered)
            if (text.find("Final MICR [") != std::string::npos) {
                EXPECT_TRUE(free) << text;
                ++n;
            }
        return n;
    };
    EXPECT_EQ(finals(), 1);

    // An entry inside another one: its lines wait for the outer one.
    gDelivered.clear();
    {
        brm::micr::MicrEntry outer;
        std::strcpy(line, "12345678");
        ASSERT_EQ(funcFormatMICR(line), 0);
        EXPECT_EQ(finals(), 0);
    }
    EXPECT_EQ(finals(), 1);
    brm::uiDelayLQ200 = 2;
}

} // namespace
