// The transport library's named exports.

#include "MrlUSB.h"
#include "UsbLog.h"

#include <new>

#define MRL_EXPORT __attribute__((visibility("default")))

extern "C" {

MRL_EXPORT long CreateMrlUSB2(IMrlUSBLinux2** out) {
    WriteLog("CreateMrlUSB2) start");
    if (out == nullptr) {
        WriteLog("ppObject is NULL");
        return kMrlUsbInvalidArg;
    }
    *out = new (std::nothrow) CMrlUSB;
    WriteLog("CreateMrlUSB2() end");
    return *out != nullptr ? 0 : kMrlUsbFail;
}

MRL_EXPORT long CreateMrlUSB(IMrlUSBLinux2** out) {
    WriteLog("CreateMrlUSB() start");
    if (out == nullptr) {
        WriteLog("ppObject is NULL");
        return kMrlUsbInvalidArg;
    }
    *out = new (std::nothrow) CMrlUSB;
    WriteLog("CreateMrlUSB() end");
    return *out != nullptr ? 0 : kMrlUsbFail;
}

MRL_EXPORT long CreateEnumScanners(IMrlEnumScanner** out) {
    if (out == nullptr)
        return kMrlUsbInvalidArg;
    *out = new (std::nothrow) CMrlEnumScanner;
    return *out != nullptr ? 0 : kMrlUsbFail;
}

MRL_EXPORT const char* Version() {
    return "1.0.11703.03001";
}

MRL_EXPORT void LogMode(long flag) {
    mrlusb::SetLogMode(flag != 0);
}

MRL_EXPORT int MrlUsbControlMsg(void*, int, int, int, int, char*, int, int) {
    WriteLog("MrlUsbControlMsg()");
    return -1;
}

MRL_EXPORT int MrlUsbGetDescriptor(void*, unsigned char, unsigned char, void*, int) {
    WriteLog("MrlUsbGetDescriptor()");
    return -1;
}

// Big-endian fields of 1 to 4 bytes at an offset of a buffer.
MRL_EXPORT unsigned long GetBYTE(const unsigned char* buffer, long offset) {
    return buffer[offset];
}
MRL_EXPORT void SetBYTE(unsigned char* buffer, long offset, unsigned long value) {
    buffer[offset] = static_cast<unsigned char>(value);
}
MRL_EXPORT unsigned long GetWORD(const unsigned char* buffer, long offset) {
    return static_cast<unsigned long>(buffer[offset]) << 8 | buffer[offset + 1];
}
MRL_EXPORT void SetWORD(unsigned char* buffer, long offset, unsigned long value) {
    buffer[offset] = static_cast<unsigned char>(value >> 8);
    buffer[offset + 1] = static_cast<unsigned char>(value);
}
MRL_EXPORT unsigned long GetTriBYTE(const unsigned char* buffer, long offset) {
    return static_cast<unsigned long>(buffer[offset]) << 16 | static_cast<unsigned long>(buffer[offset + 1]) << 8 |
           buffer[offset + 2];
}
MRL_EXPORT void SetTriBYTE(unsigned char* buffer, long offset, unsigned long value) {
    buffer[offset] = static_cast<unsigned char>(value >> 16);
    buffer[offset + 1] = static_cast<unsigned char>(value >> 8);
    buffer[offset + 2] = static_cast<unsigned char>(value);
}
MRL_EXPORT unsigned long GetDWORD(const unsigned char* buffer, long offset) {
    return static_cast<unsigned long>(buffer[offset]) << 24 | static_cast<unsigned long>(buffer[offset + 1]) << 16 |
           static_cast<unsigned long>(buffer[offset + 2]) << 8 | buffer[offset + 3];
}
MRL_EXPORT void SetDWORD(unsigned char* buffer, long offset, unsigned long value) {
    buffer[offset] = static_cast<unsigned char>(value >> 24);
    buffer[offset + 1] = static_cast<unsigned char>(value >> 16);
    buffer[offset + 2] = static_cast<unsigned char>(value >> 8);
    buffer[offset + 3] = static_cast<unsigned char>(value);
}

} // extern "C"
