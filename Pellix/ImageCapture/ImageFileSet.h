#pragma once
// One image file set on disk: an index file (".IDX") with one 512-byte record per item and up to
// four image files (".FIM", ".FI2", ".RIM", ".RI2"), each opening with the same 512-byte header,
// plus an empty ".EOF" marker once a set closed as complete has been written out. Applications
// read these files, so every byte is fixed; all integers are little-endian.

#include "ImageProcessing/QdTiffImage.h"
#include "Logging/QdrLogger.h"
#include "PellixAPIInterfaceBase.h"
#include "PellixConstants.h"
#include "Util/ByteBuffer.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A path in double quotes, as the log lines show it.
inline std::string QuotedPath(const std::string& path) { return "\"" + path + "\""; }

namespace ImageFileSetFormat {
constexpr size_t HeaderSize = 512;
constexpr size_t RecordSize = 512;
constexpr size_t UserDataSize = 231;
// Positions and lengths are 32-bit fields: no image may reach past this position.
constexpr uint64_t PositionLimit = uint64_t(1) << 32;
// File extensions in storage-file-type order (front, second front, rear, second rear).
extern const char* const ImageExtensions[4];
} // namespace ImageFileSetFormat

// One item cached for a set, with the index record being built. The caching side fills it and
// then marks it complete; the writer reads it only after seeing that flag.
class ImageFileSetItem {
public:
    // The five files an item writes to: the index file, then the image files in storage-file-type
    // order (".FIM", ".FI2", ".RIM", ".RI2"). A handle of -1 is a file that is not open.
    struct FileHandleList {
        std::array<int, 5> m_Handles{-1, -1, -1, -1, -1};
        std::array<std::string, 5> m_Names;

        int IndexFile() const { return m_Handles[0]; }
        int ImageFile(int storageFileType) const { return m_Handles[1 + storageFileType]; }
    };
    using Record = std::array<uint8_t, ImageFileSetFormat::RecordSize>;

    ImageFileSetItem(uint64_t uniqueId, int64_t itemId, QDR::Logging::CoreLogger* logger, int headerLengthOffset);
    ImageFileSetItem(const ImageFileSetItem&) = delete;
    ImageFileSetItem& operator=(const ImageFileSetItem&) = delete;

    // Caches a copy of one image and fills its record fields; false for a type outside 0-3.
    bool SetImage(StorageFileTypes type, PellixImageColorTypes colourType, const uint8_t* bytes, size_t length);
    // User data into the record (at most 231 bytes); length 0 clears earlier data. Always true.
    bool SetBinData(const uint8_t* bytes, size_t length);
    // The user data as text; empty when none was set.
    std::string GetText() const;

    void SetItemImagesComplete();
    void SetComplete();
    bool IsComplete() const { return m_Complete.load(std::memory_order_acquire); }
    bool IsReadyToWrite() const { return IsComplete(); }

    // Appends the images to their open files and the record to the index file. On failure every
    // file is cut back to its length before the item, so nothing of the item stays behind.
    bool Write(const FileHandleList& files);

    void CopyImagesFrom(const ImageFileSetItem& other);

    uint64_t GetUniqueID() const { return m_UniqueID; }
    int64_t GetItemID() const { return m_ItemID; }
    void SetItemID(int64_t itemId);
    void UseLog(QDR::Logging::CoreLogger* logger) { m_pLog = logger; }

private:
    struct ImageSlot {
        PellixImageColorTypes m_ColorType = ImageColorTypeUnknown;
        QDR::Util::ByteBuffer m_Bytes;
    };

    bool WriteImagesAndRecord(const FileHandleList& files);
    template <typename... Args> void Log(const Args&... args) {
        if (m_pLog)
            m_pLog->Log(args...);
    }

    uint64_t m_UniqueID;
    int64_t m_ItemID;
    QDR::Logging::CoreLogger* m_pLog;
    std::atomic<bool> m_ImagesQueued{false};
    std::atomic<bool> m_Complete{false};
    int m_HeaderLengthOffset;
    std::array<ImageSlot, 4> m_Images;
    Record m_Record{};
    QdTiffImage m_TiffReader;
};

// The cache of one set: items in arrival order, oldest first.
class ImageFileSetItemList {
public:
    ImageFileSetItemList() = default;
    ImageFileSetItemList(const ImageFileSetItemList&) = delete;
    ImageFileSetItemList& operator=(const ImageFileSetItemList&) = delete;

    bool AddItem(uint64_t uniqueId, int64_t itemId);
    ImageFileSetItem* GetItem(uint64_t uniqueId);
    ImageFileSetItem* GetEldestItem();
    bool RemoveAndDelete(ImageFileSetItem* item);
    size_t ItemCount();
    void Clear();
    void SetHeaderLengthOffset(int offset);
    void UseLog(QDR::Logging::CoreLogger* logger);

private:
    std::mutex m_Mutex;
    QDR::Logging::CoreLogger* m_pLog = nullptr;
    int m_HeaderLengthOffset = 1;
    std::vector<std::unique_ptr<ImageFileSetItem>> m_Items;
    std::map<uint64_t, ImageFileSetItem*> m_ItemMap;
};

// One set: its files, its header and the writing of its cached items. Every operation holds the
// set's mutex for its whole duration, writing included.
class ImageFileSet {
public:
    using Header = std::array<uint8_t, ImageFileSetFormat::HeaderSize>;

    ImageFileSet(const std::string& path, const std::string& subFolder, const std::string& setName,
                 const std::string& headerText, int headerLengthOffset);
    ~ImageFileSet();
    ImageFileSet(const ImageFileSet&) = delete;
    ImageFileSet& operator=(const ImageFileSet&) = delete;

    bool AddItem(uint64_t uniqueId, int64_t itemId);
    ImageFileSetItem* GetItem(uint64_t uniqueId);
    // What became of a change asked for a cached item.
    enum class ItemChange { NotCached, Complete, Changed };
    // Runs `change` on the cached item under the set's mutex, unless the item is complete: a
    // complete item is the writer's, which may be writing or deleting it. `itemId` gets the id of
    // the item found.
    ItemChange ChangeItem(uint64_t uniqueId, const std::function<void(ImageFileSetItem&)>& change,
                          int64_t* itemId = nullptr);
    bool Close(bool complete);
    bool DiscardItem(uint64_t uniqueId);
    void DiscardIncompleteItems();
    // Writes every complete item in front of the first incomplete one; once the set is closed and
    // empty, closes its files, creates the ".EOF" marker if wanted and counts as written.
    bool Write();

    bool IsOpen();
    bool WritingComplete();
    size_t ItemCount();
    std::string GetPath();
    int64_t GetLastItemIdWritten();
    std::string GetLastItemUserDataWritten();

    void SetImageFilesNeeded(bool front, bool rear, bool secondFront, bool secondRear);
    void UseLog(QDR::Logging::CoreLogger* logger);

    // The 512-byte header shared by all files of a set.
    static Header InitializeFileHeader(const std::string& subFolder, const std::string& setName,
                                       const std::string& headerText);

private:
    // These expect the set's mutex to be held.
    bool OpenFilesIfNeeded();
    int OpenFile(const std::string& extension);
    void CloseFiles();
    void CloseFile(int& file);
    bool CreateEofFile();
    bool EofFileExists();
    std::string Quoted() const { return QuotedPath(m_Path); }
    template <typename... Args> void Log(const Args&... args) {
        if (m_pLog)
            m_pLog->Log(args...);
    }

    std::string m_Path;
    std::string m_HeaderText;
    QDR::Logging::CoreLogger* m_pLog = nullptr;
    ImageFileSetItemList m_Items;
    bool m_Open = true;
    bool m_CloseComplete = false;
    bool m_Written = false;
    int64_t m_LastItemIdWritten = 0;
    std::string m_LastItemUserDataWritten;
    std::mutex m_Mutex;
    int m_HeaderLengthOffset;
    ImageFileSetItem::FileHandleList m_Files;
    // Front (".FIM"), rear (".RIM"), second front (".FI2"), second rear (".RI2").
    bool m_FrontNeeded = false;
    bool m_RearNeeded = false;
    bool m_SecondFrontNeeded = false;
    bool m_SecondRearNeeded = false;
    Header m_Header{};
};
