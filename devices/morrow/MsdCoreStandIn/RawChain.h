#pragma once
// The stand-in driver's raw road, a module of its own (MsdCoreRaw.so) that the stand-in loads from
// beside itself only for a scanner in raw mode: light calibration and pages through PixvoMRT4.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One image as the scanner or the chain gives it; `data` is malloc'd and goes with the image. */
typedef struct MsdRawImage {
    uint8_t* data;
    size_t size;
    long width, height, sync, bits, samples, order, dpi;
    long ydpi; /* pages from the chain: the vertical resolution (`dpi` is the horizontal one) */
} MsdRawImage;

/* What the pages of a scan are to be, from the driver's parameters. */
typedef struct MsdRawSettings {
    int duplex;               /* both sides */
    int bilevel;              /* grey pages end at one bit per pixel */
    long samples;             /* 1 grey (and bilevel) pages, from the colour scan through colour to grey; 3 colour */
    long xdpi, ydpi;          /* the pages' resolution; the scan's is converted to it */
    long brightness[2];       /* per side, front first: 1 to 255, 128 neutral */
    long contrast[2];         /* per side: the contrast index 1 to 7, 4 neutral */
    int micr;                 /* read the front's code line from the head's record and the page */
    int deskew;               /* turn skewed documents upright and cut them to the paper; 0 cuts
                                 every page to the box of a level check on the track */
} MsdRawSettings;

/* What the chain found on a document's pages. */
typedef struct MsdRawFound {
    char codeLine[128]; /* the front's code line as read, NUL-ended; empty when none was read */
    int blank[2];       /* the side's page judged blank */
} MsdRawFound;

/* Makes one calibration scan for a 24-byte calibration write (MRT4_OP_CALIBRATE); 0 on success. */
typedef long (*MsdRawScan)(void* context, const uint8_t* calibrate, MsdRawImage* out);

/* Calibrates both sides at `dpi` (300 or 600) through `scan` and keeps the colour and grey shading
   references; the scanner is left with the registers documents are read with. 0 or the first
   failure. */
long MsdRaw_Calibrate(MsdRawScan scan, void* context, long dpi);
/* One document's raw duplex or simplex image through the chain in strips: collection, shading and
   assembly, the document's outline and corners, border removal, skew correction and cutting to the
   paper (or cutting to a level check's box without deskew), resolution conversion to the settings'
   resolution, colour to grey for grey pages from a colour scan, the side's tone tables, grey pages
   to one bit per pixel when `bilevel`, the quarter turn that stands the check upright, blank page
   judgement and, with `micr`, the code line from the head's record `waveform` (3 channels of
   50 µm samples, channel after channel) and the front page. `front` (and `back` when duplex)
   receive the pages, `found` what was read. A side given as a JPEG stream (line length 0) comes
   with the back's stream in `rawBack` when duplex. 0 or the chain's result. */
long MsdRaw_Page(const MsdRawImage* raw, const MsdRawImage* rawBack, const MsdRawImage* waveform,
                 const MsdRawSettings* settings, MsdRawImage* front, MsdRawImage* back, MsdRawFound* found);

#ifdef __cplusplus
}
#endif
