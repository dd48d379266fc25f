// The card reader: polling the scanner for a swiped card, decoding it and handing the result to the
// bridge thread, and the text the application fetches while it handles WMPAR_MAGCARD.

#include "DfdMagCard.h"
#include "SorterDevice.h"

#include "DeviceThreads.h"
#include "EventLog.h"
#include "SxConfigurationData.h"
#include "TolvanFiles.h"
#include "UsbDeviceMac.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace SXEngine {

namespace {
constexpr const char* kMagCardSource = "source/sorterdevice.cpp";
constexpr int kHubMagCard = 17;
constexpr unsigned int kStatusCardData = 0x00010000;

// Card streams are the card holder's data: owner-only whatever the umask.
int CreatePrivateFile(const char* path) {
    const int fd = tolvan::OpenRegularFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0)
        fchmod(fd, 0600);
    return fd;
}

bool WriteAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t written = write(fd, data, length);
        if (written <= 0)
            return false;
        data += written;
        length -= size_t(written);
    }
    return true;
}
} // namespace

#define CARD_LOG(kind, ...) addEntry(kMagCardSource, __LINE__, kind, __VA_ARGS__)

unsigned int MagCardStatus(int decoderError) {
    switch (decoderError) {
    case 0:
        return MagCardDecoded;
    case 2:
    case 3:
        return MagCardDecodedWithErrors;
    case 7:
        return MagCardDecodedErr7;
    default:
        // Also a decoder without its buffers (1): it decoded nothing, so the card's bits go out
        // rather than an empty text reported as decoded.
        return MagCardRawStream;
    }
}

void WriteMagCardStreamFiles(const char* folder, const char* stamp, unsigned int count,
                             const unsigned char* stream, bool* binaryShort) {
    if (binaryShort != nullptr)
        *binaryShort = false;
    char name[64];
    char path[1024];
    std::snprintf(name, sizeof name, "%s-MCStream%06u.txt", stamp, count);
    if (std::snprintf(path, sizeof path, "%s/%s", folder, name) < int(sizeof path)) {
        const int fd = CreatePrivateFile(path);
        if (fd >= 0) {
            char text[kMagCardStreamBytes * 3];
            size_t used = 0;
            for (unsigned int i = 0; i < kMagCardStreamBytes; ++i)
                used += size_t(std::snprintf(text + used, sizeof text - used, "%02X\n", unsigned(stream[i])));
            WriteAll(fd, text, used);
            close(fd);
        }
    }
    std::snprintf(name, sizeof name, "%s-MCStream%06u.bin", stamp, count);
    if (std::snprintf(path, sizeof path, "%s/%s", folder, name) < int(sizeof path)) {
        const int fd = CreatePrivateFile(path);
        if (fd >= 0) {
            const bool whole = WriteAll(fd, reinterpret_cast<const char*>(stream), kMagCardStreamBytes);
            close(fd);
            if (!whole && binaryShort != nullptr)
                *binaryShort = true;
        }
    }
}

bool SorterDevice::enableMagcardPolling(unsigned long on) {
    CARD_LOG(MESS, "enableMagcardPolling(%d)", int(on));
    if (!m_pUsbDevice->enableMagcardPolling(on)) {
        usbFailure("SorterDevice::enableMagcardPolling: UsbDevice::enableMagcardPolling failed");
        return false;
    }
    return true;
}

bool SorterDevice::getMagCardData(unsigned char* buffer, unsigned short length) {
    CARD_LOG(MESS, "getMagCardData()");
    if (buffer == nullptr || length == 0)
        return false;
    if (!m_pUsbDevice->getMagCardData(buffer, length)) {
        usbFailure("SorterDevice::getMagCardData: UsbDevice::getMagCardData failed");
        return false;
    }
    return true;
}

void SorterDevice::magCardPolling() {
    if (!isPlus() || (m_dwSorterStatus.load() & kStatusCardData) == 0)
        return;
    CARD_LOG(MESS, "MagCardPolling(): Data available");
    unsigned char stream[512] = {};
    if (!getMagCardData(stream, sizeof stream)) {
        CARD_LOG(ERROR, "GetMagCardData failed");
        return;
    }
    const unsigned int count = m_dwMagCardCount.fetch_add(1) + 1;
    if (m_pConfig->isSaveMagCardBitStreamEnabled()) {
        const char* home = cmnGetHomeDirectory();
        if (home != nullptr) {
            CMN_SYSTEM_TIME now = {};
            cmnGetUTCTime(&now);
            char stamp[40];
            std::snprintf(stamp, sizeof stamp, "%02u%02u%02u-%02u%02u%02u", unsigned(now.year), unsigned(now.month),
                          unsigned(now.day), unsigned(now.hour), unsigned(now.minute), unsigned(now.second));
            char folder[1024];
            std::snprintf(folder, sizeof folder, "%s/Documents", home);
            bool binaryShort = false;
            WriteMagCardStreamFiles(folder, stamp, count, stream, &binaryShort);
            if (binaryShort)
                CARD_LOG(ERROR, "MagCard binary bitstream writing failed.");
        }
    }
    const int decoderError = m_MagCard.SetBitStream(stream, int(kMagCardStreamBytes));
    if (decoderError != 0)
        CARD_LOG(ERROR, "MagCard bitstream decode failed. (Err=%u)", unsigned(decoderError));
    auto* record = static_cast<MagCardRecord*>(cmnMalloc(int(sizeof(MagCardRecord))));
    if (record == nullptr) {
        CARD_LOG(ERROR, "MagCard alloc failed. errNo(%s)", std::strerror(errno));
        return;
    }
    record->status = MagCardStatus(decoderError);
    if (record->status == MagCardRawStream) {
        std::memcpy(record->data, stream, sizeof record->data);
        record->length = sizeof record->data;
    } else {
        const int error = m_MagCard.GetResult(reinterpret_cast<char*>(record->data), int(sizeof record->data));
        if (error != 0) {
            CARD_LOG(ERROR, "MagCard get result failed. (Err=%u)", unsigned(error));
            cmnFree(record);
            return;
        }
        record->data[sizeof record->data - 1] = 0;
        record->length = unsigned(std::strlen(reinterpret_cast<char*>(record->data))) + 1;
    }
    if (!m_MagCardList.AddTail(_ITEM_DATA{count, record})) {
        cmnFree(record);
        return;
    }
    if (!postToBridge(kHubMagCard, count))
        CARD_LOG(ERROR, "sendMessage failed");
    CARD_LOG(MESS, "MagCard(%u) sent to bridge", count);
}

bool SorterDevice::getMagCardResultString(char* buffer, unsigned int size) {
    std::memset(buffer, 0, size);
    int event = -1;
    BridgeThread* bridge = m_pThreads != nullptr ? m_pThreads->getBridgeThread() : nullptr;
    if (bridge != nullptr)
        bridge->getActualDoc(nullptr, &event);
    if (event != kHubMagCard) {
        CARD_LOG(ERROR, "MAGCARD Invalid Bridge Event (%d)", event);
        return false;
    }
    // The bridge frees the card once its message returns: read it while the list is held.
    bool copied = false;
    const bool listed = m_MagCardList.VisitHead([&](const _ITEM_DATA& item) {
        if (item.data == nullptr) {
            CARD_LOG(ERROR, "MAGCARD Invalid buffer (%u,0x%08x)", item.id, 0u);
            return;
        }
        const auto* record = static_cast<const MagCardRecord*>(item.data);
        if (size < record->length) {
            CARD_LOG(ERROR, "MAGCARD Dest buffer short (%u < %u)", size, record->length);
            return;
        }
        std::memcpy(buffer, record->data, record->length);
        copied = true;
    });
    if (!listed)
        CARD_LOG(ERROR, "MAGCARD Empty list!");
    return copied;
}

LinkedList* SorterDevice::getMagCardList() { return &m_MagCardList; }

} // namespace SXEngine
