// The simulated MR-T4: one device on a simulated bus, speaking the command-block protocol.

#include "MRT4Sim.h"
#include "MRT4SimCommands.h"
#include "Pages.h"
#include "RawPages.h"
#include "RawScan.h"
#include "Sensor.h"

#include "MorrowPlatform.h"
#include "MorrowUsbIds.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace {

uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t Be16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}
void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// A bus device reference; its address is what the device list hands out.
struct BusDevice {
    int unused = 0;
};
BusDevice g_busDevice;

struct Handle {
    unsigned generation;
};

struct Context {
    int unused = 0;
};

enum class Phase { Idle, FirstStatus, DataOut, DataIn, FinalStatus };

constexpr size_t kLogLimit = 4096;
constexpr size_t kWriteLimit = 1 << 20;

struct Device {
    std::mutex mutex;
    std::condition_variable changed;
    bool attached = false;
    bool configured = false; // a test or a scenario has set the bus up
    unsigned generation = 0;
    MRT4SimConfig config{};
    bool kernelDriver = false;
    bool claimed = false;
    int handles = 0;
    bool haltedIn = false;
    bool haltedOut = false;

    Phase phase = Phase::Idle;
    int opcode = -1;
    std::vector<uint8_t> answer; // data of a read command
    // A raw document's side is read from its page in place of a copy in `answer`: `lentSize` bytes
    // at `lent`, kept alive by the side, the spare or `lentHold` until the next command or reset.
    const uint8_t* lent = nullptr;
    size_t lentSize = 0;
    std::vector<uint8_t> lentHold;
    uint32_t accept = 0;         // bytes a write command takes
    uint32_t moved = 0;          // bytes of the data stage
    uint32_t finalStatus = 0;

    uint8_t senseKey = 0, asc = 0, ascq = 0;
    std::vector<uint8_t> lastWrite;

    std::vector<MRT4SimFault> faults;
    std::deque<MRT4SimLogEntry> log;

    // Paper: the hopper, the document in the track with its captured sides, the pocket.
    std::deque<MRT4SimDocument> hopper;
    bool inTrack = false;
    mrt4sim::Page sides[2];
    int sideCount = 0;
    std::string codeLineRead;
    int pocketed = 0;
    // The endorser: the text of the last endorser write, printed on the next document fed; what
    // each document fed through the track had printed on it, in feed order.
    std::string endorsement;
    bool endorsementPending = false;
    std::vector<std::string> printed;
    // Scan settings.
    bool duplex = false, micr = false;
    int bits = 8, samples = 1, dpi = 200;
    // Raw mode: the registers documents are read with, the last calibration scan, and a document
    // popped from the hopper whose sides are drawn once the bus lock is let go.
    mrt4sim::SideRegisters regs[2];
    mrt4sim::Page calibration;
    // A raw side's buffer once its last byte is read, lent to the next document's scan, and what
    // it and the side in the track hold.
    mrt4sim::Page spare;
    mrt4sim::RawOrigin spareOrigin, sideOrigin;
    bool drawPending = false;
    MRT4SimDocument pending{};
    // Raw mode with MICR on: the head's record of the document in the track.
    mrt4sim::Page waveform;
};

Device& Dev() {
    static Device* device = new Device; // outlives every caller at exit
    return *device;
}

bool SecondProtocol(const Device& d) {
    return d.config.protocol != 0;
}

void Log(Device& d, int kind, uint8_t endpoint, int length, int actual, int result, const uint8_t* data) {
    MRT4SimLogEntry e{};
    e.kind = kind;
    e.endpoint = endpoint;
    e.length = length;
    e.actual = actual;
    e.result = result;
    e.opcode = d.opcode;
    if (data != nullptr && actual > 0)
        std::memcpy(e.head, data, std::min<size_t>(size_t(actual), sizeof e.head));
    if (d.log.size() >= kLogLimit)
        d.log.pop_front();
    d.log.push_back(e);
}

// The first armed fault of this step, consumed; null when none fires.
bool TakeFault(Device& d, int stage, MRT4SimFault* out, bool paper = false) {
    for (auto it = d.faults.begin(); it != d.faults.end(); ++it) {
        const bool isPaper = it->kind >= MRT4SIM_FAULT_JAM;
        if (isPaper != paper || (!paper && it->stage != stage))
            continue;
        if (it->opcode != -1 && it->opcode != d.opcode)
            continue;
        if (it->skip > 0) {
            --it->skip;
            continue;
        }
        *out = *it;
        if (--it->count <= 0)
            d.faults.erase(it);
        return true;
    }
    return false;
}

void SetSense(Device& d, uint8_t key, uint8_t code, uint8_t qualifier = 0) {
    d.senseKey = key;
    d.asc = code;
    d.ascq = qualifier;
}

void DropAnswer(Device& d) {
    d.answer.clear();
    d.lent = nullptr;
    d.lentSize = 0;
    std::vector<uint8_t>().swap(d.lentHold);
}

size_t AnswerSize(const Device& d) { return d.lent != nullptr ? d.lentSize : d.answer.size(); }
const uint8_t* AnswerData(const Device& d) { return d.lent != nullptr ? d.lent : d.answer.data(); }

void Reset(Device& d) {
    d.phase = Phase::Idle;
    DropAnswer(d);
    d.accept = d.moved = 0;
}

// The length a read command asks for: the allocation length of a 6-byte block, the transfer length
// of a 10-byte one; 0 for commands without a data-in stage.
size_t RequestedLength(const uint8_t* cdb) {
    switch (cdb[0]) {
    case MRT4_OP_REQUEST_SENSE:
    case MRT4_OP_INQUIRY:
        return cdb[4];
    case MRT4_OP_READ_STATUS:
    case MRT4_OP_PAGE_INFO:
    case MRT4_OP_READ_CODE_LINE:
    case MRT4_OP_READ10:
        return size_t(cdb[6]) << 16 | size_t(cdb[7]) << 8 | cdb[8];
    default:
        return 0;
    }
}

// The first protocol's status carries no byte count, so its data stage is exactly the length the
// command asks for: the answer is cut to it or filled out with zero bytes.
void FitAnswer(Device& d, size_t length) {
    if (length == 0 || AnswerSize(d) == length)
        return;
    std::vector<uint8_t> fitted(AnswerData(d), AnswerData(d) + std::min(AnswerSize(d), length));
    fitted.resize(length, 0);
    DropAnswer(d);
    d.answer = std::move(fitted);
}

// A command block arrived: decide the data stage and the final status.
void Command(Device& d, const uint8_t* block) {
    const uint8_t* cdb = block + 12;
    d.opcode = cdb[0];
    DropAnswer(d);
    d.accept = 0;
    d.moved = 0;
    d.finalStatus = 0;
    MRT4SimFault paper{};
    if (TakeFault(d, MRT4SIM_STAGE_COMMAND, &paper, true)) {
        static const uint8_t codes[] = {MRT4_ASC_JAM, MRT4_ASC_DOUBLE_FEED, MRT4_ASC_COVER_OPEN,
                                        MRT4_ASC_NO_CARTRIDGE};
        SetSense(d, paper.kind == MRT4SIM_FAULT_COVER_OPEN || paper.kind == MRT4SIM_FAULT_NO_CARTRIDGE
                        ? MRT4_SENSE_NOT_READY
                        : MRT4_SENSE_MEDIUM_ERROR,
                 codes[paper.kind - MRT4SIM_FAULT_JAM]);
        d.finalStatus = 2;
    } else {
        switch (d.opcode) {
        case MRT4_OP_TEST_UNIT_READY:
            break;
        case MRT4_OP_REQUEST_SENSE: {
            std::vector<uint8_t> sense(MRT4_SENSE_LENGTH, 0);
            sense[0] = 0x70;
            sense[2] = d.senseKey;
            sense[7] = MRT4_SENSE_LENGTH - 8;
            sense[12] = d.asc;
            sense[13] = d.ascq;
            sense.resize(std::min<size_t>(sense.size(), cdb[4]));
            d.answer = sense;
            SetSense(d, 0, 0);
            break;
        }
        case MRT4_OP_INQUIRY: {
            std::vector<uint8_t> inquiry(MRT4_INQUIRY_LENGTH, ' ');
            inquiry[0] = 0x06; // scanner
            inquiry[1] = inquiry[2] = inquiry[3] = 0;
            inquiry[4] = MRT4_INQUIRY_LENGTH - 5;
            inquiry[5] = inquiry[6] = inquiry[7] = 0;
            std::memcpy(&inquiry[8], "MORROW", 6);
            std::memcpy(&inquiry[16], "MR-T4", 5);
            std::memcpy(&inquiry[32], "1.00", 4);
            inquiry.resize(std::min<size_t>(inquiry.size(), cdb[4]));
            d.answer = inquiry;
            break;
        }
        case MRT4_OP_WRITE10: {
            const uint32_t length = uint32_t(cdb[6]) << 16 | uint32_t(cdb[7]) << 8 | cdb[8];
            if (length > kWriteLimit) {
                SetSense(d, MRT4_SENSE_ILLEGAL_REQUEST, MRT4_ASC_INVALID_FIELD);
                d.finalStatus = 2;
            } else {
                d.accept = length;
                d.lastWrite.clear();
            }
            break;
        }
        case MRT4_OP_SET_SCAN:
            d.accept = MRT4_SCAN_LENGTH;
            break;
        case MRT4_OP_CALIBRATE:
            if (!d.config.raw) {
                SetSense(d, MRT4_SENSE_ILLEGAL_REQUEST, MRT4_ASC_INVALID_OPCODE);
                d.finalStatus = 2;
            } else {
                d.accept = MRT4_CALIBRATE_LENGTH;
            }
            break;
        case MRT4_OP_READ_STATUS: {
            std::vector<uint8_t> status(MRT4_STATUS_LENGTH, 0);
            status[0] = uint8_t(std::min<size_t>(d.hopper.size(), 255));
            status[1] = d.hopper.empty() ? 0 : 1;
            status[2] = uint8_t(d.pocketed >> 8);
            status[3] = uint8_t(d.pocketed);
            status[4] = d.inTrack ? 1 : 0;
            status[5] = d.config.raw ? 1 : 0;
            d.answer = status;
            break;
        }
        case MRT4_OP_FEED:
            if (d.inTrack) {
                SetSense(d, MRT4_SENSE_ILLEGAL_REQUEST, MRT4_ASC_SEQUENCE);
                d.finalStatus = 2;
            } else if (d.hopper.empty()) {
                SetSense(d, MRT4_SENSE_NOT_READY, MRT4_ASC_NO_MEDIUM);
                d.finalStatus = 2;
            } else {
                const MRT4SimDocument document = d.hopper.front();
                d.hopper.pop_front();
                if (document.fault == MRT4SIM_FAULT_JAM || document.fault == MRT4SIM_FAULT_DOUBLE_FEED) {
                    // The track stops; the operator takes the paper out.
                    SetSense(d, MRT4_SENSE_MEDIUM_ERROR,
                             document.fault == MRT4SIM_FAULT_JAM ? MRT4_ASC_JAM : MRT4_ASC_DOUBLE_FEED);
                    d.finalStatus = 2;
                } else if (d.config.raw) {
                    // Drawn once the bus lock is let go; until then the track holds no side.
                    d.sideCount = 0;
                    d.drawPending = true;
                    d.pending = document;
                    d.codeLineRead.clear(); // no reader on board: the host decodes the head's record
                    d.waveform = mrt4sim::Page{};
                    d.inTrack = true;
                    d.printed.push_back(d.endorsementPending ? d.endorsement : std::string());
                    d.endorsementPending = false;
                } else {
                    d.sideCount = d.duplex ? 2 : 1;
                    for (int side = 0; side < d.sideCount; ++side)
                        d.sides[side] = mrt4sim::DrawSide(document, side, d.bits, d.samples, d.dpi);
                    d.codeLineRead = d.micr ? std::string(document.codeLine, strnlen(document.codeLine,
                                                                                      sizeof document.codeLine))
                                            : std::string();
                    d.inTrack = true;
                    d.printed.push_back(d.endorsementPending ? d.endorsement : std::string());
                    d.endorsementPending = false;
                }
            }
            break;
        case MRT4_OP_PAGE_INFO:
        case MRT4_OP_READ10: {
            const int side = cdb[2];
            const bool calibration = d.config.raw && side == MRT4_SIDE_CALIBRATION && !d.calibration.data.empty();
            const bool waveform = d.config.raw && side == MRT4_SIDE_WAVEFORM && d.inTrack && !d.waveform.data.empty();
            if (!calibration && !waveform && (!d.inTrack || side < 0 || side >= d.sideCount)) {
                SetSense(d, MRT4_SENSE_ILLEGAL_REQUEST, MRT4_ASC_SEQUENCE);
                d.finalStatus = 2;
                break;
            }
            mrt4sim::Page& page = calibration ? d.calibration : waveform ? d.waveform : d.sides[side];
            if (d.opcode == MRT4_OP_PAGE_INFO) {
                std::vector<uint8_t> info(MRT4_PAGE_INFO_LENGTH, 0);
                const uint32_t fields[] = {page.width, page.height, page.sync, page.bits, page.samples,
                                           page.dpi, page.dpi, uint32_t(page.data.size())};
                for (size_t i = 0; i < 8; ++i)
                    PutBe32(&info[i * 4], fields[i]);
                d.answer = info;
                break;
            }
            const size_t offset = size_t(cdb[1]) << 24 | size_t(cdb[3]) << 16 | size_t(cdb[4]) << 8 | cdb[5];
            const size_t length = size_t(cdb[6]) << 16 | size_t(cdb[7]) << 8 | cdb[8];
            if (offset > page.data.size()) {
                SetSense(d, MRT4_SENSE_ILLEGAL_REQUEST, MRT4_ASC_INVALID_FIELD);
                d.finalStatus = 2;
                break;
            }
            const size_t count = std::min(length, page.data.size() - offset);
            const bool lend = d.config.raw && (&page == &d.sides[0] || &page == &d.sides[1]);
            if (lend) {
                d.lent = page.data.data() + offset;
                d.lentSize = count;
            } else {
                d.answer.assign(page.data.begin() + long(offset), page.data.begin() + long(offset + count));
            }
            // A raw document's side is dropped once its last byte is read; the largest buffer is kept
            // (moving a page keeps its bytes where they are).
            if (d.config.raw && !calibration && offset + count == page.data.size()) {
                if (page.data.capacity() > d.spare.data.capacity()) {
                    d.spareOrigin = &page == &d.sides[0] ? std::move(d.sideOrigin) : mrt4sim::RawOrigin{};
                    d.spare = std::move(page);
                } else if (lend) {
                    d.lentHold = std::move(page.data);
                }
                page = mrt4sim::Page{};
            }
            break;
        }
        case MRT4_OP_READ_CODE_LINE: {
            const size_t length = size_t(cdb[6]) << 16 | size_t(cdb[7]) << 8 | cdb[8];
            std::vector<uint8_t> text(d.codeLineRead.begin(), d.codeLineRead.end());
            text.push_back(0);
            text.resize(std::min(text.size(), std::min<size_t>(length, MRT4_CODE_LINE_LENGTH)));
            d.answer = text;
            break;
        }
        case MRT4_OP_POCKET:
            if (!d.inTrack) {
                SetSense(d, MRT4_SENSE_ILLEGAL_REQUEST, MRT4_ASC_SEQUENCE);
                d.finalStatus = 2;
            } else {
                d.inTrack = false;
                d.sides[0] = d.sides[1] = mrt4sim::Page{};
                d.waveform = mrt4sim::Page{};
                d.sideCount = 0;
                ++d.pocketed;
            }
            break;
        default:
            SetSense(d, MRT4_SENSE_ILLEGAL_REQUEST, MRT4_ASC_INVALID_OPCODE);
            d.finalStatus = 2;
            break;
        }
    }
    if (!SecondProtocol(d) && d.finalStatus == 0)
        FitAnswer(d, RequestedLength(cdb));
    if (SecondProtocol(d))
        d.phase = Phase::FirstStatus;
    else if (d.accept > 0)
        d.phase = Phase::DataOut;
    else if (AnswerSize(d) > 0)
        d.phase = Phase::DataIn;
    else
        d.phase = Phase::FinalStatus;
}

int WaitTimeout(Device& d, std::unique_lock<std::mutex>& lock, unsigned timeoutMs, unsigned generation) {
    d.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                       [&] { return !d.attached || d.generation != generation; });
    return !d.attached || d.generation != generation ? MRL_USB_ERROR_NO_DEVICE : MRL_USB_ERROR_TIMEOUT;
}

int StageOf(const Device& d, bool in) {
    switch (d.phase) {
    case Phase::FirstStatus: return MRT4SIM_STAGE_FIRST_STATUS;
    case Phase::DataOut:
    case Phase::DataIn: return MRT4SIM_STAGE_DATA;
    case Phase::FinalStatus: return MRT4SIM_STAGE_FINAL_STATUS;
    case Phase::Idle: break;
    }
    return in ? -1 : MRT4SIM_STAGE_COMMAND;
}

// A calibration write: the registers, and the scan it asks for (small: made under the lock).
void Calibrate(Device& d, const uint8_t* c) {
    const uint16_t request = Be16(c);
    const int rows = std::clamp(int(c[3]), 1, 64);
    const int dpi = Be16(c + 4) == 600 ? 600 : 300;
    const int samples = c[6] == 1 ? 1 : 3;
    const bool duplex = c[7] != 0;
    for (int s = 0; s < 2; ++s) {
        const uint8_t* r = c + 8 + 8 * s;
        d.regs[s].gain = std::min<int>(r[0], 78);
        d.regs[s].offset = r[1];
        for (int k = 0; k < 3; ++k)
            d.regs[s].led[k] = Be16(r + 2 + 2 * k);
    }
    if (request == 0xFFFF) {
        d.calibration = mrt4sim::Page{};
        return;
    }
    d.calibration = mrt4sim::CalibrationScan(d.regs, duplex, samples, rows, dpi, c[2] != 0);
}

// A raw document's sides, drawn with the bus lock let go and stored if the device is still the
// one the command came to.
void DrawPending(Device& d, std::unique_lock<std::mutex>& lock) {
    if (!d.drawPending)
        return;
    d.drawPending = false;
    const MRT4SimDocument document = d.pending;
    const bool duplex = d.duplex, micr = d.micr;
    const int samples = d.samples, dpi = d.dpi, generation = int(d.generation), backing = d.config.backing;
    mrt4sim::SideRegisters regs[2] = {d.regs[0], d.regs[1]};
    const bool jpeg = d.config.raw == 2;
    mrt4sim::Page spare = jpeg ? mrt4sim::Page{} : std::move(d.spare);
    mrt4sim::RawOrigin origin = jpeg ? mrt4sim::RawOrigin{} : std::move(d.spareOrigin);
    d.spare = mrt4sim::Page{};
    d.spareOrigin = mrt4sim::RawOrigin{};
    lock.unlock();
    mrt4sim::Page waveform;
    if (micr) {
        long perChannel = 0;
        waveform.data = mrt4sim::HeadWaveform(document, &perChannel);
        waveform.width = waveform.sync = uint32_t(perChannel);
        waveform.height = waveform.data.empty() ? 0 : 3;
        waveform.bits = 8;
        waveform.samples = 1;
        waveform.dpi = 0;
    }
    mrt4sim::Page raw[2];
    if (jpeg)
        for (int side = 0; side < (duplex ? 2 : 1); ++side)
            raw[side] = mrt4sim::DocumentJpeg(mrt4sim::DrawRawSide(document, side, samples, dpi, backing),
                                              regs[side], side, samples, dpi);
    else
        raw[0] = mrt4sim::ScanRawDocument(document, regs, duplex, samples, dpi, backing, std::move(spare),
                                          &origin);
    lock.lock();
    if (int(d.generation) != generation || !d.inTrack)
        return;
    d.sideCount = jpeg && duplex ? 2 : 1;
    d.sides[1] = mrt4sim::Page{};
    for (int side = 0; side < d.sideCount; ++side)
        d.sides[side] = std::move(raw[side]);
    d.sideOrigin = std::move(origin);
    d.waveform = std::move(waveform);
}

int BulkOut(Device& d, std::unique_lock<std::mutex>& lock, Handle* h, uint8_t* data, int length,
            int* transferred, unsigned timeoutMs) {
    if (d.haltedOut)
        return MRL_USB_ERROR_PIPE;
    const bool isCommand = d.phase != Phase::DataOut && length == 24;
    const int stage = isCommand ? MRT4SIM_STAGE_COMMAND : StageOf(d, false);
    if (isCommand)
        d.opcode = data[12];
    MRT4SimFault fault{};
    const bool faulted = d.phase == Phase::DataOut || isCommand ? TakeFault(d, stage, &fault) : false;
    if (faulted) {
        switch (fault.kind) {
        case MRT4SIM_FAULT_STALL:
            d.haltedOut = true;
            Reset(d);
            return MRL_USB_ERROR_PIPE;
        case MRT4SIM_FAULT_TIMEOUT: {
            Reset(d);
            return WaitTimeout(d, lock, timeoutMs, h->generation);
        }
        case MRT4SIM_FAULT_OFF_BUS:
            d.attached = false;
            d.changed.notify_all();
            return MRL_USB_ERROR_NO_DEVICE;
        case MRT4SIM_FAULT_SHORT:
            *transferred = std::max(0, length - std::max(1, fault.value));
            Reset(d);
            return 0;
        default:
            break;
        }
    }
    if (d.phase == Phase::DataOut) {
        *transferred = length;
        // The 12-byte data header: the full length + 8, block type 2, 0xB000.
        if (length < 12 || Be32(data) != d.accept + 8 || Be16(data + 4) != 2 || Be16(data + 6) != 0xB000) {
            d.haltedOut = true;
            Reset(d);
            *transferred = 0;
            return MRL_USB_ERROR_PIPE;
        }
        const uint32_t count = std::min<uint32_t>(uint32_t(length - 12), d.accept);
        d.lastWrite.assign(data + 12, data + 12 + count);
        d.moved = count;
        if (d.opcode == MRT4_OP_WRITE10) {
            const auto end = std::find(d.lastWrite.begin(), d.lastWrite.end(), uint8_t(0));
            d.endorsement.assign(d.lastWrite.begin(), end);
            d.endorsementPending = true;
        }
        if (d.opcode == MRT4_OP_CALIBRATE && count >= MRT4_CALIBRATE_LENGTH)
            Calibrate(d, data + 12);
        if (d.opcode == MRT4_OP_SET_SCAN && count >= MRT4_SCAN_LENGTH) {
            const uint8_t* scan = data + 12;
            d.duplex = scan[0] != 0;
            d.bits = scan[1] == 1 ? 1 : 8;
            d.samples = scan[2] == 3 ? 3 : 1;
            d.dpi = std::clamp(int(Be16(scan + 3)), 50, 600);
            d.micr = scan[5] != 0;
        }
        d.phase = Phase::FinalStatus;
        return 0;
    }
    if (length == 0) { // a zero-length packet ends whatever sequence was under way
        *transferred = 0;
        Reset(d);
        return 0;
    }
    if (length != 24 || Be32(data) != 20 || Be16(data + 4) != 1 || Be16(data + 6) != 0x9000 ||
        Be32(data + 8) != 0) {
        d.haltedOut = true;
        Reset(d);
        return MRL_USB_ERROR_PIPE;
    }
    *transferred = 24;
    Command(d, data);
    DrawPending(d, lock);
    return 0;
}

int BulkIn(Device& d, std::unique_lock<std::mutex>& lock, Handle* h, uint8_t* data, int length,
           int* transferred, unsigned timeoutMs) {
    if (d.haltedIn)
        return MRL_USB_ERROR_PIPE;
    if (d.phase == Phase::Idle || d.phase == Phase::DataOut)
        return WaitTimeout(d, lock, timeoutMs, h->generation); // the device has nothing to send
    const int stage = StageOf(d, true);
    MRT4SimFault fault{};
    const bool faulted = TakeFault(d, stage, &fault);
    if (faulted) {
        switch (fault.kind) {
        case MRT4SIM_FAULT_STALL:
            d.haltedIn = true;
            Reset(d);
            return MRL_USB_ERROR_PIPE;
        case MRT4SIM_FAULT_TIMEOUT:
            Reset(d);
            return WaitTimeout(d, lock, timeoutMs, h->generation);
        case MRT4SIM_FAULT_OFF_BUS:
            d.attached = false;
            d.changed.notify_all();
            return MRL_USB_ERROR_NO_DEVICE;
        default:
            break;
        }
    }
    std::vector<uint8_t> packet;
    const uint8_t* sent = nullptr; // the answer itself, else the packet
    size_t sentSize = 0;
    bool ends = false;
    switch (d.phase) {
    case Phase::FirstStatus: {
        packet.assign(8, 0);
        uint32_t word = 0;
        if (faulted && fault.kind == MRT4SIM_FAULT_STATUS)
            word = uint32_t(fault.value);
        else if (faulted && fault.kind == MRT4SIM_FAULT_ERROR_BIT)
            word = 0x80u | uint32_t(fault.value & 0x7F);
        PutBe32(packet.data(), word);
        PutBe32(packet.data() + 4, d.accept > 0 ? d.accept : uint32_t(AnswerSize(d)));
        if (word == 1)
            d.phase = Phase::Idle; // the host sends the command block again
        else if (word != 0)
            ends = true;
        else if (d.accept > 0)
            d.phase = Phase::DataOut;
        else if (AnswerSize(d) > 0)
            d.phase = Phase::DataIn;
        else
            d.phase = Phase::FinalStatus;
        break;
    }
    case Phase::DataIn:
        // Sent from the answer itself unless a fault cuts it short.
        if (faulted && fault.kind == MRT4SIM_FAULT_SHORT) {
            packet.assign(AnswerData(d), AnswerData(d) + AnswerSize(d));
        } else {
            sent = AnswerData(d);
            sentSize = AnswerSize(d);
        }
        d.moved = uint32_t(AnswerSize(d));
        d.phase = Phase::FinalStatus;
        break;
    case Phase::FinalStatus: {
        const uint32_t word = faulted && fault.kind == MRT4SIM_FAULT_STATUS ? uint32_t(fault.value) : d.finalStatus;
        packet.assign(SecondProtocol(d) ? 8 : 4, 0);
        PutBe32(packet.data(), word);
        if (SecondProtocol(d))
            PutBe32(packet.data() + 4, d.moved);
        ends = true;
        break;
    }
    default:
        break;
    }
    if (faulted && fault.kind == MRT4SIM_FAULT_SHORT)
        packet.resize(packet.size() > size_t(std::max(1, fault.value)) ? packet.size() - size_t(std::max(1, fault.value)) : 0);
    int result = 0;
    if (sent == nullptr) {
        sent = packet.data();
        sentSize = packet.size();
    }
    size_t count = sentSize;
    if (count > size_t(length)) { // the host's buffer is smaller than the packet
        count = size_t(length);
        result = MRL_USB_ERROR_OVERFLOW;
    }
    if (count > 0)
        std::memcpy(data, sent, count);
    *transferred = int(count);
    if (ends || result != 0)
        Reset(d);
    return result;
}

// --- backend table ---

int Init(void** context) {
    *context = new Context;
    return 0;
}
void Exit(void* context) {
    delete static_cast<Context*>(context);
}
int GetDeviceList(void*, void*** list) {
    Device& d = Dev();
    std::lock_guard<std::mutex> lock(d.mutex);
    void** devices = new void*[2]{nullptr, nullptr};
    int count = 0;
    if (d.attached)
        devices[count++] = &g_busDevice;
    *list = devices;
    return count;
}
void FreeDeviceList(void** list) {
    delete[] list;
}
int Describe(MrlUsbDescriptor* out) {
    Device& d = Dev();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!d.attached)
        return MRL_USB_ERROR_NO_DEVICE;
    out->idVendor = d.config.vendorId;
    out->idProduct = d.config.productId;
    out->bDeviceProtocol = d.config.protocol;
    return 0;
}
int GetDeviceDescriptor(void* device, MrlUsbDescriptor* out) {
    return device == &g_busDevice ? Describe(out) : MRL_USB_ERROR_INVALID_PARAM;
}
void* OpenVidPid(void*, uint16_t vendor, uint16_t product) {
    Device& d = Dev();
    std::lock_guard<std::mutex> lock(d.mutex);
    void* handle = nullptr;
    if (d.attached && d.config.vendorId == vendor && d.config.productId == product) {
        handle = new Handle{d.generation};
        ++d.handles;
    }
    Log(d, MRT4SIM_LOG_OPEN, 0, 0, 0, handle != nullptr ? 0 : MRL_USB_ERROR_NOT_FOUND, nullptr);
    return handle;
}

// The device behind a handle, locked; null result when it has left the bus.
bool Live(Device& d, void* handle) {
    return d.attached && static_cast<Handle*>(handle)->generation == d.generation;
}

int GetHandleDescriptor(void* handle, MrlUsbDescriptor* out) {
    Device& d = Dev();
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        if (!Live(d, handle))
            return MRL_USB_ERROR_NO_DEVICE;
    }
    return Describe(out);
}
void Close(void* handle) {
    Device& d = Dev();
    std::lock_guard<std::mutex> lock(d.mutex);
    auto* h = static_cast<Handle*>(handle);
    if (Live(d, h)) {
        d.claimed = false;
        Reset(d);
    }
    --d.handles;
    Log(d, MRT4SIM_LOG_CLOSE, 0, 0, 0, 0, nullptr);
    delete h;
}
int KernelDriverActive(void* handle, int number) {
    Device& d = Dev();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!Live(d, handle))
        return MRL_USB_ERROR_NO_DEVICE;
    return number == 0 && d.kernelDriver ? 1 : 0;
}
int DetachKernelDriver(void* handle, int number) {
    Device& d = Dev();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!Live(d, handle))
        return MRL_USB_ERROR_NO_DEVICE;
    const int result = number == 0 && d.kernelDriver ? 0 : MRL_USB_ERROR_NOT_FOUND;
    if (result == 0)
        d.kernelDriver = false;
    Log(d, MRT4SIM_LOG_DETACH_DRIVER, 0, number, 0, result, nullptr);
    return result;
}
int ClaimInterface(void* handle, int number) {
    Device& d = Dev();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!Live(d, handle))
        return MRL_USB_ERROR_NO_DEVICE;
    MRT4SimFault fault{};
    int result = 0;
    if (number != 0)
        result = MRL_USB_ERROR_NOT_FOUND;
    else if (d.kernelDriver || TakeFault(d, MRT4SIM_STAGE_CLAIM, &fault))
        result = MRL_USB_ERROR_BUSY;
    if (result == 0)
        d.claimed = true;
    Log(d, MRT4SIM_LOG_CLAIM, 0, number, 0, result, nullptr);
    return result;
}
int ReleaseInterface(void* handle, int number) {
    Device& d = Dev();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!Live(d, handle))
        return MRL_USB_ERROR_NO_DEVICE;
    const int result = number == 0 && d.claimed ? 0 : MRL_USB_ERROR_NOT_FOUND;
    d.claimed = false;
    Log(d, MRT4SIM_LOG_RELEASE, 0, number, 0, result, nullptr);
    return result;
}
int Bulk(void* handle, uint8_t endpoint, uint8_t* data, int length, int* transferred, unsigned timeoutMs) {
    Device& d = Dev();
    std::unique_lock<std::mutex> lock(d.mutex);
    *transferred = 0;
    auto* h = static_cast<Handle*>(handle);
    int result;
    if (!Live(d, h))
        result = MRL_USB_ERROR_NO_DEVICE;
    else if (length < 0 || (length > 0 && data == nullptr))
        result = MRL_USB_ERROR_INVALID_PARAM;
    else if (!d.claimed)
        result = MRL_USB_ERROR_IO;
    else if (endpoint == morrow::kEndpointOut)
        result = BulkOut(d, lock, h, data, length, transferred, timeoutMs);
    else if (endpoint == morrow::kEndpointIn)
        result = BulkIn(d, lock, h, data, length, transferred, timeoutMs);
    else
        result = MRL_USB_ERROR_NOT_FOUND;
    Log(d, endpoint & 0x80 ? MRT4SIM_LOG_BULK_IN : MRT4SIM_LOG_BULK_OUT, endpoint, length, *transferred, result,
        data);
    return result;
}
int ClearHalt(void* handle, uint8_t endpoint) {
    Device& d = Dev();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!Live(d, handle))
        return MRL_USB_ERROR_NO_DEVICE;
    int result = 0;
    if (endpoint == morrow::kEndpointIn)
        d.haltedIn = false;
    else if (endpoint == morrow::kEndpointOut)
        d.haltedOut = false;
    else if (endpoint != morrow::kEndpointOut2 ||
             std::find(std::begin(morrow::kOtherStallProductIds), std::end(morrow::kOtherStallProductIds),
                       d.config.productId) == std::end(morrow::kOtherStallProductIds))
        result = MRL_USB_ERROR_NOT_FOUND; // only the other models have a second OUT endpoint
    if (result == 0)
        Reset(d);
    Log(d, MRT4SIM_LOG_CLEAR_HALT, endpoint, 0, 0, result, nullptr);
    return result;
}
const char* ErrorName(int code) {
    switch (code) {
    case 0: return "LIBUSB_SUCCESS";
    case MRL_USB_ERROR_IO: return "LIBUSB_ERROR_IO";
    case MRL_USB_ERROR_INVALID_PARAM: return "LIBUSB_ERROR_INVALID_PARAM";
    case MRL_USB_ERROR_ACCESS: return "LIBUSB_ERROR_ACCESS";
    case MRL_USB_ERROR_NO_DEVICE: return "LIBUSB_ERROR_NO_DEVICE";
    case MRL_USB_ERROR_NOT_FOUND: return "LIBUSB_ERROR_NOT_FOUND";
    case MRL_USB_ERROR_BUSY: return "LIBUSB_ERROR_BUSY";
    case MRL_USB_ERROR_TIMEOUT: return "LIBUSB_ERROR_TIMEOUT";
    case MRL_USB_ERROR_OVERFLOW: return "LIBUSB_ERROR_OVERFLOW";
    case MRL_USB_ERROR_PIPE: return "LIBUSB_ERROR_PIPE";
    case MRL_USB_ERROR_NO_MEM: return "LIBUSB_ERROR_NO_MEM";
    default: return "LIBUSB_ERROR_OTHER";
    }
}

const MrlUsbBackend kBackend = {MRL_USB_BACKEND_VERSION,
                                "MRT4Sim",
                                Init,
                                Exit,
                                GetDeviceList,
                                FreeDeviceList,
                                GetDeviceDescriptor,
                                OpenVidPid,
                                GetHandleDescriptor,
                                Close,
                                KernelDriverActive,
                                DetachKernelDriver,
                                ClaimInterface,
                                ReleaseInterface,
                                Bulk,
                                ClearHalt,
                                ErrorName};

void AttachLocked(Device& d, const MRT4SimConfig& config) {
    d.config = config;
    d.configured = true;
    if (d.config.vendorId == 0)
        d.config.vendorId = morrow::kVendorId;
    if (d.config.productId == 0)
        d.config.productId = morrow::kMrT4ProductId;
    d.attached = true;
    ++d.generation;
    d.kernelDriver = config.kernelDriver != 0;
    d.claimed = false;
    d.haltedIn = d.haltedOut = false;
    d.opcode = -1;
    Reset(d);
    SetSense(d, 0, 0);
    d.lastWrite.clear();
    d.hopper.clear();
    d.inTrack = false;
    d.sides[0] = d.sides[1] = mrt4sim::Page{};
    d.sideCount = 0;
    d.pocketed = 0;
    d.endorsement.clear();
    d.endorsementPending = false;
    d.printed.clear();
    d.duplex = d.micr = false;
    d.bits = 8;
    d.samples = 1;
    d.dpi = 200;
    d.regs[0] = d.regs[1] = mrt4sim::SideRegisters{};
    d.calibration = mrt4sim::Page{};
    d.drawPending = false;
    d.waveform = mrt4sim::Page{};
    d.changed.notify_all();
}

} // namespace

int MRT4SimReadScenario(const std::string& text, MRT4SimConfig* config, std::vector<MRT4SimFault>* faults,
                        std::vector<MRT4SimDocument>* documents, std::string* error);
int MRT4SimReadScenarioFile(const char* path, std::string* text, std::string* error);

// The device a no-hardware run finds: the scenario's, or a factory MR-T4 on the second protocol.
struct StartUp {
    StartUp() {
        Device& d = Dev();
        MRT4SimConfig config{};
        MRT4Sim_DefaultConfig(&config);
        std::lock_guard<std::mutex> lock(d.mutex);
        if (!d.configured) // a test that set up the bus first keeps it
            AttachLocked(d, config);
    }
};

extern "C" {

__attribute__((visibility("default"))) const MrlUsbBackend* MRT4Sim_Backend(void) {
    static const bool started = [] {
        bool configured;
        {
            std::lock_guard<std::mutex> lock(Dev().mutex);
            configured = Dev().configured;
        }
        if (const char* path = morrow::SimScenarioFile(); path != nullptr && !configured) {
            char error[256] = {};
            if (MRT4Sim_LoadScenario(path, error, sizeof error) == 0)
                return true;
            std::fprintf(stderr, "MRT4Sim: scenario %s not loaded: %s\n", path, error);
        }
        StartUp();
        return true;
    }();
    (void)started;
    return &kBackend;
}

__attribute__((visibility("default"))) void MRT4Sim_DefaultConfig(MRT4SimConfig* config) {
    if (config == nullptr)
        return;
    *config = MRT4SimConfig{};
    config->vendorId = morrow::kVendorId;
    config->productId = morrow::kMrT4ProductId;
    config->protocol = 1;
}

__attribute__((visibility("default"))) int MRT4Sim_Attach(const MRT4SimConfig* config) {
    MRT4SimConfig c{};
    if (config != nullptr)
        c = *config;
    else
        MRT4Sim_DefaultConfig(&c);
    Device& d = Dev();
    std::lock_guard<std::mutex> lock(d.mutex);
    AttachLocked(d, c);
    return 0;
}

__attribute__((visibility("default"))) void MRT4Sim_Detach(void) {
    Device& d = Dev();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.attached = false;
    d.configured = true;
    d.changed.notify_all();
}

__attribute__((visibility("default"))) int MRT4Sim_AddFault(const MRT4SimFault* fault) {
    if (fault == nullptr || fault->skip < 0 || fault->count < 0)
        return -1;
    Device& d = Dev();
    std::lock_guard<std::mutex> lock(d.mutex);
    MRT4SimFault f = *fault;
    if (f.count == 0)
        f.count = 1;
    d.faults.push_back(f);
    return 0;
}

__attribute__((visibility("default"))) void MRT4Sim_ClearFaults(void) {
    Device& d = Dev();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.faults.clear();
}

__attribute__((visibility("default"))) int MRT4Sim_LogCount(void) {
    Device& d = Dev();
    std::lock_guard<std::mutex> lock(d.mutex);
    return int(d.log.size());
}

__attribute__((visibility("default"))) int MRT4Sim_LogEntry(int index, MRT4SimLogEntry* entry) {
    Device& d = Dev();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (entry == nullptr || index < 0 || size_t(index) >= d.log.size())
        return -1;
    *entry = d.log[size_t(index)];
    return 0;
}

__attribute__((visibility("default"))) void MRT4Sim_ClearLog(void) {
    Device& d = Dev();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.log.clear();
}

__attribute__((visibility("default"))) int MRT4Sim_LastWrite(uint8_t* buffer, int length) {
    Device& d = Dev();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (buffer != nullptr && length > 0)
        std::memcpy(buffer, d.lastWrite.data(), std::min<size_t>(size_t(length), d.lastWrite.size()));
    return int(d.lastWrite.size());
}

__attribute__((visibility("default"))) int MRT4Sim_AddDocument(const MRT4SimDocument* document) {
    if (document == nullptr || document->font < 0 || document->font > 1)
        return -1;
    Device& d = Dev();
    std::lock_guard<std::mutex> lock(d.mutex);
    MRT4SimDocument copy = *document;
    copy.codeLine[sizeof copy.codeLine - 1] = '\0';
    d.hopper.push_back(copy);
    return 0;
}

__attribute__((visibility("default"))) int MRT4Sim_HopperCount(void) {
    Device& d = Dev();
    std::lock_guard<std::mutex> lock(d.mutex);
    return int(d.hopper.size());
}

__attribute__((visibility("default"))) int MRT4Sim_PocketCount(void) {
    Device& d = Dev();
    std::lock_guard<std::mutex> lock(d.mutex);
    return d.pocketed;
}

__attribute__((visibility("default"))) int MRT4Sim_PrintedText(int document, char* text, int length) {
    Device& d = Dev();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (document < 0 || size_t(document) >= d.printed.size())
        return -1;
    const std::string& printed = d.printed[size_t(document)];
    if (text != nullptr && length > 0) {
        const size_t n = std::min(printed.size(), size_t(length) - 1);
        std::memcpy(text, printed.data(), n);
        text[n] = '\0';
    }
    return int(printed.size());
}

__attribute__((visibility("default"))) int MRT4Sim_OpenHandles(void) {
    Device& d = Dev();
    std::lock_guard<std::mutex> lock(d.mutex);
    return d.handles;
}

__attribute__((visibility("default"))) int MRT4Sim_LoadScenario(const char* path, char* error, int errorLength) {
    auto fail = [&](const std::string& text) {
        if (error != nullptr && errorLength > 0) {
            const size_t n = std::min(text.size(), size_t(errorLength - 1));
            std::memcpy(error, text.data(), n);
            error[n] = '\0';
        }
        return -1;
    };
    std::string text;
    std::string message;
    if (MRT4SimReadScenarioFile(path, &text, &message) != 0)
        return fail(message);
    MRT4SimConfig config{};
    std::vector<MRT4SimFault> faults;
    std::vector<MRT4SimDocument> documents;
    if (MRT4SimReadScenario(text, &config, &faults, &documents, &message) != 0)
        return fail(message);
    Device& d = Dev();
    std::lock_guard<std::mutex> lock(d.mutex);
    AttachLocked(d, config);
    d.faults = faults;
    d.hopper.assign(documents.begin(), documents.end());
    return 0;
}

} // extern "C"
