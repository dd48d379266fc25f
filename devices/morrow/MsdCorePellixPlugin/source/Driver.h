#pragma once
// The companion libraries, the driver owner and the USB bridge.

#include "IMrlUSBLinux.h"
#include "MsdDriver.h"

#include <mutex>
#include <shared_mutex>
#include <string>

class Pixvo_Image;

// The folder a companion library is loaded from: the location, else this library's own folder.
std::string CompanionFolder();

// One shape for the three library wrappers: a handle and one slot per bound entry.
class CDll {
public:
    virtual ~CDll();
    long load();
    void unload();
    bool loaded() const { return m_handle != nullptr; }
    void* GetProcAddress(const char* name);

protected:
    virtual std::string path() = 0;
    virtual long proc() = 0;
    // The standard-output line of a failed opening (none by default).
    virtual void LoadFailed(const char* file, const char* error);
    void* m_handle = nullptr;
};

// The driver library: one forwarding operation per entry, each giving the entry's result or
// 0x80004005 when the entry is not bound.
class CMrlMsdSo : public CDll {
public:
    ~CMrlMsdSo() override { unload(); }
    long MsdInit(tagINIT_INFORMATION* info);
    long MsdUninit();
    long MsdProbeEx(tagPROBE_INFORMATION* info);
    long MsdTerminate();
    long MsdParGet(unsigned int id, void* out);
    long MsdParGetChoiceCount(unsigned int id, unsigned long* count);
    long MsdParGetChoice(unsigned int id, long index, void* out);
    long MsdParSet(unsigned int id, long value);
    long MsdStartScan(const char* a, void* b, void* c);
    long MsdReadPage(tagMRLIMAGEINFO* record);
    long MsdReleaseImage(tagMRLIMAGEINFO* record);
    long MsdFlashScannedImage();
    long MsdStopScan();
    long MsdAbortScan();
    long MsdEnableLog(bool on);
    long MsdSetLogLocation(char* folder);

protected:
    std::string path() override;
    long proc() override;
    void LoadFailed(const char* file, const char* error) override;

private:
    MsdInit_fn m_MsdInit = nullptr;
    MsdUninit_fn m_MsdUninit = nullptr;
    MsdProbeEx_fn m_MsdProbeEx = nullptr;
    MsdTerminate_fn m_MsdTerminate = nullptr;
    MsdParGetA_fn m_MsdParGetA = nullptr;
    MsdParSetA_fn m_MsdParSetA = nullptr;
    MsdParGetChoiceCount_fn m_MsdParGetChoiceCount = nullptr;
    MsdParGetChoiceA_fn m_MsdParGetChoiceA = nullptr;
    MsdStartScanA_fn m_MsdStartScanA = nullptr;
    MsdReadPage_fn m_MsdReadPage = nullptr;
    MsdReleaseImage_fn m_MsdReleaseImage = nullptr;
    MsdFlashScannedImage_fn m_MsdFlashScannedImage = nullptr;
    MsdStopScan_fn m_MsdStopScan = nullptr;
    MsdAbortScan_fn m_MsdAbortScan = nullptr;
    MsdEnableLog_fn m_MsdEnableLog = nullptr;
    MsdSetLogLocation_fn m_MsdSetLogLocation = nullptr;
};

class CMrlUSBSo : public CDll {
public:
    ~CMrlUSBSo() override { unload(); }
    CreateMrlUSB2Fn CreateMrlUSB2 = nullptr;

protected:
    std::string path() override;
    long proc() override;
};

using Pixvo_initialize_fn = bool (*)(const char*, const char*, const void*);
using Pixvo_finalize_fn = void (*)();
using Pixvo_newImageWithData_fn = Pixvo_Image* (*)(unsigned char*, const char*);
using Pixvo_execFilter_fn = bool (*)(Pixvo_Image**, const char*, char*, size_t);

class CPixvoTurboSo : public CDll {
public:
    static constexpr const char* PIXVOTURBO_NAME = "pellix_plugin";
    CPixvoTurboSo();
    ~CPixvoTurboSo() override;
    Pixvo_initialize_fn Pixvo_initialize = nullptr;
    Pixvo_finalize_fn Pixvo_finalize = nullptr;
    Pixvo_newImageWithData_fn Pixvo_newImageWithData = nullptr;
    Pixvo_execFilter_fn Pixvo_execFilter = nullptr;
    bool m_initialized = false;

protected:
    std::string path() override;
    long proc() override;
    void LoadFailed(const char* file, const char* error) override;
};

class CUsb final : public IMrlSti {
public:
    ~CUsb();
    long InitSTI(char* arg) override;
    long UninitSTI() override;
    long Lock(unsigned long timeout) override;
    long Unlock() override;
    long SendCustom(void*, int, int, void*, int) override;
    long ExecWrite(void* cdb, void* data, unsigned long length) override;
    long ExecRead(void* cdb, void* data, unsigned long length) override;
    long ExecNone(void* cdb, unsigned int cdbLength) override;
    long GetSenseData(unsigned char* buffer, unsigned long length) override;
    bool HasTransport() const { return m_usb != nullptr; }

private:
    CMrlUSBSo m_usbso;
    IMrlUSBLinux2* m_usb = nullptr;
};

class CMsdCore {
public:
    ~CMsdCore();
    long init();
    long uninit();
    long connect_check();
    bool HasTransport() const;

    // The driver's entries through the driver library: 0x80004005 when none is loaded.
    long MsdProbeEx(tagPROBE_INFORMATION* info);
    long MsdTerminate();
    long MsdParGet(unsigned int id, void* out);
    long MsdParGetChoiceCount(unsigned int id, unsigned long* count);
    long MsdParGetChoice(unsigned int id, long index, void* out);
    long MsdParSet(unsigned int id, long value);
    long MsdStartScan(const char* a, void* b, void* c);
    long MsdReadPage(tagMRLIMAGEINFO* record);
    long MsdReleaseImage(tagMRLIMAGEINFO* record);
    long MsdFlashScannedImage();
    long MsdStopScan();
    long MsdAbortScan();
    void log(bool on);
    void log(char* folder);

private:
    // Held shared by every call into the driver and alone by init, uninit and connect_check: a thread that still
    // holds the owner (the plug-in's message thread reading a parameter while the scanner is powered
    // down) never calls into a driver that is being unloaded.
    mutable std::shared_mutex m_dllLock;
    CMrlMsdSo* m_dll = nullptr;
    bool m_initialized = false;
    bool m_probed = false;
    CUsb m_sti;
};
