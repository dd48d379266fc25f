#pragma once
// State of the simulated bus and its scanners. One instance per loaded library; everything below is
// guarded by Bus::mutex unless a comment says otherwise.

#include "ScryonXSim.h"
#include "TolvanUsbBackend.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace scryonxsim {

// Scanner time in milliseconds: real time multiplied by the Tolvan libraries' time scale.
uint64_t NowMs();
// Real duration of a span of scanner time.
std::chrono::microseconds RealSpan(uint64_t scannerMs);

uint16_t Crc16X25(const uint8_t* data, size_t length);

struct Scanner;

// One appearance of a scanner on the bus; a replug makes a new one. Never freed while the library
// is loaded, so references handed to sessions stay valid.
struct Attachment {
    std::shared_ptr<Scanner> scanner;
    uint16_t vendor = 0;
    uint16_t product = 0;
    bool present = true;
};

struct Session {
    TolvanUsbBackendEvents events{};
    // Events are delivered under eventMutex; close sets closed under it, so none arrives after.
    std::mutex eventMutex;
    bool closed = false;
    std::mutex wakeMutex;
    std::condition_variable wakeSignal;
    bool woken = false;
    // Guarded by Bus::mutex.
    std::vector<std::pair<uint16_t, uint16_t>> watched;
    std::map<Attachment*, int> references;
};

// A page read from a PNG file: RGB bytes, rows top down.
struct Page {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Reads a PNG file as a page; null with a reason when it cannot be read or is too large.
std::shared_ptr<const Page> LoadPage(const std::string& path, std::string& error);

struct Document {
    ScryonXSimDocument script{};
    std::string micr;
    std::shared_ptr<const Page> frontPage, rearPage; // null: drawn from the seed
    uint32_t feedFailuresLeft = 0;
};

// ScryonXSim_AddDocument with its pages already read.
int AddDocumentWithPages(uint32_t device, const ScryonXSimDocument& document, std::shared_ptr<const Page> front,
                         std::shared_ptr<const Page> rear);

// A fed document on its time line (scanner ms from the feed command).
struct FedDocument {
    Document source;
    ScryonXSimDocumentState state{};
    uint64_t fedAt = 0;
    uint64_t lengthAt = 0, micrAt = 0, imagesAt = 0, leaveTrackAt = 0;
    // The sensors see the document from acquireAt to lengthAt. A side in true colour is announced
    // when its acquisition starts and grows while the document moves; other sides at imagesAt.
    uint64_t acquireAt = 0;
    bool trueColour[3] = {}; // by selector: 1 front, 2 rear
    uint64_t pocketAt = 0; // 0 until known
    bool lengthRead = false, micrRead = false, frontRead = false, rearRead = false, pocketReported = false;
    // By selector (1 front, 2 rear): the host asked for the size of the side's image, and has read
    // it (or given it up).
    bool sized[3] = {}, taken[3] = {};
    bool inPocket = false;
    bool jamReported = false;
    std::vector<uint8_t> micrData, frontData, rearData;
    uint32_t frontUnits = 0, rearUnits = 0;
    bool dataMade = false;
    // Resolution of each side (1 front, 2 rear) as the document passed; a side's lines are drawn
    // while it passes the sensors (or at its first read, when that comes first), so that asking for
    // sizes stays cheap.
    int dpi[3] = {};
    bool drawn[3] = {};
    bool drawing[3] = {}; // being drawn without Bus::mutex
};

// Bytes waiting on a data pipe, taken from the front in the order they were put in. Whole images
// pass through it: it copies them in one piece each way.
class PipeQueue {
public:
    size_t size() const { return m_Bytes.size() - m_Head; }
    bool empty() const { return size() == 0; }
    void clear() {
        m_Bytes.clear();
        m_Head = 0;
    }
    void append(const uint8_t* data, size_t length) {
        compact();
        m_Bytes.insert(m_Bytes.end(), data, data + length);
    }
    void appendZeros(size_t length) {
        compact();
        m_Bytes.resize(m_Bytes.size() + length, 0);
    }
    // Moves at most `length` bytes to `out`; answers how many.
    size_t take(uint8_t* out, size_t length) {
        const size_t count = std::min(length, size());
        std::copy_n(m_Bytes.data() + m_Head, count, out);
        m_Head += count;
        if (m_Head == m_Bytes.size())
            clear();
        return count;
    }

private:
    void compact() {
        if (m_Head == 0)
            return;
        m_Bytes.erase(m_Bytes.begin(), m_Bytes.begin() + std::ptrdiff_t(m_Head));
        m_Head = 0;
    }
    std::vector<uint8_t> m_Bytes;
    size_t m_Head = 0;
};

struct Fault {
    ScryonXSimFault params{};
    uint32_t left = 0; // 0: until cleared
    uint32_t skipLeft = 0;
};

struct SorterParameter {
    std::string description;
    uint16_t value, defaultValue, minimum, maximum;
};

struct DataBlock {
    std::vector<uint8_t> header;
    std::vector<uint8_t> data;
    uint32_t expected = 0;
    uint32_t documentId = 0;
};

struct Scanner {
    uint32_t id = 0;
    ScryonXSimConfig config{};
    Attachment* attachment = nullptr; // the current one while on the bus
    bool onBus = false;

    // Firmware and loader.
    bool loaderUnit = false;
    uint32_t firmwareVersion = 0;
    std::string firmwareText;
    bool cpuHeld = false;
    bool loaderRunning = false;
    bool programWritten = false;
    bool writtenWhileRunning = false;
    // A new program is starting: the board answers no request until it has left the bus.
    bool startingProgram = false;
    std::vector<uint8_t> ram = std::vector<uint8_t>(65536, 0);

    std::array<uint8_t, SCRYONXSIM_E2PROM_SIZE> e2prom{};
    std::vector<uint8_t> flash = std::vector<uint8_t>(SCRYONXSIM_FLASH_SIZE, 0xFF);
    bool flashReadPending = false;

    // FPGA.
    uint32_t fpgaBytes = 0;
    uint8_t fpgaSetupValue = 0;

    // Link.
    std::vector<uint8_t> answer;
    bool hasAnswer = false;

    // Status and error.
    uint32_t heldBits = 0;  // set by the test
    uint32_t latched = 0;   // set by events, cleared by reading the error word or a feed
    uint32_t errorWord = 0;
    bool coverOpen = false, standby = false, fullPocket = false;
    bool frankingFailed = false, frankedReady = false;
    int freeTrackReads = -1; // status reads left before bit 25 shows
    uint32_t freeTrackError = 0;
    uint32_t freeTrackAfter = 0;
    bool feedAccepted = false;

    std::array<SorterParameter, 7> parameters{};

    // Settings as last sent.
    std::vector<uint8_t> leds, gains, offsets, features;
    bool ledsSent = false;
    // Compensation tables loaded by request 71 command 0 (the RAM table set), and the sequence types
    // of command 1.
    std::vector<uint8_t> ramTables;
    uint8_t rearSequence = 0, frontSequence = 0;
    std::array<uint8_t, 4> dpi{};
    std::array<uint8_t, 2> depth{8, 8};
    uint16_t dpmFlag = 0;
    uint8_t dpm = 0;
    uint8_t photocellDac[16] = {};

    // Documents.
    std::deque<Document> feeder;
    std::vector<FedDocument> fed;
    uint32_t jamCount = 0;
    uint32_t pocketCounts[8] = {};

    // Data pipes (pipe references 1..4); what request 39 queued for the host.
    PipeQueue pipeIn[5];
    size_t sliceOffset[3] = {};
    uint32_t currentDoc[3] = {}; // document whose data each selector reads
    // Lines of sides released, reused by the next sides drawn: fresh memory is slow to touch.
    std::vector<std::vector<uint8_t>> spareSides;

    // MICR sampling buffer (class 0 code 19) and calibration capture.
    std::vector<uint8_t> sampling;
    bool samplingPending = false;
    // Calibration captures of the sensors (index 1 front, 2 rear): start time while running, then
    // the lines captured until the host reads them.
    uint64_t captureStart[3] = {};
    bool capturing[3] = {};
    std::vector<uint8_t> capture[3];
    uint32_t captureUnits[3] = {};

    // Blocks on pipe 2 after request 40.
    std::vector<DataBlock> blocks;
    bool blockOpen = false;
    std::array<uint8_t, 13> franking{};
    bool frankingSent = false;

    // Serial ports: 0 loops back, 1 is the FPGA bridge.
    std::deque<uint8_t> serial[2];
    uint32_t baud = 9600;

    std::vector<uint8_t> printerStatus{0x12, 0x34, 0x05, 0x00};
    std::vector<uint8_t> agpTemperature{0x80, 0x33, 0x00, 0x00};
    uint8_t agpTarget = 0;
    uint16_t agpOn = 0;
    uint8_t dfdMode = 0;
    uint16_t dfdSelfTest = 0;
    std::vector<uint8_t> dfdResult{0, 0, 0, 0};
    bool magcardPolling = false;
    std::vector<uint8_t> magcard;

    std::vector<Fault> faults;
    std::vector<ScryonXSimRequest> log;
    bool seizedByOther = false;
};

struct Scheduled {
    std::chrono::steady_clock::time_point when;
    std::function<void()> work;
};

struct Bus {
    std::mutex mutex;
    std::condition_variable changed; // pipe data, detaches, schedule
    std::map<uint32_t, std::shared_ptr<Scanner>> scanners;
    uint32_t nextId = 1;
    std::vector<std::unique_ptr<Attachment>> attachments;
    std::vector<std::shared_ptr<Session>> sessions;
    uint64_t sequence = 0;
    FILE* transferLog = nullptr;
    bool scenarioLoaded = false;

    // Bus events are delivered in order, outside mutex: notifyMutex comes first.
    std::mutex notifyMutex;

    // Re-enumerations and delayed detaches.
    std::vector<Scheduled> schedule;
    std::thread worker;
    bool stopping = false;

    // Sides drawn while their documents pass the sensors, by threads of their own, in time order.
    std::vector<Scheduled> drawings;
    std::vector<std::thread> drawers;
    std::condition_variable drawingDue;

    ~Bus();
};

Bus& TheBus();

// Notices of arrivals and removals collected under Bus::mutex, delivered after it is released.
struct Notice {
    std::shared_ptr<Session> session;
    bool arrived;
    Attachment* device;
};
void Deliver(const std::vector<Notice>& notices);

// Puts the scanner on the bus (a new attachment) or takes it off; callers hold Bus::mutex.
void PlugLocked(Bus& bus, const std::shared_ptr<Scanner>& scanner, std::vector<Notice>& notices);
void UnplugLocked(Bus& bus, Scanner& scanner, std::vector<Notice>& notices);
// Runs work after the given scanner time (from any thread, without Bus::mutex held).
void ScheduleLocked(Bus& bus, uint64_t scannerMs, std::function<void()> work);
// Runs `work` after `scannerMs` on one of the bus's drawing threads; callers hold Bus::mutex.
void DrawLaterLocked(Bus& bus, uint64_t scannerMs, std::function<void()> work);

// The request handlers; callers hold Bus::mutex.
TolvanUsbStatus ControlLocked(Bus& bus, Scanner& scanner, const uint8_t setup[8], uint8_t* data, uint32_t* moved,
                              std::vector<Notice>& notices, int* linkFrame, uint8_t link[3], bool* noAnswer);
void AdvanceLocked(Scanner& scanner);
uint32_t StatusWordLocked(Scanner& scanner);
const Fault* FindFaultLocked(Scanner& scanner, int kind, int request, int linkCode, int linkClass, int pipe);
void UseFaultLocked(Scanner& scanner, const Fault* fault);
void LogRequestLocked(Bus& bus, Scanner& scanner, int kind, const uint8_t* setup, uint8_t pipe, uint32_t length,
                      uint32_t moved, uint32_t status, int linkFrame, const uint8_t link[3], const uint8_t* data,
                      uint32_t dataLength);

// Native data of a fed document.
void MakeDocumentDataLocked(Scanner& scanner, FedDocument& document);
// The lines of a side (1 front, 2 rear), drawn at the first call.
const std::vector<uint8_t>& SideDataLocked(Scanner& scanner, FedDocument& document, int selector);
// Lets go of a side's lines once the host can no longer read them (drawn anew if it does).
void ReleaseSideLocked(Scanner& scanner, FedDocument& document, int selector);
// Keeps lines no longer needed for the next side drawn, or frees them; `lines` is left empty.
void KeepSpareLinesLocked(Scanner& scanner, std::vector<uint8_t>&& lines);
// Drawing a side in two steps: what it needs is taken under Bus::mutex, the drawing needs no lock.
struct SideDrawing;
std::shared_ptr<SideDrawing> PrepareSideLocked(const Scanner& scanner, const FedDocument& document, int selector);
void DrawPreparedSide(SideDrawing& drawing, std::vector<uint8_t>& image);
// Draws the sides of a document just fed (not those in true colour) once it reaches the sensors, on
// the bus's drawing threads; callers hold Bus::mutex.
void DrawSidesLaterLocked(Bus& bus, const std::shared_ptr<Scanner>& scanner, const FedDocument& document);
// Before a request: when it reads a side not drawn yet, draws it without holding Bus::mutex (or
// waits for the drawing thread that draws it).
void DrawSideAhead(Bus& bus, Attachment* attachment, const uint8_t setup[8]);
std::vector<uint8_t> MicrSamplingLocked(Scanner& scanner, uint8_t time);
std::vector<uint8_t> CaptureLocked(const Scanner& scanner, bool front, uint64_t durationMs, uint32_t* units);
// Image size of a selector (1 front, 2 rear) in units of 16 lines: for a side in true colour what
// the sensor has acquired so far.
uint32_t SideUnitsLocked(const FedDocument& document, int selector);
bool SideReadyLocked(const FedDocument& document, int selector, uint64_t now);
void InitialiseScanner(Scanner& scanner);

int LoadScenarioText(const std::string& text, std::string& error);

} // namespace scryonxsim
