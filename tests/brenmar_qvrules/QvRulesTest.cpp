// The QV rules: two QV tries, the VRK line and the optical line of one item combined into its code
// line, with the status mask, the counters and the verification log.
#include "BrenmarTestSupport.h"
#include "MicrWaveModel.h"
#include "ParamStore.h"
#include "TestState.h"
#include "Verify.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

struct Item {
    std::string qv1, k1, qv2, k2, vrk, optical, confidence;
};

struct Counters {
    int32_t ocr, unocr, verified, fixed2or5, otherFixed, notFixed, mask;
};

Counters Read() {
    Counters c{};
    MicrStatus(&c.ocr, &c.unocr, &c.verified, &c.fixed2or5, &c.otherFixed, &c.notFixed, &c.mask);
    return c;
}

struct Outcome {
    std::string result;
    std::string magnetic;
    int mask;
    int status;
    int fixed2or5, otherFixed, notFixed, verified;
    std::string lastLog;
    std::vector<std::string> log;
};

void Hold(char* to, size_t size, const std::string& from) {
    std::memset(to, 0, size);
    std::snprintf(to, size, "%s", from.c_str());
}

class QvRulesTest : public brenmar::test::BrenmarTest {
protected:
    QvRulesTest() {
        brm::test::ScannerState state;
        state.savedType = 240;
        state.reportedType = 240;
        state.initialised = 1;
        brm::test::SetScannerState(state);
        brm::KELDSetParam(167, 240);
        brm::KELDSetParam(107, 2); // the result as the rules leave it
        brm::KELDSetParam(117, 2);
    }

    static std::vector<std::string> LogLines() {
        std::ifstream in("keldapi.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line.size() > 9 ? line.substr(9) : line);
        return lines;
    }

    static Outcome Run(const Item& item, int limit = 3) {
        Hold(cSAMagneticMicr, sizeof cSAMagneticMicr, item.qv1);
        Hold(cSAMagMicrConfidence, sizeof cSAMagMicrConfidence, item.k1);
        Hold(cSAMagneticMicr2, sizeof cSAMagneticMicr2, item.qv2.empty() ? item.qv1 : item.qv2);
        Hold(cSAMagMicrConfidence2, sizeof cSAMagMicrConfidence2, item.k2.empty() ? item.k1 : item.k2);
        Hold(szSAVRKMICR, sizeof szSAVRKMICR, item.vrk);
        char magnetic[256] = "caller's line", optical[256], confidence[256], result[256];
        std::memset(result, 'x', sizeof result);
        Hold(optical, sizeof optical, item.optical);
        Hold(confidence, sizeof confidence, item.confidence);
        const Counters before = Read();
        const size_t logBefore = LogLines().size();
        EXPECT_EQ(VerifyMicr(magnetic, optical, confidence, result, limit), 0);
        const Counters after = Read();
        Outcome o;
        EXPECT_LT(strnlen(result, 256), 256u);
        o.result = result;
        o.magnetic = magnetic;
        o.mask = after.mask;
        o.status = LastCheckMicrStatus();
        o.fixed2or5 = after.fixed2or5 - before.fixed2or5;
        o.otherFixed = after.otherFixed - before.otherFixed;
        o.notFixed = after.notFixed - before.notFixed;
        o.verified = after.verified - before.verified;
        const std::vector<std::string> lines = LogLines();
        o.log.assign(lines.begin() + std::min(logBefore, lines.size()), lines.end());
        o.lastLog = lines.empty() ? "" : lines.back();
        return o;
    }

    static std::string Nines(const std::string& s) { return std::string(s.size(), '9'); }
    static std::string Threes(const std::string& s) { return std::string(s.size(), '3'); }
    static bool EndsWith(const std::string& s, const std::string& end) {
        return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
    }
    static bool Logged(const Outcome& o, const std::string& line) {
        return std::find(o.log.begin(), o.log.end(), line) != o.log.end();
    }
};

struct Scenario {
    const char* name;
    Item item;
    const char* result;
    int mask;
    int status;
    int fixed2or5, otherFixed, notFixed;
    const char* ending; // end of the last log line
    const char* logged; // a line the log holds, or null
};

void Check(const Scenario& s, const Outcome& o) {
    EXPECT_EQ(o.result, s.result) << s.name;
    EXPECT_EQ(o.mask, s.mask) << s.name;
    EXPECT_EQ(o.status, s.status) << s.name;
    EXPECT_EQ(o.fixed2or5, s.fixed2or5) << s.name;
    EXPECT_EQ(o.otherFixed, s.otherFixed) << s.name;
    EXPECT_EQ(o.notFixed, s.notFixed) << s.name;
    EXPECT_TRUE(o.lastLog.size() >= std::strlen(s.ending) &&
                o.lastLog.compare(o.lastLog.size() - std::strlen(s.ending), std::string::npos, s.ending) == 0)
        << s.name << ": " << o.lastLog;
    if (s.logged) {
        EXPECT_NE(std::find(o.log.begin(), o.log.end(), s.logged), o.log.end()) << s.name << ": " << s.logged;
    }
}

TEST_F(QvRulesTest, TheAgreementPhasesSettleTheLine) {
    const Scenario scenarios[] = {
        {"all three agree", {"12345678", "99999999", "", "", "12345678", "12345678", "33333333"},
         "12345678", 0x100, 3, 0, 0, 0, "    0 -- Phase 1 Same", "QV1 => 12345678"}, // logged before the bit
        {"a tie of confidences goes to the second try",
         {"12345678", "99969999", "12395678", "99969999", "12345678", "12395678", "33333333"},
         "12395678", 0x100, 3, 0, 0, 0, " -- Phase 1 Same", nullptr},
        {"extra optical characters of confidence 2 at the end",
         {"12345678", "99999999", "", "", "12345678", "1234567899", "3333333322"},
         "12345678", 0x100, 3, 0, 0, 0, " -- Phase 1 Same", nullptr},
        {"a reject in the combined line leaves it to the VRK line",
         {"12345678", "99959999", "", "", "12345678", "12345678", "33333333"},
         "12345678", 0x100, 3, 0, 0, 0, " -- Phase 2 VRK/OCR Match", nullptr},
        {"a leading transit the tries missed",
         {"123456789", "999999999", "", "", ":1234@6789", ":123456789", "3333333333"},
         ":123456789", 0x100, 3, 0, 0, 0, " -- Phase 3 Same", "Adding VRK Leading Character"},
        {"a VRK character where neither try is sure",
         {"12345678", "99949999", "", "", "1234567@", "12345678", "33333333"},
         "12345678", 0x100, 3, 0, 0, 0, " -- Phase 3 Same", nullptr},
        {"the amount symbol goes where the second try left its slot empty",
         {"12345678 ", "999999995", "12345678", "999999999", "1234567@;", "12345678;", "333333333"},
         "12345678;", 0x100, 3, 0, 0, 0, "    0 -- Phase 3 Same", nullptr},
        {"an extra optical reject between two characters",
         {"12345678", "99999999", "", "", "12345678", "1234@5678", "333303333"},
         "12345678", 0, 2, 0, 0, 0, " -- Phase 3a Same", nullptr},
    };
    for (const Scenario& s : scenarios)
        Check(s, Run(s.item));
}

TEST_F(QvRulesTest, TooManyRejectsEndWithTheCombinedLine) {
    const Item three{"12345678", "99555999", "", "", "@@@@@@@@", "12345678", "33333333"};
    const Outcome o3 = Run(three, 0);
    EXPECT_EQ(o3.lastLog.find("Too Many"), std::string::npos);
    const Item four{"12345678", "99555599", "", "", "@@@@@@@@", "12345678", "33333333"};
    const Outcome o4 = Run(four, 0);
    EXPECT_EQ(o4.result, "12@@@@78");
    EXPECT_EQ(o4.mask, 1);
    EXPECT_EQ(o4.status, 0);
    EXPECT_EQ(o4.notFixed, 1);
    EXPECT_TRUE(EndsWith(o4.lastLog, "    1 -- Too Many Mag Errors - MICR VerEvent (0)")) << o4.lastLog;
    // The caller's magnetic buffer holds the combined line afterwards.
    EXPECT_EQ(o4.magnetic, "12@@@@78");
    // A limit of 5 lets four rejects through to the repair.
    EXPECT_EQ(Run(four, 5).lastLog.find("Too Many"), std::string::npos);
}

TEST_F(QvRulesTest, TheQvGuidedRepairDecidesEachCharacter) {
    const Scenario scenarios[] = {
        {"the first pass takes a QV1 character of confidence 5",
         {"12345678", "99959999", "12395678", "99969999", "@@@45678", "12345678", "33333333"},
         "12345678", 0x4, 2, 0, 1, 0, " -- Phase 4 - OCR Fixed Conflict", "Skipping VRK MICR"},
        {"a misread transit symbol",
         {"4123456789:", "79999999999", "", "", "@@@", ":123456789:", "33333333333"},
         ":123456789:", 0x4, 2, 0, 2, 0, " -- Phase 4 - OCR Fixed Conflict", "Adding First Colon - Misread"},
        {"a reject filled from an optical character of confidence 2",
         {"12395678", "99949999", "12305678", "99949999", "@@@@@@@@", "12345678", "33323333"},
         "12345678", 0x4, 2, 0, 1, 0, " -- MICR VerEvent", nullptr},
        {"a reject left where the optical confidence is 1",
         {"12395678", "99949999", "12305678", "99949999", "@@@@@@@@", "12345678", "33313333"},
         "123@5678", 0x1, 0, 0, 0, 1, " -- MICR VerEvent", "NO VRK and Questionable QV -- Error"},
        {"a 2 read as 5",
         {"12325678", "99999999", "", "", "@@@@@@@@", "12355678", "33323333"},
         "12355678", 0x8, 2, 1, 0, 0, " -- MICR VerEvent", "Flipped 2 or 5"},
        {"two neighbouring 2/5 confusions",
         {"1225678", "9999999", "", "", "@@@@@@@", "1252678", "3333333"},
         "1252678", 0x8, 2, 2, 0, 0, " -- MICR VerEvent", "Flipped 2 or 5"},
        {"an amount symbol in place of the last magnetic character",
         {"123456789012", "999999999997", "", "", "@@@@@@@@@@@@", "12345678901;", "333333333333"},
         "12345678901;", 0x4, 2, 0, 1, 0, " -- MICR VerEvent", "Override Last Magnetic 2 with OCR ;"},
        {"a conflict marked behind a transit symbol put in front",
         {"123456789:13", "999999999999", "", "", "123456789:15", "777777777777", "333333333333"},
         ":123456789:1@", 0x5, 0, 0, 1, 1, " -- UNMATCHED OCR", "NO OCR -- Conflict VRK and QV -- Error"},
        {"a trailing magnetic character the optical line lacks",
         {"12345678", "99999999", "", "", "12345678", "1234567", "3333333"},
         "12345678", 0, 2, 0, 0, 0, "    0", nullptr},
    };
    for (const Scenario& s : scenarios)
        Check(s, Run(s.item));
}

TEST_F(QvRulesTest, MoreStrongOpticalCharactersThanTheResultMeanADroppedCharacter) {
    const Item item{"12345678", "99999999", "", "", "@@@@@@@@", "1234567890", "3333333333"};
    brm::KELDSetParam(187, 0);
    Outcome o = Run(item);
    EXPECT_EQ(o.result, "12345678@");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.notFixed, 1);
    brm::KELDSetParam(187, 1);
    o = Run(item);
    EXPECT_EQ(o.result, "12345678");
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(Logged(o, "Review -- Possible Magnetic MICR Drop Out"));
    brm::KELDSetParam(187, 0);
}

TEST_F(QvRulesTest, TheVrkGuidedRepairFollowsACompleteVrkLine) {
    const Scenario scenarios[] = {
        {"an optical character of confidence 1 gives way",
         {"345678", "999999", "", "", "12345678", "12395678", "33313333"},
         "12345678", 0, 2, 0, 0, 0, " -- MICR OCR Low Confidence Ignored VRK/OCR", "Attempting VRK/LC OCR Compare"},
        {"a VRK 5 read 2 by the optical line",
         {"5678", "9999", "", "", "12355678", "12325678", "33323333"},
         "12325678", 0x8, 2, 1, 0, 0, " -- MICR VerEvent VRK/OCR Only", "Flipped 2 or 5"},
        {"a single differing character after a matching one",
         {"5678", "9999", "", "", "12345678", "12395678", "33333333"},
         "123@5678", 0x1, 0, 0, 0, 1, " -- MICR VerEvent VRK/OCR Only", "OCR/VRK Lost Sync -  Error"},
        {"a dropped transit symbol",
         {"9:12", "9999", "", "", "123456789:12", ":123456789:12", "3333333333333"},
         ":123456789:12", 0x4, 2, 0, 1, 0, " -- MICR VerEvent VRK/OCR Only", "Adding First Colon - Dropped"},
        {"a misread transit symbol and an optical line that does not line up",
         {"12", "99", "", "", "4123456789:", "777777777777", "333333333333"},
         ":4123456789:", 0x4, 2, 0, 1, 0, " -- UNMATCHED OCR VRK Default", "Adding First Colon - Misread"},
    };
    for (const Scenario& s : scenarios)
        Check(s, Run(s.item));
    // The lost-sync rule marks the held VRK line.
    Run(scenarios[2].item);
    EXPECT_STREQ(szSAVRKMICR, "123@5678");
    brm::KELDSetParam(157, 1);
    EXPECT_EQ(Run(scenarios[2].item).result, "123@5678");
    brm::KELDSetParam(157, 0);
    // Three more strong optical characters than the result: a dropped character.
    const Item dropped{"5678", "9999", "", "", "12345678", "12345678999", "33333333333"};
    Outcome o = Run(dropped);
    EXPECT_EQ(o.result, "12345678@");
    EXPECT_EQ(o.status, 0);
    brm::KELDSetParam(187, 1);
    o = Run(dropped);
    EXPECT_EQ(o.result, "12345678");
    EXPECT_EQ(o.status, 1);
    brm::KELDSetParam(187, 0);
}

TEST_F(QvRulesTest, TheResultIsLaidOutByTheFormatSetting) {
    brm::KELDSetParam(107, 0);
    const Outcome o = Run({"12345678", "99999999", "", "", "12345678", "12345678", "33333333"});
    EXPECT_EQ(o.result, "E12345678");
    EXPECT_EQ(o.status, 3);
}

// Reading sets made from a generated code line: each reader misses, confuses or drops some
// characters at random, with confidences that sometimes lie.
struct Generator {
    std::mt19937 random;
    explicit Generator(uint32_t seed) : random(seed) {}
    int Below(int n) { return int(random() % uint32_t(n)); }
    char Digit(char from = '0', int n = 10) { return char(from + Below(n)); }
    std::string Damage(const std::string& line, int percent, std::string* confidence, char low, char high) {
        std::string out;
        for (char c : line) {
            const int roll = Below(100);
            char q = c == ' ' ? '9' : char(low + Below(high - low + 1));
            if (c != ' ' && roll < percent / 3) {
                c = '@';
                q = char('0' + Below(3));
            } else if (c != ' ' && roll < 2 * percent / 3) {
                c = Digit();
            } else if (c != ' ' && roll < percent) {
                continue;
            }
            out += c;
            if (confidence)
                *confidence += q;
        }
        if (Below(10) == 0)
            out.insert(out.begin(), ':');
        if (confidence && confidence->size() < out.size())
            confidence->insert(confidence->begin(), out.size() - confidence->size(), '7');
        return out;
    }
};

TEST_F(QvRulesTest, AResultHoldingARejectIsNeverReportedAsVerified) {
    brm::KELDSetParam(117, 0);
    for (uint32_t seed = 1; seed <= 10000; ++seed) {
        Generator g(seed);
        const std::string line = micrmodel::RandomText(micrmodel::Font::E13B, size_t(8 + g.Below(40)), seed, 0.05);
        Item item;
        item.qv1 = g.Damage(line, g.Below(30), &item.k1, '3', '9');
        item.qv2 = g.Damage(line, g.Below(30), &item.k2, '3', '9');
        item.k2.resize(item.qv2.size(), '9');
        item.vrk = g.Damage(line, g.Below(30), nullptr, '0', '0');
        item.optical = g.Damage(line, g.Below(20), &item.confidence, '1', '4');
        item.qv1.resize(std::min<size_t>(item.qv1.size(), 99));
        item.k1.resize(item.qv1.size(), '9');
        brm::KELDSetParam(157, g.Below(3) - 1);
        brm::KELDSetParam(187, g.Below(2));
        const Outcome o = Run(item, g.Below(7) - 1);
        ASSERT_LE(o.magnetic.size(), 100u);
        if (o.result.find('@') != std::string::npos) {
            ASSERT_EQ(o.mask & 1, 1) << "seed " << seed << ": " << o.result;
            ASSERT_EQ(o.status, 0) << "seed " << seed;
        }
        ASSERT_LE(o.notFixed, 1) << "seed " << seed;
    }
    brm::KELDSetParam(157, 0);
    brm::KELDSetParam(187, 0);
}

// A magnetic line with up to three rejects and a clean optical line give the source line back,
// under the general rules and under the QV rules. Both rule sets want a right neighbour to agree
// before they fill a reject, so a reject in the last place stays; and the QV rules take a reject
// in front of a leading transit symbol for noise, so the first place is left out too. Two rejects
// side by side near the end lack the agreeing neighbours the QV rules need; the rejects stand apart.
TEST_F(QvRulesTest, UpToThreeMagneticRejectsAreFilledFromACleanOpticalLine) {
    brm::KELDSetParam(117, 0);
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        Generator g(seed);
        std::string line = micrmodel::RandomText(micrmodel::Font::E13B, size_t(12 + g.Below(30)), 50000 + seed, 0);
        std::string magnetic = line, k(line.size(), '9');
        const int rejects = g.Below(4);
        for (int r = 0; r < rejects; ++r) {
            const size_t at = size_t(1 + g.Below(int(line.size()) - 2));
            if (magnetic[at - 1] == '@' || magnetic[at + 1] == '@')
                continue;
            magnetic[at] = '@';
            k[at] = '2';
        }
        const std::string confidence(line.size(), char('3' + g.Below(2)));
        // General rules.
        brm::KELDSetParam(167, 250);
        char m[256], o[256], q[256], r[256];
        std::snprintf(m, sizeof m, "%s", magnetic.c_str());
        std::snprintf(o, sizeof o, "%s", line.c_str());
        std::snprintf(q, sizeof q, "%s", confidence.c_str());
        EXPECT_EQ(VerifyMicr(m, o, q, r, 3), 0);
        EXPECT_EQ(std::string(r), line) << "general, seed " << seed << ": " << magnetic;
        EXPECT_GE(LastCheckMicrStatus(), 2) << seed;
        // QV rules: both tries with the same rejects, the VRK line with rejects of its own.
        brm::KELDSetParam(167, 240);
        std::string vrk = line;
        for (int v = g.Below(4); v > 0; --v)
            vrk[size_t(1 + g.Below(int(line.size()) - 2))] = '@';
        const Outcome out = Run({magnetic, k, "", "", vrk, line, confidence});
        EXPECT_EQ(out.result, line) << "QV, seed " << seed << ": " << magnetic << " / " << vrk;
        EXPECT_GE(out.status, 2) << seed;
    }
}

} // namespace
