#ifndef LQSCANNERSIM_H
#define LQSCANNERSIM_H
/*
 * The simulated LQ scanner, libLQScannerSim.so.
 *
 * libBRMAPI's USB transport loads this library by name when PELLIX_BRENMAR_USB is "sim" and drives
 * it through the table LQScannerSim_Backend returns. A test that dlopens it reaches the same
 * instance through the control API below: it attaches boards, scripts faults and reads the log of
 * every request the host made. Times run on the library's time scale (PELLIX_BRENMAR_TIME_SCALE).
 *
 * A board has one configuration (value 1) with one interface (0): bulk IN endpoints 0x81 (front
 * image), 0x82 (rear image), 0x83 (MICR samples) and bulk OUT 0x01 (print data). It answers the
 * vendor requests of the transport (0x41, 0x42 and 0x43 are acknowledged without data):
 *  - 0x11 OUT by wIndex: 1 FPGA data, 2 a descriptor vector (id and payload length, most
 *    significant byte first, then the payload: kept when the length is the transfer's and the id
 *    is not 1 to 3), 3 command packet (only the lengths of the board family's packet table; code 3
 *    clears the power-on flag; on the RE240 code 13 leaves power save and loses the set-up, codes
 *    4 and 7 restore it), 4 EEPROM write, 5 RS-232 out (looped back), 6 data of an even length of
 *    at least 2 (kept since the last descriptor 0x28 with a pixel count), 7 data of at least one
 *    byte (kept since the last descriptor 0xFF00 with 1);
 *  - 0x21 IN by wIndex: 2 the descriptor vector wValue names (1 the information block, 2 the
 *    status record: 38 bytes on the 24x and 23x boards with the general word on line and power-on,
 *    the conditions below and the RS-232 bytes waiting, 15 on the VU30 with its power-on bit and
 *    conditions; 3 the parameter word; others as last sent),
 *    4 EEPROM read, 5 RS-232 in;
 *  - 0x44 sets the EEPROM pointer to 0; the EEPROM holds 28416 bytes: the factory's mechanical
 *    configuration image of the board's family (a 140-byte header with the serial, the model
 *    "Re240", "VU30" or "Lq230" and generation 1, then records 64 to 71 and the compensation
 *    profiles 256 to 271 of its 1296-pixel, 300 dpi modules), the rest 0xFF;
 *  - 0x40 starts an FPGA download with the mode wValue;
 *  - 0xA0 writes internal memory (0x0000-0x3FFF) while the CPU is held; wValue 0xE600 is the CPU
 *    register (1 hold, 0 run). Letting a loaded program run re-enumerates the board: it leaves the
 *    bus and returns 300 ms later, running the loader, or, when the program holds
 *    "BRMFWREL:<release>", the firmware with that release (RE240 0x17 returns as 0x19, a VU30 0x18
 *    board as its PID);
 *  - 0x12 writes external memory, only while a loader runs;
 *  - GET_DESCRIPTOR of the device descriptor.
 * Other requests stall. Bulk IN pipes hand out the bytes queued on them (LQScannerSim_QueueBulk);
 * with none, a read times out. Bulk OUT bytes are kept as print data. Documents are below.
 *
 * All functions are safe to call from any thread. Results: 1 success, 0 failure.
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct BrmUsbBackend;
const struct BrmUsbBackend* LQScannerSim_Backend(void);

/* ---- Boards ----------------------------------------------------------------------------- */

#define LQSCANNERSIM_BOARD_RE240 0 /* product 0x17 without firmware, 0x19 running */
#define LQSCANNERSIM_BOARD_VU30 1  /* product 0x18 without firmware, its PID running */
#define LQSCANNERSIM_BOARD_23X 2   /* product 0x13, running */
#define LQSCANNERSIM_BOARD_0D 3    /* product 0x0D, running */

typedef struct LQScannerSimConfig {
    uint32_t size;      /* sizeof(LQScannerSimConfig) */
    int board;          /* LQSCANNERSIM_BOARD_* */
    int firmware;       /* 1: running its firmware, 0: waiting for a download */
    uint8_t pid;        /* high byte of bcdDevice; VU30: 0x15, 0x20, 0x27 or 0x28 */
    uint8_t did;        /* low byte of bcdDevice */
    uint16_t productId; /* 0: the board's own */
    uint16_t vendorId;  /* 0: the maker's */
    char manufacturer[40];
    char model[40]; /* answered in the information block */
    char release[24];
    char serial[24];
    char variant[16];
    uint16_t param;         /* answered to data kind 3 */
    uint8_t configurations; /* 0: no configuration at all */
    uint8_t erased;         /* 1: the EEPROM leaves the factory unprogrammed (all 0xFF) */
    /* 24x and 23x double-feed sensors 0 and 1: their detection bit (sensor word bits 3 and 4) is set
       while the PWM of command 5 is below this value; 0: never set. */
    uint8_t thickness[2];
} LQScannerSimConfig;

/* Defaults for a board: running firmware, release "1.2.0.0", serial "RE0A100000123456" (16
   characters; on the RE240 a third character '1' to '4' names its graphic print head, '0' none). */
void LQScannerSim_DefaultConfig(int board, LQScannerSimConfig* config);
int LQScannerSim_Attach(const LQScannerSimConfig* config, uint32_t* device);
int LQScannerSim_Detach(uint32_t device);
/* Comes back on the bus (after a detach), as a new arrival. */
int LQScannerSim_Return(uint32_t device);
/* Attaches the boards of an ini scenario and adds its faults. Sections "[board]" with the keys
   board (RE240, VU30, 23x, 0D; first in its section), firmware, pid, did, product, vendor,
   manufacturer, model, release, serial, variant, param, configurations, eeprom (factory, erased); sections "[fault]" with
   board (number of the board section, from 1; default the last one), kind (stall, error, short,
   timeout, eeprom-lost), request or endpoint, index (or "any"), skip, count, bytes; sections
   "[document]" with board (as for faults), font (E13B, CMC7), codeline, alternate, length, height,
   fault (jam, double-feed, franker), reversed, upside-down, noise (clean, moderate, heavy), seed,
   signal. The table's first use loads the scenario PELLIX_LQSCANNER_SIM_SCENARIO names. */
int LQScannerSim_LoadScenario(const char* path);
/* Removes every board, fault and log entry. */
void LQScannerSim_Reset(void);
/* 1 while on the bus; productId and the running release of the board. */
int LQScannerSim_GetState(uint32_t device, int* onBus, uint16_t* productId, char* release,
                          uint32_t releaseSize, int* cpuHeld, uint32_t* enumerations);
/* Conditions shown in the status record: the feeder holds paper (24x/23x sensor word bit 1, VU30
   status byte 1 bit 1), power save (general word bit 7), setup lost (general word bit 8), the
   VU30's cover open (status byte 1 bit 4). */
#define LQSCANNERSIM_COND_FEEDER_LOADED 0x01
#define LQSCANNERSIM_COND_POWER_SAVE 0x02
#define LQSCANNERSIM_COND_SETUP_LOST 0x04
#define LQSCANNERSIM_COND_COVER_OPEN 0x08
/* Setup lost that no command restores. */
#define LQSCANNERSIM_COND_SETUP_LOST_FOREVER 0x10
/* 24x and 23x: the ink-jet head is fitted (sensor word bit 0). */
#define LQSCANNERSIM_COND_INK_JET_HEAD 0x20
/* 24x and 23x: the ink-jet cartridge is dry; the head fires but leaves no ink. With ink, the head
   prints the print data sent before a document's arm (since the print request, descriptor 0x27)
   on its rear, ahead of the rear camera: dot columns from the leading edge on at the head's pitch
   (96 per inch with the 12-dot head, 300 in the graphic print mode of command 0x10 with 0), the
   top dot 1.5 inches above the track floor. */
#define LQSCANNERSIM_COND_INK_OUT 0x40
/* An arm that finds the hopper empty keeps waiting instead of being given up after 500 ms, until
   a document comes or the arm is stopped; cleared, a waiting arm is given up at once when its
   500 ms have passed. */
#define LQSCANNERSIM_COND_FEED_WAITS 0x80
int LQScannerSim_SetCondition(uint32_t device, uint32_t condition, int on);
/* Open handles on the simulated bus. */
int LQScannerSim_OpenHandles(void);
/* How often the host ended its USB context; the open handles at the last end (-1 before any). */
int LQScannerSim_ContextEnds(int* openAtLastEnd);

/* ---- Memories and data ----------------------------------------------------------------------- */

#define LQSCANNERSIM_EEPROM_SIZE 28416

int LQScannerSim_ReadEeprom(uint32_t device, uint32_t address, uint8_t* data, uint32_t length);
int LQScannerSim_WriteEeprom(uint32_t device, uint32_t address, const uint8_t* data, uint32_t length);
/* Bytes a bulk IN endpoint (0x81, 0x82, 0x83) hands out next. */
int LQScannerSim_QueueBulk(uint32_t device, uint8_t endpoint, const uint8_t* data, uint32_t length);
/* Print data received on 0x01, FPGA bytes received and the last FPGA mode, RS-232 bytes looped. */
int LQScannerSim_GetPrintData(uint32_t device, uint8_t* data, uint32_t size, uint32_t* length);
int LQScannerSim_GetFpga(uint32_t device, uint32_t* bytes, uint16_t* mode);
/* Long data received on wIndex 6 or 7 (see above). */
int LQScannerSim_GetLongData(uint32_t device, int index, uint8_t* data, uint32_t size, uint32_t* length);

/* ---- Documents --------------------------------------------------------------------------- */
/*
 * Documents wait in the hopper in the order they were added and move through the track on the
 * library's time scale. Arming (command 1 with 1, then on the 24x and 23x the document number)
 * starts the feeder; stopping (command 1 with 0) withdraws what was not yet taken. A document is
 * taken 50 ms after its arm, passes the MICR head and the cameras at 20 ms per inch and waits at the
 * pocket decision: the pocket command (10) or an eject (2; on the VU30 the eject carries the
 * pocket) sends it on, and it leaves the track 100 ms later; a waiting document also leaves for
 * pocket 0 when the next one reaches the decision. An arm that finds the hopper empty is given up
 * after 500 ms (not while LQSCANNERSIM_COND_FEED_WAITS holds). A VU30 armed with the code byte 0
 * (the first pass of two) keeps the document it read in the scanner: the next arm reads that same
 * document again, before any from the hopper, unless an eject or a pocket command sent it on
 * first.
 *
 * 24x and 23x status record: general word bit 3 while an arm waits for its document, bit 5 while a
 * document moves, bit 2 while a document error stands; sensor word bit 1 while the hopper holds
 * documents (or the condition is set). Slot A holds the document armed last, slot B the one before:
 * its number, flags, pixels per line, length in lines, first front and rear line in the image
 * memories and MICR sample count. Flags: 0x0001 the arm found no document, 0x0010 MICR samples
 * ready, 0x0004/0x0008 front/rear image ready, 0x0100 the document has left the track, 0x0800 a
 * jam, 0x0400 a double feed. Command 8 clears the errors of the document it names (0: all) and
 * takes the stopped documents out of the track.
 * VU30 record: status byte 0 bit 1 while an arm waits (an arm that finds the hopper empty only
 * stops waiting), bit 3 for a document fed the other way round, bit 5 a franker fault, bit 6 a
 * double feed, bit 7 a jam; document byte
 * bit 1 while a document is in the track, bits 4, 2 and 3 its MICR samples and images; then its
 * pixels per line, length in lines, first front and rear line and MICR sample count.
 *
 * The image read request (descriptor 0x25, 24x and 23x: document number, side, 0, 2, first and
 * end line, first and end byte; VU30 the same without the number) puts those lines of that side
 * on 0x81 (front) or 0x82 (rear), one byte per pixel. The MICR sample request (0x26, 24x and 23x
 * with the document number) puts the document's samples on 0x83: 24x byte pairs {alternate head,
 * main head}, others 16-bit words least significant byte first. A request for a document that is
 * not in the image memory stalls. What the lines show follows the image acquisition record last
 * sent (0x22): two channels alternate white light and ultraviolet on the front, one LED per slot
 * gives the red, green and blue planes, no white LED gives ultraviolet, anything else grey; its
 * line rate gives the raw lines per inch (300 before any record), the scan configuration's special
 * mode (0x23) 200 pixels per inch across the track instead of 300. A line holds 1296 good pixels
 * (at 300 per inch) from the track floor up, the first two unlit, padded with zeros to 1344 bytes;
 * 0.1 inch of dark track is acquired before and after the document. The 23x's four channels of
 * one LED each give four planes in slot order, and its image read request's third byte 1 asks for
 * half resolution (every other line and byte).
 * The 24x and 23x take a document left edge first (the front's first line is its left edge, the
 * rear's its right edge as the rear is seen), the VU30 right edge first, or left edge first when
 * the document is reversed; a reversed document on the 23x goes right edge first, as the track of
 * a Za440 takes it. The MICR heads deliver the code line in travel order; the 24x and
 * 23x amplifiers invert the head's signal, the VU30's does not.
 */

#define LQSCANNERSIM_FONT_E13B 0
#define LQSCANNERSIM_FONT_CMC7 1

#define LQSCANNERSIM_DOC_JAM 1         /* stops half-way through the track */
#define LQSCANNERSIM_DOC_DOUBLE_FEED 2 /* taken together with the next one, stopped at the sensors;
                                          the 24x and 23x in double-feed mode 2 of the scan
                                          configuration flag the pair and carry it through as one
                                          item, and take no other until the errors are cleared */
#define LQSCANNERSIM_DOC_FRANKER 3     /* VU30: the franker fails half-way; other boards feed it whole */

typedef struct LQScannerSimDocument {
    uint32_t size;         /* sizeof(LQScannerSimDocument) */
    int font;              /* LQSCANNERSIM_FONT_* */
    char codeline[80];     /* as printed, left to right; E-13B "0123456789" and transit ':', amount
                              ';', on-us '<', dash '='; CMC-7 the digits and S1 to S5 ":;<=>" */
    char alternate[80];    /* what the 24x's alternate head reads; empty: the same line */
    uint16_t length;       /* tenths of a millimetre; 0: 1524 (6 inches) */
    uint16_t height;       /* tenths of a millimetre; 0: 699 (2.75 inches) */
    int fault;             /* 0 or LQSCANNERSIM_DOC_* */
    int reversed;          /* VU30, 23x: fed the other way round */
    int noise;             /* print and transport: 0 clean, 1 moderate, 2 heavy */
    uint32_t seed;
    uint16_t signal;       /* the ink's magnetic signal in percent of nominal (20 to 400); 0: 100.
                              Above about 200 the peaks pass the converter's range and clip. */
    uint16_t upsideDown;   /* 1: fed turned by half a turn in its plane: both faces upside down, the
                              code line along the top edge, away from the MICR head */
} LQScannerSimDocument;

void LQScannerSim_DefaultDocument(LQScannerSimDocument* document);
/* Puts a document at the end of the hopper. */
int LQScannerSim_AddDocument(uint32_t device, const LQScannerSimDocument* document);
/* Documents still in the hopper. */
int LQScannerSim_HopperCount(uint32_t device);

/* ---- Faults ------------------------------------------------------------------------------ */

#define LQSCANNERSIM_FAULT_STALL 1       /* the request stalls */
#define LQSCANNERSIM_FAULT_ERROR 2       /* the request fails with an I/O error */
#define LQSCANNERSIM_FAULT_SHORT 3       /* a transfer moves only `bytes` bytes */
#define LQSCANNERSIM_FAULT_TIMEOUT 4     /* the request times out */
#define LQSCANNERSIM_FAULT_EEPROM_LOST 5 /* EEPROM writes are acknowledged but not kept */

typedef struct LQScannerSimFault {
    int kind;         /* LQSCANNERSIM_FAULT_* */
    int bulk;         /* 1: matches bulk transfers on `endpoint`; 0: control requests */
    uint8_t request;  /* bRequest to match (control) */
    int index;        /* wIndex to match; -1 any */
    uint8_t endpoint; /* bulk endpoint to match */
    uint32_t skip;    /* matching requests let through first */
    uint32_t count;   /* matching requests that fail; 0: all */
    uint32_t bytes;   /* with LQSCANNERSIM_FAULT_SHORT */
} LQScannerSimFault;

int LQScannerSim_AddFault(uint32_t device, const LQScannerSimFault* fault);
int LQScannerSim_ClearFaults(uint32_t device);

/* ---- Request log ------------------------------------------------------------------------- */

typedef struct LQScannerSimRequest {
    uint32_t device;
    int bulk;            /* 0 control, 1 bulk */
    uint8_t requestType; /* control: bmRequestType; bulk: the endpoint */
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint32_t length;     /* bytes asked */
    int32_t result;      /* bytes moved, or the negative error */
    uint32_t dataLength; /* bytes kept below */
    uint8_t data[64];
} LQScannerSimRequest;

uint32_t LQScannerSim_LogCount(void);
int LQScannerSim_LogEntry(uint32_t index, LQScannerSimRequest* entry);
void LQScannerSim_ClearLog(void);

#ifdef __cplusplus
}
#endif

#endif
