#pragma once
// The transport driver as the API object sees it. The API object holds its driver only through
// this class and reaches every transport operation through its virtual operations; the slot order
// below is fixed. Besides the abstract driver operations it carries what every driver shares: the
// application's data folder, the conversions of interface numbers, small name texts and saving
// the core log to a file.

#include "IniFile/IniFile.h"
#include "ItemList.h"
#include "Logging/QdrLogger.h"
#include "PellixConstants.h"
#include "PellixDLL/PellixReturnValues.h"
#include "PellixEventRequester.h"

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class PellixEventManager;

// The file of an image file set that holds an image.
enum StorageFileTypes : int {
    StorageFileNone = -1,
    StorageFileFrontImage = 0,       // FIM
    StorageFileSecondFrontImage = 1, // FI2
    StorageFileRearImage = 2,        // RIM
    StorageFileSecondRearImage = 3,  // RI2
};

class PellixAPIInterfaceBase : public PellixEventRequester {
public:
    PellixAPIInterfaceBase();
    PellixAPIInterfaceBase(const PellixAPIInterfaceBase&) = delete;
    PellixAPIInterfaceBase& operator=(const PellixAPIInterfaceBase&) = delete;

    // Virtual operations in slot order; the 23 ReadyToFire hooks come from PellixEventRequester.
    ~PellixAPIInterfaceBase() override;

    virtual void InitServerConnection();
    virtual void UseLog(QDR::Logging::CoreLogger* log) = 0;
    virtual bool Initialize() = 0;
    virtual void SetTransportEventManager(PellixEventManager* manager) = 0;
    virtual PellixEventManager* GetTransportEventManager() = 0;
    virtual bool SetApplicationSpecifiedDataDirectory(std::string folder);
    // A copy: the folders are written by other threads.
    virtual std::string GetApplicationSpecifiedDataDirectory();
    virtual bool SetSorterInfoFile(std::string path) = 0;
    virtual void ResetIniFileSetByAppFlags() = 0;
    virtual PellixSides LongToPellixSide(long value);
    virtual const char* GetBeforeUpstreamDataString(bool needed);
    virtual PellixBlipTypes LongToPellixBlipType(long value);
    virtual void DisableEvents(bool hold) = 0;
    virtual PellixImageColorTypes LongToPellixImageColorType(long value);
    virtual const char* GetBoolString(bool value);
    virtual const char* GetStorageFileTypeString(StorageFileTypes type);

    // Item data (the current item is the one the driver names current).
    virtual PellixReturnValues SetTargetLogicalPocketEx(long pocket) = 0;
    // Inside the SetItemOutput handler the id goes to the item of that event, not to the youngest.
    virtual PellixReturnValues SetItemIDEx(long id) = 0;
    virtual PellixReturnValues GetOcrTextEx(long index, std::string& text) = 0;
    virtual PellixReturnValues GetMicrTextEx(long index, std::string& text) = 0;
    virtual PellixReturnValues SetEndorseTextEx(PellixSides side, long line, const char* text) = 0;
    virtual PellixReturnValues SetEncodeTextEx(const char* text) = 0;
    virtual PellixReturnValues GetEndorseTextEx(PellixSides side, long line, std::string& text) = 0;
    virtual PellixReturnValues GetEncodeTextEx(std::string& text) = 0;
    virtual PellixReturnValues SetStampNumberEx(PellixSides side, long number, long position) = 0;
    virtual PellixReturnValues SetFixedEndorseTextEx(PellixSides side, long line, const char* text) = 0;
    virtual PellixReturnValues SetMicrofilmBlipTypeEx(PellixBlipTypes type) = 0;
    virtual PellixReturnValues SetMicrofilmTextEx(const char* text) = 0;
    virtual PellixReturnValues GetMicrofilmTextEx(std::string& text) = 0;
    virtual PellixReturnValues SetImageFileSetNameEx(const char* name) = 0;
    virtual PellixReturnValues SetImageFileSetItemTextEx(const char* text) = 0;
    virtual PellixReturnValues SetImageFileSetHeaderTextEx(const char* text) = 0;
    virtual PellixReturnValues GetImageFileSetItemTextEx(std::string& text) = 0;
    virtual PellixFeedModes LongToPellixFeedMode(long value);
    virtual PellixReturnValues SetFeedModeEx(PellixFeedModes mode) = 0;
    virtual PellixReturnValues GetImageByteCountEx(PellixSides side, PellixImageColorTypes type,
                                                   long* out) = 0;
    virtual PellixReturnValues GetImageAddressEx(PellixSides side, PellixImageColorTypes type, long* out) = 0;
    virtual PellixReturnValues GetItemReferenceEx(long* reference) = 0;
    virtual PellixReturnValues GetFinalPhysicalPocketEx(long* pocket) = 0;

    // The exception the plug-in reported last.
    virtual PellixExceptionTypes LastExceptionType() = 0;
    virtual PellixExceptionDevices LastExceptionDevice() = 0;
    virtual long LastOEMExceptionType() = 0;
    virtual std::string LastOEMExceptionName() = 0;

    virtual bool SetRecoveryDisplayCodeLine(const char* text) = 0;
    virtual PellixReturnValues RemoveItemEx() = 0;
    virtual std::string GetTransportInfoFileName();

    // Image quality analysis.
    virtual PellixReturnValues IQAAnyTestFailedEx(long* out) = 0;
    virtual PellixReturnValues IQAGetTestResultValueEx(long side, long type, long test, long result,
                                                       long* out) = 0;
    virtual PellixReturnValues IQAGetTestFailureCountEx(long side, long type, long test, long* out) = 0;
    virtual PellixReturnValues IQAGetTestFailureIDEx(long side, long type, long test, long failure,
                                                     long* out) = 0;
    virtual PellixReturnValues IQAGetTestFailureTextEx(long side, long type, long test, long failure,
                                                       std::string& text) = 0;
    virtual PellixReturnValues IQAGetTestTimeEx(long side, long type, long test, long* out) = 0;
    virtual long GetTransportID() = 0;
    virtual PellixReturnValues IQASetDocTypeEx(const char* type) = 0;

    // Images and image file sets.
    virtual PellixReturnValues GetImageBase64Ex(PellixSides side, PellixImageColorTypes type,
                                                std::string& text) = 0;
    // Answers PellixReturn_ErrorWritingToFile also when writing or closing the file fails.
    virtual PellixReturnValues SaveImageToFileEx(PellixSides side, PellixImageColorTypes type,
                                                 const char* file) = 0;
    // `count` is never negative: the API object refuses a negative count before calling.
    virtual PellixReturnValues SetImageFileSetItemBinData(void* data, long count) = 0;
    virtual PellixReturnValues GetImageFileSetItemBinDataEx(char* buffer, long length) = 0;
    virtual PellixReturnValues SetEndorsementPositionEx(PellixSides side, long position) = 0;

    // Writes the whole core log ring into `file` ("PellixLog.log" when empty) and clears the ring
    // afterwards when asked; PellixReturn_ErrorWritingToFile when the file cannot be written.
    virtual PellixReturnValues SaveLogToFileEx(const char* file, bool clear);
    // Overloaded with the call-text form below: a driver that overrides one brings the other into
    // scope with a using-declaration.
    virtual std::string CallPassthroughMethod(std::string& name, std::vector<std::string>& arguments,
                                              bool* unsupported) = 0;

    // Transport control.
    virtual bool StartUp() = 0;
    virtual bool ShutDown() = 0;
    virtual bool EnableOptions() = 0;
    virtual bool PrepareToChangeOptions() = 0;
    virtual bool StartFeeding(PellixFeedSources source, long count) = 0;
    virtual bool StopFeeding() = 0;
    virtual bool SuspendItem() = 0;
    virtual bool ContinueItem() = 0;

    virtual PellixBlipTypes GetMicrofilmBlipType() = 0;
    virtual long GetStampNumber(PellixSides side) = 0;
    virtual bool SetEndorsementPosition(PellixSides side, long position) = 0;
    virtual long GetTargetLogicalPocket() = 0;
    virtual long GetItemFeedSource() = 0;
    virtual bool SetItemReference(long reference) = 0;
    virtual PellixItemStates GetItemState() = 0;
    virtual long GetItemID() = 0;
    virtual PellixFeedModes GetFeedMode();

    // Pass-through and options.
    virtual std::string GetPassthroughProperty(std::string name) = 0;
    virtual bool SetPassthroughProperty(std::string name, std::string value) = 0;
    virtual std::string CallPassthroughMethod(std::string call, bool* unsupported) = 0;
    virtual bool SetGenericOptionFileName(std::string path) = 0;
    virtual std::string GetGenericOptionFileName() = 0;
    virtual bool SetTransportInfoFileName(const char* file) = 0;
    virtual std::string GetTransportInfo(const char* section, const char* key) = 0;
    virtual std::string GetImageFileSetName() = 0;
    virtual std::string GetImageFileSetHeaderText() = 0;
    virtual bool SetImageFileSetDirectory(const char* folder) = 0;
    virtual std::string GetImageFileSetDirectory() = 0;
    virtual bool ClearTrack() = 0;
    virtual PellixTransportStates GetTransportState() = 0;
    virtual std::string GetVersion() = 0;
    virtual bool SetGenericOption(const char* section, const char* key, const char* value) = 0;
    virtual std::string GetGenericOption(const char* section, const char* key) = 0;
    virtual bool SetDriverOptionFileName(std::string path) = 0;
    virtual std::string GetDriverOptionFileName() = 0;
    virtual bool SetDriverOption(const char* section, const char* key, const char* value) = 0;
    virtual std::string GetDriverOption(const char* section, const char* key) = 0;
    virtual std::string GetInfo(const char* section, const char* key) = 0;
    virtual PellixTransportStates GetPreviousState();
    virtual void SetPreviousState(PellixTransportStates state);
    virtual bool StartCleaningMode(PellixCleaningModes mode) = 0;
    virtual bool CancelCleaningMode() = 0;

    // Not virtual.
    PellixFeedSources LongToPellixFeedSource(long value);
    std::string GetMethodNameFromString(std::string& text);

protected:
    // A text that one thread may set while others read it: every access takes the lock and a read
    // answers a copy.
    class LockedText {
    public:
        LockedText& operator=(std::string text) {
            std::lock_guard lock(m_Mutex);
            m_Text = std::move(text);
            return *this;
        }
        std::string Get() const {
            std::lock_guard lock(m_Mutex);
            return m_Text;
        }

    private:
        mutable std::mutex m_Mutex;
        std::string m_Text;
    };

    LockedText m_ApplicationSpecifiedDataDirectory;
    QDR::Logging::CoreLogger* m_pLog = nullptr;
    PellixEventManager* m_pTransportEventManager = nullptr;
    // Written by every SaveLogToFileEx, which any application thread may call.
    LockedText m_LogIniPath;
    std::atomic<PellixTransportStates> m_PreviousState{static_cast<PellixTransportStates>(-1)};
    LockedText m_PluginDataFolder;
    QDR::IniFile::IniFile m_TransportInfoIni{std::string()};
    ItemList m_ItemList;
    // Written by the driver's state change, read from the application's threads.
    std::atomic<PellixTransportStates> m_PellixState{static_cast<PellixTransportStates>(0)};
};
