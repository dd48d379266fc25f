// The USB transport and request dispatcher over the platform table of the USB seam.

#include "Lq220Transport.h"

#include "BrenmarUsbBackend.h"
#include "BrenmarUsbIds.h"
#include "Clock.h"
#include "UsbBackend.h"

#include <algorithm>
#include <cstring>
#include <vector>

using brenmar::kVendorId;

uint32_t stVIDPIDTable[20][3] = {
    {kVendorId, 0x16, 230}, {kVendorId, 0x13, 230}, {kVendorId, 0x18, 30},   {kVendorId, 0x15, 30},
    {kVendorId, 0x20, 30},  {kVendorId, 0x27, 30},  {kVendorId, 0x28, 30},   {kVendorId, 0x14, 30},
    {kVendorId, 0x17, 240}, {kVendorId, 0x19, 240}, {kVendorId, 0x0D, 7200},
};
void* LQ220UsbDevices[5] = {};
void* pstLQ220Device = nullptr;
void* pstDeviceHandle = nullptr;
uint8_t stDeviceDescr[18] = {};
int32_t iEndPointAddresses[4] = {};
int32_t LQ220ComCurrentMedia = 0;
int32_t LQ220ComLastError = 0;
int32_t iVU30 = 0;
int32_t iRE240 = 0;
int32_t iFirst = 1;
int32_t iFirstImage = 1;

namespace {

const BrmUsbBackend* gTestBackend = nullptr;

// The configuration tree of the current device, read when it was opened. Made on first use, so
// that the driver layer, which closes a connection still open when the process exits from its own
// static destructor, can make it before itself and have it outlive it (ComLQ220Prepare).
std::vector<BrmUsbConfiguration>& DeviceConfig() {
    static std::vector<BrmUsbConfiguration> config;
    return config;
}

const BrmUsbBackend* Usb() {
    return gTestBackend != nullptr ? gTestBackend : brm::CurrentUsbBackend();
}

unsigned Timeout(int64_t ms) {
    return unsigned(brm::ScaledMs(ms).count());
}

constexpr uint8_t kOut = 0x40;
constexpr uint8_t kIn = 0xC0;
constexpr unsigned kControlLimit = 2048;
constexpr unsigned kBulkLimit = 61440;

// The rows of the product table a family's search reads.
void FamilyRows(int family, int* first, int* last) {
    *first = 0;
    *last = -1;
    if (family == 240 || family == 7200) {
        *first = 6;
        *last = 5;
        while (*last + 1 < 20 && stVIDPIDTable[*last + 1][0] != 0)
            ++*last;
    } else if (family == 30) {
        *first = 2;
        *last = 5;
    } else if (family == 230) {
        *first = 0;
        *last = 1;
    }
}

bool MatchesFamily(int family, uint16_t vendor, uint16_t product) {
    if (vendor != kVendorId)
        return false;
    int first, last;
    FamilyRows(family, &first, &last);
    for (int row = first; row <= last; ++row)
        if (stVIDPIDTable[row][1] == product)
            return true;
    return false;
}

void CloseCurrent() {
    const BrmUsbBackend* usb = Usb();
    for (void*& slot : LQ220UsbDevices)
        if (slot != nullptr && slot == pstLQ220Device)
            slot = nullptr;
    if (usb != nullptr && pstLQ220Device != nullptr)
        usb->close(pstLQ220Device);
    pstLQ220Device = nullptr;
    DeviceConfig().clear();
}

int Control(uint8_t type, uint8_t request, uint16_t value, uint16_t index, void* data, unsigned length,
            unsigned timeout) {
    if (length > 0xFFFF)
        return BRM_USB_ERROR_INVALID_PARAM;
    return Usb()->control(pstLQ220Device, type, request, value, index, static_cast<uint8_t*>(data),
                          uint16_t(length), timeout);
}

thread_local unsigned gLastReceived = 0;

// A single transfer with a data stage: success when a byte moved.
int OneTransfer(uint8_t type, uint8_t request, uint16_t value, uint16_t index, void* data, unsigned length) {
    const int moved = Control(type, request, value, index, data, length, Timeout(2000));
    if (type == kIn)
        gLastReceived = moved > 0 ? unsigned(moved) : 0;
    return moved >= 1 ? 1 : 0;
}

// A run of pieces; a piece that moves fewer bytes than asked or fails ends the run with 0.
int Pieces(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint8_t* data, unsigned length,
           unsigned piece, unsigned timeout) {
    if (length > 0 && (data == nullptr || piece == 0))
        return 0;
    piece = std::min(piece, 0xFFFFu);
    unsigned done = 0;
    while (done < length) {
        const unsigned n = std::min(piece, length - done);
        const int moved = Control(type, request, value, index, data + done, n, timeout);
        if (moved < 0 || unsigned(moved) != n)
            return 0;
        done += n;
    }
    return 1;
}

int BulkOut(uint8_t* data, unsigned length, int pipe) {
    if (length > kBulkLimit)
        return 0;
    const uint8_t endpoint = uint8_t(iEndPointAddresses[3]);
    if (pipe != 0) {
        const unsigned rounded = (length + 63) / 64 * 64;
        std::vector<uint8_t> scratch(rounded, 0);
        if (length > 0)
            std::memcpy(scratch.data(), data, length);
        int sent = 0;
        const int status =
            Usb()->bulk(pstLQ220Device, endpoint, scratch.data(), int(rounded), &sent, Timeout(2000));
        return status == 0 && unsigned(sent) == rounded ? sent : 0;
    }
    unsigned done = 0;
    while (done < length) {
        const unsigned n = std::min(64u, length - done);
        int sent = 0;
        const int status = Usb()->bulk(pstLQ220Device, endpoint, data + done, int(n), &sent, Timeout(2000));
        if (status != 0 || sent <= 0)
            return 0;
        done += n;
    }
    return 1;
}

int BulkIn(uint8_t* data, unsigned inLength, int pipe) {
    if (inLength == 0)
        return 1;
    if (pipe < 0 || pipe > 2)
        return 0;
    if (data == nullptr)
        return 0;
    const unsigned unit = iVU30 ? 512 : 1024;
    const uint64_t rounded = (uint64_t(inLength) + unit - 1) / unit * unit;
    uint64_t total = rounded;
    uint64_t received = 0;
    int last = 0;
    bool firstPiece = true;
    std::vector<uint8_t> bounce;
    const uint8_t endpoint = uint8_t(iEndPointAddresses[pipe]);
    while (total > 0) {
        const unsigned piece = unsigned(std::min<uint64_t>(kBulkLimit, total));
        int got = 0;
        int status;
        if (received + piece <= inLength) {
            status = Usb()->bulk(pstLQ220Device, endpoint, data + received, int(piece), &got, Timeout(2000));
        } else {
            // The rounded tail goes to a bounce buffer; only what fits the caller's length is kept.
            bounce.assign(piece, 0);
            status = Usb()->bulk(pstLQ220Device, endpoint, bounce.data(), int(piece), &got, Timeout(2000));
            const uint64_t room = received < inLength ? inLength - received : 0;
            const uint64_t keep = std::min<uint64_t>(room, uint64_t(std::max(got, 0)));
            std::memcpy(data + received, bounce.data(), size_t(keep));
        }
        if (status != 0)
            return 0;
        got = std::clamp(got, 0, int(piece));
        if (firstPiece && iVU30 && iFirst == 1 && (pipe == 0 || pipe == 1)) {
            if (received + uint64_t(got) + 512 <= inLength)
                got = GetImageData(data + received, got);
            if (pipe == 1)
                iFirst = 0;
        }
        firstPiece = false;
        received += uint64_t(got);
        total -= piece;
        last = got;
        if (received > rounded)
            return 0;
    }
    return last;
}

} // namespace

namespace brm {
void SetUsbBackendForTesting(const BrmUsbBackend* backend) {
    gTestBackend = backend;
}
} // namespace brm

int ComLQ220Init() {
    LQ220ComCurrentMedia = 0;
    LQ220ComLastError = 0;
    std::fill(std::begin(LQ220UsbDevices), std::end(LQ220UsbDevices), nullptr);
    return 1;
}

void* UsbOpenLQ220Device(int family) {
    brm::SleepMs(250);
    const BrmUsbBackend* usb = Usb();
    if (usb == nullptr || usb->init() != 0)
        return nullptr;
    if (pstLQ220Device != nullptr)
        CloseCurrent();

    void** list = nullptr;
    const int count = usb->getDeviceList(&list);
    void* found = nullptr;
    void* foundDevice = nullptr;
    for (int i = 0; i < count && found == nullptr; ++i) {
        void* handle = nullptr;
        if (usb->open(list[i], &handle) != 0 || handle == nullptr)
            continue;
        if (usb->getDeviceDescriptor(list[i], stDeviceDescr) != 0) {
            usb->close(handle);
            break;
        }
        const uint16_t vendor = uint16_t(stDeviceDescr[8] | stDeviceDescr[9] << 8);
        const uint16_t product = uint16_t(stDeviceDescr[10] | stDeviceDescr[11] << 8);
        if (MatchesFamily(family, vendor, product)) {
            found = handle;
            foundDevice = list[i];
        } else {
            usb->close(handle);
        }
    }
    pstDeviceHandle = found;
    if (found == nullptr) {
        usb->freeDeviceList(list);
        return nullptr;
    }
    const uint16_t product = uint16_t(stDeviceDescr[10] | stDeviceDescr[11] << 8);
    iVU30 =
        (product == 0x18 || product == 0x15 || product == 0x27 || product == 0x28 || product == 0x20) ? 1 : 0;
    iRE240 = (product == 0x17 || product == 0x19) ? 1 : 0;

    std::fill(std::begin(iEndPointAddresses), std::end(iEndPointAddresses), 0);
    std::vector<BrmUsbConfiguration> tree;
    bool anyInterface = false;
    bool failed = false;
    const int configurations = stDeviceDescr[17];
    for (int c = 0; c < configurations && !failed; ++c) {
        BrmUsbConfiguration config{};
        if (usb->getConfiguration(foundDevice, uint8_t(c), &config) != 0)
            continue;
        config.interfaceCount = std::min<uint8_t>(config.interfaceCount, BRM_USB_MAX_INTERFACES);
        tree.push_back(config);
        for (int i = 0; i < config.interfaceCount && !failed; ++i) {
            anyInterface = true;
            const BrmUsbInterface& iface = config.interfaces[i];
            int claim = -1;
            for (int a = 0; a < std::min<int>(iface.alternateCount, BRM_USB_MAX_ALTERNATES); ++a) {
                const BrmUsbAlternate& alt = iface.alternates[a];
                if (alt.endpointCount == 0)
                    continue;
                int next = 0;
                for (int e = 0; e < std::min<int>(alt.endpointCount, 4); ++e) {
                    const uint8_t address = alt.endpoints[e].address;
                    if (address & 0x80) {
                        if (next < 4)
                            iEndPointAddresses[next++] = address;
                    } else if (iEndPointAddresses[3] == 0) {
                        iEndPointAddresses[3] = address;
                    }
                }
                claim = alt.interfaceNumber;
            }
            if (claim >= 0 && (usb->setConfiguration(found, config.configurationValue) != 0 ||
                               usb->claimInterface(found, claim) != 0))
                failed = true;
        }
    }
    usb->freeDeviceList(list);
    if (failed) {
        usb->close(found);
        pstDeviceHandle = nullptr;
        std::fill(std::begin(iEndPointAddresses), std::end(iEndPointAddresses), 0);
        return nullptr;
    }
    if (!anyInterface)
        usb->resetDevice(found);
    DeviceConfig() = std::move(tree);
    return found;
}

void ComLQ220Prepare() { DeviceConfig(); }

int ComLQ220CreateFile(int media, int family) {
    if (media != 1)
        return 0;
    int slot = 0;
    while (slot < 5 && LQ220UsbDevices[slot] != nullptr)
        ++slot;
    if (slot == 5)
        return -1;
    void* handle = UsbOpenLQ220Device(family);
    if (handle == nullptr)
        return -1;
    LQ220UsbDevices[slot] = handle;
    pstLQ220Device = handle;
    LQ220ComCurrentMedia = 1;
    return 1;
}

int ComLQ220CloseFile(int) {
    if (LQ220ComCurrentMedia != 1)
        return 1;
    if (pstLQ220Device != nullptr) {
        const BrmUsbBackend* usb = Usb();
        for (const BrmUsbConfiguration& config : DeviceConfig())
            for (int i = 0; i < config.interfaceCount; ++i) {
                const BrmUsbInterface& iface = config.interfaces[i];
                for (int a = 0; a < std::min<int>(iface.alternateCount, BRM_USB_MAX_ALTERNATES); ++a) {
                    const int n = std::min<int>(iface.alternates[a].endpointCount, 4);
                    for (int e = 0; e < n; ++e)
                        iEndPointAddresses[e] = 0;
                }
                if (iface.alternateCount > 0) {
                    const int status =
                        usb->releaseInterface(pstLQ220Device, iface.alternates[0].interfaceNumber);
                    // A device that left the bus refuses the release: its handle is closed all the same.
                    if (status < 0) {
                        CloseCurrent();
                        return status;
                    }
                }
            }
        CloseCurrent();
    }
    return 1;
}

int ComLQ220GetLastError() {
    return LQ220ComLastError;
}

unsigned ComLQ220LastReceived() {
    return gLastReceived;
}

void CLQLogFile(const char*) {}

int GetImageData(unsigned char* data, int count) {
    if (iFirstImage == 0 || data == nullptr || count < 24300)
        return count;
    int a = 0;
    int b = 0;
    for (int line = 10; line <= 15; ++line) {
        const unsigned char* row = data + line * 1536;
        for (int i = 0; i < 10; ++i) {
            a += row[1250 + i] < 32;
            b += row[730 + i] < 32;
        }
    }
    if (b < a + 20)
        return count;
    std::memmove(data + 512, data, size_t(count));
    std::memset(data, 0, 512);
    return count + 512;
}

int ComLQ220DeviceIoControl(int, unsigned request, void* inBuffer, unsigned inLength, void* outBuffer,
                            unsigned outLength, _StrutturaParCTLReq* ctl, _StrutturaParBULKReq* bulk, int,
                            unsigned chunk) {
    gLastReceived = 0;
    if (LQ220ComCurrentMedia != 1 || pstLQ220Device == nullptr || Usb() == nullptr)
        return 0;
    if (request < 8 || request > 40 || (request >= 24 && request <= 38))
        return 0;
    const _StrutturaParCTLReq c = ctl != nullptr ? *ctl : _StrutturaParCTLReq{};
    const uint16_t pipe = bulk != nullptr ? bulk->wPipe : 0;
    auto* in = static_cast<uint8_t*>(inBuffer);
    auto* out = static_cast<uint8_t*>(outBuffer);
    if (inBuffer == nullptr)
        inLength = 0;
    if (outBuffer == nullptr)
        outLength = 0;
    switch (request) {
    case 8:
    case 12:
    case 13:
    case 14:
    case 15:
    case 21:
        if (outLength > kControlLimit)
            return 0;
        break;
    case 9:
    case 16:
        if (inLength > kControlLimit)
            return 0;
        break;
    default:
        break;
    }
    switch (request) {
    case 8:
        return OneTransfer(kOut, 0x11, 0, 5, out, outLength);
    case 9:
        return OneTransfer(kIn, 0x21, 0, 5, in, inLength);
    case 10:
        if (Control(kOut, 0x44, 0, 0, nullptr, 0, Timeout(5000)) < 0)
            return 0;
        return Pieces(kIn, 0x21, 0, 4, in, inLength, iVU30 ? chunk : 2048, Timeout(5000));
    case 11:
        if (Control(kOut, 0x44, 0, 0, nullptr, 0, Timeout(2000)) < 0)
            return 0;
        return Pieces(kOut, 0x11, 0, 4, out, outLength, 2048, Timeout(2000));
    case 12:
        return OneTransfer(kOut, 0x12, c.wAddress, 0, out, outLength);
    case 13:
        return OneTransfer(kOut, 0xA0, c.wAddress, 0, out, outLength);
    case 14:
        return OneTransfer(kOut, 0x11, 0, 3, out, outLength);
    case 15:
        return OneTransfer(kOut, 0x11, 0, 2, out, outLength);
    case 16:
        return OneTransfer(kIn, 0x21, c.wParam, 2, in, inLength);
    case 17:
        if (Control(kOut, 0x40, iRE240 ? c.bMode : 0, 0, nullptr, 0, Timeout(20000)) < 0)
            return 0;
        return Pieces(kOut, 0x11, 0, 1, out, outLength, iVU30 ? chunk : 2048, Timeout(20000));
    case 18:
        return Control(kOut, 0x43, c.wValue, c.wIndex, nullptr, 0, Timeout(2000)) >= 0 ? 1 : 0;
    case 19:
        if (c.wLength > 31650)
            return 0;
        if (outLength == 0)
            return Control(kOut, 0x41, c.wLength, 0, nullptr, 0, Timeout(2000)) >= 0 ? 1 : 0;
        return OneTransfer(kOut, 0x41, c.wLength, 0, out, outLength);
    case 20:
        return Control(kOut, 0x42, 0, 0, nullptr, 0, Timeout(2000)) >= 0 ? 1 : 0;
    case 21:
        return Control(0x80, 6, 0x0100, 0, in, std::min(inLength, 0xFFFFu), Timeout(1000)) >= 1 ? 1 : 0;
    case 22:
    case 23: {
        if (out == nullptr && outLength > 0)
            return 0;
        if (request == 22 && chunk == 0)
            return 0;
        unsigned done = 0;
        int last = 0;
        while (done < outLength) {
            const unsigned n =
                std::min(request == 22 ? chunk : outLength - done, std::min(outLength - done, 0xFFFFu));
            const int moved = Control(kOut, 0x11, 0, request == 22 ? 6 : 7, out + done, n, Timeout(2000));
            if (moved <= 0)
                return 0;
            done += unsigned(moved);
            last = moved;
        }
        return last;
    }
    case 39:
        return BulkOut(out, outLength, pipe);
    case 40:
        return BulkIn(in, inLength, pipe);
    default:
        return 0;
    }
}

// ---- First generation ----------------------------------------------------------------------

namespace {
int32_t gComMedia = 0;
int32_t gComLastError = 0;
int32_t gComDevice = -1;
} // namespace

int ComInit() {
    gComMedia = 0;
    gComLastError = 0;
    gComDevice = -1;
    return 1;
}
int ComCreateFile(int) {
    return -1;
}
int UsbOpenDevice() {
    return -1;
}
int ComCloseFile(int) {
    return 1;
}
int ComWriteFile(int, void*, unsigned, unsigned*, void*) {
    return 0;
}
int ComReadFile(int, void*, unsigned, unsigned*, void*) {
    return 0;
}
int ComDeviceIoControl(int, unsigned, void*, unsigned, void*, unsigned, unsigned*, void*, int) {
    return 0;
}
int ComGetLastError() {
    return gComLastError;
}
