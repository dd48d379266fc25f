#pragma once
// The object through which the driver writes image file sets to disk: checks and creates the
// capture folders, hands items, user data and images to the set that takes them, asks for a write
// whenever an item is complete or a set is closed, and on disconnection closes the current set and
// waits (bounded) until the sets are on disk. Used on one thread; only writing runs on the
// writer's own thread.

#include "ImageCapture/ImageFileSetList.h"
#include "ImageCapture/ImageFileSetWriter.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class ImageCaptureDiskWriter {
public:
    ImageCaptureDiskWriter();
    // The writer first (it waits, bounded, for the sets), then the list with any set left.
    ~ImageCaptureDiskWriter();
    ImageCaptureDiskWriter(const ImageCaptureDiskWriter&) = delete;
    ImageCaptureDiskWriter& operator=(const ImageCaptureDiskWriter&) = delete;

    void UseLog(QDR::Logging::CoreLogger* logger);
    // Added to each front and rear image's first strip offset in the index record; reaches the
    // list with the next SetImageFilesNeeded.
    void SetHeaderLengthOffset(int offset) { m_HeaderLengthOffset = offset; }

    bool Connect();
    bool Disconnect();

    bool SetRootDirectory(const std::string& folder);
    bool SetSubDirectory(const std::string& name);
    bool SetNextFileSetName(const std::string& name);
    bool SetNextFileSetHeaderText(const std::string& text);
    void SetImageFilesNeeded(bool front, bool rear, bool secondFront, bool secondRear);

    bool AddItem(uint64_t uniqueId, int64_t itemId);
    bool SetItemBinData(uint64_t uniqueId, const uint8_t* bytes, size_t length);
    bool SetItemImage(uint64_t uniqueId, StorageFileTypes storageFileType, PellixImageColorTypes colourType,
                      const uint8_t* bytes, size_t length);
    bool SetItemImagesComplete(uint64_t uniqueId);
    bool CloseFileSet(bool complete);
    bool DiscardItem(uint64_t uniqueId);
    // Waits until the sets are written: twice up to 2 s, dropping the leading incomplete items in
    // between. False when sets remain.
    bool FlushImages();

    static bool PathExists(const std::string& path);

    // How long destruction waits for sets that are not written yet. Only tests change it.
    void SetWriterShutdownWait(std::chrono::milliseconds limit,
                               std::chrono::milliseconds interval = std::chrono::seconds(1));

private:
    bool CreateSubDir();
    // Runs `change` on the item of that id still being filled; a complete one is logged and kept.
    bool ChangeItem(uint64_t uniqueId, const std::function<bool(ImageFileSetItem&)>& change);
    bool InternalFlushImages(int limitMilliseconds);
    template <typename... Args> void Log(const Args&... args) {
        if (m_pLog)
            m_pLog->Log(args...);
    }

    std::unique_ptr<ImageFileSetList> m_List;
    std::unique_ptr<ImageFileSetWriter> m_Writer;
    bool m_RootAccepted = false;
    QDR::Logging::CoreLogger* m_pLog = nullptr;
    bool m_Connected = false;
    int m_HeaderLengthOffset = 1;
};
