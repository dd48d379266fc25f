#pragma once
// The record of one item from the moment the driver learns of it until it lies in a pocket and the
// application has released it. Plain data with range-checked accessors; no lock (the driver
// serialises its use).

#include "PellixConstants.h"
#include "Util/ByteBuffer.h"

#include <array>
#include <cstdint>
#include <string>

class ItemInfo {
public:
    static constexpr long MicrReaderCount = 5;
    static constexpr long OcrLineCount = 10;
    static constexpr long EndorseLineCount = 10;
    static constexpr long ImageColorTypeCount = 6;
    static constexpr long SnippetCount = 255;
    static constexpr long ItemUserDataSize = 231;
    static constexpr int IQAColorTypeCount = 3;
    static constexpr int IQATestCount = 14;
    static constexpr int IQAValueCount = 9;

    ItemInfo() : ItemInfo(0) {}
    explicit ItemInfo(long itemId);

    // Plain accessors.
    void SetItemId(long id) { m_ItemId = id; }
    long GetItemId() const { return m_ItemId; }
    void SetItemNumber(unsigned long number) { m_ItemNumber = number; }
    unsigned long GetItemNumber() const { return m_ItemNumber; }
    void SetDriverItemId(long id) { m_DriverItemId = id; }
    long GetDriverItemId() const { return m_DriverItemId; }
    bool SetFeedSource(PellixFeedSources source) {
        m_FeedSource = source;
        return true;
    }
    PellixFeedSources GetFeedSource() const { return m_FeedSource; }
    void SetTargetPocket(long pocket) { m_TargetPocket = pocket; }
    long GetTargetPocket() const { return m_TargetPocket; }
    std::string GetEncodeText() const { return m_EncodeText; }
    std::string GetMicrofilmText() const { return m_MicrofilmText; }
    PellixBlipTypes GetMicrofilmBlipType() const { return m_MicrofilmBlipType; }
    void SetFinalPhysicalPocket(long pocket) { m_FinalPhysicalPocket = pocket; }
    long GetFinalPhysicalPocket() const { return m_FinalPhysicalPocket; }
    void SetRecoveryDisplayCodeLine(const std::string& text) { m_RecoveryDisplayCodeLine = text; }
    std::string GetRecoveryDisplayCodeLine() const { return m_RecoveryDisplayCodeLine; }
    void SetItemState(PellixItemStates state) { m_ItemState = state; }
    PellixItemStates GetItemState() const { return m_ItemState; }
    void SetItemReference(long reference) { m_ItemReference = reference; }
    long GetItemReference() const { return m_ItemReference; }
    void SetInternalItemReference(long reference) { m_InternalItemReference = reference; }
    long GetInternalItemReference() const { return m_InternalItemReference; }
    void SetItemKnownToApp(bool known) { m_ItemKnownToApp = known; }
    bool GetItemKnownToApp() const { return m_ItemKnownToApp; }
    void SetSuspendState(bool suspended) { m_Suspended = suspended; }
    bool IsSuspended() const { return m_Suspended; }
    // The application continued the item since its pocket decision was last asked for: its output
    // goes on through ContinueItem, not through the end of that decision.
    void SetContinued(bool continued) { m_Continued = continued; }
    bool WasContinued() const { return m_Continued; }
    bool IsWaitingForAppRelease() const { return m_WaitingForAppRelease; }
    bool IsWaitingForDriverRelease() const { return m_WaitingForDriverRelease; }
    void SetExpectedPocketTime(unsigned long time) { m_ExpectedPocketTime = time; }
    unsigned long GetExpectedPocketTime() const { return m_ExpectedPocketTime; }
    void SetDriverSpecificPointer(void* pointer) { m_DriverSpecificPointer = pointer; }
    void* GetDriverSpecificPointer() const { return m_DriverSpecificPointer; }
    void SetBestCodeLine(const std::string& text) { m_BestCodeLine = text; }
    std::string GetBestCodeLine() const { return m_BestCodeLine; }
    void SetPocketEventQueued(bool queued) { m_PocketEventQueued = queued; }
    bool GetPocketEventQueued() const { return m_PocketEventQueued; }
    bool IsReleasedToPocket() const { return m_ReleasedToPocket; }
    std::string GetExceptionInfo() const { return m_ExceptionDescription; }
    bool CausedException() const { return m_CausedException; }
    bool GetIsComplete() const { return m_Complete; }
    void SetImageFileSetName(const std::string& name) { m_ImageFileSetName = name; }
    std::string GetImageFileSetName() const { return m_ImageFileSetName; }
    void SetImageFileSetDir(const std::string& folder) { m_ImageFileSetDir = folder; }
    std::string GetImageFileSetDir() const { return m_ImageFileSetDir; }
    void SetImageFileSetHeaderText(const std::string& text) { m_ImageFileSetHeaderText = text; }
    std::string GetImageFileSetHeaderText() const { return m_ImageFileSetHeaderText; }
    void SetFirstItemInFileSet() { m_FirstItemInFileSet = true; }
    bool IsFirstItemInFileSet() const { return m_FirstItemInFileSet; }
    void SetLastItemInFileSet() { m_LastItemInFileSet = true; }
    bool IsLastItemInFileSet() const { return m_LastItemInFileSet; }
    bool NeedEncode() const { return m_NeedEncode; }
    bool NeedMicrofilm() const { return m_NeedMicrofilm; }
    void SetImageCaptureRequested(bool requested) { m_ImageCaptureRequested = requested; }
    bool NeedImageCapture() const { return m_ImageCaptureRequested; }
    void SetOutputSet(bool set) { m_OutputSet = set; }
    bool GetOutputSet() const { return m_OutputSet; }
    void IQASetDocType(const std::string& type) { m_IQADocType = type; }
    std::string IQAGetDocType() const { return m_IQADocType; }
    const uint8_t* GetImageFileSetItemUserData() const { return m_ItemUserData.data(); }
    long GetImageFileSetItemUserDataSize() const { return m_ItemUserDataSize; }

    // Code lines; readers 1 to 5, OCR lines 1 to 10.
    bool SetMicrText(long reader, const std::string& text);
    std::string GetMicrText(long reader) const;
    bool SetOcrText(long line, const std::string& text);
    std::string GetOcrText(long line) const;

    // Application output. Sides are 0 (front) and 1 (rear); lines 1 to 10.
    void SetEncodeText(const char* text);
    bool SetEndorseText(PellixSides side, long line, const std::string& text);
    std::string GetEndorseText(PellixSides side, long line) const;
    bool SetEndorsementPosition(PellixSides side, long position);
    bool GetEndorsementPosition(PellixSides side, long& position) const;
    bool SetStampNumber(PellixSides side, long stampNumber, long position);
    long GetStampNumber(PellixSides side) const;
    long GetStampPosition(PellixSides side) const;
    bool NeedEndorse(PellixSides side) const;
    bool NeedStamp(PellixSides side) const;
    void SetMicrofilmText(const char* text);
    void SetMicrofilmBlipType(PellixBlipTypes type);
    void SetExceptionInfo(const char* description);
    void ClearAllOutput();

    // Who still holds the item.
    void SetWaitingForAppReleaseState(bool waiting);
    void SetWaitingForDriverReleaseState(bool waiting);
    void SetIsComplete(bool complete);

    // Images: six colour types (0 to 5) per side. A negative length is refused.
    bool SetImageInfo(PellixSides side, PellixImageColorTypes colorType, const uint8_t* bytes, long length);
    const uint8_t* GetImageAddress(PellixSides side, PellixImageColorTypes colorType) const;
    long GetImageByteCount(PellixSides side, PellixImageColorTypes colorType) const;
    bool SetConvertedToZuveVode(PellixSides side, PellixImageColorTypes colorType, bool converted);
    bool GetConvertedToZuveVode(PellixSides side, PellixImageColorTypes colorType) const;

    // Snippets 1 to 255.
    bool SetImageSnippetInfo(long snippet, const uint8_t* bytes, unsigned long length);
    const uint8_t* GetImageSnippetAddress(long snippet) const;
    long GetImageSnippetByteCount(long snippet) const;

    // Per-item data of the image file set: at most 231 bytes. A negative length stores nothing.
    void SetImageFileSetItemText(const char* text);
    std::string GetImageFileSetItemText() const;
    void SetImageFileSetItemBinData(const uint8_t* bytes, long length);

    // Image quality results: colour types 0 to 2, tests 1 to 14, values 1 to 9.
    bool SetIQATestResult(PellixSides side, int32_t colorType, int32_t test, int32_t valueIndex, int32_t value);
    int32_t GetIQATestResult(PellixSides side, int32_t colorType, int32_t test, int32_t valueIndex) const;

private:
    struct ImageSlot {
        QDR::Util::ByteBuffer bytes;
        bool convertedToZuveVode = false;
    };
    struct EndorsementPosition {
        bool set = false;
        long position = 0;
    };

    static bool SideIsValid(PellixSides side) { return side == TransportFront || side == TransportRear; }
    static bool ImageSlotIsValid(PellixSides side, PellixImageColorTypes colorType) {
        return SideIsValid(side) && colorType >= 0 && colorType < ImageColorTypeCount;
    }
    static bool IQAIndexIsValid(PellixSides side, int32_t colorType, int32_t test, int32_t valueIndex);
    void StoreItemUserData(const uint8_t* bytes, size_t length);

    long m_ItemId;
    unsigned long m_ItemNumber = 0;
    long m_DriverItemId = 0;
    PellixFeedSources m_FeedSource = FeedSourceUnknown;
    std::array<std::string, MicrReaderCount> m_MicrText;
    std::array<std::string, OcrLineCount> m_OcrText;
    std::string m_EncodeText;
    long m_TargetPocket = 0;
    std::array<std::array<std::string, EndorseLineCount>, 2> m_EndorseText;
    std::array<long, 2> m_StampNumber{};
    std::array<long, 2> m_StampPosition{};
    std::string m_MicrofilmText;
    PellixBlipTypes m_MicrofilmBlipType = TransportNoBlip;
    long m_FinalPhysicalPocket = 0;
    std::string m_RecoveryDisplayCodeLine;
    PellixItemStates m_ItemState = PellixItemInProcess;
    long m_ItemReference = 0;
    long m_InternalItemReference = 0;
    bool m_ItemKnownToApp = true;
    bool m_Suspended = false;
    bool m_Continued = false;
    bool m_WaitingForAppRelease = false;
    bool m_WaitingForDriverRelease = false;
    unsigned long m_ExpectedPocketTime = 0;
    void* m_DriverSpecificPointer = nullptr;
    std::string m_BestCodeLine;
    bool m_PocketEventQueued = false;
    bool m_ReleasedToPocket = false;
    std::array<uint8_t, ItemUserDataSize> m_ItemUserData{};
    long m_ItemUserDataSize = 0;
    bool m_CausedException = false;
    std::string m_ExceptionDescription;
    bool m_Complete = false;
    std::string m_ImageFileSetName;
    std::string m_ImageFileSetDir;
    std::string m_ImageFileSetHeaderText;
    bool m_FirstItemInFileSet = false;
    bool m_LastItemInFileSet = false;
    std::array<std::array<ImageSlot, ImageColorTypeCount>, 2> m_Images;
    std::array<QDR::Util::ByteBuffer, SnippetCount> m_Snippets;
    bool m_NeedEncode = false;
    std::array<bool, 2> m_NeedEndorse{};
    std::array<bool, 2> m_NeedStamp{};
    bool m_NeedMicrofilm = false;
    bool m_ImageCaptureRequested = false;
    bool m_OutputSet = false;
    std::string m_IQADocType;
    int32_t m_IQAResults[2][IQAColorTypeCount][IQATestCount][IQAValueCount] = {};
    std::array<EndorsementPosition, 2> m_EndorsementPosition;
};
