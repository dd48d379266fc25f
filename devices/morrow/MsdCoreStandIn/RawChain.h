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
} MsdRawSettings;

/* Makes one calibration scan for a 24-byte calibration write (MRT4_OP_CALIBRATE); 0 on success. */
typedef long (*MsdRawScan)(void* context, const uint8_t* calibrate, MsdRawImage* out);

/* Calibrates both sides at `dpi` (300 or 600) through `scan` and keeps the colour and grey shading
   references; the scanner is left with the registers documents are read with. 0 or the first
   failure. */
long MsdRaw_Calibrate(MsdRawScan scan, void* context, long dpi);
/* One document's raw duplex or simplex image through the chain in strips: shading, collection and
   assembly, resolution conversion to the settings' resolution, colour to grey for grey pages from a
   colour scan, the side's tone tables, and grey pages to one bit per pixel when `bilevel`; `front`
   (and `back` when duplex) receive the pages. A side given as a JPEG stream (line length 0) comes
   with the back's stream in `rawBack` when duplex. 0 or the chain's result. */
long MsdRaw_Page(const MsdRawImage* raw, const MsdRawImage* rawBack, const MsdRawSettings* settings,
                 MsdRawImage* front, MsdRawImage* back);

#ifdef __cplusplus
}
#endif
