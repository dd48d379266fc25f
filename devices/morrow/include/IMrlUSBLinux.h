#pragma once
// The Morrow USB transport object as MrlUSBLinux.so makes it, and its scanner enumerator. The slot
// order is the library's binary interface.

class IMrlUSBLinux {
public:
    virtual ~IMrlUSBLinux() = default;
    virtual long AddRef() = 0;
    virtual long Release() = 0;
    virtual long init(char* model) = 0;
    virtual long uninit() = 0;
    virtual long exec_write(char* cdb, long cdbLength, char* data, long length) = 0;
    virtual long exec_read(char* cdb, long cdbLength, char* data, long length) = 0;
    virtual long exec_none(char* cdb, long cdbLength) = 0;
    virtual long request_sense(char* buffer) = 0;
    virtual long lock(long timeout) = 0;
    virtual long unlock() = 0;
};

class IMrlUSBLinux2 : public IMrlUSBLinux {};

class IMrlEnumScanner {
public:
    virtual ~IMrlEnumScanner() = default;
    virtual long HasNext() = 0;
    virtual long pid() = 0;
    virtual long Release() = 0;
};

// A failed transfer, and a bad argument of a factory.
constexpr long kMrlUsbFail = static_cast<long>(0x80004005);
constexpr long kMrlUsbInvalidArg = static_cast<long>(0x80070057);

extern "C" {
using CreateMrlUSB2Fn = long (*)(IMrlUSBLinux2**);
}
