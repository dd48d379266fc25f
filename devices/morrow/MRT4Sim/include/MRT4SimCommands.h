#pragma once
// The commands the simulated MR-T4 answers, and the sense it reports. SCSI-style blocks; the vendor
// commands lie in 0xE0-0xFF and take 10-byte blocks, with a transfer length in bytes 6-8 (big-endian).

#include <stdint.h>

#define MRT4_OP_TEST_UNIT_READY 0x00
#define MRT4_OP_REQUEST_SENSE 0x03
#define MRT4_OP_INQUIRY 0x12
#define MRT4_OP_WRITE10 0x2A /* endorser text: the data (up to a NUL) is printed once, on the next document fed */

/* Vendor commands. */
#define MRT4_OP_READ_STATUS 0xE0   /* read MRT4_STATUS_LENGTH bytes: hopper count, paper, pocket count */
#define MRT4_OP_SET_SCAN 0xE1      /* write MRT4_SCAN_LENGTH bytes: duplex, bits, samples, dpi (BE16), MICR */
#define MRT4_OP_FEED 0xE2          /* no data: the next document through the track (sides captured) */
#define MRT4_OP_PAGE_INFO 0xE3     /* read MRT4_PAGE_INFO_LENGTH bytes of side byte 2: BE32 width, height,
                                      sync, bits, samples, xdpi, ydpi, data size */
#define MRT4_OP_READ_CODE_LINE 0xE4 /* read up to MRT4_CODE_LINE_LENGTH bytes: the line as read,
                                       NUL-ended (on the first protocol zero-filled to the length asked) */
#define MRT4_OP_POCKET 0xE5        /* no data: the document in the track to the pocket */
#define MRT4_OP_READ10 0x28        /* page data: side byte 2, offset bytes 1 (its top byte) and 3-5,
                                      length bytes 6-8 */
/* Raw mode. READ STATUS byte 5 is 1 on a device in raw mode; its documents are one side of 12-bit
   packed rows (with duplex both sides along each row: front samples at even places, the back's at
   odd places from the far end), colour in line order, grey read under the green LED; or, in the
   JPEG form, one JPEG stream a side whose page information gives a line length of 0 and whose
   frame header leaves the height 0. */
#define MRT4_OP_CALIBRATE 0xE6     /* write MRT4_CALIBRATE_LENGTH bytes: BE16 scan request, flag, rows,
                                      BE16 dpi, samples, duplex, then per side (front, back) gain,
                                      offset, BE16 red, green, blue LED; the scan is then side
                                      MRT4_SIDE_CALIBRATION. Request 0xFFFF only sets the registers
                                      documents are read with. */
#define MRT4_CALIBRATE_LENGTH 24
#define MRT4_SIDE_CALIBRATION 2
/* Raw mode with MICR on: the head's record of the document's code line, read as side 3 (PAGE INFO:
   width the samples of a channel, height the channels, 8 bits, 1 sample, resolution 0; READ10 the
   channels one after the other). A device in raw mode reads no code line itself: READ CODE LINE
   answers an empty line. */
#define MRT4_SIDE_WAVEFORM 3

#define MRT4_STATUS_LENGTH 8
#define MRT4_SCAN_LENGTH 8
#define MRT4_PAGE_INFO_LENGTH 32
#define MRT4_CODE_LINE_LENGTH 128

/* Sense keys and the additional sense codes (byte 12) of the device's conditions. */
#define MRT4_SENSE_NOT_READY 0x02
#define MRT4_SENSE_MEDIUM_ERROR 0x03
#define MRT4_SENSE_ILLEGAL_REQUEST 0x05
#define MRT4_ASC_INVALID_OPCODE 0x20
#define MRT4_ASC_INVALID_FIELD 0x24
#define MRT4_ASC_NO_MEDIUM 0x3A /* the hopper is empty */
#define MRT4_ASC_SEQUENCE 0x2C  /* no document in the track */
#define MRT4_ASC_JAM 0x80
#define MRT4_ASC_DOUBLE_FEED 0x81
#define MRT4_ASC_COVER_OPEN 0x82
#define MRT4_ASC_NO_CARTRIDGE 0x83

/* INQUIRY answer length. */
#define MRT4_INQUIRY_LENGTH 36
/* Sense answer length. */
#define MRT4_SENSE_LENGTH 14
