// Writes the placeholder combined firmware file of the RE240: a loader, a final firmware that
// carries the maker text, its release and the release tag the simulated scanner reads, two FPGA
// images and an energy-saving firmware, in the combined file's layout. A real scanner needs the
// maker's images.

#include "BrenmarUsbIds.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Firmware records of 16 data bytes from `address` on, closed by an end record.
std::vector<uint8_t> Records(uint16_t address, const std::string& image) {
    std::vector<uint8_t> out;
    for (size_t at = 0; at < image.size(); at += 16) {
        const size_t n = image.size() - at < 16 ? image.size() - at : 16;
        const unsigned a = address + static_cast<unsigned>(at);
        out.insert(out.end(), {static_cast<uint8_t>(n), static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8), 0});
        for (size_t i = 0; i < 16; ++i)
            out.push_back(i < n ? static_cast<uint8_t>(image[at + i]) : 0);
    }
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), 16, 0);
    return out;
}

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 29);
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <combined file> <release>\n", argv[0]);
        return 2;
    }
    const std::string release = argv[2];
    const std::string loaderImage = "LQ loader placeholder";
    std::string finalImage = std::string("BRM Corp RE240 firmware placeholder Rev.") + release + '\0' +
                             brenmar::kFirmwareReleaseTag + release + '\0' + "RE240" + '\0';
    finalImage.resize(512, '\0');
    const std::vector<uint8_t> parts[5] = {Records(0x0000, loaderImage), Records(0x0100, finalImage), Pattern(256, 1),
                                           Pattern(256, 2), Records(0x0100, "LQ energy-saving placeholder")};
    std::vector<uint8_t> file(44, 0);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, 44);
    uint32_t offset = 44;
    for (int p = 0; p < 5; ++p) {
        put(4 + 8 * p, offset);
        put(8 + 8 * p, static_cast<uint32_t>(parts[p].size()));
        offset += static_cast<uint32_t>(parts[p].size());
    }
    for (const auto& part : parts)
        file.insert(file.end(), part.begin(), part.end());
    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
