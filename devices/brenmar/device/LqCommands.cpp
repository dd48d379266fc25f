// The command sets of the current families over their pipe wrappers.

#include "LqCommands.h"

#include "BrmLog.h"
#include "Clock.h"
#include "Lq2Info.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace brm {

namespace {

constexpr unsigned kEepromSize = 28416;
constexpr uint16_t kCpuRegister = 0xE600;

_StrutturaParReq Request(uint16_t number) {
    _StrutturaParReq request{};
    request.wRequest = number;
    return request;
}

// Packet lengths per code 1 to 16 (0: the code builds no packet).
const uint8_t kPacketLengths[4][17] = {
    /* 1xx */ {0, 7, 4, 2, 2, 4, 0, 2, 3, 4, 4, 4, 7, 0, 0, 0, 0},
    /* 22x */ {0, 7, 2, 2, 2, 2, 2, 2, 2, 0, 4, 0, 0, 0, 0, 0, 0},
    /* 23x */ {0, 7, 2, 2, 2, 4, 0, 2, 3, 4, 4, 4, 7, 0, 0, 0, 0},
    /* 24x */ {0, 7, 2, 2, 2, 4, 0, 2, 3, 4, 4, 4, 7, 2, 3, 6, 3},
};

struct Named {
    uint8_t id;
    const char* manufacturer;
    const char* model;
};

// Copies a block into the caller's buffer, cleared first over its length.
void CopyBlock(char* buffer, unsigned length, const char* block, unsigned blockLength) {
    std::memset(buffer, 0, length);
    std::memcpy(buffer, block, std::min(length, blockLength));
}

int AnswerBlock(char* buffer, unsigned length, const char* manufacturer, const char* model,
                const char* release, const char* variant) {
    CLq2Info info(nullptr, 0);
    unsigned built = 0;
    const char* block = info.BuildInfoBuf(&built, manufacturer, model, release, "123456", 0, 0, variant);
    CopyBlock(buffer, length, block, built);
    return 1;
}

int StartupBlock(char* buffer, unsigned length) {
    return AnswerBlock(buffer, length, "No Manufacturer", "No model", "0", "Startup");
}

// The model a PCB id gives a block that names the generic device, or null to keep it.
const char* ModelByPcb(LqFamily family, uint8_t pcb) {
    static const Named k1xx[] = {{0x15, "", "Ledgerline Scanner QN 30"},
                                 {0x20, "", "Ledgerline Scanner QN 30 KF"},
                                 {0x27, "", "Ledgerline Scanner QN 30 U"},
                                 {0x28, "", "Ledgerline Scanner QN 30 KFU"}};
    static const Named k22x[] = {
        {0x09, "", "Ledgerline Scanner Lq220"}, {0x21, "", "VRK Scanner 202"}, {0x22, "", "VRK Scanner 302"}};
    static const Named k23x[] = {{0x13, "", "Ledgerline Scanner Lq230"},
                                 {0x14, "", "Ledgerline Scanner Za440"},
                                 {0x23, "", "VRK Scanner 203"}};
    static const Named k24x[] = {{0x19, "", "Ledgerline Scanner Re240"}};
    auto find = [pcb](const auto& table) -> const char* {
        for (const Named& n : table)
            if (n.id == pcb)
                return n.model;
        return nullptr;
    };
    switch (family) {
    case LqFamily::k1xx:
        return find(k1xx);
    case LqFamily::k22x:
        return find(k22x);
    case LqFamily::k23x:
        return find(k23x);
    default:
        return find(k24x);
    }
}

bool ReadFromScanner(LqFamily family, uint8_t pcb) {
    static const uint8_t k1xx[] = {0x15, 0x20, 0x27, 0x28};
    static const uint8_t k22x[] = {0x08, 0x09, 0x21, 0x22};
    static const uint8_t k23x[] = {0x13, 0x14, 0x20, 0x23};
    auto in = [pcb](const auto& ids) {
        return std::find(std::begin(ids), std::end(ids), pcb) != std::end(ids);
    };
    switch (family) {
    case LqFamily::k1xx:
        return in(k1xx);
    case LqFamily::k22x:
        return in(k22x);
    case LqFamily::k23x:
        return in(k23x);
    default:
        return pcb == 0x19;
    }
}

// A board answered from its descriptor: 1 when answered, 0 for a PID outside its list, -1 when the
// PCB id is not one of these boards.
int AnswerFromDescriptor(LqFamily family, uint8_t pcb, uint8_t pid, char* buffer, unsigned length) {
    const char* release = "99.99.99.99";
    switch (family) {
    case LqFamily::k1xx: {
        if (pcb != 0x18)
            return -1;
        const char* model = ModelByPcb(LqFamily::k1xx, pid);
        return model != nullptr ? AnswerBlock(buffer, length, "BRM Corp.", model, release, "SD") : 0;
    }
    case LqFamily::k22x:
        if (pcb == 0x1C)
            return AnswerBlock(buffer, length, "VRK Italy", "VRK Scanner 202", release, "Startup");
        if (pcb == 0x1D)
            return AnswerBlock(buffer, length, "VRK Italy", "VRK Scanner 302", release, "Startup");
        return -1;
    case LqFamily::k23x: {
        if (pcb != 0x16 && pcb != 0x17 && pcb != 0x1E)
            return -1;
        static const Named table[] = {{0x13, "BRM Corporation", "Ledgerline Scanner Lq230"},
                                      {0x14, "BRM Corporation", "Ledgerline Scanner Za440"},
                                      {0x23, "VRK srl - Italy", "VRK Scanner 203"}};
        for (const Named& n : table)
            if (n.id == pid)
                return AnswerBlock(buffer, length, n.manufacturer, n.model, release,
                                   pcb == 0x16 ? "DR" : "SD");
        return 0;
    }
    default:
        if (pcb != 0x17)
            return -1;
        return pid == 0x19
                   ? AnswerBlock(buffer, length, "BRM Corporation", "Ledgerline Scanner Re240", release, "SD")
                   : 0;
    }
}

void LogDescriptor(LqFamily family, const uint8_t* d) {
    const bool is23x = family == LqFamily::k23x;
    if (!DoLog.IsLogging(CLog::kLevelInterface))
        return;
    if (is23x)
        DoLog.Logf(CLog::kLevelInterface, "**** PCB 10:0x%02X, 11:0x%02X, 12:0x%02X, 13:0x%02X\n", d[10],
                   d[11], d[12], d[13]);
    if (d[13] != 0)
        DoLog.Logf(CLog::kLevelInterface,
                   is23x ? "23X PCB PID:0x%02X, PID:0x%02X, DID:0x%02X\n"
                         : "PCB PID:0x%02X, PID:0x%02X, DID:0x%02X\n",
                   d[10], d[13], d[12]);
    else
        DoLog.Logf(CLog::kLevelInterface, is23x ? "23X PID:0x%02X, DID:0x%02X\n" : "PID:0x%02X, DID:0x%02X\n",
                   d[10], d[12]);
}

int ReadDescriptor(LqPipe* pipe, uint8_t (&descriptor)[20]) {
    std::memset(descriptor, 0, sizeof descriptor);
    _StrutturaParReq request = Request(21);
    return pipe->RxCtlPipe(reinterpret_cast<char*>(descriptor), sizeof descriptor, &request);
}

// Up to 50 tries, 100 ms apart.
int Reopen(LqPipe* pipe) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (attempt > 0)
            SleepMs(100);
        if (pipe->Open())
            return 1;
    }
    return 0;
}

} // namespace

namespace lqcmd {

int GetInfo(LqFamily family, LqPipe* pipe, char* buffer, unsigned length,
            _USB_DEVICE_DESCRIPTOR* descriptor) {
    if (buffer == nullptr)
        return 0;
    if (family == LqFamily::k1xx) {
        std::memset(buffer, 0, length);
        length = std::min(length, 118u);
    }
    if (length > 0x10000)
        return 0;
    char* scratch = new (std::nothrow) char[length + 4 + 2]();
    if (scratch == nullptr)
        return 0;
    struct Free {
        char* p;
        ~Free() { delete[] p; }
    } freeScratch{scratch};

    uint8_t d[20];
    const bool haveDescriptor = ReadDescriptor(pipe, d) != 0;
    if (haveDescriptor) {
        if (descriptor != nullptr)
            std::memcpy(descriptor, d, 18);
        LogDescriptor(family, d);
        const uint8_t pcb = d[10];
        if (!ReadFromScanner(family, pcb)) {
            const int answered = AnswerFromDescriptor(family, pcb, d[13], buffer, length);
            return answered >= 0 ? answered : StartupBlock(buffer, length);
        }
    }
    _StrutturaParReq request = Request(16);
    request.ctlReq.wParam = 1;
    const int result = pipe->RxCtlPipe(scratch, length + 4, &request);
    char* block = scratch + 4;
    CLq2Info info(block, length);
    if (std::strncmp(info.pcModel, "Ledgerline Scanner Device", 25) != 0 || ReadDescriptor(pipe, d) == 0) {
        std::memcpy(buffer, block, length);
        return result;
    }
    const char* model = ModelByPcb(family, d[10]);
    unsigned built = 0;
    CLq2Info rebuilt(nullptr, 0);
    const char* fresh =
        rebuilt.BuildInfoBuf(&built, info.pcManufacturer, model != nullptr ? model : info.pcModel,
                             info.pcRelease, info.pcSerial, info.uiNumber5, info.uiNumber6, info.pcVariant);
    CopyBlock(buffer, length, fresh, built);
    return result;
}

int GetParam(LqPipe* pipe, unsigned short* value) {
    uint8_t answer[6] = {};
    if (!Control(pipe, true, 16, answer, sizeof answer, 3))
        return 0;
    if (value != nullptr)
        *value = uint16_t(answer[4] << 8 | answer[5]);
    return 1;
}

int Bulk(LqPipe* pipe, bool in, uint16_t wPipe, void* data, unsigned length) {
    _StrutturaParReq request = Request(in ? 40 : 39);
    request.bulkReq.wPipe = wPipe;
    return in ? pipe->RxBulkPipe(static_cast<char*>(data), length, &request)
              : pipe->TxBulkPipe(static_cast<char*>(data), length, &request);
}

int Control(LqPipe* pipe, bool in, uint16_t number, void* data, unsigned length, uint16_t wParam) {
    _StrutturaParReq request = Request(number);
    request.ctlReq.wParam = wParam;
    return in ? pipe->RxCtlPipe(static_cast<char*>(data), length, &request)
              : pipe->TxCtlPipe(static_cast<char*>(data), length, &request);
}

int SendCommand(LqFamily family, LqPipe* pipe, const unsigned char* command) {
    if (command == nullptr)
        return 0;
    const uint8_t code = command[0];
    const uint8_t length = code <= 16 ? kPacketLengths[int(family)][code] : 0;
    if (length == 0)
        return 1; // nothing to send
    uint8_t packet[7] = {0, code, command[1], command[2], command[3], command[4], command[5]};
    return Control(pipe, false, 14, packet, length);
}

int SendLongData(LqPipe* pipe, unsigned short number, unsigned char* data, unsigned length) {
    // Pieces of at most 2048 bytes; no data is one empty piece.
    int result = 1;
    unsigned done = 0;
    do {
        result = Control(pipe, false, number, data + done, std::min(2048u, length - done));
        done += 2048;
    } while (result && done < length);
    return result;
}

int CPUReset(LqPipe* pipe, unsigned char hold) {
    _StrutturaParReq request = Request(13);
    request.ctlReq.wAddress = kCpuRegister;
    return pipe->TxCtlPipe(reinterpret_cast<char*>(&hold), 1, &request);
}

int DownloadIntelHex(LqFamily family, LqPipe* pipe, _INTEL_HEX_RECORD* records) {
    if (records == nullptr)
        return 0;
    const unsigned limit = family == LqFamily::k22x ? 0x1FFF : 0x3FFF;
    for (const _INTEL_HEX_RECORD* r = records; r->Type == 0; ++r)
        if (r->Length > 16) {
            CPUReset(pipe, 1);
            return 0;
        }
    auto pass = [&](bool high) {
        for (_INTEL_HEX_RECORD* r = records; r->Type == 0; ++r) {
            if ((r->Address > limit) != high)
                continue;
            _StrutturaParReq request = Request(high ? 12 : 13);
            request.ctlReq.wAddress = r->Address;
            if (!pipe->TxCtlPipe(reinterpret_cast<char*>(r->Data), r->Length, &request)) {
                CPUReset(pipe, 1);
                return false;
            }
        }
        return true;
    };
    if (!pass(true))
        return 0;
    CPUReset(pipe, 1);
    SleepMs(100);
    return pass(false) ? 1 : 0;
}

int LoadFW(LqFamily family, LqPipe* pipe, _INTEL_HEX_RECORD* loader, _INTEL_HEX_RECORD* firmware) {
    const bool is22x = family == LqFamily::k22x;
    if (family != LqFamily::k1xx) {
        CPUReset(pipe, 1);
        if (!DownloadIntelHex(family, pipe, loader)) {
            CPUReset(pipe, 1);
            return 0;
        }
        CPUReset(pipe, 0);
        pipe->Close();
        SleepMs(is22x ? 50 : 200);
        if (!Reopen(pipe))
            return 0;
    } else {
        CPUReset(pipe, 1);
    }
    SleepMs(50);
    if (!DownloadIntelHex(family, pipe, firmware)) {
        CPUReset(pipe, 1);
        return 0;
    }
    CPUReset(pipe, 1);
    CPUReset(pipe, 0);
    pipe->Close();
    if (!is22x)
        SleepMs(200);
    return Reopen(pipe);
}

int Reset(LqPipe* pipe) {
    CPUReset(pipe, 1);
    SleepMs(100);
    CPUReset(pipe, 0);
    pipe->Close();
    return Reopen(pipe);
}

int SendFpga(LqPipe* pipe, const char* block, char* image, char* imageSD, unsigned length, uint8_t mode) {
    CLq2Info info(const_cast<char*>(block), 120);
    char* chosen = std::strncmp(info.pcVariant, "SD", 2) == 0 ? imageSD : image;
    if (chosen == nullptr)
        return 0;
    _StrutturaParReq request = Request(17);
    request.ctlReq.bMode = mode;
    return pipe->TxCtlPipe(chosen, length, &request);
}

int SaveinEeprom(LqPipe* pipe, unsigned char* data, unsigned short length) {
    const unsigned n = std::min<unsigned>(length, kEepromSize);
    return Control(pipe, false, 11, data, n) ? int(n) : 0;
}

int LoadfromEeprom(LqPipe* pipe, unsigned char* buffer, unsigned short length) {
    if (buffer == nullptr)
        return 0;
    std::memset(buffer, 0xFF, length);
    const unsigned n = std::min<unsigned>(length, kEepromSize);
    return Control(pipe, true, 10, buffer, n) ? int(n) : 0;
}

} // namespace lqcmd

} // namespace brm

using brm::LqFamily;
namespace cmd = brm::lqcmd;

// ---- The classes: each slot forwards with its family ----------------------------------------

#define LQ_SHARED_SLOTS(Class, Family)                                                                       \
    Class::~Class() {}                                                                                       \
    int Class::GetParam(unsigned short* value) {                                                             \
        return cmd::GetParam(m_pipe, value);                                                                 \
    }                                                                                                        \
    int Class::SendCommand(unsigned char* command) {                                                         \
        return cmd::SendCommand(Family, m_pipe, command);                                                    \
    }                                                                                                        \
    int Class::SendData(unsigned, unsigned char* data, unsigned length) {                                    \
        return cmd::Control(m_pipe, false, 15, data, length);                                                \
    }                                                                                                        \
    int Class::SendRs232Data(unsigned char* data, unsigned length) {                                         \
        return cmd::Control(m_pipe, false, 8, data, length);                                                 \
    }                                                                                                        \
    int Class::Reset() {                                                                                     \
        return cmd::Reset(m_pipe);                                                                           \
    }                                                                                                        \
    int Class::ReadData(unsigned kind, char* buffer, unsigned length) {                                      \
        return cmd::Control(m_pipe, true, 16, buffer, length, uint16_t(kind));                               \
    }                                                                                                        \
    int Class::ReadRs232Data(char* buffer, unsigned length) {                                                \
        return cmd::Control(m_pipe, true, 9, buffer, length);                                                \
    }                                                                                                        \
    int Class::SendDirect(char* data, unsigned length) {                                                     \
        return cmd::Control(m_pipe, false, 15, data, length);                                                \
    }                                                                                                        \
    int Class::SendDirectCommand(char* data, unsigned length) {                                              \
        return cmd::Control(m_pipe, false, 14, data, length);                                                \
    }                                                                                                        \
    int Class::LoadDescriptorsDefault() {                                                                    \
        return 1;                                                                                            \
    }                                                                                                        \
    int Class::SaveinEeprom(unsigned char* data, unsigned short length) {                                    \
        return cmd::SaveinEeprom(m_pipe, data, length);                                                      \
    }                                                                                                        \
    int Class::LoadfromEeprom(unsigned char* buffer, unsigned short length) {                                \
        return cmd::LoadfromEeprom(m_pipe, buffer, length);                                                  \
    }                                                                                                        \
    int Class::DownloadIntelHex(_INTEL_HEX_RECORD* records) {                                                \
        return cmd::DownloadIntelHex(Family, m_pipe, records);                                               \
    }                                                                                                        \
    int Class::CPUReset(unsigned char hold) {                                                                \
        return cmd::CPUReset(m_pipe, hold);                                                                  \
    }                                                                                                        \
    int Class::LoadFW(char* loader, char* firmware) {                                                        \
        return cmd::LoadFW(Family, m_pipe, reinterpret_cast<_INTEL_HEX_RECORD*>(loader),                     \
                           reinterpret_cast<_INTEL_HEX_RECORD*>(firmware));                                  \
    }

// The members the 24x, 23x and 1xx families have alike.
#define LQ_CURRENT_SLOTS(Class, Family)                                                                      \
    LQ_SHARED_SLOTS(Class, Family)                                                                           \
    int Class::GetInfo(char* buffer, unsigned length) {                                                      \
        _USB_DEVICE_DESCRIPTOR descriptor{};                                                                 \
        return GetInfo(buffer, length, descriptor);                                                          \
    }                                                                                                        \
    int Class::GetInfo(char* buffer, unsigned length, _USB_DEVICE_DESCRIPTOR& descriptor) {                  \
        return cmd::GetInfo(Family, m_pipe, buffer, length, &descriptor);                                    \
    }                                                                                                        \
    int Class::ReadMicrSamples(unsigned char* buffer, unsigned length) {                                     \
        return cmd::Bulk(m_pipe, true, 2, buffer, length);                                                   \
    }                                                                                                        \
    int Class::ReadImage(int side, unsigned char* buffer, unsigned length) {                                 \
        return cmd::Bulk(m_pipe, true, side == 0 ? 0 : 1, buffer, length);                                   \
    }                                                                                                        \
    int Class::AbortIfNotStarted() {                                                                         \
        unsigned char command[6] = {1, 0, 0, 0, 0, 0};                                                       \
        return SendCommand(command);                                                                         \
    }                                                                                                        \
    int Class::SendPrintData(char* data, unsigned length) {                                                  \
        return cmd::Bulk(m_pipe, false, 3, data, length);                                                    \
    }

Lq24xCommands::Lq24xCommands(ScannerLQ24xInterface* pipe, const char* loader) : m_pipe(pipe) {
    m_loaderFile.Append(loader);
}
LQ_CURRENT_SLOTS(Lq24xCommands, LqFamily::k24x)
int Lq24xCommands::SendLongData(unsigned short request, unsigned char* data, unsigned length) {
    return cmd::SendLongData(m_pipe, request, data, length);
}
int Lq24xCommands::LoadFPGA(char* image, char* imageSD, unsigned length, bool mode) {
    char block[120] = {};
    if (length == 0 || !GetInfo(block, sizeof block))
        return 0;
    return cmd::SendFpga(m_pipe, block, image, imageSD, length, mode ? 1 : 0);
}

Lq23xCommands::Lq23xCommands(ScannerLQ23xInterface* pipe, const char* loader) : m_pipe(pipe) {
    m_loaderFile.Append(loader);
}
LQ_CURRENT_SLOTS(Lq23xCommands, LqFamily::k23x)
int Lq23xCommands::LoadFPGA(char* image, char* imageSD, unsigned length) {
    char block[120] = {};
    if (length == 0 || !GetInfo(block, sizeof block))
        return 0;
    return cmd::SendFpga(m_pipe, block, image, imageSD, length, 0);
}

BRMLq1xxCommands::BRMLq1xxCommands(ScannerBRMLq1xxInterface* pipe, const char* loader) : m_pipe(pipe) {
    m_loaderFile.Append(loader);
}
LQ_CURRENT_SLOTS(BRMLq1xxCommands, LqFamily::k1xx)
int BRMLq1xxCommands::LoadFPGA(char* image, char* imageSD, unsigned length) {
    char block[120] = {};
    if (length == 0 || !GetInfo(block, sizeof block))
        return 0;
    return cmd::SendFpga(m_pipe, block, image, imageSD, length, 0);
}

Lq22xCommands::Lq22xCommands(ScannerLQ22xInterface* pipe, const char* loader) : m_pipe(pipe) {
    m_loaderFile.Append(loader);
}
LQ_SHARED_SLOTS(Lq22xCommands, LqFamily::k22x)
int Lq22xCommands::GetInfo(char* buffer, unsigned length) {
    return cmd::GetInfo(LqFamily::k22x, m_pipe, buffer, length, nullptr);
}
int Lq22xCommands::ReadImage(unsigned char* buffer, unsigned length) {
    if (!cmd::Control(m_pipe, false, 20, nullptr, 0))
        return 0;
    return cmd::Bulk(m_pipe, true, 1, buffer, length);
}
int Lq22xCommands::ReadMicrSamples(unsigned char* buffer, unsigned length) {
    _StrutturaParReq request{};
    request.wRequest = 19;
    request.ctlReq.wLength = uint16_t(std::min(length, 0xFFFFu));
    if (length > 0xFFFF || !m_pipe->TxCtlPipe(nullptr, 0, &request))
        return 0;
    return cmd::Bulk(m_pipe, true, 2, buffer, length);
}
int Lq22xCommands::SendPrintData(char* data, unsigned length, unsigned short value) {
    _StrutturaParReq request{};
    request.wRequest = 18;
    request.ctlReq.wValue = value;
    request.ctlReq.wIndex = uint16_t(length);
    const int announced = m_pipe->TxCtlPipe(nullptr, 0, &request);
    const int sent = cmd::Bulk(m_pipe, false, 0, data, length);
    return announced && sent ? 1 : 0;
}
int Lq22xCommands::LoadFPGA(char* image, unsigned length) {
    if (length == 0)
        return 0;
    return cmd::Control(m_pipe, false, 17, image, length);
}

BRMLq100Commands::~BRMLq100Commands() = default;
Lq202Commands::~Lq202Commands() = default;
Lq220Commands::~Lq220Commands() = default;
Lq230Commands::~Lq230Commands() = default;
Re240Commands::~Re240Commands() = default;
