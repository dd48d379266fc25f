#ifndef SCRYONXSIM_H
#define SCRYONXSIM_H
/*
 * The simulated Scryon X scanner, libScryonXSim.so.
 *
 * The USB driver layer of the Tolvan engines loads this library by name when PELLIX_TOLVAN_USB is
 * "sim" and drives it through the platform table that ScryonXSim_Backend returns. A test that links
 * (or dlopens) the library reaches the same instance through the control API below: it attaches
 * scanners to the simulated bus, scripts their documents and faults, and reads the log of every
 * request the host made. PELLIX_SCRYONX_SIM_SCENARIO names an ini scenario that is loaded at the
 * first use of the table (see ScryonXSim_LoadScenario for its keys).
 *
 * What a scanner answers follows the scanner's USB protocol: the EZ-USB loader (0xA0 while the CPU
 * is held at 0xE600, 0xA3 once a loader runs), link frames on requests 19 and 20 with their CRC
 * checked, the vendor requests 25 to 75, bulk pipes 1 (MICR in), 2 (data out), 3 (rear in) and
 * 4 (front in) with packets of 64 or 512 bytes. Every time of the scanner (document time line, MICR
 * sampling, captures, re-enumeration) runs on the Tolvan libraries' time scale
 * (PELLIX_TOLVAN_TIME_SCALE).
 *
 * Choices where the scanner's own behaviour is not written down:
 *  - a status bit that announces data clears when the host reads what it announces, queued per
 *    document: bit 6 by the document-length request of that document, bit 1 by getDataID(0) or
 *    getMicrId, bits 3 and 7 by getDataID(1) and getDataID(2), bit 5 by getInPocketID; bit 4 at the
 *    next feed command; bits 8 and 10 once the error word has been read; data its feed command did
 *    not ask for (request word bit 1 MICR, 2 front, 3 rear) is never announced, nor answered to
 *    getDataID or getMicrId, so it is not left over for a later run;
 *  - grey images are read (requests 38 and 39, link request 7) in the order their ids were handed
 *    out by getDataID, one read each, so a host that asks for the next id before reading the last
 *    image still reads each document's own; a second size request for an image not read meanwhile
 *    gives it up when a later one waits; freeing the track gives up every image not read. A
 *    true-colour side is read in slices of the document last handed out;
 *  - bit 4 (document fed) shows once the fed document has left the feeder, when its length is known;
 *  - request 20 without an answer waiting (none was asked for, or the frame's CRC was wrong) stalls;
 *    an answer frame's head is STX, code, class, data count and the result '0'; its tail the
 *    CRC-16/X-25 of head and data and ETX;
 *  - the track moves one millimetre per millisecond of scanner time: a document's length is known
 *    60 ms plus its length after the feed, MICR 20 ms and images 40 ms later; it leaves the track
 *    120 ms after its length and lands 60 ms after its pocket is known;
 *  - native images are 8-bit lines of 426, 852 or 1280 sensor pixels (100, 200, 300 dpi from
 *    request 53: front byte 0, rear byte 2), one line per pixel along the document and 5 mm of
 *    track before its leading and after its trailing edge; sizes (of images and captures) in units
 *    of 16 lines at the model's full resolution (Plus 300, MSX 200 dpi), rounded up; sensor pixel 0
 *    is the document's lower edge; the MSX reads sensor pixels 89 + 96k
 *    (92 + 96k from board 11; 44 + 48k and 46 + 48k at 100 dpi) as 0;
 *  - a page is drawn from the document's seed (grey) or taken from its PNG file, stretched over the
 *    document's length and height; the front's lines run from the page's right edge, as the engine
 *    mirrors the front; the track beyond the document's upper edge reflects 0x18;
 *  - until the first request 35 a line is the page's grey as it is. Then line l is lit by phase
 *    l mod 4 of the LED message (l mod 3 when byte 48 of a Plus message, byte 32 of an MSX message,
 *    is 1): the currents of the side's red, green, blue and fourth light (Plus: bytes 10p + 2v + s,
 *    MSX: 8p + 2v + s, s 0 rear and 1 front). The level of a pixel is 12 + 2 x the side's signed A/D
 *    offset (request 37: rear bytes 0-1, front 2-3) + a fixed -3..3, plus 0.6 x the sum of each
 *    current x what the page reflects in that light / 255 (the fourth light sees the page's grey),
 *    x (1 + gain / 64) (request 36: rear byte 0, front byte 1), x a fixed 0.9 to 1.1 per pixel,
 *    rounded and held to 0..255. Sensor pixel 0 marks the phase in its lowest bit: clear on the
 *    cycle's last phase, set on the others;
 *  - compensation: request 71 command 0 loads the RAM table set (7768 bytes sent widened to 16 bits
 *    in the last data block of request 40); command 1 sets the sequence types (rear high, front low
 *    four bits). From then on a lit level loses the side's black table entry (table 0 rear, 1 front;
 *    at least 0) and is multiplied by gain table entry n / 64 (truncated, at most 255; an entry of 0
 *    leaves it), n from the side's channel table (2-4 rear, 5-7 front) chosen per phase 0..3 by the
 *    sequence type: 0: 0,0,0,0; 1: 1,0,1,2; 2: 0,1,0,1; 3: 0,1,2,2; 4: 0,0,1,1. Table entry i
 *    belongs to pixel i of the line;
 *  - a side in true colour (feed request word bit 10 front, 11 rear) is announced (status bit 3 or
 *    7) when the document reaches the sensor, 60 ms after the feed; its size grows by whole units
 *    until the document's length is known, and request 39 with flag 16 reads on where the last
 *    slice ended;
 *  - a calibration capture (class 0 code 5 front, 6 rear; start byte 1, stop byte 0) gives one line
 *    of sensor pixels per millisecond (16 to 4096), read like an image of that side: the sensor
 *    facing its white reference (255 in every light), lit and compensated as above; the first read
 *    of a capture ends it (what the read's whole blocks leave is dropped);
 *  - the E2PROM leaves the factory calibrated: the five light-sequence records at 208, 288, 336,
 *    384 and 432 (LED phases W3 = 45 per colour, R/G/B = 136, tails 62; gains 63, 63, 0; offsets
 *    -4, -4, +25) and the IR currents 136, 136 at 52, as the engine's own calibration finds them on
 *    this scanner; the rest of the E2PROM is unprogrammed (0xFF);
 *  - MICR sampling (class 0 code 19) gives time x 2 blocks (at most 192) of noise around a mean of
 *    -1800 + 20 x the third A/D offset;
 *  - a running firmware image is recognised by the tag of TolvanUsbIds.h followed by its version;
 *    a program without the tag is taken for the vendor-request loader.
 *
 * All functions are safe to call from any thread. Results: 1 success, 0 failure (unknown device,
 * bad argument).
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct TolvanUsbBackend;

/* The platform table of the USB driver layer. */
const struct TolvanUsbBackend* ScryonXSim_Backend(void);

/* ---- Scanners on the bus ---------------------------------------------------------------- */

#define SCRYONXSIM_MODEL_MSX 0      /* My Scryon X: 100 and 200 dpi, status bit 30 clear */
#define SCRYONXSIM_MODEL_MSX_PLUS 1 /* Scryon X Plus: up to 300 dpi, status bit 30 set */

/* Descriptor and open faults of a scanner (ScryonXSimConfig.flags). */
#define SCRYONXSIM_NO_CONFIGURATION 0x0001 /* the device has no configuration */
#define SCRYONXSIM_HELD_BY_OTHER 0x0002    /* another client holds it: the host must seize it */
#define SCRYONXSIM_SEIZE_FAILS 0x0004      /* ... and seizing fails */
#define SCRYONXSIM_NO_INTERFACE0 0x0008    /* its only interface is number 1 */
#define SCRYONXSIM_TWO_ENDPOINTS 0x0010    /* its interface has two bulk endpoints only */

typedef struct ScryonXSimConfig {
    uint32_t size;            /* sizeof(ScryonXSimConfig) */
    int model;                /* SCRYONXSIM_MODEL_* */
    char serial[11];          /* ten characters at E2PROM 32 */
    uint16_t packetSize;      /* bulk packet size: 512 (high speed) or 64 (full speed); 0: 512;
                                 another size is reported as it is, as a host the engine does not know */
    int loader;               /* 1: no firmware yet, attaches with the loader product id */
    uint32_t firmwareVersion; /* version of the running firmware; 0: the one the engine expects */
    uint16_t vendorId;        /* 0: the table's vendor id */
    uint16_t productId;       /* 0: the loader or scanner product id */
    uint32_t flags;           /* SCRYONXSIM_NO_CONFIGURATION ... */
    uint32_t fpgaBitstreamLength; /* MSX: bytes of request 32 that configure the FPGA; 0: 66404 */
    uint8_t printerType;      /* answered to the FPGA set-up read */
    uint16_t flashVersion;    /* version word of the flash image; 0: 0x0FFF */
} ScryonXSimConfig;

/* Fills a configuration with the defaults: an MSX Plus running its firmware, serial "SX00000001",
   packets of 512. */
void ScryonXSim_DefaultConfig(ScryonXSimConfig* config);
/* Attaches a scanner; its id (from 1) goes to *device. Sessions watching its ids see it arrive. */
int ScryonXSim_Attach(const ScryonXSimConfig* config, uint32_t* device);
/* Removes a scanner from the bus; transfers running on it fail at once. */
int ScryonXSim_Detach(uint32_t device);
/* Removes every scanner and forgets them. */
void ScryonXSim_Reset(void);
/* The scanner leaves the bus and comes back as a new arrival (as after a board reset). */
int ScryonXSim_Replug(uint32_t device);
/* 1 while the scanner is on the bus. */
int ScryonXSim_IsAttached(uint32_t device);
/* Number of sessions (driver handles) open on the simulated bus. */
int ScryonXSim_SessionCount(void);

/* ---- Memories ---------------------------------------------------------------------------- */

#define SCRYONXSIM_E2PROM_SIZE 512
#define SCRYONXSIM_FLASH_SIZE 131072

int ScryonXSim_ReadE2Prom(uint32_t device, uint32_t address, uint8_t* data, uint32_t length);
int ScryonXSim_WriteE2Prom(uint32_t device, uint32_t address, const uint8_t* data, uint32_t length);
/* The flash image (its version word first). */
int ScryonXSim_ReadFlash(uint32_t device, uint32_t offset, uint8_t* data, uint32_t length);
int ScryonXSim_WriteFlash(uint32_t device, uint32_t offset, const uint8_t* data, uint32_t length);
/* The firmware the scanner runs: version and text answered to the firmware-version request. */
int ScryonXSim_SetFirmware(uint32_t device, uint32_t version, const char* text);
/* loaderUnit: 1 while the scanner has no firmware and enumerates as the loader unit. */
int ScryonXSim_GetFirmware(uint32_t device, uint32_t* version, int* loaderUnit);

/* ---- Documents ---------------------------------------------------------------------------- */

#define SCRYONXSIM_FONT_E13B 0
#define SCRYONXSIM_FONT_CMC7 1

/* Document faults (ScryonXSimDocument.faults). */
#define SCRYONXSIM_DOC_JAM 0x0001          /* jams in the track: status bit 8, error 0x04040100 */
#define SCRYONXSIM_DOC_DOUBLE_FEED 0x0002  /* two documents go: bit 8, error 0x04020800 */
#define SCRYONXSIM_DOC_FEED_FAILURE 0x0004 /* the first feedFailures feeds fail: bit 10, 0x04020300 */
#define SCRYONXSIM_DOC_FULL_POCKET 0x0008  /* its pocket is full once it lands: bit 29, 0x04040600 */
#define SCRYONXSIM_DOC_FRANKING_FAILS 0x0010 /* franking fails: bit 12 */
#define SCRYONXSIM_DOC_NO_MICR 0x0020      /* no magnetic ink: a flat waveform */
#define SCRYONXSIM_DOC_HUGE_IMAGE 0x0040   /* image sizes of hugeSize units */
#define SCRYONXSIM_DOC_FEED_UNREPORTED 0x0080 /* taken by a feed, then stuck: nothing of it is reported */

typedef struct ScryonXSimDocument {
    uint32_t size;         /* sizeof(ScryonXSimDocument) */
    uint32_t lengthMm;     /* 0: 170 */
    uint32_t heightMm;     /* 0: 80 */
    const char* micr;      /* code line in the font's symbols; null: one made from the seed */
    int micrFont;          /* SCRYONXSIM_FONT_* */
    uint32_t seed;         /* draws the pages and the MICR noise */
    const char* frontPng;  /* PNG file of the front page; null: drawn from the seed */
    const char* rearPng;   /* the same for the rear */
    uint32_t faults;       /* SCRYONXSIM_DOC_* */
    uint32_t feedFailures; /* with SCRYONXSIM_DOC_FEED_FAILURE: failing feeds (0: 1) */
    uint32_t hugeSize;     /* with SCRYONXSIM_DOC_HUGE_IMAGE */
    int micrNoise;         /* 0 clean, 1 moderate, 2 heavy */
    int micrPitch;         /* samples from one character of the code line to the next; 0: the font's own */
} ScryonXSimDocument;

void ScryonXSim_DefaultDocument(ScryonXSimDocument* document);
/* Puts a document at the end of the feeder; 0 when a page cannot be read (at most 20000 pixels a
   side and 25 million in all). */
int ScryonXSim_AddDocument(uint32_t device, const ScryonXSimDocument* document);
int ScryonXSim_ClearFeeder(uint32_t device);
/* Documents in the feeder, in the track, and in a pocket (pocket 0: all pockets). */
int ScryonXSim_GetCounts(uint32_t device, uint32_t* feeder, uint32_t* track, uint32_t pocket, uint32_t* inPocket);

/* Per fed document, in feeding order. */
typedef struct ScryonXSimDocumentState {
    uint32_t id;        /* document id of the feed command */
    uint32_t flags;     /* acquisition request word of the feed command */
    uint8_t feedPocket; /* pocket code of the feed command */
    uint8_t pocket;     /* pocket it went to; 0 while none */
    uint8_t jammed;
    uint8_t waitingForPocket;
    uint32_t lengthMm;
    uint32_t frontLines, rearLines, micrBlocks;
} ScryonXSimDocumentState;

int ScryonXSim_GetDocumentCount(uint32_t device, uint32_t* count);
int ScryonXSim_GetDocument(uint32_t device, uint32_t index, ScryonXSimDocumentState* state);

/* ---- Conditions of the scanner --------------------------------------------------------- */

int ScryonXSim_SetCoverOpen(uint32_t device, int open);
int ScryonXSim_SetStandby(uint32_t device, int standby);
/* Extra status bits held set (bits 9, 22 and the like). */
int ScryonXSim_SetStatusBits(uint32_t device, uint32_t set, uint32_t clear);
int ScryonXSim_GetStatusWord(uint32_t device, uint32_t* status, uint32_t* error);
/* Empties the pockets (clears a full pocket). */
int ScryonXSim_EmptyPockets(uint32_t device);
/* A free-track command sets bit 25 after this many status reads, with this error word. */
int ScryonXSim_ScriptFreeTrack(uint32_t device, uint32_t statusReads, uint32_t errorWord);
/* The bit stream the card reader delivers to request 75 (at most 4096 bytes; padded to 512);
   status bit 16 shows while it waits to be read. */
int ScryonXSim_SetMagCardStream(uint32_t device, const uint8_t* stream, uint32_t length);
/* A card swiped through the reader: the texts of its tracks with their sentinels (null or empty: a
   blank track; at most 79, 40 and 107 characters), in the ISO 7811 character sets (track 1 from
   0x20, tracks 2 and 3 from 0x30), each character's data bits low first with odd parity and the
   longitudinal check character after the last. Tracks lie from stream bytes 2, 90 and 178, most
   significant bit first; backwards 1 reverses each track's bits as a card swiped the other way.
   0 when a text has a character outside its set or is too long. */
int ScryonXSim_SwipeCard(uint32_t device, const char* track1, const char* track2, const char* track3, int backwards);
/* Bytes arriving on serial port 0 (the scanner's) or 1 (the FPGA bridge). */
int ScryonXSim_SetSerialInput(uint32_t device, uint32_t port, const uint8_t* bytes, uint32_t length);
/* Printer status bytes (request 72) and AGP temperature bytes (request 74). */
int ScryonXSim_SetPrinterStatus(uint32_t device, const uint8_t* bytes, uint32_t length);
int ScryonXSim_SetAgpTemperature(uint32_t device, const uint8_t* bytes, uint32_t length);

/* ---- Faults on requests ------------------------------------------------------------------ */

#define SCRYONXSIM_FAULT_SHORT_ANSWER 1    /* value bytes fewer than the answer has */
#define SCRYONXSIM_FAULT_LONG_ANSWER 2     /* value bytes more: the host sees an overrun */
#define SCRYONXSIM_FAULT_NO_ANSWER 3       /* the request times out */
#define SCRYONXSIM_FAULT_STALL 4           /* the request stalls */
#define SCRYONXSIM_FAULT_SILENT_PIPE 5     /* reads on the pipe get nothing (time-out) */
#define SCRYONXSIM_FAULT_PIPE_CHUNK 6      /* the pipe sends its data in transfers of value bytes */
#define SCRYONXSIM_FAULT_DETACH 7          /* the scanner leaves the bus value ms after the request starts */
#define SCRYONXSIM_FAULT_UNTERMINATED_TEXT 8 /* texts of the answer without their NUL */
#define SCRYONXSIM_FAULT_BAD_HEAD 9        /* the answer's result byte is not '0' */

#define SCRYONXSIM_ANY (-1)

/* Largest ScryonXSimFault.skip that ScryonXSim_AddFault takes. */
#define SCRYONXSIM_FAULT_SKIP_MAX 1000000u

typedef struct ScryonXSimFault {
    uint32_t size;   /* sizeof(ScryonXSimFault) */
    int kind;        /* SCRYONXSIM_FAULT_* */
    int request;     /* bRequest, or SCRYONXSIM_ANY; bulk faults: SCRYONXSIM_ANY */
    int linkCode;    /* requests 19 and 20: the link command's code, or SCRYONXSIM_ANY */
    int linkClass;   /* its class, or SCRYONXSIM_ANY */
    int pipe;        /* bulk faults: pipe 1..4, or SCRYONXSIM_ANY */
    uint32_t count;  /* times it applies; 0: until cleared */
    uint32_t value;
    uint32_t skip;   /* matching requests it lets pass first: it applies from match skip + 1 on
                        (with count 1 to that one only); at most SCRYONXSIM_FAULT_SKIP_MAX */
} ScryonXSimFault;

void ScryonXSim_DefaultFault(ScryonXSimFault* fault);
int ScryonXSim_AddFault(uint32_t device, const ScryonXSimFault* fault);
int ScryonXSim_ClearFaults(uint32_t device);

/* ---- The request log ---------------------------------------------------------------------- */

#define SCRYONXSIM_REQ_CONTROL 1
#define SCRYONXSIM_REQ_BULK_IN 2
#define SCRYONXSIM_REQ_BULK_OUT 3
#define SCRYONXSIM_REQ_CLEAR_STALL 4
#define SCRYONXSIM_REQ_RESET 5

#define SCRYONXSIM_LOG_DATA 256

typedef struct ScryonXSimRequest {
    uint64_t sequence;  /* over all scanners */
    uint32_t timeMs;    /* scanner time of the request */
    int kind;           /* SCRYONXSIM_REQ_* */
    uint8_t setup[8];   /* control requests */
    uint8_t pipe;       /* bulk and stall requests */
    uint32_t length;    /* bytes asked for (wLength or the transfer size) */
    uint32_t moved;     /* bytes moved */
    uint32_t status;    /* platform status answered */
    int linkFrame;      /* request 19: 1 a well-formed frame, 0 a bad one (CRC or form), -1 other */
    uint8_t linkMarker, linkCode, linkClass;
    uint32_t dataLength; /* bytes kept below (at most SCRYONXSIM_LOG_DATA) */
    uint8_t data[SCRYONXSIM_LOG_DATA];
} ScryonXSimRequest;

int ScryonXSim_GetRequestCount(uint32_t device, uint32_t* count);
int ScryonXSim_GetRequest(uint32_t device, uint32_t index, ScryonXSimRequest* request);
int ScryonXSim_ClearRequests(uint32_t device);
/* Writes a line per transfer of every scanner to the file (appending); null stops it. */
int ScryonXSim_SetTransferLog(const char* path);

/* Data blocks received on pipe 2 after request 40 (print data, flash images, compensation
   tables): the header of request 40, the block's bytes, and the document it was printed on. */
int ScryonXSim_GetDataBlockCount(uint32_t device, uint32_t* count);
int ScryonXSim_GetDataBlock(uint32_t device, uint32_t index, uint8_t* header, uint32_t* headerLength,
                            uint8_t* data, uint32_t capacity, uint32_t* length, uint32_t* documentId);
/* The last franking block (13 bytes) of request 26. */
int ScryonXSim_GetFranking(uint32_t device, uint8_t block[13]);

#define SCRYONXSIM_RAM_TABLES_SIZE 7768

/* The compensation tables loaded last (the RAM table set) and the sequence types; 0 while none were
   loaded. */
int ScryonXSim_GetCompensation(uint32_t device, uint8_t tables[SCRYONXSIM_RAM_TABLES_SIZE], uint8_t* rearSequence,
                               uint8_t* frontSequence);

/* ---- Scenarios ---------------------------------------------------------------------------- */

/* Loads an ini scenario: scanners in sections [Scanner<n>] (Model=MSX|Plus, Serial, PacketSize,
   Loader, FirmwareVersion, FlashVersion, PrinterType, E2PROM<address>=hex bytes, Flash<offset>=hex
   bytes) and documents in [Scanner<n>.Document<m>] (Count, LengthMm, HeightMm, Micr, Font=E13B|CMC7,
   Seed, Noise=0|1|2, Faults=jam,double-feed,feed-failure,full-pocket,franking,no-micr, FrontPng,
   RearPng), [Simulator] TransferLog=path. A relative page path is taken from the scenario file's
   folder (from the current folder for a text). Nothing is attached when a page cannot be read. The
   error text (if any) goes to error. */
int ScryonXSim_LoadScenario(const char* path, char* error, size_t errorSize);
int ScryonXSim_LoadScenarioText(const char* text, size_t length, char* error, size_t errorSize);

#ifdef __cplusplus
}
#endif

#endif
