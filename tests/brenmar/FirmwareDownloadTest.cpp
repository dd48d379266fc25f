// The built placeholder firmware file taken by the download decision and sent to a simulated
// RE240 that starts without firmware.

#include "SimFixture.h"

#include "FirmwareDecision.h"
#include "Lq2Info.h"
#include "LqCommands.h"

#include <filesystem>
#include <string>
#include <unistd.h>

using namespace brmtest;

namespace {

using FirmwareDownloadTest = SimTest;

TEST_F(FirmwareDownloadTest, ABoardWithoutFirmwareTakesTheBuiltFile) {
    Attach(LQSCANNERSIM_BOARD_RE240, 0, 0);
    ScannerLQ24xInterface pipe;
    ASSERT_EQ(pipe.Open(), 1);
    Re240Commands commands(&pipe);
    char block[256] = {};
    ASSERT_EQ(commands.GetInfo(block, sizeof block), 1);
    CLq2Info info(block, sizeof block);
    ASSERT_STREQ(info.pcRelease, "99.99.99.99");

    // A folder of its own with lower case and digits; the file keeps the build's name and case.
    const auto folder = std::filesystem::temp_directory_path() / ("brm-fw-" + std::to_string(::getpid()) + "-a1");
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(BRENMAR_FIRMWARE_FILE, folder / "RE240Firmware.bin",
                               std::filesystem::copy_options::overwrite_existing);
    char name[1000] = {};
    std::snprintf(name, sizeof name, "%s/RE240Firmware.bin", folder.c_str());
    _USB_DEVICE_DESCRIPTOR descriptor{};
    bool download = false, decided = false, fpga = false;
    unsigned long long release = 0;
    brm::CLq220FilesBuilderSplitter files;
    brm::FirmwareFileDownloadCheck(name, info, descriptor, true, download, decided, files, fpga, release, sizeof name);
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(download);
    EXPECT_TRUE(fpga);
    EXPECT_STREQ(files.FwFindVersion().GetBuffer(), "Rev.1.3.0.2");
    EXPECT_EQ(files.ChkFwFinalModel(const_cast<char*>("RE240"), 5, const_cast<char*>("BRMFWREL:1.3.0.2"), 16,
                                    const_cast<char*>("BRM Corp"), 8),
              0); // "BRM Corp" is not followed by a NUL
    ASSERT_EQ(commands.LoadFW(files.GetFwLoaderData(), reinterpret_cast<char*>(files.GetFwFinalData())), 1);
    ASSERT_EQ(commands.GetInfo(block, sizeof block), 1);
    CLq2Info running(block, sizeof block);
    EXPECT_STREQ(running.pcRelease, "1.3.0.2");
}

} // namespace
