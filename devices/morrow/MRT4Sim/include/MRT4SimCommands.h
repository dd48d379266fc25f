#pragma once
// The commands the simulated MR-T4 answers, and the sense it reports. SCSI-style blocks; the vendor
// commands lie in 0xE0-0xFF and take 10-byte blocks, with a transfer length in bytes 6-8 (big-endian).

#include <stdint.h>

#define MRT4_OP_TEST_UNIT_READY 0x00
#define MRT4_OP_REQUEST_SENSE 0x03
#define MRT4_OP_INQUIRY 0x12
#define MRT4_OP_WRITE10 0x2A /* endorser text: the data is the text to print on the next document */

/* Sense keys and the additional sense codes (byte 12) of the device's conditions. */
#define MRT4_SENSE_NOT_READY 0x02
#define MRT4_SENSE_MEDIUM_ERROR 0x03
#define MRT4_SENSE_ILLEGAL_REQUEST 0x05
#define MRT4_ASC_INVALID_OPCODE 0x20
#define MRT4_ASC_INVALID_FIELD 0x24
#define MRT4_ASC_JAM 0x80
#define MRT4_ASC_DOUBLE_FEED 0x81
#define MRT4_ASC_COVER_OPEN 0x82
#define MRT4_ASC_NO_CARTRIDGE 0x83

/* INQUIRY answer length. */
#define MRT4_INQUIRY_LENGTH 36
/* Sense answer length. */
#define MRT4_SENSE_LENGTH 14
