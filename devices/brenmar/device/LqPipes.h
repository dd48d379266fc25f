#pragma once
// Pipe wrappers: each scanner family's four channels (control out and in, bulk out and in) on the
// USB transport, with the family's open call and the last error of its exchanges.

#include "Lq220Transport.h"

namespace brm {

// The one design the current families share.
class LqPipe {
public:
    virtual ~LqPipe();
    int Open();
    int Close();
    int TxCtlPipe(char* data, unsigned length, _StrutturaParReq* request);
    int RxCtlPipe(char* data, unsigned length, _StrutturaParReq* request);
    int TxBulkPipe(char* data, unsigned length, _StrutturaParReq* request);
    int RxBulkPipe(char* data, unsigned length, _StrutturaParReq* request);

    int32_t handle = -1;
    int32_t lastError = 0;
    // The bytes the last control IN exchange brought.
    unsigned lastReceived = 0;

protected:
    LqPipe(int family, unsigned chunk, bool passHandle)
        : family_(family), chunk_(chunk), passHandle_(passHandle) {}

private:
    int Call(bool in, bool bulk, char* data, unsigned length, _StrutturaParReq* request);
    int family_;
    unsigned chunk_;
    bool passHandle_;
};

} // namespace brm

class ScannerBRMLq1xxInterface : public brm::LqPipe {
public:
    ScannerBRMLq1xxInterface() : LqPipe(30, 128, false) {}
};

class ScannerLQ22xInterface : public brm::LqPipe {
public:
    ScannerLQ22xInterface() : LqPipe(220, 2048, false) {}
};

class ScannerLQ23xInterface : public brm::LqPipe {
public:
    ScannerLQ23xInterface() : LqPipe(230, 2048, false) {}
};

class ScannerLQ24xInterface : public brm::LqPipe {
public:
    ScannerLQ24xInterface() : LqPipe(240, 2048, true) {}
};

// The first generation's wrapper; on this platform it never opens.
class ScannerInterface {
public:
    ScannerInterface() = default;
    virtual ~ScannerInterface();
    int Open();
    int Close();
    int TxCtlPipe(char* data, unsigned length);
    int RxCtlPipe(char* command, unsigned commandLength, char* answer, unsigned answerLength,
                  unsigned* received);
    int TxBulkPipe(char* data, unsigned length, unsigned* moved);
    int RxBulkPipe(char* data, unsigned length, unsigned* moved);

    int32_t handle = -1;
    int32_t lastError = 0;
};
