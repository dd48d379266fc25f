// The firmware download decision: releases, board numbers and load mode, the file name rewrite,
// and the combined file taken out of the firmware package, in folders with lower case and digits.

#include "BrenmarTestSupport.h"
#include "DeviceCoreSupport.h"
#include "FirmwareDecision.h"
#include "IniMem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using brenmar::test::PutWord;
using brenmar::test::ReadBytes;
using brenmar::test::WriteBytes;

class FirmwareDecisionTest : public brenmar::test::BrenmarTest {
protected:
    FirmwareDecisionTest() {
        std::filesystem::create_directories(m_dir);
        brm::env.LoadMem("[Env]\nFIRMW_LOAD_MODE=2\n", "Env", "");
    }
    // A combined file of a loader record, a final firmware record and a 2-byte FPGA part.
    static std::vector<uint8_t> Combined(uint8_t tag) {
        std::vector<uint8_t> file(44 + 20 + 20 + 2, 0);
        const uint32_t words[11] = {44, 44, 20, 64, 20, 84, 2, 86, 0, 86, 0};
        for (int i = 0; i < 11; ++i)
            PutWord(file, 4 * i, words[i]);
        file[44] = 1;
        file[48] = tag;
        file[64] = 1;
        file[68] = tag;
        return file;
    }
    // A package of entries (name, DID digit, contents).
    void WritePackage(const std::string& name, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries) {
        std::vector<uint8_t> package(5 + 80 * entries.size(), 0);
        package[4] = static_cast<uint8_t>(entries.size());
        for (size_t e = 0; e < entries.size(); ++e) {
            uint8_t* entry = package.data() + 5 + 80 * e;
            std::memcpy(entry, entries[e].first.data(), std::min<size_t>(entries[e].first.size(), 16));
            PutWord(package, 5 + 80 * e + 64, static_cast<uint32_t>(entries[e].second.size()));
            PutWord(package, 5 + 80 * e + 72, static_cast<uint32_t>(package.size()));
            package.insert(package.end(), entries[e].second.begin(), entries[e].second.end());
        }
        WriteBytes(m_dir + name, package);
    }
    struct Result {
        bool download, decided, fpga;
        std::string name;
    };
    Result Check(const std::string& name, const char* release, unsigned did) {
        std::vector<char> buffer(1000, 0);
        std::strcpy(buffer.data(), (m_dir + name).c_str());
        std::string block = std::string("BRM") + '\0' + "RE240" + '\0' + "LQ" + '\0' + release + '\0' + "S1" + '\0';
        CLq2Info info(block.data(), static_cast<unsigned>(block.size()));
        _USB_DEVICE_DESCRIPTOR descriptor{};
        descriptor.bcdDevice = static_cast<uint16_t>(did);
        bool download = true, decided = false, fpga = true;
        unsigned long long release64 = 7;
        brm::FirmwareFileDownloadCheck(buffer.data(), info, descriptor, true, download, decided, m_files, fpga, release64,
                                       1000);
        EXPECT_EQ(release64, 7u);
        return {download, decided, fpga, std::string(buffer.data()).substr(m_dir.size())};
    }

    // A folder with lower case and digits, as a user's home or a temporary folder has.
    std::string m_dir = "home/u1/fw-2a/";
    brm::CLq220FilesBuilderSplitter m_files;
};

TEST_F(FirmwareDecisionTest, DecidesByReleaseBoardAndLoadMode) {
    WriteBytes(m_dir + "RE240Firmware.bin", Combined(0x11));
    WriteBytes(m_dir + "RE240FIRMWARE003.BIN", Combined(0x33));
    struct Case {
        const char* name;
        const char* release;
        unsigned did;
        bool download;
        const char* rewritten;
    } cases[] = {
        {"RE240Firmware.bin", "1.02.00.07", 0, true, "RE240FIRMWARE.BIN"},
        {"RE240Firmware.bin", "1.02.00.08", 0, false, "RE240FIRMWARE.BIN"},
        {"RE240Firmware.bin", "1.02.00.07", 1, true, "RE240FIRMWARE.BIN"},
        {"RE240Firmware.bin", "2.00.02.13", 3, true, "RE240FIRMWARE003.BIN"},
        {"RE240Firmware.bin", "2.00.02.14", 3, false, "RE240FIRMWARE003.BIN"},
        {"RE240Firmware.bin", "1.00.00.00", 4, false, "RE240FIRMWARE004.BIN"},
        {"RE240Firmware.bin", "99.99.99.99", 2, false, "RE240FIRMWARE002.BIN"},
        {"re240firmware", "99.99.99.99", 2, false, "002.BIN"},
        {"VU30Firmware.bin", "1.00.00.00", 0, false, "VU30FIRMWARE.BIN"},
    };
    for (const auto& c : cases) {
        const Result r = Check(c.name, c.release, c.did);
        EXPECT_EQ(r.download, c.download) << c.name << " " << c.release << " DID " << c.did;
        EXPECT_EQ(r.fpga, c.download);
        EXPECT_TRUE(r.decided);
        EXPECT_EQ(r.name, c.rewritten);
    }
    // The file found without regard to case is the one loaded: DID 3 takes its own.
    ASSERT_TRUE(Check("RE240Firmware.bin", "2.00.02.13", 3).download);
    EXPECT_EQ(m_files.GetFwFinalData()[4], 0x33);
    ASSERT_TRUE(Check("RE240Firmware.bin", "1.02.00.07", 0).download);
    EXPECT_EQ(m_files.GetFwFinalData()[4], 0x11);

    ASSERT_EQ(brm::env.WriteInt("FIRMW_LOAD_MODE", 3), 1);
    ASSERT_EQ(brm::env.GetInt("FIRMW_LOAD_MODE", 2), 3);
    EXPECT_TRUE(Check("RE240Firmware.bin", "9.00.00.00", 0).download);
    EXPECT_EQ(brm::FirmwareReleaseCode("1.02.00.08"), 0x01020008);
    EXPECT_LT(brm::FirmwareReleaseCode("99.99.99.99"), 0);
}

TEST_F(FirmwareDecisionTest, TakesAMissingFileOutOfThePackage) {
    WritePackage("brmfirmware.bin", {{"re240firmware001.bin", Combined(0x01)},
                                     {"RE240FIRMWARE003.BIN", Combined(0x03)},
                                     {"vu30kffirmware.bin", Combined(0x30)}});
    const Result vu30 = Check("VU30KfFirmware.bin", "99.99.99.99", 0);
    EXPECT_TRUE(vu30.download);
    EXPECT_EQ(vu30.name, "VU30KFFIRMWARE.BIN");
    EXPECT_EQ(ReadBytes(m_dir + "VU30KFFIRMWARE.BIN"), Combined(0x30));
    EXPECT_EQ(m_files.GetFwFinalData()[4], 0x30);

    EXPECT_TRUE(Check("RE240Firmware.bin", "1.00.00.00", 3).download);
    EXPECT_EQ(ReadBytes(m_dir + "RE240FIRMWARE003.BIN"), Combined(0x03));
    EXPECT_TRUE(Check("RE240Firmware.bin", "1.00.00.00", 1).download);
    EXPECT_EQ(m_files.GetFwFinalData()[4], 0x01);
    // DID 2 matches no entry; a file already there is used unchanged.
    EXPECT_FALSE(Check("RE240Firmware.bin", "99.99.99.99", 2).download);
    WriteBytes(m_dir + "RE240FIRMWARE.BIN", Combined(0x77));
    EXPECT_TRUE(Check("RE240Firmware.bin", "1.00.00.00", 0).download);
    EXPECT_EQ(m_files.GetFwFinalData()[4], 0x77);
}

TEST_F(FirmwareDecisionTest, ABadPackageWritesNothing) {
    WritePackage("BRMFIRMWARE.BIN", {{"VU30FIRMWARE.BIN", Combined(0x30)}});
    auto package = ReadBytes(m_dir + "BRMFIRMWARE.BIN");
    PutWord(package, 5 + 64, 5000); // the entry runs past the package
    WriteBytes(m_dir + "BRMFIRMWARE.BIN", package);
    EXPECT_FALSE(Check("VU30Firmware.bin", "99.99.99.99", 0).download);
    EXPECT_FALSE(std::filesystem::exists(m_dir + "VU30FIRMWARE.BIN"));
    EXPECT_FALSE(std::filesystem::exists(m_dir + "VU30FIRMWARE.BIN.tmp"));
    package[4] = 0;
    PutWord(package, 5 + 64, 86);
    WriteBytes(m_dir + "BRMFIRMWARE.BIN", package);
    EXPECT_FALSE(Check("VU30Firmware.bin", "99.99.99.99", 0).download);
    EXPECT_FALSE(std::filesystem::exists(m_dir + "VU30FIRMWARE.BIN"));

    // A name buffer without room for the board number is not rewritten.
    char small[18] = "RE240Firmware.bin";
    std::string block = std::string("BRM") + '\0' + "RE240" + '\0' + "LQ" + '\0' + "99.99.99.99" + '\0';
    CLq2Info info(block.data(), static_cast<unsigned>(block.size()));
    _USB_DEVICE_DESCRIPTOR descriptor{};
    descriptor.bcdDevice = 5;
    bool download = true, decided = false, fpga = true;
    unsigned long long release = 0;
    brm::FirmwareFileDownloadCheck(small, info, descriptor, true, download, decided, m_files, fpga, release, 18);
    EXPECT_FALSE(download);
    EXPECT_TRUE(decided);
    EXPECT_STREQ(small, "RE240FIRMWARE.BIN");
}

// A name that holds a link to a missing file or a pipe is no combined file, and the package's file is
// not put in its place: the link and the pipe stay as they are.
TEST_F(FirmwareDecisionTest, APackageFileNeverReplacesALinkOrAPipe) {
    WritePackage("BRMFIRMWARE.BIN", {{"VU30FIRMWARE.BIN", Combined(0x30)}});
    const std::string target = m_dir + "VU30FIRMWARE.BIN";
    for (const bool link : {true, false}) {
        if (link)
            std::filesystem::create_symlink("elsewhere.bin", target);
        else
            ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
        EXPECT_FALSE(Check("VU30Firmware.bin", "99.99.99.99", 0).download) << link;
        const auto status = std::filesystem::symlink_status(target);
        EXPECT_EQ(status.type(), link ? std::filesystem::file_type::symlink : std::filesystem::file_type::fifo);
        EXPECT_FALSE(std::filesystem::exists(m_dir + "elsewhere.bin"));
        EXPECT_FALSE(std::filesystem::exists(target + ".tmp"));
        std::filesystem::remove(target);
    }
}

// A name that does not end inside the buffer it is given is refused untouched: nothing past the
// buffer's size is read or rewritten.
TEST_F(FirmwareDecisionTest, ANameThatRunsPastItsBufferIsLeftAlone) {
    WriteBytes("VU30FIRMWARE.BIN", Combined(0x30));
    std::string block = std::string("BRM") + '\0' + "VU30" + '\0' + "LQ" + '\0' + "99.99.99.99" + '\0';
    CLq2Info info(block.data(), static_cast<unsigned>(block.size()));
    _USB_DEVICE_DESCRIPTOR descriptor{};
    for (const unsigned size : {0u, 8u, 16u}) {
        char name[] = "vu30firmware.bin";
        bool download = true, decided = false, fpga = true;
        unsigned long long release = 0;
        brm::FirmwareFileDownloadCheck(name, info, descriptor, true, download, decided, m_files, fpga, release, size);
        EXPECT_FALSE(download) << size;
        EXPECT_FALSE(fpga) << size;
        EXPECT_TRUE(decided) << size;
        EXPECT_STREQ(name, "vu30firmware.bin") << size;
    }
}

} // namespace
