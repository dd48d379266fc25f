// The command-block transport: a 24-byte command block on OUT 0x01, a data stage, a status on IN
// 0x81; the second protocol reads a first status after the command block.

#include "MrlUSB.h"

#include "MorrowPlatform.h"
#include "MorrowUsbIds.h"
#include "UsbBackend.h"
#include "UsbLog.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kSource = "MrlUSB_libusb";

void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Lays out a data-out stage in `out`: its 12-byte header declaring `length` bytes, then the first
// `count` bytes of `data`. Answers the stage's size.
long DataOutStage(uint8_t* out, const char* data, long length, long count) {
    PutBe32(out, uint32_t(length + 8));
    out[4] = 0, out[5] = 2, out[6] = 0xB0, out[7] = 0;
    PutBe32(out + 8, 0);
    std::memcpy(out + 12, data, size_t(count));
    return 12 + count;
}

unsigned Timeout() {
    return unsigned(morrow::ScaledMs(CMrlUSB::s_timeout));
}

} // namespace

namespace mrlusb {

long ProductIdOf(const char* model) {
    if (model == nullptr || *model == '\0')
        return 0;
    if (std::strcmp(model, "MR-T4") == 0)
        return morrow::kMrT4ProductId;
    char* end = nullptr;
    const long value = std::strtol(model, &end, 10);
    return end != model && *end == '\0' && value > 0 && value <= 0xFFFF ? value : 0;
}

bool OtherStallType(long productId) {
    return std::find(std::begin(morrow::kOtherStallProductIds), std::end(morrow::kOtherStallProductIds),
                     productId) != std::end(morrow::kOtherStallProductIds);
}

} // namespace mrlusb

CMrlUSB::~CMrlUSB() {
    uninit();
}

long CMrlUSB::AddRef() {
    return ++m_ref;
}

long CMrlUSB::Release() {
    const long count = --m_ref;
    if (count <= 0) {
        delete this;
        return 0;
    }
    return count;
}

long CMrlUSB::init(char* model) {
    std::lock_guard<std::mutex> lock(m_sequence);
    return InitLocked(model);
}

long CMrlUSB::InitLocked(const char* model) {
    WriteLog("CMrlUSB::init(%s) start", model != nullptr ? model : "(null)");
    UninitLocked();
    m_protocol = -1; // nothing of the device opened before
    m_stallType = false;
    m_backend = mrlusb::CurrentBackend();
    const int status = m_backend != nullptr ? m_backend->init(&m_ctx) : MRL_USB_ERROR_OTHER;
    if (status != 0) {
        WriteLog("libusb_init() error %d", status);
        m_ctx = nullptr;
        return 1;
    }
    long protocol = -1;
    long productId = mrlusb::ProductIdOf(model);
    if (productId == 0) {
        WriteLog("search Morrow Scanner");
        void** devices = nullptr;
        const int count = m_backend->getDeviceList(m_ctx, &devices);
        if (count < 0 || devices == nullptr) {
            WriteLog("devs from libusb_get_device_list is NULL.");
            return 1;
        }
        bool failed = false;
        for (int i = 0; i < count && productId == 0; ++i) {
            MrlUsbDescriptor d{};
            if (m_backend->getDeviceDescriptor(devices[i], &d) != 0) {
                WriteLog("failed to get device descriptor");
                failed = true;
                break;
            }
            if (d.idVendor == morrow::kVendorId) {
                productId = d.idProduct;
                protocol = d.bDeviceProtocol;
            }
        }
        m_backend->freeDeviceList(devices);
        if (failed)
            return 1;
        if (productId == 0) {
            WriteLog("no morrow scanner is found.");
            return 1;
        }
    }
    m_handle = m_backend->openVidPid(m_ctx, morrow::kVendorId, uint16_t(productId));
    if (m_handle == nullptr) {
        WriteLog("libusb_open_device_with_vid_pid(0x%04lx) error", productId);
        return 1;
    }
    if (protocol < 0) {
        MrlUsbDescriptor d{};
        const int result = m_backend->getHandleDescriptor(m_handle, &d);
        if (result == 0)
            protocol = d.bDeviceProtocol;
        else
            WriteLog("error:%d", result);
    }
    if (m_backend->kernelDriverActive(m_handle, 0) == 1) {
        WriteLog("libusb_detach_kernel_driver() start");
        m_backend->detachKernelDriver(m_handle, 0);
        WriteLog("libusb_detach_kernel_driver() end");
    }
    if (const int result = m_backend->claimInterface(m_handle, 0); result != 0)
        WriteLog("libusb_claim_interface() (%s)", m_backend->errorName(result));
    m_buffer.assign(size_t(kBufferSize), 0);
    m_protocol = protocol;
    WriteLog("protocol version %ld", m_protocol);
    m_stallType = mrlusb::OtherStallType(productId);
    WriteLog("CMrlUSB::init() end");
    return 0;
}

long CMrlUSB::uninit() {
    std::lock_guard<std::mutex> lock(m_sequence);
    UninitLocked();
    return 0;
}

void CMrlUSB::UninitLocked() {
    if (m_ctx == nullptr && m_handle == nullptr && m_buffer.empty())
        return;
    WriteLog("CMrlUSB::uninit() start");
    if (m_handle != nullptr) {
        m_backend->releaseInterface(m_handle, 0);
        m_backend->close(m_handle);
        m_handle = nullptr;
    }
    if (m_ctx != nullptr) {
        m_backend->exit(m_ctx);
        m_ctx = nullptr;
    }
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    WriteLog("CMrlUSB::uninit() end");
}

long CMrlUSB::lock(long) {
    return 0;
}

long CMrlUSB::unlock() {
    return 0;
}

void CMrlUSB::ClearStall(Direction direction) {
    WriteLog("clear_stall() start");
    if (m_stallType) {
        WriteLog("clear_stall_3() start");
        m_backend->clearHalt(m_handle, morrow::kEndpointOut2);
        m_backend->clearHalt(m_handle, morrow::kEndpointIn);
        WriteLog("clear_stall_3() end");
    } else {
        WriteLog("clear_stall_1() start");
        uint8_t byte = 0;
        int moved = 0;
        if (direction == Direction::Write)
            m_backend->bulk(m_handle, morrow::kEndpointIn, &byte, 1, &moved, Timeout());
        else
            m_backend->bulk(m_handle, morrow::kEndpointOut, &byte, 0, &moved, Timeout());
        m_backend->clearHalt(m_handle, morrow::kEndpointIn);
        m_backend->clearHalt(m_handle, morrow::kEndpointOut);
        WriteLog("clear_stall_1() end");
    }
    WriteLog("clear_stall() end");
}

bool CMrlUSB::Transfer(uint8_t endpoint, uint8_t* data, long length, int place) {
    int moved = 0;
    const bool in = (endpoint & 0x80) != 0;
    const int result = m_backend->bulk(m_handle, endpoint, data, int(length), &moved, Timeout());
    if (result != 0) {
        if (in)
            WriteLog("libusb_bulk_transfer(read)  error %d", result);
        else
            WriteLog("libusb_bulk_transfer(write) error %d", result);
        ClearStall(in ? Direction::Read : Direction::Write);
        return false;
    }
    if (moved != length) {
        WriteLog("ERROR:actual!=data_size: return_size is %d, data_size is  %ld", moved, length);
        (void)place;
        return false;
    }
    return true;
}

bool CMrlUSB::FinalStatus(int place, long statusLength) {
    uint8_t status[8] = {};
    if (!Transfer(morrow::kEndpointIn, status, statusLength, place))
        return false;
    const uint32_t word = Be32(status);
    if (word == 0)
        return true;
    if (word != 2)
        WriteLog("scanner_status is %d %d %s", int(word), place, kSource);
    return false;
}

long CMrlUSB::ExecFirst(const uint8_t* block, Direction direction, char* data, long length) {
    if (!Transfer(morrow::kEndpointOut, const_cast<uint8_t*>(block), 24, __LINE__))
        return kMrlUsbFail;
    if (direction == Direction::Write) {
        const long size = DataOutStage(m_buffer.data(), data, length, length);
        if (!Transfer(morrow::kEndpointOut, m_buffer.data(), size, __LINE__))
            return kMrlUsbFail;
    } else if (direction == Direction::Read && length > 0) {
        // No data stage for no bytes: a read of none would take the status in its place.
        if (!Transfer(morrow::kEndpointIn, reinterpret_cast<uint8_t*>(data), length, __LINE__))
            return kMrlUsbFail;
    }
    return FinalStatus(__LINE__, 4) ? 0 : kMrlUsbFail;
}

long CMrlUSB::ExecSecond(const uint8_t* block, Direction direction, char* data, long length) {
    uint32_t count = 0;
    for (int sent = 0;; ++sent) {
        if (!Transfer(morrow::kEndpointOut, const_cast<uint8_t*>(block), 24, __LINE__))
            return kMrlUsbFail;
        uint8_t status[8] = {};
        if (!Transfer(morrow::kEndpointIn, status, 8, __LINE__))
            return kMrlUsbFail;
        if (status[3] & 0x80) {
            WriteLog("error(%d) %d %s", status[3] & 0x7F, __LINE__, kSource);
            return kMrlUsbFail;
        }
        const uint32_t word = Be32(status);
        count = Be32(status + 4);
        if (word == 0)
            break;
        if (word != 1)
            return kMrlUsbFail;
        if (sent >= kMaxResends) {
            WriteLog("ERROR: status 1 after %d command blocks", sent + 1);
            return kMrlUsbFail;
        }
    }
    if (direction == Direction::Write) {
        const long size = DataOutStage(m_buffer.data(), data, length, std::min<long>(length, long(count)));
        if (!Transfer(morrow::kEndpointOut, m_buffer.data(), size, __LINE__))
            return kMrlUsbFail;
    } else if (direction == Direction::Read) {
        const long readLength = std::min<long>(length, long(count));
        if (readLength > 0 &&
            !Transfer(morrow::kEndpointIn, reinterpret_cast<uint8_t*>(data), readLength, __LINE__))
            return kMrlUsbFail;
    }
    return FinalStatus(__LINE__, 8) ? 0 : kMrlUsbFail;
}

long CMrlUSB::Exec(const char* cdb, long cdbLength, Direction direction, char* data, long length) {
    if (direction == Direction::Write && length > kMaxWriteData) {
        WriteLog("ERROR: not supported command! data size = %ld", length);
        return kMrlUsbFail;
    }
    if (m_buffer.empty() || m_handle == nullptr) {
        WriteLog("ERROR:initialize failed. buffer is not allocated.");
        return kMrlUsbFail;
    }
    if (cdb == nullptr || cdbLength <= 0 || cdbLength > 12) {
        WriteLog("ERROR: command block length %ld", cdbLength);
        return kMrlUsbFail;
    }
    if (direction != Direction::None && (length < 0 || (length > 0 && data == nullptr)))
        return kMrlUsbFail;
    uint8_t block[24] = {};
    PutBe32(block, 20);
    block[5] = 1;
    block[6] = 0x90;
    std::memcpy(block + 12, cdb, size_t(cdbLength));
    return m_protocol == 0 ? ExecFirst(block, direction, data, length)
                           : ExecSecond(block, direction, data, length);
}

long CMrlUSB::exec_write(char* cdb, long cdbLength, char* data, long length) {
    try {
        std::lock_guard<std::mutex> lock(m_sequence);
        return Exec(cdb, cdbLength, Direction::Write, data, length);
    } catch (...) {
        WriteLog("ERROR: exec_write failed");
        return kMrlUsbFail;
    }
}

long CMrlUSB::read_information(char* data, long length) {
    if (data == nullptr || length < 0)
        return kMrlUsbFail;
    const long version = m_protocol;
    std::memcpy(data, &version, size_t(std::min<long>(long(sizeof version), length)));
    return 0;
}

long CMrlUSB::exec_read(char* cdb, long cdbLength, char* data, long length) {
    try {
        std::lock_guard<std::mutex> lock(m_sequence);
        if (cdb == nullptr)
            return cdbLength == 0 ? read_information(data, length) : kMrlUsbFail;
        return Exec(cdb, cdbLength, Direction::Read, data, length);
    } catch (...) {
        WriteLog("ERROR: exec_read failed");
        return kMrlUsbFail;
    }
}

long CMrlUSB::exec_none(char* cdb, long cdbLength) {
    try {
        std::lock_guard<std::mutex> lock(m_sequence);
        return Exec(cdb, cdbLength, Direction::None, nullptr, 0);
    } catch (...) {
        WriteLog("ERROR: exec_none failed");
        return kMrlUsbFail;
    }
}

long CMrlUSB::request_sense(char* buffer) {
    char cdb[6] = {0x03, 0, 0, 0, 14, 0};
    return exec_read(cdb, 6, buffer, 14);
}

long CMrlUSB::bulk_write(char* data, long length) {
    std::lock_guard<std::mutex> lock(m_sequence);
    if (m_handle == nullptr || length < 0 || (length > 0 && data == nullptr))
        return kMrlUsbFail;
    return Transfer(morrow::kEndpointOut, reinterpret_cast<uint8_t*>(data), length, __LINE__) ? 0 : kMrlUsbFail;
}

long CMrlUSB::bulk_read(char* data, long length) {
    std::lock_guard<std::mutex> lock(m_sequence);
    if (m_handle == nullptr || length < 0 || (length > 0 && data == nullptr))
        return kMrlUsbFail;
    return Transfer(morrow::kEndpointIn, reinterpret_cast<uint8_t*>(data), length, __LINE__) ? 0 : kMrlUsbFail;
}

long CMrlUSB::clear_stall_2() {
    std::lock_guard<std::mutex> lock(m_sequence);
    UninitLocked();
    return InitLocked(nullptr);
}

long CMrlEnumScanner::HasNext() {
    if (m_pids.empty()) {
        m_index = 0;
        const MrlUsbBackend* backend = mrlusb::CurrentBackend();
        void* context = nullptr;
        const int status = backend != nullptr ? backend->init(&context) : MRL_USB_ERROR_OTHER;
        if (status != 0) {
            WriteLog("libusb_init() error %d", status);
            return 0;
        }
        WriteLog("search Morrow Scanner");
        void** devices = nullptr;
        const int count = backend->getDeviceList(context, &devices);
        if (count < 0 || devices == nullptr) {
            WriteLog("devs from libusb_get_device_list is NULL.");
            backend->exit(context);
            return 0;
        }
        for (int i = 0; i < count; ++i) {
            MrlUsbDescriptor d{};
            if (backend->getDeviceDescriptor(devices[i], &d) != 0) {
                WriteLog("failed to get device descriptor");
                m_pids.clear();
                break;
            }
            if (d.idVendor == morrow::kVendorId)
                m_pids.push_back(d.idProduct);
        }
        backend->freeDeviceList(devices);
        backend->exit(context);
        return long(m_pids.size());
    }
    ++m_index;
    return m_index < m_pids.size() ? long(m_pids.size()) : 0;
}

long CMrlEnumScanner::pid() {
    return m_index < m_pids.size() ? m_pids[m_index] : 0;
}

long CMrlEnumScanner::Release() {
    delete this;
    return 0;
}
