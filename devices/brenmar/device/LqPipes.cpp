// The pipe wrappers over the transport's create, close and request calls.

#include "LqPipes.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {
constexpr int32_t kOpenFailed = 62200;
constexpr int32_t kNoHandle = 6;
constexpr int32_t kNoMemory = 8;
constexpr int32_t kTransferFailed = 31;
} // namespace

namespace brm {

LqPipe::~LqPipe() {
    Close();
}

int LqPipe::Open() {
    if (handle >= 0)
        return 1;
    const int result = ComLQ220CreateFile(1, family_);
    if (result < 0) {
        handle = -1;
        lastError = kOpenFailed;
        return 0;
    }
    handle = result;
    lastError = 0;
    return 1;
}

int LqPipe::Close() {
    ComLQ220CloseFile(handle);
    handle = -1;
    lastError = 0;
    return 1;
}

int LqPipe::Call(bool in, bool bulk, char* data, unsigned length, _StrutturaParReq* request) {
    if (handle == 0) {
        lastError = kNoHandle;
        return 0;
    }
    if (request == nullptr) {
        lastError = kTransferFailed;
        return 0;
    }
    const int result = ComLQ220DeviceIoControl(passHandle_ ? handle : 0, request->wRequest,
                                               in ? data : nullptr, in ? length : 0, in ? nullptr : data,
                                               in ? 0 : length, bulk ? nullptr : &request->ctlReq,
                                               bulk ? &request->bulkReq : nullptr, -1, chunk_);
    lastError = result != 0 ? 0 : kTransferFailed;
    lastReceived = in && !bulk && result != 0 ? ComLQ220LastReceived() : 0;
    return lastError == 0 ? 1 : 0;
}

int LqPipe::TxCtlPipe(char* data, unsigned length, _StrutturaParReq* request) {
    if (handle != 0 && request != nullptr && request->wRequest > 23)
        return 0;
    return Call(false, false, data, length, request);
}

int LqPipe::RxCtlPipe(char* data, unsigned length, _StrutturaParReq* request) {
    return Call(true, false, data, length, request);
}

int LqPipe::TxBulkPipe(char* data, unsigned length, _StrutturaParReq* request) {
    return Call(false, true, data, length, request);
}

int LqPipe::RxBulkPipe(char* data, unsigned length, _StrutturaParReq* request) {
    return Call(true, true, data, length, request);
}

} // namespace brm

ScannerInterface::~ScannerInterface() {
    Close();
}

int ScannerInterface::Open() {
    if (handle >= 0)
        return 1;
    const int result = ComCreateFile(1);
    if (result < 0) {
        handle = -1;
        lastError = kOpenFailed;
        return 0;
    }
    handle = result;
    lastError = 0;
    return 1;
}

int ScannerInterface::Close() {
    ComCloseFile(handle);
    handle = -1;
    lastError = 0;
    return 1;
}

int ScannerInterface::TxCtlPipe(char* data, unsigned length) {
    if (handle == 0) {
        lastError = kNoHandle;
        return 0;
    }
    unsigned returned = 0;
    const int result = ComDeviceIoControl(handle, 1, data, length, nullptr, 0, &returned, nullptr, -1);
    lastError = result != 0 ? 0 : kTransferFailed;
    return result != 0 ? 1 : 0;
}

int ScannerInterface::RxCtlPipe(char* command, unsigned commandLength, char* answer, unsigned answerLength,
                                unsigned* received) {
    if (handle == 0) {
        lastError = kNoHandle;
        return 0;
    }
    char* scratch = new (std::nothrow) char[1024];
    if (scratch == nullptr) {
        lastError = kNoMemory;
        return 0;
    }
    unsigned got = 0;
    const int result =
        ComDeviceIoControl(handle, 1, command, commandLength, scratch, 1024, &got, nullptr, -1);
    if (result != 0) {
        const unsigned n = std::min({got, answerLength, 1024u});
        if (answer != nullptr)
            std::memcpy(answer, scratch, n);
        if (received != nullptr)
            *received = n;
        lastError = 0;
    } else {
        lastError = kTransferFailed;
    }
    delete[] scratch;
    return lastError == 0 ? 1 : 0;
}

int ScannerInterface::TxBulkPipe(char*, unsigned, unsigned*) {
    lastError = -1;
    return 0;
}

int ScannerInterface::RxBulkPipe(char*, unsigned, unsigned*) {
    lastError = -1;
    return 0;
}
