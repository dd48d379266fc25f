// The simulated LQ scanner: boards on a bus, their vendor requests, faults and the request log.

#include "LQScannerSim.h"

#include "BrenmarPlatform.h"
#include "BrenmarUsbBackend.h"
#include "BrenmarUsbIds.h"
#include "CheckedFile.h"
#include "SimDocument.h"
#include "SimScenario.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr uint32_t kInternalSize = 0x4000;
constexpr uint32_t kExternalSize = 0x10000;
constexpr uint16_t kCpuRegister = 0xE600;
constexpr int kReenumerateMs = 300;
constexpr size_t kLogLimit = 100000;

SteadyClock::duration Scaled(int ms) {
    return std::chrono::microseconds(int64_t(ms) * 1000 / brenmar::TimeScale());
}

enum class Stage { Bare, Loader, Firmware };

// A document's way through the track, on the library's time scale (milliseconds).
constexpr int kPickMs = 50;          // from the arm to the document taken
constexpr int kMsPerInch = 20;       // travel past the MICR head and the cameras
constexpr int kMicrLagMs = 10;       // from the trailing edge at the head to the samples ready
constexpr int kImagesLagMs = 30;     // ... to both images in the image memory
constexpr int kDoubleFeedMs = 10;    // from the pick to the double-feed sensors
constexpr int kLeaveMs = 100;        // from the pocket decision to out of the track
constexpr int kFeedTimeoutMs = 500;  // an arm that finds the hopper empty gives up
constexpr size_t kPrintLimit = 61340; // the print data of one document
constexpr uint16_t kFirstFrontLine = 8; // where a document's lines start in the image memories
constexpr uint16_t kFirstRearLine = 24;

// Slot flags of the 24x and 23x status record, and the VU30's error bits of status byte 0.
constexpr uint16_t kNotTaken = 0x0001, kFrontImage = 0x0004, kRearImage = 0x0008, kMicrReady = 0x0010,
                   kLeft = 0x0100, kDoubleFed = 0x0400, kJammed = 0x0800;
constexpr uint8_t kVuFranker = 0x20, kVuDoubleFeed = 0x40, kVuJam = 0x80;

// One arm and the document it took.
struct TrackEntry {
    enum class At { Armed, Moving, Waiting, Leaving, Out, Stopped, NotTaken } at = At::Armed;
    uint8_t number = 0; // 24x and 23x
    LQScannerSimDocument document{};
    bool leftEdgeFirst = true;
    SteadyClock::time_point armedAt{}, pickedAt{}, doneAt{}, leaveAt{};
    bool decided = false;
    SteadyClock::time_point decidedAt{};
    uint16_t flags = 0;
    uint8_t errors = 0; // VU30
    lqsim::Acquisition front, rear;
    // What the ink-jet head printed on its rear; null: nothing.
    std::shared_ptr<const lqsim::Print> print;
    // The scanner streams the front while the document passes (scan configuration special mode 2).
    bool streaming = false;
    uint16_t pixels = 0;
    uint32_t lines = 0;
    std::vector<uint8_t> micr;
    uint32_t micrCount = 0;
    bool doubleFeedGoesOn = false; // as the scan configuration said at the pick
    // VU30 armed with code 0 (the host's scan mode 2): once read, the document stays in the
    // scanner for a second pass, which the next arm takes instead of a document from the hopper.
    bool held = false;
};

struct Fault {
    LQScannerSimFault script;
    uint32_t seen = 0;
    uint32_t fired = 0;
};

// Bytes waiting on a bulk IN pipe; reads take them from the front. A drawn page is shared, not
// copied.
class ByteQueue {
public:
    void Assign(lqsim::Lines bytes) {
        data_ = std::move(bytes);
        at_ = 0;
    }
    void Assign(std::vector<uint8_t> bytes) { Assign(std::make_shared<const std::vector<uint8_t>>(std::move(bytes))); }
    void Clear() { Assign(lqsim::Lines{}); }
    void Append(const uint8_t* bytes, size_t length) {
        std::vector<uint8_t> joined;
        if (data_ != nullptr)
            joined.assign(data_->begin() + long(at_), data_->end());
        joined.insert(joined.end(), bytes, bytes + length);
        Assign(std::move(joined));
    }
    bool Empty() const { return data_ == nullptr || at_ == data_->size(); }
    // Moves up to `length` bytes out; their number.
    size_t Take(uint8_t* out, size_t length) {
        const size_t n = Empty() ? 0 : std::min(length, data_->size() - at_);
        if (n > 0)
            std::memcpy(out, data_->data() + at_, n);
        at_ += n;
        return n;
    }

private:
    lqsim::Lines data_;
    size_t at_ = 0;
};

struct Board {
    uint32_t id = 0;
    LQScannerSimConfig config{};
    uint16_t productId = 0;
    Stage stage = Stage::Firmware;
    bool onBus = true;
    SteadyClock::time_point returnAt{};
    uint32_t generation = 1;
    uint32_t enumerations = 1;
    bool cpuHeld = false;
    bool programWritten = false;
    std::vector<uint8_t> internal = std::vector<uint8_t>(kInternalSize, 0);
    std::vector<uint8_t> external = std::vector<uint8_t>(kExternalSize, 0);
    std::vector<uint8_t> eeprom = std::vector<uint8_t>(LQSCANNERSIM_EEPROM_SIZE, 0xFF);
    uint32_t eepromPointer = 0;
    std::deque<uint8_t> rs232;
    // The double-feed sensors' PWM values of the last command 5.
    uint8_t thicknessPwm[2] = {0x40, 0x40};
    std::map<uint8_t, ByteQueue> bulkIn;
    // Every byte received on 0x01, in pieces of fixed room so that no piece moves as more come.
    struct PrintData {
        static constexpr size_t kPiece = size_t(1) << 20;
        std::vector<std::vector<uint8_t>> pieces;
        size_t size = 0;
        void Append(const uint8_t* data, size_t length) {
            while (length > 0) {
                if (pieces.empty() || pieces.back().size() == kPiece) {
                    pieces.emplace_back();
                    pieces.back().reserve(kPiece);
                }
                std::vector<uint8_t>& last = pieces.back();
                const size_t n = std::min(length, kPiece - last.size());
                last.insert(last.end(), data, data + n);
                data += n;
                length -= n;
                size += n;
            }
        }
        // The first `length` bytes to `to`.
        void CopyOut(uint8_t* to, size_t length) const {
            for (const std::vector<uint8_t>& piece : pieces) {
                if (length == 0)
                    break;
                const size_t n = std::min(length, piece.size());
                std::memcpy(to, piece.data(), n);
                to += n;
                length -= n;
            }
        }
    } printData;
    // The print the head puts on each document armed from now on: the print data received since the
    // last print request (descriptor 0x27), in the print mode of the last command 0x10.
    std::vector<uint8_t> print;
    uint8_t printMode = 1; // 1 text lines in 2-byte columns, 0 the graphic head's 20-byte columns
    // Long data received on wIndex 6 and 7, each since its opening descriptor (0x28, 0xFF00 with 1).
    std::vector<uint8_t> longData[2];
    uint32_t fpgaBytes = 0;
    uint16_t fpgaMode = 0;
    std::string release;
    bool powerOn = true;
    uint32_t conditions = 0;
    std::map<uint16_t, std::vector<uint8_t>> descriptors;
    std::vector<Fault> faults;
    std::deque<LQScannerSimDocument> hopper;
    std::deque<TrackEntry> track; // oldest first
    // A VU30's document held for its second pass, taken by the next arm before the hopper.
    std::optional<LQScannerSimDocument> again;
    SteadyClock::time_point trackFreeAt{};
    // Lines an image request asked for, drawn once the bus lock is released.
    struct Drawing {
        bool pending = false;
        LQScannerSimDocument document{};
        lqsim::Acquisition acquisition;
        std::shared_ptr<const lqsim::Print> print;
        bool front = true, leftEdgeFirst = true;
        uint32_t documentLine = 0, first = 0, end = 0, firstByte = 0, endByte = 0;
        bool topDown = false;
        bool half = false; // 23x: every other line and every other byte
    } drawing;
    // The front of a document that streams: lines are sent on as they are acquired.
    struct Stream {
        bool active = false;
        uint8_t number = 0;
        uint32_t next = 0, firstByte = 0, endByte = 0;
        bool topDown = false;
    } stream;
};

struct Ref {
    uint32_t id;
    uint32_t generation;
};

struct Sim {
    std::mutex mutex;
    std::map<uint32_t, std::unique_ptr<Board>> boards;
    uint32_t nextId = 1;
    int openHandles = 0;
    int contextEnds = 0;        // calls of the table's exit
    int openAtContextEnd = -1;  // open handles at the last of them
    std::vector<LQScannerSimRequest> log;
};

Sim& S() {
    // Kept at the process's end, for a host's threads and static destructors still calling in;
    // destroyed when the simulator is unloaded (KeptAtExit.cpp).
    static Sim sim;
    return sim;
}

void Move(Board& b, SteadyClock::time_point now);

// Brings back boards whose re-enumeration time has passed and moves the documents on. Called with
// the lock held.
void Advance(Sim& sim) {
    const auto now = SteadyClock::now();
    for (auto& [id, board] : sim.boards) {
        if (!board->onBus && board->returnAt != SteadyClock::time_point{} && now >= board->returnAt) {
            board->onBus = true;
            board->returnAt = {};
            ++board->enumerations;
        }
        Move(*board, now);
    }
}

Board* Find(Sim& sim, uint32_t id) {
    auto it = sim.boards.find(id);
    return it == sim.boards.end() ? nullptr : it->second.get();
}

// The board a reference or handle names, when it is still the same arrival.
Board* Live(Sim& sim, const Ref* ref) {
    if (ref == nullptr)
        return nullptr;
    Advance(sim);
    Board* board = Find(sim, ref->id);
    return board != nullptr && board->onBus && board->generation == ref->generation ? board : nullptr;
}

uint16_t OwnProduct(const LQScannerSimConfig& c) {
    if (c.productId != 0)
        return c.productId;
    switch (c.board) {
    case LQSCANNERSIM_BOARD_RE240:
        return c.firmware ? 0x19 : 0x17;
    case LQSCANNERSIM_BOARD_VU30:
        return c.firmware ? c.pid : 0x18;
    case LQSCANNERSIM_BOARD_23X:
        return 0x13;
    default:
        return 0x0D;
    }
}

void Log(Sim& sim, uint32_t device, int bulk, uint8_t type, uint8_t request, uint16_t value, uint16_t index,
         uint32_t length, int result, const uint8_t* data, uint32_t dataLength) {
    if (sim.log.size() >= kLogLimit)
        return;
    LQScannerSimRequest entry{};
    entry.device = device;
    entry.bulk = bulk;
    entry.requestType = type;
    entry.request = request;
    entry.value = value;
    entry.index = index;
    entry.length = length;
    entry.result = result;
    entry.dataLength = data != nullptr ? std::min<uint32_t>(dataLength, sizeof entry.data) : 0;
    if (entry.dataLength > 0)
        std::memcpy(entry.data, data, entry.dataLength);
    sim.log.push_back(entry);
}

// The first scripted fault that takes this request, counted.
const Fault* TakeFault(Board& board, int bulk, uint8_t request, uint16_t index, uint8_t endpoint) {
    for (Fault& f : board.faults) {
        if (f.script.kind == LQSCANNERSIM_FAULT_EEPROM_LOST || f.script.bulk != bulk)
            continue;
        if (bulk ? f.script.endpoint != endpoint
                 : (f.script.request != request || (f.script.index >= 0 && f.script.index != index)))
            continue;
        if (f.seen++ < f.script.skip)
            continue;
        if (f.script.count != 0 && f.fired >= f.script.count)
            continue;
        ++f.fired;
        return &f;
    }
    return nullptr;
}

bool EepromLost(const Board& board) {
    return std::any_of(board.faults.begin(), board.faults.end(),
                       [](const Fault& f) { return f.script.kind == LQSCANNERSIM_FAULT_EEPROM_LOST; });
}

bool IsVu30(const Board& b) {
    return b.config.board == LQSCANNERSIM_BOARD_VU30;
}

lqsim::Family FamilyOf(const Board& b) {
    return IsVu30(b) ? lqsim::Family::k1xx
                     : b.config.board == LQSCANNERSIM_BOARD_23X ? lqsim::Family::k23x : lqsim::Family::k24x;
}

const std::vector<uint8_t>* Descriptor(const Board& b, uint16_t id) {
    auto it = b.descriptors.find(id);
    return it == b.descriptors.end() ? nullptr : &it->second;
}

// ---- Documents in the track -------------------------------------------------------------------

using At = TrackEntry::At;

// A stopped document, a VU30 error or a double feed seen without stopping, until cleared.
bool ErrorStands(const Board& b) {
    return std::any_of(b.track.begin(), b.track.end(), [](const TrackEntry& e) {
        return e.at == At::Stopped || e.errors != 0 || (e.flags & kDoubleFed) != 0;
    });
}

bool AnyAt(const Board& b, At at) {
    return std::any_of(b.track.begin(), b.track.end(), [at](const TrackEntry& e) { return e.at == at; });
}

void Decide(TrackEntry& e, SteadyClock::time_point when) {
    if (!e.decided) {
        e.decided = true;
        e.decidedAt = when;
    }
}

// Whether the 24x and 23x scan configuration's double-feed mode is 2, detection without stopping.
// Any other mode, no record and the VU30 stop the pair at the sensors.
bool DoubleFeedGoesOn(const Board& b) {
    const std::vector<uint8_t>* scan = Descriptor(b, 0x23);
    return !IsVu30(b) && scan != nullptr && scan->size() >= 4 + 3 && (*scan)[4 + 2] == 2;
}

// The document leaves the hopper: its sides are acquired as the host's records last asked.
void Pick(Board& b, TrackEntry& e, SteadyClock::time_point when) {
    if (b.again) {
        e.document = *b.again;
        b.again.reset();
    } else {
        e.document = b.hopper.front();
        b.hopper.pop_front();
        if (e.document.fault == LQSCANNERSIM_DOC_DOUBLE_FEED && !b.hopper.empty())
            b.hopper.pop_front(); // taken with it
    }
    e.doubleFeedGoesOn = DoubleFeedGoesOn(b);
    e.at = At::Moving;
    e.pickedAt = when;
    // The 24x and 23x take a document left edge first, the VU30 right edge first unless turned; a
    // turned document on the 23x goes right edge first.
    const bool turned = e.document.reversed != 0;
    e.leftEdgeFirst = IsVu30(b) ? turned : b.config.board == LQSCANNERSIM_BOARD_23X ? !turned : true;
    const lqsim::Family family = FamilyOf(b);
    e.front = lqsim::AcquisitionOf(family, true, Descriptor(b, 0x22), Descriptor(b, 0x23));
    e.rear = lqsim::AcquisitionOf(family, false, Descriptor(b, 0x22), Descriptor(b, 0x23));
    const std::vector<uint8_t>* scan = Descriptor(b, 0x23);
    e.streaming = family == lqsim::Family::k24x && scan != nullptr && scan->size() >= 4 + 7 && (*scan)[4 + 6] == 2;
    const double inches = e.document.length / 254.0;
    e.doneAt = when + Scaled(int(inches * kMsPerInch));
}

void Stop(Board& b, TrackEntry& e, SteadyClock::time_point when, uint16_t flag, uint8_t error) {
    e.at = At::Stopped;
    if (IsVu30(b))
        e.errors |= error;
    else
        e.flags |= flag;
    b.trackFreeAt = when;
}

void Move(Board& b, SteadyClock::time_point now) {
    for (size_t i = 0; i < b.track.size(); ++i) {
        TrackEntry& e = b.track[i];
        if (e.at == At::Armed) {
            const auto due = std::max(e.armedAt + Scaled(kPickMs), b.trackFreeAt);
            if (now < due || AnyAt(b, At::Moving) || ErrorStands(b))
                continue;
            if (b.again || !b.hopper.empty()) {
                Pick(b, e, due);
            } else if ((b.conditions & LQSCANNERSIM_COND_FEED_WAITS) == 0 &&
                       now >= e.armedAt + Scaled(kFeedTimeoutMs)) {
                // Given up: the 24x and 23x mark the arm not taken; the VU30 only stops waiting.
                e.at = At::NotTaken;
                if (!IsVu30(b))
                    e.flags |= kNotTaken;
                continue;
            } else {
                continue;
            }
        }
        if (e.at == At::Moving) {
            const auto half = e.pickedAt + (e.doneAt - e.pickedAt) / 2;
            if (e.document.fault == LQSCANNERSIM_DOC_DOUBLE_FEED && now >= e.pickedAt + Scaled(kDoubleFeedMs)) {
                if (!e.doubleFeedGoesOn) {
                    Stop(b, e, e.pickedAt + Scaled(kDoubleFeedMs), kDoubleFed, kVuDoubleFeed);
                    continue;
                }
                e.flags |= kDoubleFed; // seen, and the pair goes on as one item
            }
            if (e.document.fault == LQSCANNERSIM_DOC_JAM && now >= half) {
                Stop(b, e, half, kJammed, kVuJam);
                continue;
            }
            if (e.document.fault == LQSCANNERSIM_DOC_FRANKER && IsVu30(b) && now >= half) {
                Stop(b, e, half, 0, kVuFranker);
                continue;
            }
            if (e.streaming) {
                // The lines acquired so far: the leading margin, then the document as it passes.
                const uint32_t all = lqsim::SideLines(e.document, e.front);
                const double part = e.doneAt > e.pickedAt
                                        ? double((now - e.pickedAt).count()) / double((e.doneAt - e.pickedAt).count())
                                        : 1.0;
                e.pixels = lqsim::LinePixels(e.front);
                e.lines = std::min<uint32_t>(uint32_t(std::clamp(part, 0.0, 1.0) * all), 0xFFFF);
            }
            if ((e.flags & kMicrReady) == 0 && now >= e.doneAt + Scaled(kMicrLagMs)) {
                e.micr = lqsim::MicrSamples(e.document, FamilyOf(b), e.leftEdgeFirst, &e.micrCount);
                e.micrCount = std::min<uint32_t>(e.micrCount, 0xFFFF);
                e.flags |= kMicrReady;
            }
            if (now < e.doneAt + Scaled(kImagesLagMs))
                continue;
            const auto ready = e.doneAt + Scaled(kImagesLagMs);
            e.flags |= kFrontImage | kRearImage;
            e.pixels = lqsim::LinePixels(e.front);
            e.lines = std::min<uint32_t>(lqsim::SideLines(e.document, e.front), 0xFFFF);
            e.at = At::Waiting;
            b.trackFreeAt = ready;
            // A document still waiting at the decision goes to pocket 0 before this one.
            for (size_t j = 0; j < i; ++j)
                if (b.track[j].at == At::Waiting)
                    Decide(b.track[j], ready);
        }
        if (e.at == At::Waiting && e.held && !e.decided)
            continue; // in the scanner until the next arm reads it again or an eject sends it on
        if (e.at == At::Waiting && e.decided) {
            e.at = At::Leaving;
            e.leaveAt = std::max(e.decidedAt, e.doneAt + Scaled(kImagesLagMs)) + Scaled(kLeaveMs);
        }
        if (e.at == At::Leaving && now >= e.leaveAt) {
            e.at = At::Out;
            e.flags |= kLeft;
        }
    }
    // Slots A and B show the last two arms; older ones are kept only while they are in the track.
    auto finished = [](const TrackEntry& e) { return e.at == At::Out || e.at == At::NotTaken; };
    while ((b.track.size() > 2 && finished(b.track.front())) || b.track.size() > 8)
        b.track.pop_front();
}

// The print the head leaves on the document armed now: the 24x and 23x head, when fitted and not
// dry, prints the print data the host sent before the arm.
std::shared_ptr<const lqsim::Print> PrintOfNextDocument(const Board& b) {
    const uint32_t need = LQSCANNERSIM_COND_INK_JET_HEAD;
    if (IsVu30(b) || (b.conditions & (need | LQSCANNERSIM_COND_INK_OUT)) != need || b.print.empty())
        return nullptr;
    auto print = std::make_shared<lqsim::Print>();
    print->columns = b.print;
    if (b.printMode == 0) {
        print->columnBytes = 20;
        print->dots = 160;
        print->dpi = 300;
    }
    return print;
}

// Commands that move documents; the packet's length was checked.
void DocumentCommand(Board& b, const uint8_t* packet) {
    const auto now = SteadyClock::now();
    Move(b, now);
    const bool vu30 = IsVu30(b);
    switch (packet[1]) {
    case 1:
        if (packet[2] != 0) {
            if (ErrorStands(b))
                return;
            TrackEntry e;
            e.number = vu30 ? 0 : packet[3];
            e.held = vu30 && packet[3] == 0;
            e.armedAt = now;
            // The document held for a second pass is the one this arm reads.
            for (TrackEntry& kept : b.track)
                if (vu30 && kept.at == At::Waiting && kept.held && !kept.decided) {
                    kept.at = At::Out;
                    b.again = kept.document;
                }
            e.print = PrintOfNextDocument(b);
            b.track.push_back(std::move(e));
        } else {
            // A stop withdraws the arms whose document was not taken yet.
            for (TrackEntry& e : b.track)
                if (e.at == At::Armed) {
                    e.at = At::NotTaken;
                    if (!vu30)
                        e.flags |= kNotTaken;
                }
        }
        break;
    case 2: // eject: what waits at the decision goes on
        for (TrackEntry& e : b.track)
            if (e.at == At::Waiting)
                Decide(e, now);
        break;
    case 10: // the pocket of the named document
        for (TrackEntry& e : b.track)
            if ((e.at == At::Moving || e.at == At::Waiting) && (vu30 || e.number == packet[2]))
                Decide(e, now);
        break;
    case 8: // clear errors: the stopped documents are taken out of the track
        for (TrackEntry& e : b.track) {
            if (!vu30 && packet[2] != 0 && e.number != packet[2])
                continue;
            if (e.at == At::Stopped)
                e.at = At::Out;
            e.flags &= uint16_t(~(kDoubleFed | kJammed));
            e.errors = 0;
        }
        break;
    default:
        break;
    }
    Move(b, now);
}

// Power save and the set-up (24x): leaving power save (13) loses the set-up, which commands 4 and 7
// restore unless the board keeps losing it.
void SetupCommand(Board& b, const uint8_t* packet) {
    if (IsVu30(b))
        return;
    if (packet[1] == 5) {
        b.thicknessPwm[0] = packet[2];
        b.thicknessPwm[1] = packet[3];
    }
    if (packet[1] == 0x10)
        b.printMode = packet[2] != 0 ? 1 : 0;
    if (b.config.board == LQSCANNERSIM_BOARD_23X)
        return;
    const uint8_t code = packet[1];
    if (code == 13 && (b.conditions & LQSCANNERSIM_COND_POWER_SAVE) != 0)
        b.conditions = (b.conditions & ~uint32_t(LQSCANNERSIM_COND_POWER_SAVE)) | LQSCANNERSIM_COND_SETUP_LOST;
    else if ((code == 4 || code == 7) && (b.conditions & LQSCANNERSIM_COND_SETUP_LOST_FOREVER) == 0)
        b.conditions &= ~uint32_t(LQSCANNERSIM_COND_SETUP_LOST);
}

// The entry of a request: the 24x and 23x name the document, the VU30 asks for the last one.
TrackEntry* Requested(Board& b, bool byNumber, uint8_t number, uint16_t flags) {
    for (auto it = b.track.rbegin(); it != b.track.rend(); ++it)
        if ((!byNumber || it->number == number) && (it->flags & flags) == flags)
            return &*it;
    return nullptr;
}

// Whether the image module of a side delivers its pixels from the top of the track down: the
// sensor word's bit 3 in the image mechanics record the host sent last (a byte on the VU30).
bool TopDown(const Board& b, uint8_t side) {
    const std::vector<uint8_t>* r = Descriptor(b, 0x40);
    const size_t at = 4 + (IsVu30(b) ? (side == 0 ? 2 : 11) : (side == 0 ? 3 : 15));
    return r != nullptr && r->size() > at && ((*r)[at] & 0x08) != 0;
}

// Descriptor 0x25 (image read) and 0x26 (MICR samples): the data goes onto its bulk pipe.
bool DataRequest(Board& b, uint16_t id, const uint8_t* p, uint16_t n) {
    const bool vu30 = IsVu30(b);
    auto be = [p](size_t at) { return uint32_t(p[at] << 8 | p[at + 1]); };
    if (id == 0x26) {
        if (!vu30 && n < 1)
            return false;
        TrackEntry* e = Requested(b, !vu30, vu30 ? 0 : p[0], kMicrReady);
        if (e == nullptr)
            return false;
        b.bulkIn[0x83].Assign(e->micr);
        return true;
    }
    const size_t head = vu30 ? 0 : 1;
    if (n < head + 11)
        return false;
    const uint8_t side = p[head];
    const uint32_t first = be(head + 3), end = be(head + 5), firstByte = be(head + 7), endByte = be(head + 9);
    TrackEntry* e = Requested(b, !vu30, vu30 ? 0 : p[0], kFrontImage | kRearImage);
    if (e == nullptr && !vu30 && side == 0)
        for (auto it = b.track.rbegin(); it != b.track.rend() && e == nullptr; ++it)
            if (it->number == p[0] && it->streaming && it->at == TrackEntry::At::Moving)
                e = &*it;
    if (e == nullptr || side > 1 || end < first || endByte < firstByte ||
        uint64_t(end - first) * (endByte - firstByte) > (64u << 20))
        return false;
    b.drawing = {true,
                 e->document,
                 side == 0 ? e->front : e->rear,
                 side == 0 ? nullptr : e->print,
                 side == 0,
                 e->leftEdgeFirst,
                 side == 0 ? kFirstFrontLine : kFirstRearLine,
                 first,
                 end,
                 firstByte,
                 endByte,
                 TopDown(b, side),
                 b.config.board == LQSCANNERSIM_BOARD_23X && p[head + 1] == 1};
    b.bulkIn[uint8_t(0x81 + side)].Clear(); // nothing to read until the lines are drawn
    b.stream = {};
    if (e->streaming && side == 0)
        b.stream = {true, e->number, end, firstByte, endByte, b.drawing.topDown};
    return true;
}

// The lines of a streaming front acquired since the last were sent.
void StreamLines(Board& b, ByteQueue& queue) {
    Move(b, SteadyClock::now());
    for (const TrackEntry& e : b.track) {
        if (e.number != b.stream.number || !e.streaming)
            continue;
        const uint32_t to = kFirstFrontLine + e.lines;
        if (to > b.stream.next) {
            const lqsim::Lines lines =
                lqsim::SharedSideWindow(e.document, e.front, true, e.leftEdgeFirst, kFirstFrontLine, b.stream.next,
                                        to, b.stream.firstByte, b.stream.endByte, b.stream.topDown);
            queue.Append(lines->data(), lines->size());
            b.stream.next = to;
        }
        return;
    }
    b.stream.active = false;
}

// Command packet lengths each family accepts, by code (0: none).
bool CommandLengthFits(const Board& b, const uint8_t* data, uint16_t length) {
    if (length < 2 || data[0] != 0)
        return false;
    static const uint8_t k1xx[] = {0, 7, 4, 2, 2, 4, 0, 2, 3, 4, 4, 4, 7};
    static const uint8_t k23x[] = {0, 7, 2, 2, 2, 4, 0, 2, 3, 4, 4, 4, 7};
    static const uint8_t k24x[] = {0, 7, 2, 2, 2, 4, 0, 2, 3, 4, 4, 4, 7, 2, 3, 6, 3};
    const uint8_t code = data[1];
    const uint8_t* table = k24x;
    size_t size = sizeof k24x;
    if (IsVu30(b)) {
        table = k1xx;
        size = sizeof k1xx;
    } else if (b.config.board == LQSCANNERSIM_BOARD_23X) {
        table = k23x;
        size = sizeof k23x;
    }
    return code < size && table[code] != 0 && table[code] == length;
}

// A descriptor vector: id and payload length, most significant byte first, then the payload.
std::vector<uint8_t> Vector(uint16_t id, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> v(4 + payload.size());
    v[0] = uint8_t(id >> 8);
    v[1] = uint8_t(id);
    v[2] = uint8_t(payload.size() >> 8);
    v[3] = uint8_t(payload.size());
    std::copy(payload.begin(), payload.end(), v.begin() + 4);
    return v;
}

std::vector<uint8_t> InfoBlock(const Board& b) {
    std::vector<uint8_t> block;
    auto add = [&block](const std::string& text) {
        block.insert(block.end(), text.begin(), text.end());
        block.push_back(0);
    };
    add(b.config.manufacturer);
    add(b.config.model);
    add("0");
    add(b.release);
    add(b.config.serial);
    add(std::to_string(b.config.pid));
    add(std::to_string(b.config.did));
    add(b.config.variant);
    block.push_back(0);
    return Vector(1, block);
}

void PutWord(std::vector<uint8_t>& record, size_t at, uint32_t value) {
    record[at] = uint8_t(value >> 8);
    record[at + 1] = uint8_t(value);
}

// Descriptor 2: 38 bytes (24x, 23x) with the general word on line and the power-on flag until it
// is cleared, the documents of the last two arms and the RS-232 bytes waiting; 15 bytes on a VU30
// board with the last arm's document.
std::vector<uint8_t> StatusRecord(const Board& b) {
    std::vector<uint8_t> record(IsVu30(b) ? 15 : 38, 0);
    const auto on = [&b](uint32_t condition) { return (b.conditions & condition) != 0; };
    const bool loaded = on(LQSCANNERSIM_COND_FEEDER_LOADED) || !b.hopper.empty();
    const TrackEntry* last = b.track.empty() ? nullptr : &b.track.back();
    if (IsVu30(b)) {
        uint8_t errors = 0;
        for (const TrackEntry& e : b.track)
            errors |= e.errors;
        const bool picked = last != nullptr && last->at != At::Armed && last->at != At::NotTaken;
        record[0] = uint8_t((b.powerOn ? 0x01 : 0) | (AnyAt(b, At::Armed) ? 0x02 : 0) |
                            (picked && last->leftEdgeFirst ? 0x08 : 0) | errors);
        record[1] = uint8_t((loaded ? 0x02 : 0) | (on(LQSCANNERSIM_COND_COVER_OPEN) ? 0x10 : 0));
        if (picked) {
            const bool inTrack = last->at != At::Out;
            record[2] = uint8_t((inTrack ? 0x02 : 0) | ((last->flags & kFrontImage) ? 0x04 : 0) |
                                ((last->flags & kRearImage) ? 0x08 : 0) | ((last->flags & kMicrReady) ? 0x10 : 0));
            PutWord(record, 3, last->pixels);
            PutWord(record, 5, last->lines);
            if (last->flags & kFrontImage) {
                PutWord(record, 7, kFirstFrontLine);
                PutWord(record, 9, kFirstRearLine);
            }
            PutWord(record, 11, last->micrCount);
        }
    } else {
        const uint32_t general = 0x0001 | (b.powerOn ? 0x0002 : 0) | (ErrorStands(b) ? 0x0004 : 0) |
                                 (AnyAt(b, At::Armed) ? 0x0008 : 0) | (AnyAt(b, At::Moving) ? 0x0020 : 0) |
                                 (on(LQSCANNERSIM_COND_POWER_SAVE) ? 0x0080 : 0) |
                                 (on(LQSCANNERSIM_COND_SETUP_LOST | LQSCANNERSIM_COND_SETUP_LOST_FOREVER) ? 0x0100
                                                                                                          : 0);
        PutWord(record, 0, general);
        uint32_t sensor = (loaded ? 0x0002 : 0) | (on(LQSCANNERSIM_COND_INK_JET_HEAD) ? 0x0001 : 0);
        for (int s = 0; s < 2; ++s)
            if (b.thicknessPwm[s] < b.config.thickness[s])
                sensor |= 0x0008u << s;
        PutWord(record, 2, sensor);
        for (size_t slot = 0; slot < 2 && slot < b.track.size(); ++slot) {
            const TrackEntry& e = b.track[b.track.size() - 1 - slot];
            const size_t at = 6 + 14 * slot;
            record[at + 1] = e.number;
            PutWord(record, at + 2, e.flags);
            PutWord(record, at + 4, e.pixels);
            PutWord(record, at + 6, e.lines);
            if ((e.flags & kFrontImage) || e.streaming) {
                PutWord(record, at + 8, kFirstFrontLine);
                PutWord(record, at + 10, kFirstRearLine);
            }
            PutWord(record, at + 12, e.micrCount);
        }
        PutWord(record, 34, uint32_t(std::min<size_t>(b.rs232.size(), 0xFFFF)));
    }
    return Vector(2, record);
}

// What the loaded program is: the release text after the tag, or empty for a loader.
std::string ProgramRelease(const Board& b) {
    const size_t tag = sizeof brenmar::kFirmwareReleaseTag - 1;
    for (const std::vector<uint8_t>* memory : {&b.internal, &b.external}) {
        auto it = std::search(memory->begin(), memory->end(), brenmar::kFirmwareReleaseTag,
                              brenmar::kFirmwareReleaseTag + tag);
        if (it == memory->end())
            continue;
        std::string release;
        for (it += tag; it != memory->end() && *it != 0 && release.size() < 23; ++it)
            release.push_back(char(*it));
        return release.empty() ? std::string("0") : release;
    }
    return {};
}

// Letting the CPU run a program that was just loaded: the board leaves the bus and returns.
void RunProgram(Board& b) {
    const std::string release = ProgramRelease(b);
    if (release.empty()) {
        b.stage = Stage::Loader;
    } else {
        b.stage = Stage::Firmware;
        b.release = release;
        if (b.config.board == LQSCANNERSIM_BOARD_RE240 && b.config.productId == 0)
            b.productId = 0x19;
        else if (IsVu30(b) && b.config.productId == 0)
            b.productId = b.config.pid;
    }
    b.programWritten = false;
    std::fill(b.internal.begin(), b.internal.end(), 0);
    std::fill(b.external.begin(), b.external.end(), 0);
    b.onBus = false;
    ++b.generation;
    b.returnAt = SteadyClock::now() + Scaled(kReenumerateMs);
}

// One control request: the bytes of its data stage, or a negative error.
int Answer(Board& b, uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
           uint16_t length) {
    const bool in = (type & 0x80) != 0;
    if (type == 0x80 && request == 6 && value == 0x0100) {
        const uint8_t d[18] = {18,
                               1,
                               0x00,
                               0x02,
                               0xFF,
                               0xFF,
                               0xFF,
                               64,
                               uint8_t(brenmar::kVendorId),
                               uint8_t(brenmar::kVendorId >> 8),
                               uint8_t(b.productId),
                               uint8_t(b.productId >> 8),
                               b.config.did,
                               b.config.pid,
                               1,
                               2,
                               3,
                               uint8_t(b.config.configurations)};
        const uint16_t n = std::min<uint16_t>(length, 18);
        std::memcpy(data, d, n);
        return n;
    }
    if ((type & 0x60) != 0x40)
        return BRM_USB_ERROR_PIPE;
    if (!in) {
        switch (request) {
        case 0xA0:
            if (value == kCpuRegister) {
                if (length < 1)
                    return BRM_USB_ERROR_PIPE;
                const bool hold = (data[0] & 1) != 0;
                const bool wasHeld = b.cpuHeld;
                b.cpuHeld = hold;
                if (wasHeld && !hold && b.programWritten)
                    RunProgram(b);
                return 1;
            }
            if (!b.cpuHeld || uint32_t(value) + length > kInternalSize)
                return BRM_USB_ERROR_PIPE;
            std::memcpy(b.internal.data() + value, data, length);
            b.programWritten = b.programWritten || length > 0;
            return length;
        case 0x12:
            if (b.stage != Stage::Loader || uint32_t(value) + length > kExternalSize)
                return BRM_USB_ERROR_PIPE;
            std::memcpy(b.external.data() + value, data, length);
            b.programWritten = b.programWritten || length > 0;
            return length;
        case 0x44:
            b.eepromPointer = 0;
            return 0;
        case 0x41:
        case 0x42:
        case 0x43:
            return 0; // announcements of the 22x family are acknowledged
        case 0x40:
            b.fpgaMode = value;
            b.fpgaBytes = 0;
            return 0;
        case 0x11:
            if (b.stage != Stage::Firmware)
                return BRM_USB_ERROR_PIPE;
            switch (index) {
            case 1:
                b.fpgaBytes += length;
                return length;
            case 2: {
                // A descriptor vector whose header gives its true length; ids 1 to 3 are the board's own.
                if (length < 4 || 4u + (uint32_t(data[2]) << 8 | data[3]) != length)
                    return BRM_USB_ERROR_PIPE;
                const uint16_t id = uint16_t(data[0] << 8 | data[1]);
                if (id >= 1 && id <= 3)
                    return BRM_USB_ERROR_PIPE;
                if ((id == 0x25 || id == 0x26) && !DataRequest(b, id, data + 4, uint16_t(length - 4)))
                    return BRM_USB_ERROR_PIPE;
                b.descriptors[id].assign(data, data + length);
                if (id == 0x27)
                    b.print.clear(); // a new print follows on the print pipe
                if ((id == 0x28 && length >= 7 && (data[4] != 0 || data[5] != 0)) ||
                    (id == 0xFF00 && length >= 5 && data[4] == 1))
                    b.longData[id == 0x28 ? 0 : 1].clear();
                return length;
            }
            case 3:
                if (!CommandLengthFits(b, data, length))
                    return BRM_USB_ERROR_PIPE;
                if (data[1] == 3)
                    b.powerOn = false;
                SetupCommand(b, data);
                DocumentCommand(b, data);
                return length;
            case 4: {
                const uint32_t n = std::min<uint32_t>(length, LQSCANNERSIM_EEPROM_SIZE - b.eepromPointer);
                if (!EepromLost(b))
                    std::memcpy(b.eeprom.data() + b.eepromPointer, data, n);
                b.eepromPointer += n;
                return int(n);
            }
            case 5:
                b.rs232.insert(b.rs232.end(), data, data + length);
                return length;
            case 6:
                if (length < 2 || length % 2 != 0)
                    return BRM_USB_ERROR_PIPE;
                b.longData[0].insert(b.longData[0].end(), data, data + length);
                return length;
            case 7:
                if (length < 1)
                    return BRM_USB_ERROR_PIPE;
                b.longData[1].insert(b.longData[1].end(), data, data + length);
                return length;
            default:
                return BRM_USB_ERROR_PIPE;
            }
        default:
            return BRM_USB_ERROR_PIPE;
        }
    }
    if (request != 0x21 || b.stage != Stage::Firmware)
        return BRM_USB_ERROR_PIPE;
    switch (index) {
    case 2: {
        std::vector<uint8_t> answer;
        if (value == 1)
            answer = InfoBlock(b);
        else if (value == 2)
            answer = StatusRecord(b);
        else if (value == 3)
            answer = Vector(3, {uint8_t(b.config.param >> 8), uint8_t(b.config.param)});
        else if (auto it = b.descriptors.find(value); it != b.descriptors.end())
            answer = it->second;
        else
            return BRM_USB_ERROR_PIPE;
        const uint16_t n = uint16_t(std::min<size_t>(length, answer.size()));
        std::memcpy(data, answer.data(), n);
        return n;
    }
    case 4: {
        const uint32_t n = std::min<uint32_t>(length, LQSCANNERSIM_EEPROM_SIZE - b.eepromPointer);
        std::memcpy(data, b.eeprom.data() + b.eepromPointer, n);
        b.eepromPointer += n;
        return int(n);
    }
    case 5: {
        const uint16_t n = uint16_t(std::min<size_t>(length, b.rs232.size()));
        std::copy_n(b.rs232.begin(), n, data);
        b.rs232.erase(b.rs232.begin(), b.rs232.begin() + n);
        return n;
    }
    default:
        return BRM_USB_ERROR_PIPE;
    }
}

// ---- The backend table ---------------------------------------------------------------------

int Init() {
    return 0;
}

void Exit() {
    Sim& sim = S();
    std::lock_guard lock(sim.mutex);
    ++sim.contextEnds;
    sim.openAtContextEnd = sim.openHandles;
}

int GetDeviceList(void*** list) {
    Sim& sim = S();
    std::lock_guard lock(sim.mutex);
    Advance(sim);
    std::vector<Ref*> refs;
    for (auto& [id, board] : sim.boards)
        if (board->onBus)
            refs.push_back(new Ref{id, board->generation});
    void** out = new void*[refs.size() + 1];
    for (size_t i = 0; i < refs.size(); ++i)
        out[i] = refs[i];
    out[refs.size()] = nullptr;
    *list = out;
    return int(refs.size());
}

void FreeDeviceList(void** list) {
    if (list == nullptr)
        return;
    for (void** p = list; *p != nullptr; ++p)
        delete static_cast<Ref*>(*p);
    delete[] list;
}

int GetDeviceDescriptor(void* device, uint8_t descriptor[18]) {
    Sim& sim = S();
    std::lock_guard lock(sim.mutex);
    Board* b = Live(sim, static_cast<Ref*>(device));
    if (b == nullptr)
        return BRM_USB_ERROR_NO_DEVICE;
    return Answer(*b, 0x80, 6, 0x0100, 0, descriptor, 18) == 18 ? 0 : BRM_USB_ERROR_IO;
}

int GetConfiguration(void* device, uint8_t index, BrmUsbConfiguration* configuration) {
    Sim& sim = S();
    std::lock_guard lock(sim.mutex);
    Board* b = Live(sim, static_cast<Ref*>(device));
    if (b == nullptr)
        return BRM_USB_ERROR_NO_DEVICE;
    if (index >= b->config.configurations)
        return BRM_USB_ERROR_NOT_FOUND;
    *configuration = BrmUsbConfiguration{};
    configuration->configurationValue = 1;
    configuration->interfaceCount = 1;
    BrmUsbInterface& iface = configuration->interfaces[0];
    iface.alternateCount = 1;
    BrmUsbAlternate& alt = iface.alternates[0];
    alt.endpointCount = 4;
    alt.endpoints[0] = {0x81, 2, 512};
    alt.endpoints[1] = {0x82, 2, 512};
    alt.endpoints[2] = {0x83, 2, 512};
    alt.endpoints[3] = {0x01, 2, 512};
    return 0;
}

int Open(void* device, void** handle) {
    Sim& sim = S();
    std::lock_guard lock(sim.mutex);
    *handle = nullptr;
    auto* ref = static_cast<Ref*>(device);
    if (Live(sim, ref) == nullptr)
        return BRM_USB_ERROR_NO_DEVICE;
    *handle = new Ref{*ref};
    ++sim.openHandles;
    return 0;
}

void Close(void* handle) {
    if (handle == nullptr)
        return;
    Sim& sim = S();
    std::lock_guard lock(sim.mutex);
    --sim.openHandles;
    delete static_cast<Ref*>(handle);
}

int GetStringAscii(void* handle, uint8_t index, char* text, int length) {
    Sim& sim = S();
    std::lock_guard lock(sim.mutex);
    Board* b = Live(sim, static_cast<Ref*>(handle));
    if (b == nullptr)
        return BRM_USB_ERROR_NO_DEVICE;
    const char* value = index == 1 ? b->config.manufacturer : index == 2 ? b->config.model : b->config.serial;
    if (length <= 0)
        return BRM_USB_ERROR_INVALID_PARAM;
    const int n = int(std::min<size_t>(std::strlen(value), size_t(length - 1)));
    std::memcpy(text, value, size_t(n));
    text[n] = '\0';
    return n;
}

int HandleCall(void* handle) {
    Sim& sim = S();
    std::lock_guard lock(sim.mutex);
    return Live(sim, static_cast<Ref*>(handle)) != nullptr ? 0 : BRM_USB_ERROR_NO_DEVICE;
}

int SetConfiguration(void* handle, int value) {
    const int status = HandleCall(handle);
    return status != 0 ? status : value == 1 ? 0 : BRM_USB_ERROR_NOT_FOUND;
}
int ClaimInterface(void* handle, int number) {
    const int status = HandleCall(handle);
    return status != 0 ? status : number == 0 ? 0 : BRM_USB_ERROR_NOT_FOUND;
}
int ReleaseInterface(void* handle, int number) {
    return ClaimInterface(handle, number);
}
int ResetDevice(void* handle) {
    return HandleCall(handle);
}

int Control(void* handle, uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
            uint16_t length, unsigned) {
    Sim& sim = S();
    std::unique_lock lock(sim.mutex);
    auto* ref = static_cast<Ref*>(handle);
    Board* b = Live(sim, ref);
    const uint32_t id = ref != nullptr ? ref->id : 0;
    if (b == nullptr || (length > 0 && data == nullptr)) {
        const int error = b == nullptr ? BRM_USB_ERROR_NO_DEVICE : BRM_USB_ERROR_INVALID_PARAM;
        Log(sim, id, 0, type, request, value, index, length, error, nullptr, 0);
        return error;
    }
    int result;
    const Fault* fault = TakeFault(*b, 0, request, index, 0);
    if (fault != nullptr && fault->script.kind != LQSCANNERSIM_FAULT_SHORT) {
        result = fault->script.kind == LQSCANNERSIM_FAULT_STALL     ? BRM_USB_ERROR_PIPE
                 : fault->script.kind == LQSCANNERSIM_FAULT_TIMEOUT ? BRM_USB_ERROR_TIMEOUT
                                                                  : BRM_USB_ERROR_IO;
    } else {
        const uint16_t asked =
            fault != nullptr ? uint16_t(std::min<uint32_t>(length, fault->script.bytes)) : length;
        result = Answer(*b, type, request, value, index, data, asked);
    }
    if (b->drawing.pending) {
        const Board::Drawing job = std::exchange(b->drawing, Board::Drawing{});
        lock.unlock();
        lqsim::Lines lines =
            lqsim::SharedSideWindow(job.document, job.acquisition, job.front, job.leftEdgeFirst, job.documentLine,
                                    job.first, job.end, job.firstByte, job.endByte, job.topDown, job.print.get());
        if (job.half)
            lines = std::make_shared<const std::vector<uint8_t>>(
                lqsim::HalfResolution(*lines, job.end - job.first, job.endByte - job.firstByte));
        lock.lock();
        if (Board* still = Live(sim, ref); still != nullptr)
            still->bulkIn[job.front ? 0x81 : 0x82].Assign(std::move(lines));
    }
    // What the host sent, or what the board answered.
    const uint32_t kept = (type & 0x80) == 0 ? length : result > 0 ? uint32_t(result) : 0;
    Log(sim, id, 0, type, request, value, index, length, result, data, kept);
    return result;
}

int Bulk(void* handle, uint8_t endpoint, uint8_t* data, int length, int* transferred, unsigned timeoutMs) {
    *transferred = 0;
    Sim& sim = S();
    std::unique_lock lock(sim.mutex);
    auto* ref = static_cast<Ref*>(handle);
    const uint32_t id = ref != nullptr ? ref->id : 0;
    Board* b = Live(sim, ref);
    if (b == nullptr || length < 0 || (length > 0 && data == nullptr)) {
        const int error = b == nullptr ? BRM_USB_ERROR_NO_DEVICE : BRM_USB_ERROR_INVALID_PARAM;
        Log(sim, id, 1, endpoint, 0, 0, 0, uint32_t(std::max(length, 0)), error, nullptr, 0);
        return error;
    }
    const Fault* fault = TakeFault(*b, 1, 0, 0, endpoint);
    int status = 0;
    int moved = 0;
    if (fault != nullptr && fault->script.kind != LQSCANNERSIM_FAULT_SHORT) {
        status = fault->script.kind == LQSCANNERSIM_FAULT_STALL     ? BRM_USB_ERROR_PIPE
                 : fault->script.kind == LQSCANNERSIM_FAULT_TIMEOUT ? BRM_USB_ERROR_TIMEOUT
                                                                    : BRM_USB_ERROR_IO;
    } else {
        const int limit = fault != nullptr ? std::min<int>(length, int(fault->script.bytes)) : length;
        if (endpoint == 0x01) {
            b->printData.Append(data, size_t(std::max(limit, 0)));
            if (b->print.size() < kPrintLimit)
                b->print.insert(b->print.end(), data, data + std::min<size_t>(size_t(limit), kPrintLimit - b->print.size()));
            moved = limit;
        } else if (endpoint == 0x81 || endpoint == 0x82 || endpoint == 0x83) {
            ByteQueue& queue = b->bulkIn[endpoint];
            if (endpoint == 0x81 && b->stream.active)
                StreamLines(*b, queue);
            if (queue.Empty() && limit > 0) {
                status = BRM_USB_ERROR_TIMEOUT;
                lock.unlock();
                std::this_thread::sleep_for(std::min(Scaled(int(std::min(timeoutMs, 60000u))),
                                                     SteadyClock::duration(std::chrono::milliseconds(100))));
                lock.lock();
            } else {
                moved = int(queue.Take(data, size_t(std::max(limit, 0))));
            }
        } else {
            status = BRM_USB_ERROR_PIPE;
        }
    }
    *transferred = moved;
    Log(sim, id, 1, endpoint, 0, 0, 0, uint32_t(length), status != 0 ? status : moved, data,
        (endpoint & 0x80) == 0 ? uint32_t(length) : uint32_t(moved));
    return status;
}

const BrmUsbBackend kBackend = {BRM_USB_BACKEND_VERSION,
                                "LQScannerSim",
                                Init,
                                GetDeviceList,
                                FreeDeviceList,
                                GetDeviceDescriptor,
                                GetConfiguration,
                                Open,
                                Close,
                                GetStringAscii,
                                SetConfiguration,
                                ClaimInterface,
                                ReleaseInterface,
                                ResetDevice,
                                Control,
                                Bulk,
                                Exit};

void CopyText(char* to, size_t size, const char* text) {
    std::memset(to, 0, size);
    std::strncpy(to, text, size - 1);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) const BrmUsbBackend* LQScannerSim_Backend(void) {
    // The scenario PELLIX_LQSCANNER_SIM_SCENARIO names puts its boards on the bus at the first use.
    static const bool loaded = [] {
        const char* path = std::getenv("PELLIX_LQSCANNER_SIM_SCENARIO");
        if (path != nullptr && *path != '\0' && LQScannerSim_LoadScenario(path) == 0)
            std::fprintf(stderr, "LQScannerSim: scenario %s not loaded\n", path);
        return true;
    }();
    (void)loaded;
    return &kBackend;
}

__attribute__((visibility("default"))) int LQScannerSim_LoadScenario(const char* path) {
    if (path == nullptr)
        return 0;
    // A pipe, a device or a file above 1 MiB is refused (and reported), never read without end.
    std::string text;
    if (brm::ReadRegularFile(path, 1u << 20, text) != brm::FileState::Opened)
        return 0;
    lqsim::Scenario scenario;
    std::string error;
    if (!lqsim::ParseScenario(text, &scenario, &error)) {
        std::fprintf(stderr, "LQScannerSim: %s: %s\n", path, error.c_str());
        return 0;
    }
    std::vector<uint32_t> ids;
    for (const LQScannerSimConfig& config : scenario.boards) {
        uint32_t id = 0;
        if (!LQScannerSim_Attach(&config, &id))
            return 0;
        ids.push_back(id);
    }
    for (const lqsim::ScenarioFault& f : scenario.faults)
        if (!LQScannerSim_AddFault(ids[f.board], &f.fault))
            return 0;
    for (const lqsim::ScenarioDocument& d : scenario.documents)
        if (!LQScannerSim_AddDocument(ids[d.board], &d.document))
            return 0;
    return 1;
}

__attribute__((visibility("default"))) void LQScannerSim_DefaultConfig(int board, LQScannerSimConfig* c) {
    if (c == nullptr)
        return;
    *c = LQScannerSimConfig{};
    c->size = sizeof *c;
    c->board = board;
    c->firmware = 1;
    c->configurations = 1;
    c->did = 1;
    CopyText(c->release, sizeof c->release, "1.2.0.0");
    // The maker's 16-character serial; its third character '0' names no graphic print head.
    CopyText(c->serial, sizeof c->serial, "RE0A100000123456");
    CopyText(c->manufacturer, sizeof c->manufacturer, "BRM Corporation");
    switch (board) {
    case LQSCANNERSIM_BOARD_RE240:
        c->pid = 0x19;
        CopyText(c->model, sizeof c->model, "Ledgerline Scanner Re240");
        CopyText(c->variant, sizeof c->variant, "SD");
        break;
    case LQSCANNERSIM_BOARD_VU30:
        c->pid = 0x15;
        CopyText(c->manufacturer, sizeof c->manufacturer, "BRM Corp.");
        CopyText(c->model, sizeof c->model, "Ledgerline Scanner QN 30");
        CopyText(c->variant, sizeof c->variant, "DR");
        break;
    case LQSCANNERSIM_BOARD_23X:
        c->pid = 0x13;
        CopyText(c->model, sizeof c->model, "Ledgerline Scanner Lq230");
        CopyText(c->variant, sizeof c->variant, "DR");
        break;
    default:
        c->pid = 0x0D;
        CopyText(c->model, sizeof c->model, "Ledgerline Scanner 7200");
        CopyText(c->variant, sizeof c->variant, "DR");
        break;
    }
}

__attribute__((visibility("default"))) int LQScannerSim_Attach(const LQScannerSimConfig* config,
                                                               uint32_t* device) {
    if (config == nullptr || config->size != sizeof(LQScannerSimConfig) || config->board < 0 ||
        config->board > 3)
        return 0;
    Sim& sim = S();
    std::lock_guard lock(sim.mutex);
    auto board = std::make_unique<Board>();
    board->id = sim.nextId++;
    board->config = *config;
    board->config.manufacturer[sizeof board->config.manufacturer - 1] = '\0';
    board->config.model[sizeof board->config.model - 1] = '\0';
    board->config.release[sizeof board->config.release - 1] = '\0';
    board->config.serial[sizeof board->config.serial - 1] = '\0';
    board->config.variant[sizeof board->config.variant - 1] = '\0';
    board->productId = OwnProduct(*config);
    if (!config->erased)
        board->eeprom = lqsim::FactoryEeprom(FamilyOf(*board), board->config.serial, LQSCANNERSIM_EEPROM_SIZE);
    board->stage = config->firmware ? Stage::Firmware : Stage::Bare;
    board->release = config->firmware ? config->release : "";
    if (device != nullptr)
        *device = board->id;
    sim.boards[board->id] = std::move(board);
    return 1;
}

__attribute__((visibility("default"))) int LQScannerSim_Detach(uint32_t device) {
    Sim& sim = S();
    std::lock_guard lock(sim.mutex);
    Board* b = Find(sim, device);
    if (b == nullptr)
        return 0;
    b->onBus = false;
    b->returnAt = {};
    ++b->generation;
    return 1;
}

__attribute__((visibility("default"))) int LQScannerSim_Return(uint32_t device) {
    Sim& sim = S();
    std::lock_guard lock(sim.mutex);
    Board* b = Find(sim, device);
    if (b == nullptr || b->onBus)
        return 0;
    b->onBus = true;
    b->returnAt = {};
    ++b->enumerations;
    return 1;
}

__attribute__((visibility("default"))) void LQScannerSim_Reset(void) {
    Sim& sim = S();
    std::lock_guard lock(sim.mutex);
    sim.boards.clear();
    sim.log.clear();
}

__attribute__((visibility("default"))) int LQScannerSim_GetState(uint32_t device, int* onBus,
                                                                 uint16_t* productId, char* release,
                                                                 uint32_t releaseSize, int* cpuHeld,
                                                                 uint32_t* enumerations) {
    Sim& sim = S();
    std::lock_guard lock(sim.mutex);
    Advance(sim);
    Board* b = Find(sim, device);
    if (b == nullptr)
        return 0;
    if (onBus != nullptr)
        *onBus = b->onBus;
    if (productId != nullptr)
        *productId = b->productId;
    if (release != nullptr && releaseSize > 0)
        CopyText(release, releaseSize, b->release.c_str());
    if (cpuHeld != nullptr)
        *cpuHeld = b->cpuHeld;
    if (enumerations != nullptr)
        *enumerations = b->enumerations;
    return 1;
}

__attribute__((visibility("default"))) int LQScannerSim_SetCondition(uint32_t device, uint32_t condition,
                                                                     int on) {
    Sim& sim = S();
    std::lock_guard lock(sim.mutex);
    Board* b = Find(sim, device);
    if (b == nullptr || condition == 0 || (condition & ~uint32_t(0xFF)) != 0)
        return 0;
    b->conditions = on ? (b->conditions | condition) : (b->conditions & ~condition);
    return 1;
}

__attribute__((visibility("default"))) int LQScannerSim_OpenHandles(void) {
    Sim& sim = S();
    std::lock_guard lock(sim.mutex);
    return sim.openHandles;
}

__attribute__((visibility("default"))) int LQScannerSim_ContextEnds(int* openAtLastEnd) {
    Sim& sim = S();
    std::lock_guard lock(sim.mutex);
    if (openAtLastEnd != nullptr)
        *openAtLastEnd = sim.openAtContextEnd;
    return sim.contextEnds;
}

__attribute__((visibility("default"))) int LQScannerSim_ReadEeprom(uint32_t device, uint32_t address,
                                                                   uint8_t* data, uint32_t length) {
    Sim& sim = S();
    std::lock_guard lock(sim.mutex);
    Board* b = Find(sim, device);
    if (b == nullptr || data == nullptr || address > LQSCANNERSIM_EEPROM_SIZE ||
        length > LQSCANNERSIM_EEPROM_SIZE - address)
        return 0;
    std::memcpy(data, b->eeprom.data() + address, length);
    return 1;
}

__attribute__((visibility("default"))) int LQScannerSim_WriteEeprom(uint32_t device, uint32_t address,
                                                                    const uint8_t* data, uint32_t length) {
    Sim& sim = S();
    std::lock_guard lock(sim.mutex);
    Board* b = Find(sim, device);
    if (b == nullptr || data == nullptr || address > LQSCANNERSIM_EEPROM_SIZE ||
        length > LQSCANNERSIM_EEPROM_SIZE - address)
        return 0;
    std::memcpy(b->eeprom.data() + address, data, length);
    return 1;
}

__attribute__((visibility("default"))) int LQScannerSim_QueueBulk(uint32_t device, uint8_t endpoint,
                                                                  const uint8_t* data, uint32_t length) {
    Sim& sim = S();
    std::lock_guard lock(sim.mutex);
    Board* b = Find(sim, device);
    if (b == nullptr || (length > 0 && data == nullptr) || endpoint < 0x81 || endpoint > 0x83)
        return 0;
    b->bulkIn[endpoint].Append(data, length);
    return 1;
}

__attribute__((visibility("default"))) int LQScannerSim_GetPrintData(uint32_t device, uint8_t* data,
                                                                     uint32_t size, uint32_t* length) {
    Sim& sim = S();
    std::lock_guard lock(sim.mutex);
    Board* b = Find(sim, device);
    if (b == nullptr)
        return 0;
    const uint32_t n = std::min<uint32_t>(size, uint32_t(b->printData.size));
    if (data != nullptr && n > 0)
        b->printData.CopyOut(data, n);
    if (length != nullptr)
        *length = uint32_t(b->printData.size);
    return 1;
}

__attribute__((visibility("default"))) int LQScannerSim_GetLongData(uint32_t device, int index, uint8_t* data,
                                                                    uint32_t size, uint32_t* length) {
    Sim& sim = S();
    std::lock_guard lock(sim.mutex);
    Board* b = Find(sim, device);
    if (b == nullptr || (index != 6 && index != 7))
        return 0;
    const std::vector<uint8_t>& bytes = b->longData[index - 6];
    const uint32_t n = std::min<uint32_t>(size, uint32_t(bytes.size()));
    if (data != nullptr && n > 0)
        std::memcpy(data, bytes.data(), n);
    if (length != nullptr)
        *length = uint32_t(bytes.size());
    return 1;
}

__attribute__((visibility("default"))) int LQScannerSim_GetFpga(uint32_t device, uint32_t* bytes,
                                                                uint16_t* mode) {
    Sim& sim = S();
    std::lock_guard lock(sim.mutex);
    Board* b = Find(sim, device);
    if (b == nullptr)
        return 0;
    if (bytes != nullptr)
        *bytes = b->fpgaBytes;
    if (mode != nullptr)
        *mode = b->fpgaMode;
    return 1;
}

__attribute__((visibility("default"))) void LQScannerSim_DefaultDocument(LQScannerSimDocument* d) {
    if (d == nullptr)
        return;
    *d = LQScannerSimDocument{};
    d->size = sizeof *d;
    d->font = LQSCANNERSIM_FONT_E13B;
    CopyText(d->codeline, sizeof d->codeline, ":123456780: 1234567<  0100=");
    d->length = 1524;
    d->height = 699;
    d->seed = 1;
    d->signal = 100;
}

__attribute__((visibility("default"))) int LQScannerSim_AddDocument(uint32_t device,
                                                                    const LQScannerSimDocument* document) {
    if (document == nullptr || document->size != sizeof(LQScannerSimDocument) ||
        (document->font != LQSCANNERSIM_FONT_E13B && document->font != LQSCANNERSIM_FONT_CMC7) ||
        document->fault < 0 || document->fault > LQSCANNERSIM_DOC_FRANKER || document->noise < 0 ||
        document->noise > 2)
        return 0;
    Sim& sim = S();
    std::lock_guard lock(sim.mutex);
    Board* b = Find(sim, device);
    if (b == nullptr || b->hopper.size() >= 1000)
        return 0;
    b->hopper.push_back(lqsim::Normalised(*document));
    return 1;
}

__attribute__((visibility("default"))) int LQScannerSim_HopperCount(uint32_t device) {
    Sim& sim = S();
    std::lock_guard lock(sim.mutex);
    Advance(sim);
    Board* b = Find(sim, device);
    return b == nullptr ? -1 : int(b->hopper.size());
}

__attribute__((visibility("default"))) int LQScannerSim_AddFault(uint32_t device,
                                                                 const LQScannerSimFault* fault) {
    Sim& sim = S();
    std::lock_guard lock(sim.mutex);
    Board* b = Find(sim, device);
    if (b == nullptr || fault == nullptr || fault->kind < LQSCANNERSIM_FAULT_STALL ||
        fault->kind > LQSCANNERSIM_FAULT_EEPROM_LOST)
        return 0;
    b->faults.push_back(Fault{*fault});
    return 1;
}

__attribute__((visibility("default"))) int LQScannerSim_ClearFaults(uint32_t device) {
    Sim& sim = S();
    std::lock_guard lock(sim.mutex);
    Board* b = Find(sim, device);
    if (b == nullptr)
        return 0;
    b->faults.clear();
    return 1;
}

__attribute__((visibility("default"))) uint32_t LQScannerSim_LogCount(void) {
    Sim& sim = S();
    std::lock_guard lock(sim.mutex);
    return uint32_t(sim.log.size());
}

__attribute__((visibility("default"))) int LQScannerSim_LogEntry(uint32_t index, LQScannerSimRequest* entry) {
    Sim& sim = S();
    std::lock_guard lock(sim.mutex);
    if (entry == nullptr || index >= sim.log.size())
        return 0;
    *entry = sim.log[index];
    return 1;
}

__attribute__((visibility("default"))) void LQScannerSim_ClearLog(void) {
    Sim& sim = S();
    std::lock_guard lock(sim.mutex);
    sim.log.clear();
}

} // extern "C"
