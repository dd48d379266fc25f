// The device object's ink-jet printer: printer data of the next document, printer status and
// cartridge, nozzle purge, the printer data sequence and the raw ink-jet operations.

#include "SorterDevice.h"

#include "BufferManager.h"
#include "DeviceThreads.h"
#include "DrawPlace.h"
#include "EventLog.h"
#include "FontEnumerator.h"
#include "MainThreadEvents.h"
#include "MsxApp.h"
#include "SkapiException.h"
#include "StringFormat.h"
#include "UsbDeviceMac.h"
#include "cmn_gui.h"
#include "cmn_system.h"
#include "virtualendorsement.h"

#include <wx/app.h>
#include <wx/thread.h>

#include <cstring>
#include <mutex>

namespace SXEngine {

namespace {
constexpr const char* kPrinterSource = "source/sorterdevice.cpp";
constexpr unsigned int kMaxRecordBytes = 261120;
constexpr unsigned int kMaxRawBytes = 153600;
} // namespace

#define PRINTER_LOG(kind, ...) addEntry(kPrinterSource, __LINE__, kind, __VA_ARGS__)

FontEnumerator* SorterDevice::gFontEnumerator = nullptr;

void SorterDevice::getBridgeDelivery(unsigned int* docId, int* event) {
    *docId = 0;
    *event = -1;
    if (m_BridgeProbe) {
        m_BridgeProbe(docId, event);
        return;
    }
    if (m_pThreads != nullptr && m_pThreads->areThreadsStarted() && m_pThreads->getBridgeThread() != nullptr)
        m_pThreads->getBridgeThread()->getActualDoc(docId, event);
}

bool SorterDevice::onUserThread() const {
    return m_pThreads != nullptr && m_pThreads->getUserThread() != nullptr &&
           m_pThreads->getUserThread()->isCurrentThread();
}

DrawPlace SorterDevice::printerDataPlace() const {
    std::string name;
    const char* app = nullptr;
    if (wxAppConsoleBase::GetInstance() != nullptr) {
        name = std::string(wxAppConsoleBase::GetInstance()->GetAppName().utf8_str());
        app = name.c_str();
    }
    return ChooseDrawPlace(true, onUserThread(), wxIsMainThread(), app);
}

bool SorterDevice::isPrinterEnabled() { return m_bPrinterEnabled != 0; }
bool SorterDevice::isPrinterDataRequested() { return m_bPrinterDataRequested.load() != 0; }
void SorterDevice::setPrinterDataRequested(bool requested) { m_bPrinterDataRequested.store(requested ? 1 : 0); }
void SorterDevice::setPrinterDataReady(bool missing) { m_bPrinterDataReady.store(missing ? 1 : 0); }
bool SorterDevice::isAlternativePrinterData() { return (m_DeviceParameters.bPrintEnable & 0x10000u) != 0; }

bool SorterDevice::readPrinterStatus(unsigned char* buffer, unsigned int length) {
    PRINTER_LOG(MESS, "readPrinterStatus()");
    if (buffer == nullptr || length != 4 || m_pUsbDevice == nullptr)
        return false;
    if (!m_pUsbDevice->readPrinterStatus(buffer, length)) {
        usbFailure("SorterDevice::readPrinterStatus: UsbDevice::readPrinterStatus failed");
        return false;
    }
    return true;
}

bool SorterDevice::updatePrinterStatus() {
    std::memset(m_byPrinterStatus, 0, sizeof m_byPrinterStatus);
    m_bAgpWarmingAvailable.store(0);
    m_bCartridgeInserted.store(0);
    m_dwCartridgeId.store(0);
    unsigned char b[4] = {};
    if (!readPrinterStatus(b, 4))
        return false;
    std::memcpy(m_byPrinterStatus, b, 4);
    PRINTER_LOG(MESS, "CartridgeID %02x%02x%02x%02x", b[3], b[2], b[1], b[0]);
    unsigned int id = b[0] + 256u * b[1] + 65536u * (b[2] & 0x3Fu);
    m_dwCartridgeId.store(id);
    m_bAgpWarmingAvailable.store(1);
    if (id == 0) {
        m_bAgpWarmingAvailable.store(0);
        m_bCartridgeInserted.store((b[2] & 0xC0) != 0 ? 1 : 0);
    } else if (id != 0x3FFFFF) {
        m_bCartridgeInserted.store(1);
    }
    return true;
}

bool SorterDevice::getCartridgeInfo(unsigned long* inserted, unsigned int* cartridgeId) {
    if (inserted == nullptr || cartridgeId == nullptr) {
        m_dwLastError.store(323);
        return false;
    }
    if (!isPlus()) {
        *inserted = 1;
        *cartridgeId = 0;
        return true;
    }
    *inserted = 0;
    *cartridgeId = 0;
    if (updatePrinterStatus()) {
        *inserted = m_bCartridgeInserted.load() ? 1 : 0;
        if (m_bAgpWarmingAvailable.load() && (m_bCartridgeInserted.load() || getDeviceState() == DeviceOffLine))
            *cartridgeId = m_dwCartridgeId.load();
    }
    return true;
}

bool SorterDevice::sendInkjetData(unsigned long docId, unsigned int flag, _prtdata* record) {
    if (m_pUsbDevice == nullptr)
        return false;
    if (record == nullptr || record->data == nullptr || record->length == 0 || record->length > kMaxRecordBytes)
        return record != nullptr && record->length == 0 && m_bVirtualEndorsement != 0;
    PRINTER_LOG(CALL, "SendInkjetData(%d,%d,0x%08x)", int(docId), int(flag),
            unsigned(reinterpret_cast<uintptr_t>(record)));
    if (!m_pUsbDevice->sendInkjetData(docId, flag, record, isPlus() ? 1 : 0)) {
        usbFailure("sendInkjetData: UsbDevice::sendInkjetData failed");
        return false;
    }
    return true;
}

bool SorterDevice::sendInkjetData(unsigned long docId, unsigned int flag, unsigned char* data, unsigned int length) {
    if (m_pUsbDevice == nullptr || data == nullptr || length == 0 || length > kMaxRawBytes)
        return false;
    PRINTER_LOG(CALL, "SendInkjetData(%d,%d,0x%08x,%d)", int(docId), int(flag),
            unsigned(reinterpret_cast<uintptr_t>(data)), int(length));
    if (!m_pUsbDevice->sendInkjetData(docId, flag, data, length)) {
        usbFailure("sendInkjetData: UsbDevice::sendInkjetData failed");
        return false;
    }
    return true;
}

bool SorterDevice::inkjetPrint(unsigned long on) {
    if (m_pUsbDevice == nullptr)
        return false;
    if (!m_pUsbDevice->inkjetPrint(on)) {
        usbFailure("inkjetPrint: UsbDevice::inkjetPrint failed");
        return false;
    }
    return true;
}

bool SorterDevice::writeInkjetBuffer(unsigned int index, unsigned char* data, unsigned int value) {
    if (m_pUsbDevice == nullptr)
        return false;
    if (!m_pUsbDevice->writeInkjetBuffer(index, data, value)) {
        usbFailure("SorterDevice::writeInkjetBuffer: UsbDevice::writeInkjetBuffer failed");
        return false;
    }
    return true;
}

bool SorterDevice::purgePrinter(unsigned int mode) {
    PRINTER_LOG(CALL, "PurgePrinter(%u)", mode);
    const unsigned int firings = mode == 1 ? 15 : mode == 2 ? 200 : 1;
    if (!m_Equipment.bAgpEndorser || m_Equipment.byPrinterType != 1)
        return true;
    std::vector<unsigned char> column(4096, 0);
    std::memset(column.data(), 0xFF, 44); // one column, every nozzle on
    _prtdata record{0, column.data(), 4096, firings * 300, 0, 0};
    bool result = sendInkjetData(0, 0, &record);
    record = _prtdata{0, column.data(), 4096, 0, 0, 0};
    result = sendInkjetData(0, 0, &record) && result;
    if (!result)
        PRINTER_LOG(ERROR, "sendInkjetData failed");
    for (unsigned int i = 0; i < firings; ++i) {
        if (firings > 1)
            cmnSleep(25);
        result = inkjetPrint(1);
        cmnSleep(3);
        result = inkjetPrint(0) && result;
        cmnSleep(25);
        if (!result)
            PRINTER_LOG(ERROR, "inkjetPrint failed");
    }
    result = firmwareSwitchAlign();
    if (!result)
        PRINTER_LOG(ERROR, "firmwareSwitchAlign failed");
    return result;
}

void SorterDevice::resetPrinterSequence() {
    PRINTER_LOG(CALL, "resetPrinterSequence(0x%08x,%d)", unsigned(m_DeviceParameters.bPrintEnable),
            int(m_bPrinterDataReady.load()));
    if (!firmwareSwitchAlign())
        PRINTER_LOG(ERROR, "UsbDevice:firmwareSwitchAlign failed");
    if (m_pBufferManager != nullptr)
        m_pBufferManager->PrinterBuffersReset();
    virtualEndorsementListReset(&m_VEQueue);
    virtualEndorsementListReset(&m_VEPendingList);
    m_bPrinterDataReady.store(0);
    m_bPrinterDataRequested.store(0);
    m_bVEDataReady.store(0);
}

int SorterDevice::sendQueued(unsigned int flag, uintptr_t* address) {
    if (m_pBufferManager == nullptr)
        return -1;
    unsigned char* data = nullptr;
    int length = 0;
    _prtdata record{};
    if (!m_pBufferManager->PrinterBuffersGet(&data, &length, &record, m_bVirtualEndorsement))
        return -1;
    m_bPrinterDataReady.store(0);
    record.data = data;
    record.length = unsigned(length);
    if (m_bVirtualEndorsement) {
        // Nothing reaches the heads: the record only keeps the scanner's sequence.
        record.length = 0;
        record.printWidth = record.printLength = record.textOffset = 0;
        record.documentId = m_bDotrixEnabled ? m_dwCurrentDocID : 0;
    }
    if (address != nullptr)
        *address = reinterpret_cast<uintptr_t>(data);
    return sendInkjetData(record.documentId, flag, &record) ? 1 : -2;
}

bool SorterDevice::sendQueuedPrinterData(unsigned int flag) { return sendQueued(flag, nullptr) == 1; }

int SorterDevice::takePrinterDataHook(uintptr_t* address) {
    if (!m_bPrinterDataReady.load())
        return 0;
    m_bPrinterDataReady.store(0);
    m_bVEDataReady.store(0);
    setPollingNow();
    return sendQueued(0, address);
}

unsigned int SorterDevice::printHeightFeature() const {
    unsigned char kind = !m_Equipment.bAgpEndorser ? 0 : (m_Equipment.byPrinterType != 0 ? 1 : 2);
    return HeadGeometry::forPrinter(kind, 0, 3, 0).bitmapRows;
}

unsigned int SorterDevice::getPrinterBitmapRows() {
    unsigned char kind = !m_Equipment.bAgpEndorser ? 0 : (m_Equipment.byPrinterType != 0 ? 1 : 2);
    return HeadGeometry::forPrinter(kind, m_dwAgpLines.load(), 3, 0).bitmapRows;
}

bool SorterDevice::printerSequenceExpected() const {
    const unsigned int state = getDeviceState();
    return (state == DeviceOnLine && !m_bDotrixEnabled) ||
           (state == DeviceFeeding && m_bPrinterDataRequested.load() != 0);
}

bool SorterDevice::sendPrinterDataDotrix(unsigned int, SKAPI_FONT* font, char* text, unsigned int textPos, char* bmp,
                                         unsigned int bmpPos, unsigned int bmpSource) {
    unsigned int bridgeDoc = 0;
    int event = -1;
    getBridgeDelivery(&bridgeDoc, &event);
    bool accepted;
    if (event == 2 || event == 7) {
        accepted = bridgeDoc != 0;
        if (!accepted)
            PRINTER_LOG(ERROR, "PRT Invalid Bridge ID (%u)", bridgeDoc);
    } else {
        accepted = getDeviceState() == DeviceOnLine && !m_bDotrixEnabled;
        if (!accepted)
            PRINTER_LOG(ERROR, "PRT Invalid Bridge Event (%d)", event);
    }
    if (!accepted)
        return false;
    if (m_bVirtualEndorsement) {
        PRINTER_LOG(ERROR, "PRINTER Invalid call. Virtual endorsement is enabled (%d)", int(m_bVirtualEndorsement));
        m_dwLastError.store(321);
        return false;
    }
    if (!cmnWxDrawingAvailable()) {
        // Checked before any toolkit call: without a display nothing can be drawn.
        PRINTER_LOG(ERROR, "PRINTER no display is available: printer data cannot be rendered");
        m_dwLastError.store(321);
        return false;
    }
    const unsigned char kind = !m_Equipment.bAgpEndorser ? 0 : (m_Equipment.byPrinterType != 0 ? 1 : 2);
    const unsigned char quality = m_PrintQuality == 0 ? 2 : m_PrintQuality == 1 ? 3 : m_PrintQuality == 2 ? 1 : 3;
    std::lock_guard<std::recursive_mutex> drawing(DrawingLock());
    std::unique_ptr<StringFormat> renderer;
    try {
        renderer = std::make_unique<StringFormat>(mEventLog, kind, m_dwAgpLines.load(), quality, m_byRenderCycle);
    } catch (const SkapiException&) {
        PRINTER_LOG(ERROR, "StringFormat constructor failed");
        m_dwLastError.store(321);
        return false;
    }
    m_byRenderCycle = m_byRenderCycle >= 2 ? 0 : m_byRenderCycle + 1;

    if (!printerSequenceExpected()) {
        PRINTER_LOG(ERROR, "PRINTER data sequence wrong");
        m_dwLastError.store(321);
        return false;
    }
    if (m_bPrinterDataReady.load()) {
        m_dwLastError.store(321);
        PRINTER_LOG(ERROR, "PRINTER data already sent (%d)", int(m_bPrinterDataReady.load()));
        if (getDeviceState() == DeviceOnLine && !m_bPrinterDataRequested.load()) {
            m_bPrinterDataReady.store(0);
            if (m_pBufferManager != nullptr)
                m_pBufferManager->PrinterBuffersReset();
        }
        return false;
    }
    m_bPrinterDataRequested.store(0);
    if (m_PrinterOverrides[0].dwOverridden == 1)
        text = m_PrinterOverrides[0].data.szValue;
    if (m_PrinterOverrides[1].dwOverridden == 1)
        textPos = m_PrinterOverrides[1].data.dwValue;
    if (bmpSource == 0 && m_PrinterOverrides[2].dwOverridden == 1)
        bmp = m_PrinterOverrides[2].data.szValue;
    if (m_PrinterOverrides[3].dwOverridden == 1)
        bmpPos = m_PrinterOverrides[3].data.dwValue;

    unsigned int length = 0, drops = 0, printLength = 0, printOffset = 0;
    const unsigned int start = cmnGetTickCount();
    unsigned char* buffer =
        m_bTrailingEdge ? renderer->createPrinterDataTrailingEdge(font, gFontEnumerator, text, textPos, bmp, bmpPos,
                                                                  bmpSource, &length, 0, 0, &drops, &printLength,
                                                                  &printOffset)
                        : renderer->createPrinterData(font, gFontEnumerator, text, textPos, bmp, bmpPos, bmpSource,
                                                      &length, 0, 0, &drops, &printLength, &printOffset);
    PRINTER_LOG(MESS, "PRINTER Format Dly %lld ms", (long long)(cmnGetTickCount() - start));
    if (buffer == nullptr) {
        PRINTER_LOG(ERROR, "PRINTER Buffer not valid");
        m_dwLastError.store(321);
        return false;
    }
    _prtdata record{m_bDotrixEnabled ? bridgeDoc : 0, nullptr, length, drops, printLength, printOffset};
    bool queued = m_pBufferManager != nullptr && m_pBufferManager->PrinterBuffersAdd(buffer, int(length), &record);
    if (queued)
        m_bPrinterDataReady.store(1);
    PRINTER_LOG(MESS, "PRINTER ID %u Data Add (0x%08x,0x%08x)", m_dwNextDocID.load(), unsigned(reinterpret_cast<uintptr_t>(buffer)),
            unsigned(reinterpret_cast<uintptr_t>(&record)));
    cmnFree(buffer);
    if (!queued)
        m_dwLastError.store(321);
    return queued;
}

} // namespace SXEngine
