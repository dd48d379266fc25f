// Every operation of the first generation that would reach its scanner answers 0, and nothing of it
// reaches the USB seam: a simulated scanner on the bus sees no request.

#include "FirstGenAccess.h"
#include "SimFixture.h"

#include "IniMem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace {

class FirstGenTransfers : public brmtest::SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        Attach(LQSCANNERSIM_BOARD_RE240);
        brmtest::Sim().ClearLog();
    }
    void TearDown() override {
        EXPECT_EQ(brmtest::Sim().LogCount(), 0u) << "a first-generation call reached the USB seam";
        SimTest::TearDown();
    }

    template <class Model> void EveryTransferFails() {
        ScannerInterface pipe;
        EXPECT_EQ(pipe.Open(), 0);
        Model t(&pipe);
        std::vector<unsigned char> buffer(4000, 0xEE);
        unsigned length = 99;
        EXPECT_EQ(t.UpdateDescriptor(0x40), 0);
        EXPECT_EQ(t.UpdateDescriptor(0x62), 0);
        EXPECT_EQ(t.UpdateDescriptorFast(0x44), 0);
        EXPECT_EQ(t.GetDescriptor(0x40), 0);
        EXPECT_EQ(t.GetDescriptorToDest(0x62, buffer.data(), 128, &length), 0);
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(t.UpdateScannerConfig(), 0);
        EXPECT_EQ(t.ReadStatus(), 0);
        EXPECT_EQ(t.Poll(), 0);
        unsigned status = 1, errors = 1;
        EXPECT_EQ(t.GetStatus(&status, &errors), 0);
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(errors, 0u);
        t.configured = 1;
        EXPECT_EQ(t.EnableScan(1), 0);
        EXPECT_EQ(t.EnableScan(0), 0);
        EXPECT_EQ(t.EnablePartialScan(1, 0x1E), 0);
        EXPECT_EQ(t.EjectDocument(), 0);
        EXPECT_EQ(t.ClearPowerOnFlag(), 0);
        EXPECT_EQ(t.ClearErrors(), 0);
        EXPECT_EQ(t.ScannerConfig(), 0);
        for (unsigned type = 0; type <= 31; ++type) {
            buffer.assign(4000, 0xEE);
            EXPECT_EQ(t.GetCfgData(type, buffer.data(), 4000), 0) << type;
            EXPECT_EQ(buffer[0], 0) << "read buffers are cleared, type " << type;
            EXPECT_EQ(buffer[3999], 0) << type;
            // The Lq205's colour profiles are stored on the host alone.
            if (!(std::is_same_v<Model, Lq205> && type >= 13 && type <= 24)) {
                EXPECT_EQ(t.SetCfgData(type, buffer.data(), 4000), 0) << type;
            }
        }
        EXPECT_EQ(t.ScannerMechConfig(0), 0);
        EXPECT_EQ(t.ScannerMechConfig(1), 0);
        EXPECT_EQ(t.ScannerPermanentMechConfig(0), 0);
        EXPECT_EQ(t.ScannerPermanentMechConfig(1), 0);
        EXPECT_EQ(t.SetMechConfig(nullptr, 1), 0);
        EXPECT_EQ(t.GetMechConfig(nullptr, 1), 0);
        EXPECT_EQ(t.GetMicr(), 0);
        EXPECT_EQ(t.GetMicrRaw(), 0);
        unsigned got = 0;
        EXPECT_EQ(t.ReadMicrSamples(buffer.data(), 64, &got), 0);
        EXPECT_EQ(t.GetCodelinePtr(), nullptr);
        EXPECT_EQ(t.GetMICRPtr(), nullptr);
        unsigned char data[3] = {1, 2, 3};
        EXPECT_EQ(t.ScannerRs232Send(data, 3), 0);
        EXPECT_EQ(t.ScannerRs232Send(data, 0), 1);
        EXPECT_EQ(t.GetRs232Data(10), 0);
        unsigned received = sizeof data;
        EXPECT_EQ(t.ScannerRs232Received(data, &received), 1);
        EXPECT_EQ(received, 0u);
        EXPECT_EQ(t.SendDirect(reinterpret_cast<char*>(data), 3), 0);
        EXPECT_EQ(t.SendDataFast(reinterpret_cast<char*>(data), 3), 0);
        EXPECT_EQ(t.SendData(0x40, data, 3), 0);
        brm::CIniMem ini;
        ASSERT_EQ(ini.LoadMem("[D]\nMICR Enable=1\n", "D", nullptr), 1);
        EXPECT_EQ(t.SetConfigFromIniMem(ini), 0);
        EXPECT_EQ(t.configured, 1) << "set even when the configuration could not be sent";
    }
};

TEST_F(FirstGenTransfers, Lq205AnswersZero) {
    EveryTransferFails<Lq205>();
    ScannerInterface pipe;
    Lq205 t(&pipe);
    EXPECT_EQ(t.UpdateRGBProfiles(0), 0);
}

TEST_F(FirstGenTransfers, Lq205ColourProfilesAreStoredOnTheHost) {
    ScannerInterface pipe;
    Lq205 t(&pipe);
    brmtest::SetWord16(t.records.sensor[1].data(), brm::first::sn::kValid, 100);
    std::vector<unsigned char> profile(100, 0x42);
    EXPECT_EQ(t.SetCfgData(19, profile.data(), 99), 0) << "shorter than the rear pixel count";
    EXPECT_EQ(t.colourProfiles[6][0], 0);
    EXPECT_EQ(t.SetCfgData(19, profile.data(), 100), 1);
    EXPECT_EQ(t.colourProfiles[6][99], 0x42);
    EXPECT_EQ(t.colourProfiles[6][100], 0);
    EXPECT_EQ(t.SetCfgData(13, profile.data(), 100), 1) << "the front count is 0";
    EXPECT_EQ(t.colourProfiles[0][0], 0);
}

TEST_F(FirstGenTransfers, WrittenBlocksAreKeptUpToTheirCounts) {
    ScannerInterface pipe;
    Lq200 t(&pipe);
    brmtest::SetWord16(t.records.sensor[1].data(), brm::first::sn::kTotal, 100);
    std::vector<unsigned char> data(4000, 0x77);
    // Stored, then sent; the send fails here.
    EXPECT_EQ(t.SetCfgData(3, data.data(), 4000), 0);
    EXPECT_EQ(t.records.profile[2][99], 0x77);
    EXPECT_EQ(t.records.profile[2][100], 0);
    EXPECT_EQ(t.SetCfgData(4, data.data(), 50), 0);
    EXPECT_EQ(t.records.profile[3][49], 0x77);
    EXPECT_EQ(t.records.profile[3][50], 0);
    EXPECT_EQ(t.SetCfgData(8, data.data(), 4000), 0);
    EXPECT_EQ(t.records.adc[1][9], 0x77);
    EXPECT_EQ(t.SetCfgData(27, data.data(), 4000), 0);
    EXPECT_EQ(t.records.channel[brm::first::kAuxRear][35], 0x77);
    EXPECT_EQ(t.records.channel[brm::first::kAuxFront][0], 0);
    // A front profile follows the front count, 0 here: nothing is stored.
    EXPECT_EQ(t.SetCfgData(1, data.data(), 4000), 0);
    EXPECT_EQ(t.records.profile[0][0], 0);
}

TEST_F(FirstGenTransfers, Lq200AnswersZero) {
    EveryTransferFails<Lq200>();
}

TEST_F(FirstGenTransfers, MechanicalConfigurationStopsAtTheFirstFailure) {
    char folder[] = "/tmp/brm-fg-mech-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string cfg = std::string(folder) + "/lq205.cfg";
    ScannerInterface pipe;
    Lq205 t(&pipe);
    // The records are read back from the scanner before a CFG file is written, so nothing is written.
    EXPECT_EQ(t.GetMechConfig(reinterpret_cast<unsigned char*>(cfg.data()), 1), 0);
    EXPECT_FALSE(std::filesystem::exists(cfg));
    // A missing CFG file stops SetMechConfig before anything is sent.
    EXPECT_EQ(t.SetMechConfig(reinterpret_cast<unsigned char*>(cfg.data()), 1), 0);
    std::filesystem::remove_all(folder);
}

// An Lq205 whose descriptor sends are recorded; the ids in `refused` fail.
struct RecordingSends : Lq205 {
    using Lq205::Lq205;
    int SendData(unsigned id, unsigned char*, unsigned) override {
        sent.push_back(int(id));
        return std::find(refused.begin(), refused.end(), int(id)) == refused.end() ? 1 : 0;
    }
    std::vector<int> sent, refused;
};

// The configuration records go out every time, in their order, without a comparison; a refused one
// fails the whole send but does not stop the records after it.
TEST_F(FirstGenTransfers, TheConfigurationRecordsGoOutEveryTimeInTheirOrder) {
    ScannerInterface pipe;
    RecordingSends t(&pipe);
    const std::vector<int> order = {0x20, 0x25, 0x21, 0x26, 0x22, 0x23, 0x24};
    EXPECT_EQ(t.UpdateScannerConfig(), 1);
    EXPECT_EQ(t.UpdateScannerConfig(), 1);
    std::vector<int> twice = order;
    twice.insert(twice.end(), order.begin(), order.end());
    EXPECT_EQ(t.sent, twice);
    t.sent.clear();
    t.refused = {0x21};
    EXPECT_EQ(t.UpdateScannerConfig(), 0);
    EXPECT_EQ(t.sent, order);
}

// An Lq205 whose scanner answers each descriptor read with the vector held for its id (an id
// without one fails), and whose permanent-configuration command answers `restore`.
struct AnsweringScanner : Lq205 {
    using Lq205::Lq205;
    int ReadData(unsigned id, char* buffer, unsigned length, unsigned* received) override {
        reads.push_back(int(id));
        const auto it = vectors.find(id);
        if (it == vectors.end())
            return 0;
        const unsigned n = std::min(length, unsigned(it->second.size()));
        std::copy(it->second.begin(), it->second.begin() + n, buffer);
        *received = n;
        return 1;
    }
    int ScannerPermanentMechConfig(int save) override {
        permanent.push_back(save);
        return restore;
    }
    std::map<unsigned, std::vector<uint8_t>> vectors;
    std::vector<int> reads, permanent;
    int restore = 1;
};

std::vector<uint8_t> Block(unsigned id) {
    std::vector<uint8_t> block(brm::first::kProfileBytes);
    for (unsigned i = 0; i < block.size(); ++i)
        block[i] = uint8_t(i * 7 + id);
    return block;
}

// A profile read copies as many bytes as its side's sensor counts (total pixels for the grey
// profiles, valid pixels for the colour ones) and leaves the rest of the caller's buffer cleared.
TEST(FirstGenAnswered, ProfileReadsCopyTheCountOfTheirSide) {
    namespace fg = brm::first;
    ScannerInterface pipe;
    AnsweringScanner t(&pipe);
    brmtest::SetWord16(t.records.sensor[0].data(), fg::sn::kTotal, 300);
    brmtest::SetWord16(t.records.sensor[1].data(), fg::sn::kTotal, 1000);
    brmtest::SetWord16(t.records.sensor[0].data(), fg::sn::kValid, 200);
    brmtest::SetWord16(t.records.sensor[1].data(), fg::sn::kValid, 700);
    for (unsigned id : {0x44u, 0x45u, 0x46u, 0x47u, 0x4Cu, 0x52u})
        t.vectors[id] = brmtest::Received(int(id), Block(id));
    struct Case {
        unsigned type, id, count, length;
    } cases[] = {{1, 0x44, 300, 4000}, {2, 0x45, 300, 4000}, {3, 0x46, 1000, 4000}, {4, 0x47, 1000, 4000},
                 {4, 0x47, 50, 50},    {13, 0x4C, 200, 4000}, {19, 0x52, 700, 4000}};
    for (const Case& c : cases) {
        std::vector<unsigned char> buffer(4000, 0xEE);
        ASSERT_EQ(t.GetCfgData(c.type, buffer.data(), c.length), 1) << c.type;
        const std::vector<uint8_t> block = Block(c.id);
        EXPECT_TRUE(std::equal(block.begin(), block.begin() + c.count, buffer.begin())) << c.type;
        EXPECT_EQ(std::count(buffer.begin() + c.count, buffer.begin() + c.length, 0), long(c.length - c.count))
            << c.type;
    }
    std::vector<unsigned char> buffer(699, 0xEE);
    EXPECT_EQ(t.GetCfgData(19, buffer.data(), 699), 0) << "shorter than the rear valid pixels";
}

// The records are read back from the scanner whether or not it could restore its permanent copy,
// and the CFG file then holds what the scanner answered.
TEST(FirstGenAnswered, TheMechanicalConfigurationIsReadBackEvenWhenTheRestoreFails) {
    char folder[] = "/tmp/brm-fg-answered-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string cfg = std::string(folder) + "/lq205.cfg";
    ScannerInterface pipe;
    AnsweringScanner t(&pipe);
    t.restore = 0;
    std::vector<int> ids = {0x40, 0x41, 0x42, 0x43, 0x58};
    for (int id = 0x44; id <= 0x57; ++id)
        ids.push_back(id);
    for (int id : ids)
        t.vectors[unsigned(id)] = brmtest::Received(id, {});
    t.vectors[0x49] = brmtest::Received(0x49, {0x03, 0x09, 0x00, 0x32}); // path length 777
    EXPECT_EQ(t.GetMechConfig(reinterpret_cast<unsigned char*>(const_cast<char*>(cfg.c_str())), 1), 1);
    EXPECT_EQ(t.permanent, std::vector<int>{0});
    EXPECT_EQ(t.reads, ids);
    std::ifstream in(cfg);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Path Length=777"), std::string::npos) << text.str();
    // One record the scanner cannot give: no file is written.
    std::filesystem::remove(cfg);
    t.vectors.erase(0x57);
    EXPECT_EQ(t.GetMechConfig(reinterpret_cast<unsigned char*>(const_cast<char*>(cfg.c_str())), 1), 0);
    EXPECT_FALSE(std::filesystem::exists(cfg));
    std::filesystem::remove_all(folder);
}

} // namespace
