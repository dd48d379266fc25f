#pragma once
// Every image file set still to be written, oldest first, with the values the next set will take.
// Items go into the youngest set while it is open; a change of root folder, sub folder or set name
// starts a new set at the next item and closes the previous one as complete. The writer's thread
// picks, writes and removes sets; the caller's thread adds items and changes.
//
// Locks are taken in the order list, set, the set's item list.

#include "ImageCapture/ImageFileSet.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ImageFileSetList {
public:
    ImageFileSetList();
    ~ImageFileSetList();
    ImageFileSetList(const ImageFileSetList&) = delete;
    ImageFileSetList& operator=(const ImageFileSetList&) = delete;

    // No change pending, set name "Default", no image file needed; the folders, the header text
    // and the sets stay.
    void Reset();
    bool SetNextRootDirectory(const std::string& folder);
    bool SetNextSubDirectory(const std::string& folder);
    bool SetNextFileSetName(const std::string& name);
    bool SetNextFileSetHeaderText(const std::string& text);
    std::string GetNextRootDirectory();
    std::string GetNextSubDirectory();
    std::string GetNextFileSetName();
    void SetImageFilesNeeded(bool front, bool rear, bool secondFront, bool secondRear);
    void SetHeaderLengthOffset(int offset);

    // The set that takes items: with a change pending and creation allowed, a new one (the former
    // current set is closed as complete); else the youngest set while it is open, or null.
    ImageFileSet* GetCurrentFileSet(bool createIfChanged);
    ImageFileSet* CreateNextFileSet();
    bool AddItem(uint64_t uniqueId, int64_t itemId);
    // The oldest set whose cache holds the item.
    ImageFileSet* GetItemFileSet(uint64_t uniqueId);
    ImageFileSetItem* GetItem(uint64_t uniqueId);
    // Runs `change` on the item of that id that is still being filled, oldest set first, under the
    // list's and the set's mutexes. Complete when only complete items hold the id (they stay as
    // they are); NotCached, logged as GetItemFileSet logs it, when none does.
    ImageFileSet::ItemChange ChangeItem(uint64_t uniqueId, const std::function<void(ImageFileSetItem&)>& change,
                                        int64_t* itemId = nullptr);
    bool CloseCurrentFileSet(bool complete);
    // The oldest set not written out yet.
    ImageFileSet* GetFileSetToWrite();
    bool RemoveAndDelete(ImageFileSet* set);
    // Drops the item; every younger set goes with its cached items.
    bool DiscardItem(uint64_t uniqueId);
    void DiscardIncompleteItems();
    bool ListIsEmpty();
    ImageFileSet* GetYoungestFileSet();
    bool Add(std::unique_ptr<ImageFileSet> set);
    size_t ItemCount();
    size_t ItemsReadyToBeWritten();
    void UseLog(QDR::Logging::CoreLogger* logger);

private:
    // These expect the list's mutex to be held.
    ImageFileSet* CurrentFileSetLocked();
    ImageFileSet* GetCurrentFileSetLocked(bool createIfChanged);
    ImageFileSet* CreateNextFileSetLocked();
    ImageFileSet* GetItemFileSetLocked(uint64_t uniqueId);
    bool SetIfChanged(std::string& value, const std::string& next);
    template <typename... Args> void Log(const Args&... args) {
        if (m_pLog)
            m_pLog->Log(args...);
    }

    QDR::Logging::CoreLogger* m_pLog = nullptr;
    std::vector<std::unique_ptr<ImageFileSet>> m_Sets;
    std::mutex m_Mutex;
    bool m_ChangePending = false;
    int m_HeaderLengthOffset = 1;
    std::string m_NextRootDirectory;
    std::string m_NextSubDirectory;
    std::string m_NextFileSetName;
    std::string m_NextFileSetHeaderText;
    bool m_FrontNeeded = false;
    bool m_RearNeeded = false;
    bool m_SecondFrontNeeded = false;
    bool m_SecondRearNeeded = false;
};
