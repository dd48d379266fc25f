// What a simulated Scryon X answers on its default pipe: the EZ-USB loader, link frames with their
// answers, and the vendor requests of the scanner's firmware.

#include "SimCore.h"

#include "TolvanUsbIds.h"

#include <algorithm>
#include <cstring>

namespace scryonxsim {

namespace {

constexpr uint16_t kCpuControl = 0xE600;
constexpr uint16_t kInternalRamEnd = 0x2000;
constexpr uint32_t kDefaultBitstream = 66404;
// The scanner's data memory: what one side, the MICR buffer or the flash can hand over at once.
constexpr size_t kDataBufferBytes = 16u << 20;
// Scanner time from a new program's start to its arrival with the scanner id, and from a board
// reset to its return.
constexpr uint64_t kRenumerateMs = 300;
// Eight compensation tables of 963 bytes and the 64-byte gain table.
constexpr size_t kRamTableSetBytes = 7768;

// Status bits the scanner reports.
constexpr uint32_t kTrackBusy = 1u << 0;
constexpr uint32_t kMicrReady = 1u << 1;
constexpr uint32_t kFrontReady = 1u << 3;
constexpr uint32_t kDocumentFed = 1u << 4;
constexpr uint32_t kInPocket = 1u << 5;
constexpr uint32_t kLengthReady = 1u << 6;
constexpr uint32_t kRearReady = 1u << 7;
constexpr uint32_t kSorterError = 1u << 8;
constexpr uint32_t kFeedingHalted = 1u << 10;
constexpr uint32_t kCoverOpen = 1u << 11;
constexpr uint32_t kFrankingFailed = 1u << 12;
constexpr uint32_t kCardWaiting = 1u << 16;
constexpr uint32_t kFrankedReady = 1u << 19;
constexpr uint32_t kFeederNotEmpty = 1u << 24;
constexpr uint32_t kTrackFreed = 1u << 25;
constexpr uint32_t kStandby = 1u << 26;
constexpr uint32_t kWaitingForPocket = 1u << 27;
constexpr uint32_t kPocketFull = 1u << 29;
constexpr uint32_t kPlusModel = 1u << 30;
constexpr uint32_t kFpgaConfigured = 1u << 31;

// Sorter error words: class 4, then kind and detail.
constexpr uint32_t kErrorJam = 0x04040100;
constexpr uint32_t kErrorDoubleFeed = 0x04020800;
constexpr uint32_t kErrorFeedFailure = 0x04020300;
constexpr uint32_t kErrorFullPocket = 0x04040600;

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(value >> (8 * i));
}

uint32_t Get32(const uint8_t* data) {
    return uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
}

bool Matches(int wanted, int actual) {
    return wanted == SCRYONXSIM_ANY || wanted == actual;
}

// An answer frame: five head bytes (STX, code, class, data count, result '0'), the data, CRC over
// head and data, ETX.
std::vector<uint8_t> AnswerFrame(uint8_t code, uint8_t linkClass, const std::vector<uint8_t>& payload,
                                 size_t totalLength) {
    std::vector<uint8_t> frame(totalLength, 0);
    const size_t dataLength = totalLength - 8;
    frame[0] = 0x02;
    frame[1] = code;
    frame[2] = linkClass;
    frame[3] = uint8_t(dataLength);
    frame[4] = '0';
    std::copy_n(payload.begin(), std::min(payload.size(), dataLength), frame.begin() + 5);
    uint16_t crc = Crc16X25(frame.data(), 5 + dataLength);
    frame[5 + dataLength] = uint8_t(crc);
    frame[6 + dataLength] = uint8_t(crc >> 8);
    frame[7 + dataLength] = 0x03;
    return frame;
}

std::vector<uint8_t> Word(uint32_t value) {
    return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

FedDocument* FindFed(Scanner& scanner, uint32_t id) {
    for (FedDocument& document : scanner.fed)
        if (document.state.id == id)
            return &document;
    return nullptr;
}

bool IsPlus(const Scanner& scanner) {
    return scanner.config.model == SCRYONXSIM_MODEL_MSX_PLUS;
}

bool FpgaConfigured(const Scanner& scanner) {
    if (IsPlus(scanner))
        return true;
    uint32_t wanted = scanner.config.fpgaBitstreamLength != 0 ? scanner.config.fpgaBitstreamLength : kDefaultBitstream;
    return scanner.fpgaBytes >= wanted;
}

// Scans the program RAM for the firmware tag and the version after it.
bool FindFirmwareVersion(const std::vector<uint8_t>& ram, uint32_t* version) {
    const auto* tag = reinterpret_cast<const uint8_t*>(tolvan::kFirmwareIdentityTag);
    auto found = std::search(ram.begin(), ram.end(), tag, tag + tolvan::kFirmwareIdentityTagLength);
    if (found == ram.end() || ram.end() - found < ptrdiff_t(tolvan::kFirmwareIdentityTagLength + 4))
        return false;
    const uint8_t* bytes = &*found + tolvan::kFirmwareIdentityTagLength;
    *version = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    return true;
}

void StartProgramLocked(Bus& bus, Scanner& scanner) {
    uint32_t version = 0;
    if (!FindFirmwareVersion(scanner.ram, &version)) {
        // Not a scanner image: the vendor-request loader now runs and takes 0xA3 writes.
        scanner.loaderRunning = scanner.programWritten;
        return;
    }
    scanner.loaderRunning = false;
    scanner.startingProgram = true;
    const uint32_t id = scanner.id;
    // The new firmware re-enumerates with the scanner id and its own version.
    ScheduleLocked(bus, 20, [id, version] {
        Bus& bus = TheBus();
        {
            std::lock_guard lock(bus.mutex);
            auto found = bus.scanners.find(id);
            if (found == bus.scanners.end())
                return;
            Scanner& scanner = *found->second;
            scanner.loaderUnit = false;
            scanner.firmwareVersion = version;
            scanner.firmwareText = std::to_string(version >> 24) + "." + std::to_string((version >> 16) & 0xFF);
            scanner.config.productId = 0;
            std::fill(scanner.ram.begin(), scanner.ram.end(), 0);
            scanner.programWritten = false;
        }
        ScryonXSim_Detach(id);
    });
    ScheduleLocked(bus, kRenumerateMs, [id] { ScryonXSim_Replug(id); });
}

TolvanUsbStatus LoaderRequest(Bus& bus, Scanner& scanner, uint8_t request, uint16_t value, const uint8_t* data,
                              uint16_t length) {
    if (request == 0xA0) {
        if (value == kCpuControl && length == 1) {
            bool hold = (data[0] & 1) != 0;
            bool wasHeld = scanner.cpuHeld;
            scanner.cpuHeld = hold;
            if (hold)
                scanner.loaderRunning = false;
            else if (wasHeld)
                StartProgramLocked(bus, scanner);
            return TOLVAN_USB_SUCCESS;
        }
        if (uint32_t(value) + length > kInternalRamEnd)
            return TOLVAN_USB_PIPE_STALLED;
        if (!scanner.cpuHeld)
            scanner.writtenWhileRunning = true;
        std::memcpy(scanner.ram.data() + value, data, length);
        scanner.programWritten = true;
        return TOLVAN_USB_SUCCESS;
    }
    // 0xA3: only the running loader writes, and only outside the chip's own RAM.
    if (!scanner.loaderRunning || scanner.cpuHeld || value < kInternalRamEnd || uint32_t(value) + length > 0x10000)
        return TOLVAN_USB_PIPE_STALLED;
    std::memcpy(scanner.ram.data() + value, data, length);
    return TOLVAN_USB_SUCCESS;
}

void FeedLocked(Scanner& scanner, const uint8_t* data, uint8_t n) {
    if (n < 13)
        return;
    scanner.latched &= ~kDocumentFed;
    scanner.feedAccepted = false;
    if (scanner.coverOpen || scanner.standby || scanner.fullPocket || scanner.feeder.empty()) {
        scanner.latched |= kFeedingHalted;
        scanner.errorWord = kErrorFeedFailure;
        return;
    }
    Document& next = scanner.feeder.front();
    if (next.feedFailuresLeft > 0) {
        --next.feedFailuresLeft;
        scanner.latched |= kFeedingHalted;
        scanner.errorWord = kErrorFeedFailure;
        return;
    }
    FedDocument document;
    document.source = std::move(next);
    scanner.feeder.pop_front();
    document.state.id = Get32(data);
    document.state.flags = n >= 17 ? Get32(data + 13) : uint32_t(data[4] | data[5] << 8);
    document.state.feedPocket = data[6];
    document.state.lengthMm = document.source.script.lengthMm;
    const uint64_t now = NowMs();
    const uint64_t length = document.state.lengthMm; // the track moves one millimetre per millisecond
    document.fedAt = now;
    document.lengthAt = now + 60 + length;
    document.micrAt = document.lengthAt + 20;
    document.imagesAt = document.lengthAt + 40;
    document.acquireAt = now + 60;
    document.trueColour[1] = (document.state.flags & 0x400) != 0;
    document.trueColour[2] = (document.state.flags & 0x800) != 0;
    document.leaveTrackAt = document.lengthAt + 120;
    if (document.state.feedPocket != 0)
        document.pocketAt = document.leaveTrackAt;
    if ((document.source.script.faults & SCRYONXSIM_DOC_FEED_UNREPORTED) != 0) {
        // Stuck at the feeder: nothing of it is ever reported.
        const uint64_t never = UINT64_MAX / 4;
        document.lengthAt = document.micrAt = document.imagesAt = document.acquireAt = document.leaveTrackAt = never;
        document.pocketAt = 0;
    }
    scanner.feedAccepted = true;
    scanner.fed.push_back(std::move(document));
    FedDocument& fed = scanner.fed.back();
    {
        Bus& bus = TheBus();
        const auto owner = bus.scanners.find(scanner.id);
        if (owner != bus.scanners.end() && owner->second.get() == &scanner)
            DrawSidesLaterLocked(bus, owner->second, fed);
    }
    const uint32_t faults = fed.source.script.faults;
    if ((faults & (SCRYONXSIM_DOC_JAM | SCRYONXSIM_DOC_DOUBLE_FEED)) != 0) {
        fed.state.jammed = 1;
        ++scanner.jamCount;
    }
}

// A grey side handed out to the host (getDataID) whose image it has not read yet.
bool WaitingForHost(const FedDocument& document, uint8_t kind) {
    const bool handedOut = kind == 1 ? document.frontRead : document.rearRead;
    return (kind == 1 || kind == 2) && handedOut && !document.taken[kind] && !document.trueColour[kind];
}

// The document whose image of a side the host reads. Grey images wait in the order their ids were
// handed out, so a host that has asked for the next id before reading the last image still reads
// each document's own. A true-colour side, read in slices while the document moves, is the one
// last handed out.
FedDocument* ReadingDocLocked(Scanner& scanner, uint8_t kind) {
    for (FedDocument& document : scanner.fed)
        if (WaitingForHost(document, kind))
            return &document;
    return FindFed(scanner, scanner.currentDoc[kind]);
}

// Queues what request 39 asks for on its pipe; false (a stall) for a selector the scanner does not
// know or more than its buffers hold.
bool QueueData(Scanner& scanner, uint8_t selector, uint16_t blocks) {
    const uint8_t kind = selector & 0x0F;
    if (kind > 2)
        return false;
    const uint8_t pipe = kind == 0 ? 1 : kind == 1 ? 4 : 3;
    const size_t blockSize = kind == 0 ? 128 : 8192;
    const size_t wanted = size_t(blocks) * blockSize;
    if (wanted > kDataBufferBytes || scanner.pipeIn[pipe].size() + wanted > kDataBufferBytes)
        return false;
    PipeQueue& queue = scanner.pipeIn[pipe];
    size_t appended = 0;
    // At most `wanted` bytes of data from `start` on; the rest of what was asked is zeros.
    auto append = [&](const std::vector<uint8_t>& data, size_t start) {
        const size_t from = std::min(start, data.size());
        appended = std::min(wanted, data.size() - from);
        queue.append(data.data() + from, appended);
    };
    size_t start = 0;
    if (kind == 2 && scanner.flashReadPending) {
        append(scanner.flash, 0);
        scanner.flashReadPending = false;
    } else if (kind == 0 && scanner.samplingPending) {
        append(scanner.sampling, 0);
        scanner.samplingPending = false;
    } else if (kind != 0 && !scanner.capture[kind].empty()) {
        start = (selector & 0x10) != 0 ? scanner.sliceOffset[kind] : 0;
        append(scanner.capture[kind], start);
        // Read once: the host reads whole blocks, and what a read leaves of the capture is dropped
        // rather than handed to the next image read of the side.
        scanner.capture[kind].clear();
        scanner.captureUnits[kind] = 0;
    } else if (FedDocument* document = (selector & 0x10) != 0 || kind == 0 ? FindFed(scanner, scanner.currentDoc[kind])
                                                                            : ReadingDocLocked(scanner, kind)) {
        MakeDocumentDataLocked(scanner, *document);
        // Flag 16: a later slice of the same side, read on from where the last one ended.
        start = (selector & 0x10) != 0 ? scanner.sliceOffset[kind] : 0;
        append(kind == 0 ? document->micrData : SideDataLocked(scanner, *document, kind), start);
        if (kind != 0 && (selector & 0x10) == 0) {
            // A grey image is read in one piece: the next read is the next document's, and its lines,
            // now in the pipe, are free for another side.
            if (!document->trueColour[kind]) {
                document->taken[kind] = true;
                ReleaseSideLocked(scanner, *document, kind);
            }
            scanner.currentDoc[kind] = document->state.id;
        }
    }
    queue.appendZeros(wanted - appended);
    scanner.sliceOffset[kind] = start + wanted;
    return true;
}

} // namespace

namespace {

// Draws side `kind` of `document` with Bus::mutex released meanwhile (`lock` holds it on entry and
// on return), or waits for the thread that draws it already. A scripted fault or a capture may end
// the side's read without its data: such a read draws what it reads.
void DrawSideLocked(Bus& bus, std::unique_lock<std::mutex>& lock, const std::shared_ptr<Scanner>& scanner,
                    FedDocument& document, uint8_t kind) {
    if (!scanner->faults.empty() || !scanner->capture[kind].empty())
        return;
    MakeDocumentDataLocked(*scanner, document);
    if (document.dpi[kind] == 0 || document.drawn[kind])
        return;
    const uint32_t id = document.state.id;
    const uint64_t fedAt = document.fedAt;
    auto same = [&]() -> FedDocument* {
        FedDocument* found = FindFed(*scanner, id);
        return found != nullptr && found->fedAt == fedAt ? found : nullptr;
    };
    if (document.drawing[kind]) {
        bus.changed.wait(lock, [&] {
            FedDocument* found = same();
            return bus.stopping || found == nullptr || !found->drawing[kind];
        });
        return;
    }
    document.drawing[kind] = true;
    std::shared_ptr<SideDrawing> drawing = PrepareSideLocked(*scanner, document, kind);
    std::vector<uint8_t> lines;
    if (!scanner->spareSides.empty()) {
        lines.swap(scanner->spareSides.back());
        scanner->spareSides.pop_back();
    }
    lock.unlock();
    DrawPreparedSide(*drawing, lines);
    lock.lock();
    if (FedDocument* found = same()) {
        found->drawing[kind] = false;
        if (!found->drawn[kind]) {
            (kind == 1 ? found->frontData : found->rearData).swap(lines);
            found->drawn[kind] = true;
        }
    }
    // What the document held before, or lines drawn in vain (drawn meanwhile, or the document gone).
    KeepSpareLinesLocked(*scanner, std::move(lines));
    bus.changed.notify_all();
}

} // namespace

void DrawSidesLaterLocked(Bus& bus, const std::shared_ptr<Scanner>& scanner, const FedDocument& document) {
    const std::weak_ptr<Scanner> weak = scanner;
    const uint32_t id = document.state.id;
    const uint64_t fedAt = document.fedAt;
    for (uint8_t kind = 1; kind <= 2; ++kind) {
        if ((document.state.flags & (kind == 1 ? 0x4u : 0x8u)) == 0 || document.trueColour[kind])
            continue;
        DrawLaterLocked(bus, document.acquireAt - fedAt, [&bus, weak, id, fedAt, kind] {
            std::unique_lock lock(bus.mutex);
            std::shared_ptr<Scanner> owner = weak.lock();
            FedDocument* fed = owner ? FindFed(*owner, id) : nullptr;
            if (fed != nullptr && fed->fedAt == fedAt)
                DrawSideLocked(bus, lock, owner, *fed, kind);
        });
    }
}

void DrawSideAhead(Bus& bus, Attachment* attachment, const uint8_t setup[8]) {
    const uint8_t kind = setup[2] & 0x0F;
    if ((setup[0] & 0xE0) != 0xC0 || setup[1] != 39 || (kind != 1 && kind != 2))
        return;
    std::unique_lock lock(bus.mutex);
    if (!attachment->present)
        return;
    std::shared_ptr<Scanner> scanner = attachment->scanner;
    FedDocument* document = (setup[2] & 0x10) != 0 ? FindFed(*scanner, scanner->currentDoc[kind])
                                                    : ReadingDocLocked(*scanner, kind);
    if (document != nullptr)
        DrawSideLocked(bus, lock, scanner, *document, kind);
}

namespace {

uint32_t DocumentSizeLocked(Scanner& scanner, FedDocument& document, uint8_t kind) {
    MakeDocumentDataLocked(scanner, document);
    if (kind == 0)
        return uint32_t((document.micrData.size() + 127) / 128);
    return SideUnitsLocked(document, kind);
}

// The size the host asks for (requests 38 and link 7).
uint32_t DataSize(Scanner& scanner, uint8_t selector) {
    const uint8_t kind = selector & 0x0F;
    if (kind == 0 && scanner.samplingPending)
        return uint32_t((scanner.sampling.size() + 127) / 128);
    if (kind == 2 && scanner.flashReadPending)
        return uint32_t(scanner.flash.size() / 8192);
    if (kind > 2)
        return 0;
    if (kind != 0 && !scanner.capture[kind].empty())
        return scanner.captureUnits[kind];
    FedDocument* document = kind == 0 ? FindFed(scanner, scanner.currentDoc[kind]) : ReadingDocLocked(scanner, kind);
    if (document == nullptr)
        return 0;
    if (kind != 0 && WaitingForHost(*document, kind)) {
        // A second size of a grey image not read meanwhile: the host gave the image up (it did
        // not fit); a later document handed out is read next.
        if (document->sized[kind]) {
            bool later = false;
            for (const FedDocument& other : scanner.fed)
                later = later || (&other != document && WaitingForHost(other, kind));
            if (later) {
                document->taken[kind] = true;
                document = ReadingDocLocked(scanner, kind);
            }
        }
        document->sized[kind] = true;
    }
    return DocumentSizeLocked(scanner, *document, kind);
}

// Whether the feed command asked for the data of a kind (0 MICR, 1 front, 2 rear): what it did not
// ask for is never announced, so no later run is answered with this document's id.
bool AskedFor(const FedDocument& document, uint8_t kind) {
    static const uint32_t bits[3] = {0x2, 0x4, 0x8};
    return kind <= 2 && (document.state.flags & bits[kind]) != 0;
}

// The answer of a link request; empty when the command has none.
std::vector<uint8_t> LinkAnswer(Bus& bus, Scanner& scanner, uint8_t code, uint8_t linkClass, const uint8_t* data,
                                uint8_t n) {
    AdvanceLocked(scanner);
    if (linkClass == 1) {
        switch (code) {
        case 0:
            FeedLocked(scanner, data, n);
            return {};
        case 1:
            if (n >= 5) {
                if (FedDocument* document = FindFed(scanner, Get32(data))) {
                    document->state.pocket = data[4];
                    document->state.waitingForPocket = 0;
                    if (document->pocketAt == 0)
                        document->pocketAt = std::max(NowMs(), document->leaveTrackAt);
                }
            }
            return {};
        case 2: {
            if (scanner.freeTrackReads == 0) {
                scanner.heldBits |= kTrackFreed;
                scanner.errorWord = scanner.freeTrackError;
                scanner.freeTrackReads = -1;
            } else if (scanner.freeTrackReads > 0) {
                --scanner.freeTrackReads;
            }
            return AnswerFrame(code, linkClass, Word(StatusWordLocked(scanner)), 12);
        }
        case 3:
            // The track is cleared; bit 25 shows after the scripted number of status reads.
            scanner.heldBits &= ~kTrackFreed;
            scanner.freeTrackReads = int(scanner.freeTrackAfter);
            if (scanner.freeTrackError == 0) {
                // After a jam the operator takes every document out of the stopped track.
                const bool jammed = scanner.jamCount != 0;
                scanner.fed.erase(std::remove_if(scanner.fed.begin(), scanner.fed.end(),
                                                 [jammed](const FedDocument& d) {
                                                     return d.state.jammed != 0 || (jammed && !d.inPocket);
                                                 }),
                                  scanner.fed.end());
                // Images not read by then are not kept for the next run.
                for (FedDocument& d : scanner.fed)
                    d.taken[1] = d.taken[2] = true;
                scanner.jamCount = 0;
            }
            return {};
        case 4: {
            uint16_t id = n >= 2 ? uint16_t(data[0] | data[1] << 8) : 0xFFFF;
            std::vector<uint8_t> record(48, 0);
            if (id < scanner.parameters.size()) {
                const SorterParameter& parameter = scanner.parameters[id];
                std::copy_n(parameter.description.begin(), std::min<size_t>(parameter.description.size(), 39),
                            record.begin());
                const uint16_t words[4] = {parameter.value, parameter.defaultValue, parameter.minimum,
                                           parameter.maximum};
                for (int i = 0; i < 4; ++i) {
                    record[40 + 2 * i] = uint8_t(words[i] >> 8);
                    record[41 + 2 * i] = uint8_t(words[i]);
                }
            }
            std::vector<uint8_t> answer = AnswerFrame(code, linkClass, record, 56);
            if (id >= scanner.parameters.size())
                answer[4] = '1';
            return answer;
        }
        case 5:
            if (n >= 4) {
                uint16_t id = uint16_t(data[0] | data[1] << 8);
                if (id < scanner.parameters.size())
                    scanner.parameters[id].value = uint16_t(data[2] | data[3] << 8);
            }
            return {};
        case 6: {
            std::vector<uint8_t> answer = AnswerFrame(code, linkClass, Word(scanner.errorWord), 12);
            // Reading the error word acknowledges it.
            scanner.latched &= ~(kSorterError | kFeedingHalted);
            for (FedDocument& document : scanner.fed)
                if (document.state.jammed)
                    document.jamReported = true;
            scanner.errorWord = 0;
            return answer;
        }
        case 7:
            return AnswerFrame(code, linkClass, Word(DataSize(scanner, n >= 1 ? data[0] : 0)), 12);
        case 8: {
            if (n == 0) {
                // getMicrId: the id of the MICR waveform announced.
                for (FedDocument& document : scanner.fed) {
                    if (!document.micrRead && NowMs() >= document.micrAt && !document.state.jammed &&
                        AskedFor(document, 0)) {
                        document.micrRead = true;
                        scanner.currentDoc[0] = document.state.id;
                        MakeDocumentDataLocked(scanner, document);
                        return AnswerFrame(code, linkClass, Word(document.state.id), 12);
                    }
                }
                return AnswerFrame(code, linkClass, Word(0), 12);
            }
            const uint8_t kind = data[0] & 0x0F;
            std::vector<uint8_t> payload = Word(0);
            payload.push_back(0);
            for (FedDocument& document : scanner.fed) {
                if (document.state.jammed)
                    continue;
                bool* read = kind == 0 ? &document.micrRead : kind == 1 ? &document.frontRead : &document.rearRead;
                if (kind > 2 || *read || !AskedFor(document, kind) || !SideReadyLocked(document, kind, NowMs()))
                    continue;
                *read = true;
                if (kind != 0 && scanner.currentDoc[kind] != document.state.id) {
                    // The side of the document read before can no longer be asked for, unless the
                    // host has still to read it.
                    FedDocument* before = FindFed(scanner, scanner.currentDoc[kind]);
                    if (before != nullptr && !WaitingForHost(*before, kind))
                        ReleaseSideLocked(scanner, *before, kind);
                }
                scanner.currentDoc[kind] = document.state.id;
                scanner.sliceOffset[kind] = 0;
                MakeDocumentDataLocked(scanner, document);
                payload = Word(document.state.id);
                payload.push_back(uint8_t(std::min<uint32_t>(DocumentSizeLocked(scanner, document, kind), 255)));
                break;
            }
            return AnswerFrame(code, linkClass, payload, 13);
        }
        case 9: {
            uint32_t id = scanner.fed.empty() ? 0 : scanner.fed.back().state.id;
            std::vector<uint8_t> payload = Word(id);
            payload.push_back(0);
            payload.push_back(0);
            return AnswerFrame(code, linkClass, payload, 14);
        }
        case 10:
            for (FedDocument& document : scanner.fed) {
                if (document.inPocket && !document.pocketReported) {
                    document.pocketReported = true;
                    return AnswerFrame(code, linkClass, Word(document.state.id), 12);
                }
            }
            return AnswerFrame(code, linkClass, Word(0), 12);
        case 11:
            return AnswerFrame(code, linkClass, Word(scanner.jamCount), 12);
        case 12: {
            uint32_t index = n >= 4 ? Get32(data) : 0;
            std::vector<uint8_t> record(24, 0);
            uint32_t seen = 0;
            for (const FedDocument& document : scanner.fed) {
                if (!document.state.jammed)
                    continue;
                if (seen++ == index) {
                    record[0] = 1;
                    Put32(record, 4, document.state.id);
                    record[8] = uint8_t(document.state.lengthMm);
                    record[9] = uint8_t(document.state.lengthMm >> 8);
                    record[12] = document.state.feedPocket;
                    Put32(record, 16, document.state.flags);
                    break;
                }
            }
            return AnswerFrame(code, linkClass, record, 32);
        }
        case 13: {
            uint32_t length = 0;
            if (FedDocument* document = n >= 4 ? FindFed(scanner, Get32(data)) : nullptr) {
                length = document->state.lengthMm;
                document->lengthRead = true;
            }
            return AnswerFrame(code, linkClass, Word(length), 12);
        }
        case 15:
        case 16:
        default:
            return {};
        }
    }
    // Class 0: device and diagnostics; codes 3 and up without data are supply voltages.
    switch (code) {
    case 0:
        return AnswerFrame(code, linkClass, {0x00, 0x00, 0x00}, 11);
    case 1:
        return AnswerFrame(code, linkClass, {0x00}, 9);
    case 2:
        return AnswerFrame(code, linkClass, {0x00}, 9);
    case 16:
        return AnswerFrame(code, linkClass, {n >= 1 ? scanner.photocellDac[data[0] & 0x0F] : uint8_t(0)}, 9);
    case 15:
        if (n >= 2)
            scanner.photocellDac[data[0] & 0x0F] = data[1];
        return {};
    case 5:
    case 6:
        if (n == 0) // supply voltages 2 and 3
            return AnswerFrame(code, linkClass, {uint8_t(5000 + 100 * (code - 3)), uint8_t((5000 + 100 * (code - 3)) >> 8)}, 10);
        {
            // Code 5 the front sensor, 6 the rear; a start byte of 0 stops the capture.
            const int side = code == 5 ? 1 : 2;
            if (data[0] != 0) {
                scanner.capturing[side] = true;
                scanner.captureStart[side] = NowMs();
            } else if (scanner.capturing[side]) {
                scanner.capturing[side] = false;
                scanner.capture[side] = CaptureLocked(scanner, side == 1, NowMs() - scanner.captureStart[side],
                                                      &scanner.captureUnits[side]);
            }
        }
        return {};
    case 19:
        scanner.sampling = MicrSamplingLocked(scanner, n >= 1 ? data[0] : 1);
        scanner.samplingPending = true;
        return {};
    case 22: {
        std::vector<uint8_t> payload(scanner.firmwareText.begin(), scanner.firmwareText.end());
        payload.push_back(0);
        payload.push_back(uint8_t(scanner.firmwareVersion >> 24));
        payload.push_back(uint8_t(scanner.firmwareVersion >> 16));
        payload.push_back(uint8_t(scanner.firmwareVersion >> 8));
        payload.push_back(uint8_t(scanner.firmwareVersion));
        return AnswerFrame(code, linkClass, payload, 40);
    }
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 23:
        if (n > 0)
            return {};
        [[fallthrough]];
    default:
        if (n == 0 && code >= 3) {
            uint16_t millivolts = uint16_t(5000 + 100 * (code - 3));
            return AnswerFrame(code, linkClass, {uint8_t(millivolts), uint8_t(millivolts >> 8)}, 10);
        }
        return {};
    }
    (void)bus;
}

// Request 71. Command 0 loads the RAM compensation tables from the last data block that holds them
// (each byte widened to 16 bits, low byte first); command 1 sets the sequence types, rear in the
// high and front in the low four bits.
TolvanUsbStatus CompensationCommand(Scanner& scanner, uint16_t command, const uint8_t* data, uint16_t length) {
    if (command == 0) {
        for (auto block = scanner.blocks.rbegin(); block != scanner.blocks.rend(); ++block) {
            if (block->data.size() < 2 * kRamTableSetBytes)
                continue;
            scanner.ramTables.resize(kRamTableSetBytes);
            for (size_t i = 0; i < kRamTableSetBytes; ++i)
                scanner.ramTables[i] = block->data[2 * i];
            return TOLVAN_USB_SUCCESS;
        }
        return TOLVAN_USB_PIPE_STALLED; // nothing to load
    }
    if (command == 1 && length >= 1) {
        scanner.rearSequence = data[0] >> 4;
        scanner.frontSequence = data[0] & 0x0F;
        return TOLVAN_USB_SUCCESS;
    }
    return TOLVAN_USB_PIPE_STALLED;
}

// Request 19: a link frame, checked as the firmware checks it.
void LinkFrame(Bus& bus, Scanner& scanner, const uint8_t* frame, uint16_t length, int* linkFrame, uint8_t link[3],
               bool* noAnswerFault) {
    scanner.hasAnswer = false;
    *linkFrame = 0;
    if (length >= 12 && frame[0] == 0x54 && frame[1] == 0x02 && frame[length - 1] == 0x03) {
        // The ink-jet buffer frame carries no length and no CRC.
        link[0] = frame[0];
        *linkFrame = 1;
        return;
    }
    if (length < 9 || (frame[0] != 0x74 && frame[0] != 0x72) || frame[1] != 0x02 || frame[2] != 0x00 ||
        frame[length - 1] != 0x03)
        return;
    const uint8_t n = frame[5];
    // The frame ends where the request says; the data may run past n (the calibration motor frame).
    if (length < size_t(n) + 9)
        return;
    const uint16_t crc = Crc16X25(frame + 1, length - 4);
    if (crc != uint16_t(frame[length - 3] | frame[length - 2] << 8))
        return;
    link[0] = frame[0];
    link[1] = frame[3];
    link[2] = frame[4];
    *linkFrame = 1;
    std::vector<uint8_t> answer = LinkAnswer(bus, scanner, frame[3], frame[4], frame + 6, uint8_t(length - 9));
    if (answer.empty())
        return;
    if (const Fault* fault = FindFaultLocked(scanner, SCRYONXSIM_FAULT_BAD_HEAD, SCRYONXSIM_ANY, frame[3], frame[4],
                                             SCRYONXSIM_ANY)) {
        answer[4] = '1';
        UseFaultLocked(scanner, fault);
    }
    if (const Fault* fault = FindFaultLocked(scanner, SCRYONXSIM_FAULT_UNTERMINATED_TEXT, SCRYONXSIM_ANY, frame[3],
                                             frame[4], SCRYONXSIM_ANY)) {
        // Texts fill the answer up to its closing bytes, without a NUL.
        std::fill(answer.begin() + 5, answer.end() - 3, uint8_t('9'));
        UseFaultLocked(scanner, fault);
    }
    if (const Fault* fault = FindFaultLocked(scanner, SCRYONXSIM_FAULT_SHORT_ANSWER, 20, frame[3], frame[4],
                                             SCRYONXSIM_ANY)) {
        answer.resize(answer.size() > fault->params.value ? answer.size() - std::max<uint32_t>(fault->params.value, 1)
                                                        : 0);
        UseFaultLocked(scanner, fault);
    }
    if (const Fault* fault = FindFaultLocked(scanner, SCRYONXSIM_FAULT_LONG_ANSWER, 20, frame[3], frame[4],
                                             SCRYONXSIM_ANY)) {
        answer.resize(answer.size() + std::max<uint32_t>(fault->params.value, 1), 0);
        UseFaultLocked(scanner, fault);
    }
    if (const Fault* fault = FindFaultLocked(scanner, SCRYONXSIM_FAULT_NO_ANSWER, 20, frame[3], frame[4],
                                             SCRYONXSIM_ANY)) {
        UseFaultLocked(scanner, fault);
        *noAnswerFault = true;
    }
    scanner.answer = std::move(answer);
    scanner.hasAnswer = true;
}

// Writes the host sends with requests 33, 35 to 37, 44, 52 to 54 and so on.
TolvanUsbStatus VendorWrite(Bus& bus, Scanner& scanner, uint8_t request, uint16_t value, uint16_t index,
                            const uint8_t* data, uint16_t length) {
    switch (request) {
    case 25:
        scanner.fpgaSetupValue = uint8_t(value);
        return TOLVAN_USB_SUCCESS;
    case 26:
        if (length < 13)
            return TOLVAN_USB_PIPE_STALLED;
        std::copy_n(data, 13, scanner.franking.begin());
        scanner.frankingSent = true;
        if (!scanner.fed.empty() && (scanner.fed.back().source.script.faults & SCRYONXSIM_DOC_FRANKING_FAILS) != 0)
            scanner.frankingFailed = true;
        else
            scanner.frankedReady = true;
        return TOLVAN_USB_SUCCESS;
    case 32:
        if (length > 640)
            return TOLVAN_USB_PIPE_STALLED;
        scanner.fpgaBytes += length;
        return TOLVAN_USB_SUCCESS;
    case 33:
        if (uint32_t(value) + length > scanner.e2prom.size())
            return TOLVAN_USB_PIPE_STALLED;
        std::memcpy(scanner.e2prom.data() + value, data, length);
        return TOLVAN_USB_SUCCESS;
    case 35:
        scanner.leds.assign(data, data + length);
        scanner.ledsSent = true;
        return TOLVAN_USB_SUCCESS;
    case 36:
        scanner.gains.assign(data, data + length);
        return TOLVAN_USB_SUCCESS;
    case 37:
        scanner.offsets.assign(data, data + length);
        return TOLVAN_USB_SUCCESS;
    case 40: {
        // A data-block header: raw form (3 bytes) or record form (15, or 19 with a document id).
        DataBlock block;
        block.header.assign(data, data + length);
        if (length == 3) {
            block.expected = uint32_t(data[0]) * 512;
        } else if (length == 15 || length == 19) {
            block.expected = uint32_t(data[0] | data[1] << 8) * 512;
            if (length == 19)
                block.documentId = Get32(data + 15);
        } else {
            return TOLVAN_USB_PIPE_STALLED;
        }
        scanner.blocks.push_back(std::move(block));
        scanner.blockOpen = scanner.blocks.back().expected > 0;
        return TOLVAN_USB_SUCCESS;
    }
    case 41:
    case 44:
        if (request == 44)
            scanner.features.assign(data, data + length);
        return TOLVAN_USB_SUCCESS;
    case 71:
        return CompensationCommand(scanner, index, data, length);
    case 52:
        if (length >= 1)
            scanner.dpm = data[0];
        scanner.dpmFlag = value;
        return TOLVAN_USB_SUCCESS;
    case 53:
        if (length != 4)
            return TOLVAN_USB_PIPE_STALLED;
        std::copy_n(data, 4, scanner.dpi.begin());
        return TOLVAN_USB_SUCCESS;
    case 54:
        if (length != 2)
            return TOLVAN_USB_PIPE_STALLED;
        std::copy_n(data, 2, scanner.depth.begin());
        return TOLVAN_USB_SUCCESS;
    case 57:
        if (length >= 1)
            scanner.dfdMode = data[0];
        scanner.dfdSelfTest = index;
        return TOLVAN_USB_SUCCESS;
    case 65:
        if (value > 1)
            return TOLVAN_USB_PIPE_STALLED;
        if (value == 0) {
            scanner.serial[0].insert(scanner.serial[0].end(), data, data + length);
        } else if (length >= 9) {
            // The FPGA bridge answers a configuration frame with its revision.
            const uint8_t reply[4] = {0x01, 0x25, 0x00, 0x01};
            scanner.serial[1].insert(scanner.serial[1].end(), reply, reply + 4);
        }
        return TOLVAN_USB_SUCCESS;
    case 68:
        if (length != 4)
            return TOLVAN_USB_PIPE_STALLED;
        scanner.baud = uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
        return TOLVAN_USB_SUCCESS;
    case 69:
        if (value == 0) {
            scanner.flashReadPending = true;
        } else {
            // Write: the last data block received becomes the flash image.
            for (auto block = scanner.blocks.rbegin(); block != scanner.blocks.rend(); ++block) {
                if (block->data.size() >= scanner.flash.size()) {
                    std::copy_n(block->data.begin(), scanner.flash.size(), scanner.flash.begin());
                    break;
                }
            }
        }
        return TOLVAN_USB_SUCCESS;
    case 70: {
        // The board restarts: it leaves the bus once the request is answered and comes back.
        const uint32_t id = scanner.id;
        ScheduleLocked(bus, 10, [id] { ScryonXSim_Detach(id); });
        ScheduleLocked(bus, kRenumerateMs, [id] { ScryonXSim_Replug(id); });
        return TOLVAN_USB_SUCCESS;
    }
    case 73:
        scanner.agpOn = value;
        return TOLVAN_USB_SUCCESS;
    case 74:
        if (length >= 1)
            scanner.agpTarget = data[0];
        return TOLVAN_USB_SUCCESS;
    case 75:
        scanner.magcardPolling = length >= 1 && data[0] != 0;
        return TOLVAN_USB_SUCCESS;
    default:
        return TOLVAN_USB_PIPE_STALLED;
    }
}

// Reads: fills data with exactly what the scanner sends; *count is its length (may differ from
// wLength only for requests whose answer has a fixed size).
TolvanUsbStatus VendorRead(Bus& bus, Scanner& scanner, uint8_t request, uint16_t value, uint16_t index,
                           std::vector<uint8_t>& out, uint16_t length) {
    (void)bus;
    AdvanceLocked(scanner);
    switch (request) {
    case 20:
        if (!scanner.hasAnswer)
            return TOLVAN_USB_PIPE_STALLED;
        out = scanner.answer;
        scanner.hasAnswer = false;
        return TOLVAN_USB_SUCCESS;
    case 25:
        out = {value == 0 ? uint8_t(FpgaConfigured(scanner) ? 3 : 2) : scanner.config.printerType};
        return TOLVAN_USB_SUCCESS;
    case 34:
        if (uint32_t(value) + length > scanner.e2prom.size())
            return TOLVAN_USB_PIPE_STALLED;
        out.assign(scanner.e2prom.begin() + value, scanner.e2prom.begin() + value + length);
        return TOLVAN_USB_SUCCESS;
    case 38:
        out = Word(DataSize(scanner, uint8_t(value)));
        return TOLVAN_USB_SUCCESS;
    case 39:
        if (!QueueData(scanner, uint8_t(value), index))
            return TOLVAN_USB_PIPE_STALLED;
        out = {0};
        return TOLVAN_USB_SUCCESS;
    case 64:
        if (index == 0) {
            out = {scanner.dfdResult[0]}; // one byte, whatever was asked
        } else {
            out.assign(length, 0);
            for (size_t i = 0; i < out.size() && i < scanner.dfdResult.size(); ++i)
                out[i] = scanner.dfdResult[i];
        }
        return TOLVAN_USB_SUCCESS;
    case 66:
        if (value > 1)
            return TOLVAN_USB_PIPE_STALLED;
        out = {uint8_t(std::min<size_t>(scanner.serial[value].size(), 255))};
        return TOLVAN_USB_SUCCESS;
    case 67: {
        if (value > 1)
            return TOLVAN_USB_PIPE_STALLED;
        auto& queue = scanner.serial[value];
        size_t count = std::min<size_t>(queue.size(), length);
        out.assign(queue.begin(), queue.begin() + count);
        queue.erase(queue.begin(), queue.begin() + count);
        return TOLVAN_USB_SUCCESS;
    }
    case 72:
        out = scanner.printerStatus;
        out.resize(length, 0);
        return TOLVAN_USB_SUCCESS;
    case 74:
        out = scanner.agpTemperature;
        out.resize(length, 0);
        return TOLVAN_USB_SUCCESS;
    case 75:
        out = scanner.magcard;
        out.resize(std::max<size_t>(out.size(), 512), 0);
        out.resize(std::min<size_t>(out.size(), length));
        scanner.magcard.clear();
        return TOLVAN_USB_SUCCESS;
    default:
        return TOLVAN_USB_PIPE_STALLED;
    }
}

} // namespace

const Fault* FindFaultLocked(Scanner& scanner, int kind, int request, int linkCode, int linkClass, int pipe) {
    for (Fault& fault : scanner.faults) {
        if (fault.params.kind != kind)
            continue;
        // A fault names either a request on the default pipe or a bulk pipe.
        if (pipe != SCRYONXSIM_ANY && fault.params.request != SCRYONXSIM_ANY)
            continue;
        if (request != SCRYONXSIM_ANY && fault.params.pipe != SCRYONXSIM_ANY)
            continue;
        if (request != SCRYONXSIM_ANY && !Matches(fault.params.request, request))
            continue;
        if (linkCode != SCRYONXSIM_ANY && !Matches(fault.params.linkCode, linkCode))
            continue;
        if (linkClass != SCRYONXSIM_ANY && !Matches(fault.params.linkClass, linkClass))
            continue;
        if (pipe != SCRYONXSIM_ANY && !Matches(fault.params.pipe, pipe))
            continue;
        // A match it lets pass uses up one of its skips.
        if (fault.skipLeft > 0) {
            --fault.skipLeft;
            continue;
        }
        return &fault;
    }
    return nullptr;
}

void UseFaultLocked(Scanner& scanner, const Fault* fault) {
    for (auto it = scanner.faults.begin(); it != scanner.faults.end(); ++it) {
        if (&*it != fault)
            continue;
        if (it->left > 0 && --it->left == 0)
            scanner.faults.erase(it);
        return;
    }
}

// Bytes of a bulk transfer that the transfer log shows.
constexpr uint32_t kBulkBytesShown = 32;

void LogRequestLocked(Bus& bus, Scanner& scanner, int kind, const uint8_t* setup, uint8_t pipe, uint32_t length,
                      uint32_t moved, uint32_t status, int linkFrame, const uint8_t link[3], const uint8_t* data,
                      uint32_t dataLength) {
    ScryonXSimRequest entry{};
    entry.sequence = ++bus.sequence;
    entry.timeMs = uint32_t(NowMs());
    entry.kind = kind;
    if (setup != nullptr)
        std::memcpy(entry.setup, setup, 8);
    entry.pipe = pipe;
    entry.length = length;
    entry.moved = moved;
    entry.status = status;
    entry.linkFrame = linkFrame;
    entry.linkMarker = link[0];
    entry.linkCode = link[1];
    entry.linkClass = link[2];
    entry.dataLength = data != nullptr ? std::min<uint32_t>(dataLength, SCRYONXSIM_LOG_DATA) : 0;
    if (entry.dataLength > 0)
        std::memcpy(entry.data, data, entry.dataLength);
    // The log keeps the latest requests of a long run.
    if (scanner.log.size() >= 100000)
        scanner.log.erase(scanner.log.begin(), scanner.log.begin() + 50000);
    scanner.log.push_back(entry);
    if (bus.transferLog != nullptr) {
        static const char* const kKinds[] = {"?", "control", "bulk-in", "bulk-out", "clear-stall", "reset"};
        std::fprintf(bus.transferLog, "%u scanner %u %s", entry.timeMs, scanner.id, kKinds[kind]);
        if (setup != nullptr)
            std::fprintf(bus.transferLog, " %02X %02X %04X %04X %04X", setup[0], setup[1], setup[2] | setup[3] << 8,
                         setup[4] | setup[5] << 8, setup[6] | setup[7] << 8);
        else
            std::fprintf(bus.transferLog, " pipe %u length %u", pipe, length);
        std::fprintf(bus.transferLog, " moved %u status %08X%s", moved, status,
                     linkFrame == 0 ? " bad link frame" : "");
        // A control transfer's bytes, whole; the first bytes of a bulk transfer.
        const bool control = kind == SCRYONXSIM_REQ_CONTROL;
        const uint32_t shown = data == nullptr ? 0 : control ? dataLength : std::min<uint32_t>(dataLength, kBulkBytesShown);
        if (shown > 0) {
            std::fprintf(bus.transferLog, control ? " data" : " first");
            for (uint32_t i = 0; i < shown; ++i)
                std::fprintf(bus.transferLog, " %02X", data[i]);
        }
        std::fputc('\n', bus.transferLog);
        std::fflush(bus.transferLog);
    }
}

uint32_t StatusWordLocked(Scanner& scanner) {
    AdvanceLocked(scanner);
    const uint64_t now = NowMs();
    uint32_t status = scanner.heldBits | scanner.latched;
    if (IsPlus(scanner))
        status |= kPlusModel;
    else if (FpgaConfigured(scanner))
        status |= kFpgaConfigured;
    if (!scanner.feeder.empty())
        status |= kFeederNotEmpty;
    // A document is fed once it has left the feeder, when its length is known.
    if (scanner.feedAccepted && !scanner.fed.empty() && now >= scanner.fed.back().lengthAt)
        status |= kDocumentFed;
    if (scanner.coverOpen)
        status |= kCoverOpen;
    if (scanner.standby)
        status |= kStandby;
    if (scanner.fullPocket)
        status |= kPocketFull;
    if (scanner.frankingFailed)
        status |= kFrankingFailed;
    if (scanner.frankedReady)
        status |= kFrankedReady;
    if (!scanner.magcard.empty())
        status |= kCardWaiting;
    for (const FedDocument& document : scanner.fed) {
        if (document.state.jammed) {
            status |= kTrackBusy;
            continue;
        }
        if (!document.inPocket)
            status |= kTrackBusy;
        if (now >= document.lengthAt && !document.lengthRead)
            status |= kLengthReady;
        const uint32_t flags = document.state.flags;
        if ((flags & 0x2) != 0 && now >= document.micrAt && !document.micrRead)
            status |= kMicrReady;
        if ((flags & 0x4) != 0 && SideReadyLocked(document, 1, now) && !document.frontRead)
            status |= kFrontReady;
        if ((flags & 0x8) != 0 && SideReadyLocked(document, 2, now) && !document.rearRead)
            status |= kRearReady;
        if (document.state.waitingForPocket)
            status |= kWaitingForPocket;
        if (document.inPocket && !document.pocketReported)
            status |= kInPocket;
    }
    return status;
}

void AdvanceLocked(Scanner& scanner) {
    const uint64_t now = NowMs();
    // A jam stops the track: what is still in it stays where it is until the track is freed.
    const bool stopped = std::any_of(scanner.fed.begin(), scanner.fed.end(), [now](const FedDocument& d) {
        return d.state.jammed != 0 && now >= d.fedAt + 40;
    });
    for (FedDocument& document : scanner.fed) {
        const uint32_t faults = document.source.script.faults;
        if (document.state.jammed) {
            if (!document.jamReported && now >= document.fedAt + 40) {
                scanner.latched |= kSorterError;
                scanner.errorWord = (faults & SCRYONXSIM_DOC_DOUBLE_FEED) != 0 ? kErrorDoubleFeed : kErrorJam;
            }
            continue;
        }
        if (document.inPocket || stopped)
            continue;
        if (document.pocketAt == 0 && now >= document.leaveTrackAt)
            document.state.waitingForPocket = 1;
        if (document.pocketAt != 0 && now >= document.pocketAt + 60) {
            document.inPocket = true;
            document.state.waitingForPocket = 0;
            if (document.state.pocket == 0)
                document.state.pocket = document.state.feedPocket != 0 ? document.state.feedPocket : 1;
            ++scanner.pocketCounts[document.state.pocket & 7];
            if ((faults & SCRYONXSIM_DOC_FULL_POCKET) != 0) {
                scanner.fullPocket = true;
                scanner.errorWord = kErrorFullPocket;
            }
        }
    }
}

void InitialiseScanner(Scanner& scanner) {
    ScryonXSimConfig& config = scanner.config;
    scanner.loaderUnit = config.loader != 0;
    if (config.firmwareVersion != 0)
        scanner.firmwareVersion = config.firmwareVersion;
    else
        scanner.firmwareVersion = IsPlus(scanner) ? tolvan::kScryonXPlusFirmwareVersion : tolvan::kMyScryonXFirmwareVersion;
    scanner.firmwareText =
        std::to_string(scanner.firmwareVersion >> 24) + "." + std::to_string((scanner.firmwareVersion >> 16) & 0xFF);
    // An E2PROM as the factory leaves it: identity set, the rest unprogrammed.
    scanner.e2prom.fill(0xFF);
    const uint8_t identity[] = {2, 0, 0, 0, 1, 0xFF, 0, 0};
    std::memcpy(scanner.e2prom.data() + 16, identity, sizeof(identity));
    std::memcpy(scanner.e2prom.data() + 32, config.serial, std::min<size_t>(std::strlen(config.serial), 10));
    for (size_t i = std::strlen(config.serial); i < 10; ++i)
        scanner.e2prom[32 + i] = ' ';
    scanner.e2prom[72] = 0;
    std::fill(scanner.e2prom.begin() + 256, scanner.e2prom.begin() + 264, 0);
    // Calibrated at the factory: the records the engine's own calibration stores on this scanner
    // (LED phases, A/D gains and offsets of each light sequence, and the IR currents), so that a
    // scanner fresh on the bus gives lit pages.
    static const uint8_t kW3[8] = {45, 45, 45, 45, 45, 45, 62, 62};
    static const uint8_t kPhases[3][8] = {{136, 136, 0, 0, 0, 0, 62, 62}, {0, 0, 136, 136, 0, 0, 62, 62},
                                          {0, 0, 0, 0, 136, 136, 62, 62}};
    static const uint8_t kGainsOffsets[9] = {63, 63, 0, 4, 1, 4, 1, 25, 0};
    const uint8_t* const records[5][3] = {{kW3, kW3, kW3},
                                          {kPhases[0], kPhases[1], kPhases[2]},
                                          {kW3, kPhases[0], kW3},
                                          {kW3, kPhases[1], kW3},
                                          {kW3, kPhases[2], kW3}};
    static const uint32_t kRecordBases[5] = {208, 288, 336, 384, 432};
    for (size_t r = 0; r < 5; ++r) {
        for (size_t p = 0; p < 3; ++p)
            std::memcpy(scanner.e2prom.data() + kRecordBases[r] + 8 * p, records[r][p], 8);
        std::memcpy(scanner.e2prom.data() + kRecordBases[r] + 24, kGainsOffsets, sizeof kGainsOffsets);
    }
    scanner.e2prom[52] = 136; // front IR current
    scanner.e2prom[53] = 136; // rear
    // The flash image carries its version word first.
    const uint16_t flashVersion = config.flashVersion != 0 ? config.flashVersion : 0x0FFF;
    scanner.flash[0] = uint8_t(flashVersion);
    scanner.flash[1] = uint8_t(flashVersion >> 8);
    static const char* const kNames[7] = {"Feeder speed", "Track speed", "Pocket delay", "Hand drop delay",
                                          "Double feed length", "Jam timeout", "Photocell threshold"};
    static const uint16_t kDefaults[7][3] = {{5, 1, 10}, {20, 10, 40}, {100, 0, 1000}, {2000, 0, 9999},
                                             {30, 5, 100}, {500, 100, 5000}, {128, 0, 255}};
    for (size_t i = 0; i < scanner.parameters.size(); ++i)
        scanner.parameters[i] = {kNames[i], kDefaults[i][0], kDefaults[i][0], kDefaults[i][1], kDefaults[i][2]};
}

TolvanUsbStatus ControlLocked(Bus& bus, Scanner& scanner, const uint8_t setup[8], uint8_t* data, uint32_t* moved,
                              std::vector<Notice>& notices, int* linkFrame, uint8_t link[3], bool* noAnswer) {
    (void)notices;
    const uint8_t requestType = setup[0];
    const uint8_t request = setup[1];
    const uint16_t value = uint16_t(setup[2] | setup[3] << 8);
    const uint16_t index = uint16_t(setup[4] | setup[5] << 8);
    const uint16_t length = uint16_t(setup[6] | setup[7] << 8);
    const bool read = (requestType & 0x80) != 0;
    *moved = 0;
    if ((requestType & 0x60) != 0x40)
        return TOLVAN_USB_PIPE_STALLED; // only vendor requests

    int code = SCRYONXSIM_ANY, linkClass = SCRYONXSIM_ANY;
    if (request == 19 && !read && length >= 9) {
        code = data[3];
        linkClass = data[4];
    }
    if (const Fault* fault = FindFaultLocked(scanner, SCRYONXSIM_FAULT_STALL, request, code, linkClass, SCRYONXSIM_ANY)) {
        UseFaultLocked(scanner, fault);
        return TOLVAN_USB_PIPE_STALLED;
    }
    if (request != 20) {
        if (const Fault* fault =
                FindFaultLocked(scanner, SCRYONXSIM_FAULT_NO_ANSWER, request, code, linkClass, SCRYONXSIM_ANY)) {
            UseFaultLocked(scanner, fault);
            *noAnswer = true;
            return TOLVAN_USB_TIMEOUT;
        }
    }
    if (const Fault* fault = FindFaultLocked(scanner, SCRYONXSIM_FAULT_DETACH, request, code, linkClass,
                                             SCRYONXSIM_ANY)) {
        const uint32_t id = scanner.id;
        const uint32_t after = fault->params.value;
        UseFaultLocked(scanner, fault);
        ScheduleLocked(bus, after, [id] { ScryonXSim_Detach(id); });
    }

    if (request == 0xA0 || request == 0xA3) {
        if (read)
            return TOLVAN_USB_PIPE_STALLED;
        TolvanUsbStatus status = LoaderRequest(bus, scanner, request, value, data, length);
        if (status == TOLVAN_USB_SUCCESS)
            *moved = length;
        return status;
    }
    // The loader unit knows nothing but the chip's own requests.
    if (scanner.loaderUnit)
        return TOLVAN_USB_PIPE_STALLED;

    if (!read) {
        TolvanUsbStatus status;
        if (request == 19) {
            bool answerWithheld = false;
            LinkFrame(bus, scanner, data, length, linkFrame, link, &answerWithheld);
            // A withheld answer stays as an empty one: request 20 then never completes.
            if (answerWithheld) {
                scanner.hasAnswer = true;
                scanner.answer.clear();
            }
            status = TOLVAN_USB_SUCCESS;
        } else {
            status = VendorWrite(bus, scanner, request, value, index, data, length);
        }
        if (status == TOLVAN_USB_SUCCESS)
            *moved = length;
        return status;
    }

    if (request == 20 && scanner.hasAnswer && scanner.answer.empty()) {
        scanner.hasAnswer = false;
        *noAnswer = true;
        return TOLVAN_USB_TIMEOUT;
    }
    std::vector<uint8_t> out;
    TolvanUsbStatus status = VendorRead(bus, scanner, request, value, index, out, length);
    if (status != TOLVAN_USB_SUCCESS)
        return status;
    if (request != 20) {
        if (const Fault* fault =
                FindFaultLocked(scanner, SCRYONXSIM_FAULT_SHORT_ANSWER, request, SCRYONXSIM_ANY, SCRYONXSIM_ANY,
                                SCRYONXSIM_ANY)) {
            size_t cut = std::max<uint32_t>(fault->params.value, 1);
            out.resize(out.size() > cut ? out.size() - cut : 0);
            UseFaultLocked(scanner, fault);
        }
        if (const Fault* fault = FindFaultLocked(scanner, SCRYONXSIM_FAULT_LONG_ANSWER, request, SCRYONXSIM_ANY,
                                                 SCRYONXSIM_ANY, SCRYONXSIM_ANY)) {
            out.resize(out.size() + std::max<uint32_t>(fault->params.value, 1), 0);
            UseFaultLocked(scanner, fault);
        }
    }
    // More than the host asked for overflows its buffer, as on the bus.
    if (out.size() > length) {
        std::copy_n(out.begin(), length, data);
        *moved = length;
        return TOLVAN_USB_OVERRUN;
    }
    std::copy(out.begin(), out.end(), data);
    *moved = uint32_t(out.size());
    return TOLVAN_USB_SUCCESS;
}

} // namespace scryonxsim
