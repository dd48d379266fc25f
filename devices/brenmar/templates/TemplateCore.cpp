#include "TemplateCore.h"
#include "HostLinks.h"

#include "BrmLog.h"
#include "FirmwareDecision.h"
#include "OwnerOnlyFile.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace brm::tpl {

FirmwareChoice DecideFirmware(const char* firmwareFile, CLq2Info& info, _USB_DEVICE_DESCRIPTOR& descriptor,
                              bool spare, CLq220FilesBuilderSplitter& files) {
    char name[1024] = {};
    if (firmwareFile != nullptr)
        std::strncpy(name, firmwareFile, sizeof name - 1);
    FirmwareChoice choice;
    unsigned long long release = 0;
    FirmwareFileDownloadCheck(name, info, descriptor, spare, choice.download, choice.decided, files,
                              choice.fpgaMode, release, sizeof name);
    return choice;
}

int NotAvailable(const char* name) {
    DoLog.Logf(CLog::kLevelInterface, "ERROR: %s not available yet\n", name);
    return 0;
}

} // namespace brm::tpl

namespace brm::tpl {

void LogOtherReply(int asked, const uint8_t* vec) {
    const int id = vec[0] << 8 | vec[1];
    if (id != asked)
        DoLog.Logf(CLog::kLevelInterface, "Warning: descriptor 0x%X asked, 0x%X received\n", unsigned(asked),
                   unsigned(id));
}

} // namespace brm::tpl

namespace brm::tpl {

bool FlattenEnergySave(const _INTEL_HEX_RECORD* records, unsigned count, uint8_t* image, unsigned* length) {
    *length = 0;
    for (unsigned i = 0; records != nullptr && i < count && records[i].Type == 0; ++i) {
        const unsigned n = records[i].Length;
        const unsigned address = records[i].Address;
        if (n > sizeof records[i].Data || address + n > kEnergySaveImage) {
            DoLog.Logf(CLog::kLevelInterface, "ERROR: energy-save record out of range\n");
            return false;
        }
        std::memcpy(image + address, records[i].Data, n);
        *length = std::max(*length, address + n);
    }
    return true;
}

} // namespace brm::tpl

namespace brm::tpl {

void BitmapToColumns(const uint8_t* bits, size_t rowBytes, unsigned columns, unsigned rows,
                     unsigned columnBytes, bool invert, uint8_t* work) {
    for (unsigned x = 0; x < columns; x += 8) {
        uint8_t acc[8] = {};
        auto flush = [&](unsigned group, uint8_t mask) {
            for (unsigned i = 0; i < 8; ++i) {
                work[(x + i) * columnBytes + group] = invert ? uint8_t(acc[i] ^ mask) : acc[i];
                acc[i] = 0;
            }
        };
        for (unsigned r = 0; r < rows; ++r) {
            const uint8_t byte = bits[size_t(r) * rowBytes + x / 8];
            for (unsigned i = 0; i < 8; ++i)
                if ((byte & (0x80u >> i)) == 0)
                    acc[i] = uint8_t(acc[i] | (1u << (r % 8)));
            if (r % 8 == 7)
                flush(r / 8, 0xFF);
        }
        if (rows % 8 != 0)
            flush(rows / 8, uint8_t((1u << (rows % 8)) - 1));
    }
}

} // namespace brm::tpl

namespace brm::tpl {

void DumpSamples(const char* path, const void* data, unsigned bytes) {
    const int fd = CreateOwnerOnlyFile(path, OwnerOnlyMode::Truncate);
    if (fd < 0)
        return;
    const auto* p = static_cast<const char*>(data);
    unsigned done = 0;
    while (done < bytes) {
        const ssize_t n = ::write(fd, p + done, bytes - done);
        if (n <= 0)
            break;
        done += unsigned(n);
    }
    ::close(fd);
    if (done != bytes)
        ::unlink(path);
}

} // namespace brm::tpl

namespace brm::tpl {

void LoadCompensation(CScanLines& lines, host::ProfileStore& profiles, unsigned lineLength, unsigned pixels,
                      const unsigned* types, unsigned count, unsigned firstSlot) {
    lines.m_width = int(lineLength);
    lines.m_tableMode = 3;
    lines.m_tablePixels = int(pixels);
    for (unsigned i = 0; i < count; ++i)
        lines.LoadProfile(profiles.Profile(types[i]), firstSlot + i, host::ProfileStore::kProfileBytes);
}

} // namespace brm::tpl
