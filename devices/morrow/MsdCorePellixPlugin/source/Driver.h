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
    void* m_handle = nullptr;
};

class CMrlMsdSo : public CDll {
public:
    ~CMrlMsdSo() override { unload(); }
    MsdInit_fn MsdInit = nullptr;
    MsdUninit_fn MsdUninit = nullptr;
    MsdProbeEx_fn MsdProbeEx = nullptr;
    MsdTerminate_fn MsdTerminate = nullptr;
    MsdParGetA_fn MsdParGetA = nullptr;
    MsdParSetA_fn MsdParSetA = nullptr;
    MsdParGetChoiceCount_fn MsdParGetChoiceCount = nullptr;
    MsdParGetChoiceA_fn MsdParGetChoiceA = nullptr;
    MsdStartScanA_fn MsdStartScanA = nullptr;
    MsdReadPage_fn MsdReadPage = nullptr;
    MsdReleaseImage_fn MsdReleaseImage = nullptr;
    MsdFlashScannedImage_fn MsdFlashScannedImage = nullptr;
    MsdStopScan_fn MsdStopScan = nullptr;
    MsdAbortScan_fn MsdAbortScan = nullptr;
    MsdEnableLog_fn MsdEnableLog = nullptr;
    MsdSetLogLocation_fn MsdSetLogLocation = nullptr;

protected:
    std::string path() override;
    long proc() override;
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
    bool HasTransport() const { return m_sti.HasTransport(); }

    long MsdParGet(unsigned int id, void* out);
    long MsdParSet(unsigned int id, long value);
    long MsdStartScan(const char* a, void* b, void* c);
    long MsdReadPage(tagMRLIMAGEINFO* record);
    long MsdReleaseImage(tagMRLIMAGEINFO* record);
    long MsdFlashScannedImage();
    long MsdStopScan();
    void log(bool on);
    void log(char* folder);

private:
    // Held shared by every call into the driver and alone by init and uninit: a thread that still
    // holds the owner (the plug-in's message thread reading a parameter while the scanner is powered
    // down) never calls into a driver that is being unloaded.
    mutable std::shared_mutex m_dllLock;
    CMrlMsdSo* m_dll = nullptr;
    bool m_initialized = false;
    bool m_probed = false;
    CUsb m_sti;
};
