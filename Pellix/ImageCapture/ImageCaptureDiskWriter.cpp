#include "ImageCapture/ImageCaptureDiskWriter.h"

#include "Util/Folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

using QDR::StringFormat::str_obj;

namespace {

bool IsFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A folder of its own, not a link to one.
bool IsFolderItself(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The folder with every link and relative step resolved; empty when it cannot be.
std::string Resolved(const std::string& folder) {
    char* real = ::realpath(folder.c_str(), nullptr);
    if (real == nullptr)
        return {};
    std::string resolved(real);
    std::free(real);
    return resolved;
}

// One folder, its owner's alone whatever the umask says.
bool MakeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0)
        return false;
    ::chmod(path.c_str(), 0700);
    return true;
}

// Whether a file can be made in the folder: a probe file, made without following a link and
// removed at once.
bool CanWriteIn(const std::string& folder) {
    std::string pattern = folder;
    if (pattern.empty() || pattern.back() != '/')
        pattern += '/';
    pattern += ".pellix-write-test-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(pattern.c_str());
    return true;
}

} // namespace

ImageCaptureDiskWriter::ImageCaptureDiskWriter()
    : m_List(std::make_unique<ImageFileSetList>()), m_Writer(std::make_unique<ImageFileSetWriter>()) {
    m_Writer->UseFileSetList(m_List.get());
}

ImageCaptureDiskWriter::~ImageCaptureDiskWriter() {
    m_Writer.reset();
    m_List.reset();
}

void ImageCaptureDiskWriter::UseLog(QDR::Logging::CoreLogger* logger) {
    m_pLog = logger;
    m_List->UseLog(logger);
    m_Writer->UseLog(logger);
}

void ImageCaptureDiskWriter::SetWriterShutdownWait(std::chrono::milliseconds limit,
                                                   std::chrono::milliseconds interval) {
    m_Writer->SetShutdownWait(limit, interval);
}

bool ImageCaptureDiskWriter::Connect() {
    m_Connected = true;
    Log("Connected to local image capture sink.");
    return true;
}

bool ImageCaptureDiskWriter::Disconnect() {
    if (!m_Connected)
        return true;
    Log("Disconnecting from image capture sink.");
    if (m_List->CloseCurrentFileSet(true)) {
        m_Writer->Write();
        Log("Automatically closed current image file set");
    }
    FlushImages();
    m_List->Reset();
    m_Connected = false;
    Log("Disconnected from image capture sink.");
    return true;
}

bool ImageCaptureDiskWriter::PathExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error) && !error;
}

bool ImageCaptureDiskWriter::SetRootDirectory(const std::string& folder) {
    if (!PathExists(folder)) {
        bool created = false;
        std::string error;
        if (!QDR::CreateOwnerOnlyFolders(folder, &created, &error)) {
            Log("ERROR: caught exception(", error, ") creating capture root directory: ", QuotedPath(folder));
            return false;
        }
        if (!created) {
            Log("ERROR: Unable to create image capture root directory: ", QuotedPath(folder));
            return false;
        }
        Log("NOTE: Created image capture root directory: ", QuotedPath(folder));
    }
    // A root that is no folder, or one this process cannot write in, could never take a set's files.
    // It is resolved once, here: the sets go below the folder it names now (a link to another disk,
    // say), whatever the link points at later.
    const std::string resolved = IsFolder(folder) ? Resolved(folder) : std::string();
    if (resolved.empty() || !CanWriteIn(resolved)) {
        Log("ERROR: Unable to write to image capture root directory: ", QuotedPath(folder));
        return false;
    }
    if (resolved != folder)
        Log("NOTE: Image capture root directory ", QuotedPath(folder), " resolved to ", QuotedPath(resolved));
    m_List->SetNextRootDirectory(resolved);
    if (!CreateSubDir())
        return false;
    m_RootAccepted = true;
    return true;
}

bool ImageCaptureDiskWriter::CreateSubDir() {
    std::string sub = m_List->GetNextSubDirectory();
    if (sub.empty())
        return true;
    std::string root = m_List->GetNextRootDirectory();
    std::string path = root.empty() ? sub : root.back() == '/' ? root + sub : root + "/" + sub;
    if (!PathExists(path)) {
        if (MakeFolder(path)) {
            Log("NOTE: Created image capture sub directory: ", QuotedPath(path));
        } else {
            Log("ERROR: Unable to create image capture sub directory: ", QuotedPath(path));
            return false;
        }
    }
    // Below the root no link is followed.
    if (IsFolderItself(path))
        return true;
    Log("ERROR: Unable to write to image capture sub directory: ", QuotedPath(path));
    return false;
}

bool ImageCaptureDiskWriter::SetSubDirectory(const std::string& name) {
    m_List->SetNextSubDirectory(name);
    return m_RootAccepted ? CreateSubDir() : true;
}

bool ImageCaptureDiskWriter::SetNextFileSetName(const std::string& name) { return m_List->SetNextFileSetName(name); }

bool ImageCaptureDiskWriter::SetNextFileSetHeaderText(const std::string& text) {
    return m_List->SetNextFileSetHeaderText(text);
}

void ImageCaptureDiskWriter::SetImageFilesNeeded(bool front, bool rear, bool secondFront, bool secondRear) {
    m_List->SetImageFilesNeeded(front, rear, secondFront, secondRear);
    m_List->SetHeaderLengthOffset(m_HeaderLengthOffset);
}

bool ImageCaptureDiskWriter::AddItem(uint64_t uniqueId, int64_t itemId) { return m_List->AddItem(uniqueId, itemId); }

bool ImageCaptureDiskWriter::ChangeItem(uint64_t uniqueId, const std::function<bool(ImageFileSetItem&)>& change) {
    bool changed = false;
    int64_t itemId = 0;
    ImageFileSet::ItemChange outcome =
        m_List->ChangeItem(uniqueId, [&](ImageFileSetItem& item) { changed = change(item); }, &itemId);
    if (outcome == ImageFileSet::ItemChange::Complete)
        Log("ERROR: Image capture: item ID = ", itemId, " (", uniqueId,
            ") is complete; its cached data no longer changes.");
    return outcome == ImageFileSet::ItemChange::Changed && changed;
}

bool ImageCaptureDiskWriter::SetItemBinData(uint64_t uniqueId, const uint8_t* bytes, size_t length) {
    return ChangeItem(uniqueId, [&](ImageFileSetItem& item) { return item.SetBinData(bytes, length); });
}

bool ImageCaptureDiskWriter::SetItemImage(uint64_t uniqueId, StorageFileTypes storageFileType,
                                          PellixImageColorTypes colourType, const uint8_t* bytes, size_t length) {
    return ChangeItem(uniqueId, [&](ImageFileSetItem& item) {
        return item.SetImage(storageFileType, colourType, bytes, length);
    });
}

bool ImageCaptureDiskWriter::SetItemImagesComplete(uint64_t uniqueId) {
    // An item completed before is the writer's already: it only gets another write request.
    ImageFileSet::ItemChange outcome =
        m_List->ChangeItem(uniqueId, [](ImageFileSetItem& item) { item.SetItemImagesComplete(); });
    if (outcome == ImageFileSet::ItemChange::NotCached)
        return false;
    m_Writer->Write();
    return true;
}

bool ImageCaptureDiskWriter::CloseFileSet(bool complete) {
    if (!m_List->CloseCurrentFileSet(complete))
        return false;
    m_Writer->Write();
    return true;
}

bool ImageCaptureDiskWriter::DiscardItem(uint64_t uniqueId) { return m_List->DiscardItem(uniqueId); }

bool ImageCaptureDiskWriter::FlushImages() {
    Log("Flushing queued images to disk");
    // Sets that no write task is queued for yet (a set finished behind another) get one.
    m_Writer->Write();
    if (!InternalFlushImages(2000)) {
        Log("Images remain in queue");
        Log("Discarding incomplete items...");
        m_List->DiscardIncompleteItems();
        Log("Attempting re-flush...");
        m_Writer->Write();
        if (!InternalFlushImages(2000)) {
            Log("Images are still in queue.  Image flush failed.  Aborting flush.");
            return false;
        }
    }
    Log("Image flush complete.");
    return true;
}

bool ImageCaptureDiskWriter::InternalFlushImages(int limitMilliseconds) {
    bool left = m_Writer->ImagesInQueue();
    Log("Images In Queue: [", left, "]");
    int totalDelay = 0;
    while (left && limitMilliseconds >= 0) {
        totalDelay += 10;
        Log("Releasing CPU so other threads can run. Total delay: ", totalDelay, " ms");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        left = m_Writer->ImagesInQueue();
        if (totalDelay > limitMilliseconds || !left)
            break;
    }
    return totalDelay <= limitMilliseconds;
}
