#pragma once
// The plug-in core's object interface and one scanned, converted side, shared by the Morrow
// plug-in and the plug-in core across dlopen. Slot order is fixed; neither has a virtual
// destructor: each object is freed through its own release().

// The driver's result codes.
enum MsdResult : long {
    MSD_OK = 0,
    MSD_NOPAGE = 1,
    MSD_NODEVICE = 2,
    MSD_BADPARMNO = 3,
    MSD_BADFILE = 4,
    MSD_BADPARM = 5,
    MSD_NOPAPER = 6,
    MSD_JAM = 7,
    MSD_COVEROPEN = 8,
    MSD_POWERON = 9,
    MSD_BADFILE0 = 10,
    MSD_BADFILE1 = 11,
    MSD_COUNTONLY = 12,
    MSD_COUNTMISS = 13,
    MSD_ABORTED = 14,
    MSD_RESFAIL = 15,
    MSD_NOTREADY = 16,
    MSD_HARDERROR = 17,
    MSD_NOTSELECTED = 18,
    MSD_NEWFILE = 19,
    MSD_DOUBLEFEED = 20,
    MSD_SKEWFEED = 21,
    MSD_FILMEND = 22,
    MSD_NOCAMERA = 23,
    MSD_BADLOGFILE = 24,
    MSD_FILMERROR = 25,
    MSD_NOMEM = 26,
    MSD_UNKNOWN = 27,
    MSD_ENDOFPAGE = 28,
    MSD_CANCEL = 29,
    MSD_NOCARTRIDGE = 30,
    MSD_COUNTMISSTOOMANY = 31,
    MSD_COUNTMISSTOOFEW = 32,
    MSD_STAPLEDETECTED = 33,
    MSD_DELIVERYFULL = 34,
    MSD_DETECTED_BATCHSEP = 35,
    MSD_COMM = 36,
    MSD_SCANNER_NOMEM = 37,
    MSD_FEEDERRORDETECTED = 38,
    MSD_CONNECT_ERROR_WIFI = 39,
    MSD_CONNECT_ERROR_USB = 40,
    MSD_SOFTWARE = 1000,
    MSD_NOTFINDMODULE = 1001,
    MSD_DRIVERBUSY = 1002,
    MSD_SEQUENCEERR = 1003,
};

// A driver entry that is not bound answers this.
constexpr long kMsdEntryNotBound = static_cast<long>(0x80004005UL);

class IScannedImage {
public:
    virtual const char* img() = 0; // the bytes of the image file
    virtual long size() = 0;       // their count
    virtual long width() = 0;
    virtual long length() = 0;
    virtual long sync() = 0; // bytes per line
    virtual long xdpi() = 0;
    virtual long ydpi() = 0;
    virtual long spp() = 0; // samples per pixel
    virtual long bps() = 0; // bits per sample
    virtual long rgborder() = 0;
    virtual long side() = 0; // 0 front, 1 back
    virtual int compression() = 0;
    virtual int filetype() = 0;
    virtual const char* ocr_result() = 0;  // never null
    virtual const char* micr_result() = 0; // never null
    virtual void release() = 0;            // deletes the object

protected:
    ~IScannedImage() = default;
};

class IMsdCorePellixPlugin {
public:
    // 0: data is an IScannedImage* the receiver owns; 1: scanning ended, data carries the end code.
    enum MSGID { MSGID_SCANNEDIMAGE = 0, MSGID_SCANEND = 1 };
    using Callback = void (*)(MSGID message, void* data, void* user);

    virtual long powerup() = 0;
    virtual long powerdown() = 0;
    virtual long start_scan(Callback callback, void* user) = 0;
    virtual long stop_scan() = 0;
    virtual long msdparset(long id, long value, bool raw) = 0;
    virtual long msdparget(long id, void* out, bool raw) = 0;
    virtual long release() = 0;

protected:
    ~IMsdCorePellixPlugin() = default;
};

// The core library's exports the plug-in binds.
extern "C" {
typedef long (*CreateMsdScanPellixPlugin_fn)(IMsdCorePellixPlugin** out);
typedef void (*SetLocation_fn)(const char* dir);
}
