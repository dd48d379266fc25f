#pragma once
// The Morrow plug-in's binding of the plug-in core: the loaded library and its one core object,
// power, scan and parameter calls, and the sides of one document gathered into a CItemSet that
// goes to the plug-in's callback.

#include "IMsdCorePellixPlugin.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One scanned document: front and rear, each bitonal, grey and colour. The set owns its sides.
class CItemSet {
public:
    enum Slot { FrontBW, FrontGS, FrontCL, RearBW, RearGS, RearCL, SlotCount };

    CItemSet() = default;
    ~CItemSet();
    CItemSet(const CItemSet&) = delete;
    CItemSet& operator=(const CItemSet&) = delete;

    // Files the side by its depth (1 bitonal, 8 grey, 24 colour) into the front or rear slot, with
    // or without an image; a side of another depth, or one a later side of its kind replaces, is
    // released.
    void put(IScannedImage* image, bool front);

    // A side whose page the core lost has no image: no address and size 0, its code line kept.
    const char* address(Slot slot) const { return size(slot) > 0 ? m_Slots[slot]->img() : nullptr; }
    long size(Slot slot) const { return m_Slots[slot] ? std::max(m_Slots[slot]->size(), 0L) : 0; }
    const char* GetFrontBWImageAddress() const { return address(FrontBW); }
    const char* GetFrontGSImageAddress() const { return address(FrontGS); }
    const char* GetFrontCLImageAddress() const { return address(FrontCL); }
    const char* GetRearBWImageAddress() const { return address(RearBW); }
    const char* GetRearGSImageAddress() const { return address(RearGS); }
    const char* GetRearCLImageAddress() const { return address(RearCL); }
    long GetFrontBWImageSize() const { return size(FrontBW); }
    long GetFrontGSImageSize() const { return size(FrontGS); }
    long GetFrontCLImageSize() const { return size(FrontCL); }
    long GetRearBWImageSize() const { return size(RearBW); }
    long GetRearGSImageSize() const { return size(RearGS); }
    long GetRearCLImageSize() const { return size(RearCL); }
    // The code lines of the first filled front slot (bitonal, grey, colour).
    std::string GetMICR() const;
    std::string GetOCR() const;

private:
    IScannedImage* m_Slots[SlotCount] = {};
};

// The plug-in core library.
class CMrlMsdSo {
public:
    explicit CMrlMsdSo(std::string directory) : m_Directory(std::move(directory)) {}
    ~CMrlMsdSo() { unload(); }
    CMrlMsdSo(const CMrlMsdSo&) = delete;
    CMrlMsdSo& operator=(const CMrlMsdSo&) = delete;

    // 0, or -1 when the library or its factory cannot be bound.
    long load();
    void unload();
    CreateMsdScanPellixPlugin_fn factory() const { return m_Factory; }

private:
    std::string m_Directory;
    void* m_Handle = nullptr;
    CreateMsdScanPellixPlugin_fn m_Factory = nullptr;
};

class MorrowScanApiWrapper {
public:
    // `batch` is the number BeginFeeding was given for the scan that calls: an earlier scan's end,
    // which can come while the next scan starts, is told apart by it.
    using Callback = void (*)(long message, void* data, void* user, long batch);

    MorrowScanApiWrapper() = default;
    // Releases the core object (its scan thread is joined there), the pending sides, then the
    // library.
    ~MorrowScanApiWrapper();
    MorrowScanApiWrapper(const MorrowScanApiWrapper&) = delete;
    MorrowScanApiWrapper& operator=(const MorrowScanApiWrapper&) = delete;

    bool LoadOEMApi(std::string dir);
    void SetCallback(Callback callback, void* user);
    bool PowerUp();
    bool PowerDown();
    bool PoweredUp() const { return m_PoweredUp; }
    long BeginFeeding(long batch);
    // Asks the scan to stop; a side waiting for its pair stays until its rear side comes or the scan
    // ends.
    void StopFeeding();
    // The core's result, or MSD_UNKNOWN while not powered up; a parameter that does not reach the
    // driver is logged.
    long msdset(long id, long value);
    long msdget(long id);
    std::string GetFirmversion();
    std::string GetSerialNumber();
    bool LogAPIDriverCall(std::string format, std::string text, ...);

    static void scan_thread_global(IMsdCorePellixPlugin::MSGID message, void* data, void* wrapper);
    void scan_thread(IMsdCorePellixPlugin::MSGID message, void* data, long batch);

private:
    std::string TextParameter(long id);
    void ReleasePending(const char* why);

    // What each start_scan is given as its user value.
    struct ScanTicket {
        MorrowScanApiWrapper* wrapper;
        long batch;
    };

    std::unique_ptr<CMrlMsdSo> m_MsdCore;
    std::vector<std::unique_ptr<ScanTicket>> m_Tickets; // the plug-in's threads
    IMsdCorePellixPlugin* m_Plugin = nullptr;
    std::mutex m_PendingMutex;
    std::vector<IScannedImage*> m_ScannedImages;
    Callback m_Callback = nullptr;
    void* m_User = nullptr;
    std::atomic<bool> m_PoweredUp{false};
};
