#pragma once
// The simulated MR-T4 scanner, libMRT4Sim.so: the platform below MrlUSBLinux's transport seam
// when PELLIX_MORROW_USB is "sim". The transport reaches it only through MRT4Sim_Backend(); tests
// and the scenario file script it through the calls below.
//
// The device speaks the command-block protocol: a 24-byte command block on OUT 0x01, a data stage
// (12-byte header plus data out, or data in on 0x81), and a status on 0x81: 8 bytes (status word,
// byte count) with a first status after the command block when bDeviceProtocol is non-zero, 4
// bytes with no first status when it is 0. Without a byte count to announce a shorter answer, the
// data in of a read on the first protocol is exactly the length its command block asks for.

#include <stdint.h>

#include "MrlUsbBackend.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One step of a command sequence, as faults name them. */
enum MRT4SimStage {
    MRT4SIM_STAGE_COMMAND = 0, /* the command block on OUT 0x01 */
    MRT4SIM_STAGE_FIRST_STATUS = 1,
    MRT4SIM_STAGE_DATA = 2,
    MRT4SIM_STAGE_FINAL_STATUS = 3,
    MRT4SIM_STAGE_CLAIM = 4, /* claiming interface 0 */
};

enum MRT4SimFaultKind {
    MRT4SIM_FAULT_STALL = 1,       /* the transfer stalls; the endpoint stays halted until cleared */
    MRT4SIM_FAULT_TIMEOUT = 2,     /* nothing moves before the time-out */
    MRT4SIM_FAULT_SHORT = 3,       /* `value` bytes fewer move than asked */
    MRT4SIM_FAULT_STATUS = 4,      /* the status word is `value` (first status 1: send again) */
    MRT4SIM_FAULT_ERROR_BIT = 5,   /* byte 3 of the first status carries 0x80 | `value` */
    MRT4SIM_FAULT_CLAIM = 6,       /* claiming interface 0 fails */
    MRT4SIM_FAULT_OFF_BUS = 7,     /* the device leaves the bus at this step */
    /* Paper faults, raised on the command `opcode` (any when -1): the command fails with status 1
       and REQUEST SENSE then reports the condition until the next feed command. */
    MRT4SIM_FAULT_JAM = 10,
    MRT4SIM_FAULT_DOUBLE_FEED = 11,
    MRT4SIM_FAULT_COVER_OPEN = 12,
    MRT4SIM_FAULT_NO_CARTRIDGE = 13,
};

typedef struct MRT4SimFault {
    int kind;    /* MRT4SimFaultKind */
    int stage;   /* MRT4SimStage the transfer faults apply to */
    int opcode;  /* the command whose sequence faults; -1 any */
    int skip;    /* matching steps passed over before the fault fires */
    int count;   /* times it fires once armed (0 counts as 1) */
    int value;
} MRT4SimFault;

typedef struct MRT4SimConfig {
    uint16_t vendorId;  /* 0: the shared placeholder */
    uint16_t productId; /* 0: the MR-T4 */
    uint8_t protocol;   /* bDeviceProtocol: 0 first protocol, else second */
    uint8_t kernelDriver; /* a kernel driver holds interface 0 at attach */
    uint8_t raw;        /* raw mode: calibration scans, documents as 12-bit packed rows (1) or as one
                           JPEG stream a side (2) */
    uint8_t backing;    /* raw mode: the plate behind the sheet, 0 dark, 1 bright */
} MRT4SimConfig;

enum MRT4SimLogKind {
    MRT4SIM_LOG_BULK_OUT = 1,
    MRT4SIM_LOG_BULK_IN = 2,
    MRT4SIM_LOG_CLEAR_HALT = 3,
    MRT4SIM_LOG_CLAIM = 4,
    MRT4SIM_LOG_RELEASE = 5,
    MRT4SIM_LOG_DETACH_DRIVER = 6,
    MRT4SIM_LOG_OPEN = 7,
    MRT4SIM_LOG_CLOSE = 8,
};

/* One request as the device saw it. */
typedef struct MRT4SimLogEntry {
    int kind;        /* MRT4SimLogKind */
    uint8_t endpoint;
    int length;      /* bytes asked for */
    int actual;      /* bytes moved */
    int result;      /* the transfer's result */
    int opcode;      /* the command whose sequence it belongs to; -1 none */
    uint8_t head[32]; /* the first bytes moved */
} MRT4SimLogEntry;

/* One document in the hopper. */
typedef struct MRT4SimDocument {
    char codeLine[96];  /* the printed line: E-13B "0123456789:;<=" (transit, amount, on-us, dash) or CMC-7 */
    int font;           /* 0 E-13B, 1 CMC-7 */
    int lengthTenthMm;  /* 0: a personal check, 152.4 mm */
    int heightTenthMm;  /* 0: 69.9 mm */
    int fault;          /* 0, MRT4SIM_FAULT_JAM or MRT4SIM_FAULT_DOUBLE_FEED: met when it is fed */
    int skewHundredths; /* raw mode: the sheet turned about its centre, hundredths of a degree; +
                           turns the upright check clockwise */
} MRT4SimDocument;

const MrlUsbBackend* MRT4Sim_Backend(void);

void MRT4Sim_DefaultConfig(MRT4SimConfig* config);
/* Puts one device on the bus (replacing one that is there) in its power-on state. */
int MRT4Sim_Attach(const MRT4SimConfig* config);
/* Takes the device off the bus; open handles fail with NO_DEVICE from then on. */
void MRT4Sim_Detach(void);
/* Reads a scenario file (see the folder's README); 0 on success, -1 with `error` filled. */
int MRT4Sim_LoadScenario(const char* path, char* error, int errorLength);

int MRT4Sim_AddFault(const MRT4SimFault* fault);
void MRT4Sim_ClearFaults(void);

int MRT4Sim_LogCount(void);
int MRT4Sim_LogEntry(int index, MRT4SimLogEntry* entry);
void MRT4Sim_ClearLog(void);
/* The data of the last write command, copied into `buffer`; the result is its full length. */
int MRT4Sim_LastWrite(uint8_t* buffer, int length);
int MRT4Sim_AddDocument(const MRT4SimDocument* document);
int MRT4Sim_HopperCount(void);
int MRT4Sim_PocketCount(void);
/* The text the endorser printed on the `document`-th document fed through the track (0 the first
   since attach), copied NUL-ended into `text`; the result is its full length (0 nothing printed),
   -1 when fewer documents were fed. The endorser prints the text of the last write command on the
   next document fed, once. */
int MRT4Sim_PrintedText(int document, char* text, int length);
/* Handles open on the device. */
int MRT4Sim_OpenHandles(void);

#ifdef __cplusplus
}
#endif
