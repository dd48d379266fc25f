#include "ImageCapture/ImageFileSetList.h"

#include <algorithm>

ImageFileSetList::ImageFileSetList() { Reset(); }

ImageFileSetList::~ImageFileSetList() {
    std::lock_guard lock(m_Mutex);
    m_Sets.clear();
}

void ImageFileSetList::Reset() {
    std::lock_guard lock(m_Mutex);
    m_ChangePending = false;
    m_NextFileSetName = "Default";
    m_FrontNeeded = m_RearNeeded = m_SecondFrontNeeded = m_SecondRearNeeded = false;
}

bool ImageFileSetList::SetIfChanged(std::string& value, const std::string& next) {
    if (value != next) {
        value = next;
        m_ChangePending = true;
    }
    return true;
}

bool ImageFileSetList::SetNextRootDirectory(const std::string& folder) {
    std::lock_guard lock(m_Mutex);
    return SetIfChanged(m_NextRootDirectory, folder);
}

bool ImageFileSetList::SetNextSubDirectory(const std::string& folder) {
    std::lock_guard lock(m_Mutex);
    return SetIfChanged(m_NextSubDirectory, folder);
}

bool ImageFileSetList::SetNextFileSetName(const std::string& name) {
    std::lock_guard lock(m_Mutex);
    return SetIfChanged(m_NextFileSetName, name);
}

bool ImageFileSetList::SetNextFileSetHeaderText(const std::string& text) {
    std::lock_guard lock(m_Mutex);
    m_NextFileSetHeaderText = text;
    return true;
}

std::string ImageFileSetList::GetNextRootDirectory() {
    std::lock_guard lock(m_Mutex);
    return m_NextRootDirectory;
}

std::string ImageFileSetList::GetNextSubDirectory() {
    std::lock_guard lock(m_Mutex);
    return m_NextSubDirectory;
}

std::string ImageFileSetList::GetNextFileSetName() {
    std::lock_guard lock(m_Mutex);
    return m_NextFileSetName;
}

void ImageFileSetList::SetImageFilesNeeded(bool front, bool rear, bool secondFront, bool secondRear) {
    std::lock_guard lock(m_Mutex);
    m_FrontNeeded = front;
    m_RearNeeded = rear;
    m_SecondFrontNeeded = secondFront;
    m_SecondRearNeeded = secondRear;
}

void ImageFileSetList::SetHeaderLengthOffset(int offset) {
    std::lock_guard lock(m_Mutex);
    m_HeaderLengthOffset = offset;
}

ImageFileSet* ImageFileSetList::CurrentFileSetLocked() {
    if (m_Sets.empty())
        return nullptr;
    ImageFileSet* youngest = m_Sets.back().get();
    return youngest->IsOpen() ? youngest : nullptr;
}

ImageFileSet* ImageFileSetList::GetCurrentFileSet(bool createIfChanged) {
    std::lock_guard lock(m_Mutex);
    return GetCurrentFileSetLocked(createIfChanged);
}

ImageFileSet* ImageFileSetList::GetCurrentFileSetLocked(bool createIfChanged) {
    if (!(createIfChanged && m_ChangePending))
        return CurrentFileSetLocked();
    ImageFileSet* former = CurrentFileSetLocked();
    ImageFileSet* created = CreateNextFileSetLocked();
    if (former != nullptr && former->IsOpen())
        former->Close(true);
    return created;
}

ImageFileSet* ImageFileSetList::CreateNextFileSet() {
    std::lock_guard lock(m_Mutex);
    return CreateNextFileSetLocked();
}

ImageFileSet* ImageFileSetList::CreateNextFileSetLocked() {
    std::string path = m_NextRootDirectory;
    for (const std::string* element : {&m_NextSubDirectory, &m_NextFileSetName}) {
        if (element->empty())
            continue;
        if (!path.empty() && path.back() != '/')
            path += '/';
        path += *element;
    }
    if (!m_ChangePending) {
        Log("ERROR: Unable to create new image file set: ", QuotedPath(path), ". Set name has not changed.");
        return nullptr;
    }
    Log("Caching new image file set: ", QuotedPath(path), ".");
    m_ChangePending = false;
    auto set = std::make_unique<ImageFileSet>(path, m_NextSubDirectory, m_NextFileSetName, m_NextFileSetHeaderText,
                                              m_HeaderLengthOffset);
    set->UseLog(m_pLog);
    set->SetImageFilesNeeded(m_FrontNeeded, m_RearNeeded, m_SecondFrontNeeded, m_SecondRearNeeded);
    m_Sets.push_back(std::move(set));
    return m_Sets.back().get();
}

bool ImageFileSetList::AddItem(uint64_t uniqueId, int64_t itemId) {
    // Held throughout, so that the set cannot be written out and removed in between.
    std::lock_guard lock(m_Mutex);
    ImageFileSet* set = GetCurrentFileSetLocked(true);
    return set != nullptr && set->AddItem(uniqueId, itemId);
}

ImageFileSet* ImageFileSetList::GetItemFileSetLocked(uint64_t uniqueId) {
    if (m_Sets.empty()) {
        Log("ImageFileSetList::GetItemFileSet(", uniqueId,
            ") unable to find the requested item in the file set list. List is empty.");
        return nullptr;
    }
    for (const auto& set : m_Sets)
        if (set->GetItem(uniqueId) != nullptr)
            return set.get();
    Log("ImageFileSetList::GetItemFileSet(", uniqueId, ") item is not in main file set list.");
    return nullptr;
}

ImageFileSet* ImageFileSetList::GetItemFileSet(uint64_t uniqueId) {
    std::lock_guard lock(m_Mutex);
    return GetItemFileSetLocked(uniqueId);
}

ImageFileSetItem* ImageFileSetList::GetItem(uint64_t uniqueId) {
    std::lock_guard lock(m_Mutex);
    ImageFileSet* set = GetItemFileSetLocked(uniqueId);
    return set ? set->GetItem(uniqueId) : nullptr;
}

ImageFileSet::ItemChange ImageFileSetList::ChangeItem(uint64_t uniqueId,
                                                     const std::function<void(ImageFileSetItem&)>& change,
                                                     int64_t* itemId) {
    std::lock_guard lock(m_Mutex);
    ImageFileSet::ItemChange outcome = ImageFileSet::ItemChange::NotCached;
    for (const auto& set : m_Sets) {
        ImageFileSet::ItemChange found = set->ChangeItem(uniqueId, change, itemId);
        if (found == ImageFileSet::ItemChange::Changed)
            return found;
        if (found == ImageFileSet::ItemChange::Complete)
            outcome = found;
    }
    if (outcome == ImageFileSet::ItemChange::NotCached)
        GetItemFileSetLocked(uniqueId);
    return outcome;
}

bool ImageFileSetList::CloseCurrentFileSet(bool complete) {
    std::lock_guard lock(m_Mutex);
    ImageFileSet* set = CurrentFileSetLocked();
    return set != nullptr && set->Close(complete);
}

ImageFileSet* ImageFileSetList::GetFileSetToWrite() {
    std::lock_guard lock(m_Mutex);
    for (const auto& set : m_Sets)
        if (!set->WritingComplete())
            return set.get();
    return nullptr;
}

bool ImageFileSetList::RemoveAndDelete(ImageFileSet* set) {
    std::lock_guard lock(m_Mutex);
    auto found = std::find_if(m_Sets.begin(), m_Sets.end(), [set](const auto& owned) { return owned.get() == set; });
    if (set == nullptr || found == m_Sets.end())
        return false;
    Log("Removed image file set from queue: ", QuotedPath(set->GetPath()), ".");
    m_Sets.erase(found);
    return true;
}

bool ImageFileSetList::DiscardItem(uint64_t uniqueId) {
    std::lock_guard lock(m_Mutex);
    ImageFileSet* set = GetItemFileSetLocked(uniqueId);
    if (set == nullptr)
        return false;
    // Files of the younger sets stay on disk; their cached items are lost.
    while (m_Sets.back().get() != set) {
        Log("Discarded file set ", QuotedPath(m_Sets.back()->GetPath()));
        m_Sets.pop_back();
    }
    return set->DiscardItem(uniqueId);
}

void ImageFileSetList::DiscardIncompleteItems() {
    std::lock_guard lock(m_Mutex);
    for (const auto& set : m_Sets)
        set->DiscardIncompleteItems();
}

bool ImageFileSetList::ListIsEmpty() {
    std::lock_guard lock(m_Mutex);
    return m_Sets.empty();
}

ImageFileSet* ImageFileSetList::GetYoungestFileSet() {
    std::lock_guard lock(m_Mutex);
    return m_Sets.empty() ? nullptr : m_Sets.back().get();
}

bool ImageFileSetList::Add(std::unique_ptr<ImageFileSet> set) {
    if (!set)
        return false;
    std::lock_guard lock(m_Mutex);
    m_Sets.push_back(std::move(set));
    return true;
}

size_t ImageFileSetList::ItemCount() {
    std::lock_guard lock(m_Mutex);
    size_t count = 0;
    for (const auto& set : m_Sets)
        count += set->ItemCount();
    return count;
}

size_t ImageFileSetList::ItemsReadyToBeWritten() {
    std::lock_guard lock(m_Mutex);
    size_t count = 0;
    for (const auto& set : m_Sets)
        if (!set->WritingComplete())
            count += set->ItemCount();
    return count;
}

void ImageFileSetList::UseLog(QDR::Logging::CoreLogger* logger) {
    std::lock_guard lock(m_Mutex);
    m_pLog = logger;
}
