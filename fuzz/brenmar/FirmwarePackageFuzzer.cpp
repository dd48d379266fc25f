// Arbitrary bytes as the firmware package beside a missing combined file: the entry that matches
// is taken out whole or not at all, and whatever was written is loaded.

#include "FirmwareDecision.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string& Folder() {
    static const std::string folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/brm-package-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        return pattern + "/";
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string folder = Folder();
    const std::string package = folder + "BRMFIRMWARE.BIN";
    if (FILE* f = std::fopen(package.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    const char* names[] = {"VU30Firmware.bin", "RE240Firmware.bin"};
    const unsigned did = size > 0 ? data[0] % 5 : 0;
    for (const char* name : names) {
        char buffer[1000] = {};
        std::snprintf(buffer, sizeof buffer, "%s%s", folder.c_str(), name);
        std::string block = std::string("BRM") + '\0' + "M" + '\0' + "X" + '\0' + "99.99.99.99" + '\0';
        CLq2Info info(block.data(), unsigned(block.size()));
        _USB_DEVICE_DESCRIPTOR descriptor{};
        descriptor.bcdDevice = static_cast<uint16_t>(did);
        bool download = false, decided = false, fpga = false;
        unsigned long long release = 0;
        brm::CLq220FilesBuilderSplitter files;
        brm::FirmwareFileDownloadCheck(buffer, info, descriptor, true, download, decided, files, fpga, release,
                                       sizeof buffer);
        if (!decided || download != fpga)
            std::abort();
        struct stat st{};
        if (::stat(buffer, &st) == 0 && uint64_t(st.st_size) > size)
            std::abort();
        ::unlink(buffer);
        ::unlink((std::string(buffer) + ".tmp").c_str());
    }
    return 0;
}
