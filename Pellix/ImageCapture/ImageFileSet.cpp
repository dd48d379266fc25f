#include "ImageCapture/ImageFileSet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

using QDR::StringFormat::str_obj;

namespace ImageFileSetFormat {
const char* const ImageExtensions[4] = {".FIM", ".FI2", ".RIM", ".RI2"};
} // namespace ImageFileSetFormat

namespace {

using namespace ImageFileSetFormat;

// Offsets of the record fields that one storage file type fills; 0 where the type has none.
struct TypeFields {
    size_t flags[2];
    size_t positions[2];
    size_t lengths[2];
    size_t descriptor;
    size_t geometry;
};
constexpr TypeFields Fields[4] = {
    {{4, 258}, {5, 259}, {9, 263}, 258, 458},   // front
    {{308, 488}, {309, 489}, {313, 493}, 308, 0}, // second front
    {{13, 283}, {14, 284}, {18, 288}, 283, 471},  // rear
    {{333, 0}, {334, 0}, {338, 0}, 333, 0},       // second rear
};
constexpr size_t ItemIdOffset = 0;
constexpr size_t UserDataLengthOffset = 22;
constexpr size_t UserDataOffset = 26;
constexpr size_t AlwaysMinusOneOffset = 388;
constexpr size_t SecondFrontBitsOffset = 497;
constexpr size_t SecondFrontCompressionOffset = 498;

template <size_t N> void PutU8(std::array<uint8_t, N>& bytes, size_t offset, uint32_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
}
template <size_t N> void PutU16(std::array<uint8_t, N>& bytes, size_t offset, uint32_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}
template <size_t N> void PutU32(std::array<uint8_t, N>& bytes, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}
template <size_t N> uint32_t GetU32(const std::array<uint8_t, N>& bytes, size_t offset) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= uint32_t(bytes[offset + i]) << (8 * i);
    return value;
}

// A resolution cut toward zero to whole pixels per inch; values no field could hold give 0.
uint32_t WholePixels(double value) {
    if (!std::isfinite(value) || std::fabs(value) >= 9.0e18)
        return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(value));
}

// Writes all bytes, continuing after short writes; false on the first error.
bool WriteAll(int fd, const uint8_t* bytes, size_t length) {
    while (length > 0) {
        ssize_t written = ::write(fd, bytes, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0)
            return false;
        bytes += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// ImageFileSetItem

ImageFileSetItem::ImageFileSetItem(uint64_t uniqueId, int64_t itemId, QDR::Logging::CoreLogger* logger,
                                   int headerLengthOffset)
    : m_UniqueID(uniqueId), m_ItemID(itemId), m_pLog(logger), m_HeaderLengthOffset(headerLengthOffset) {
    PutU32(m_Record, ItemIdOffset, static_cast<uint32_t>(itemId));
    for (size_t offset : {size_t(5), size_t(14), size_t(259), size_t(284), size_t(309), size_t(334), AlwaysMinusOneOffset,
                          size_t(489)})
        PutU32(m_Record, offset, 0xFFFFFFFFu);
}

void ImageFileSetItem::SetItemID(int64_t itemId) {
    m_ItemID = itemId;
    PutU32(m_Record, ItemIdOffset, static_cast<uint32_t>(itemId));
}

bool ImageFileSetItem::SetImage(StorageFileTypes type, PellixImageColorTypes colourType, const uint8_t* bytes,
                                size_t length) {
    if (type < StorageFileFrontImage || type > StorageFileSecondRearImage)
        return false;
    if (bytes == nullptr)
        length = 0;

    // Bytes that are no TIFF are cached all the same; their values then read as 0 (compression 1).
    m_TiffReader.ClearImageAttributes();
    m_TiffReader.ReadImageInfo(bytes, length);
    uint32_t width = m_TiffReader.ImageWidth(0);
    uint32_t height = m_TiffReader.ImageHeight(0);
    uint32_t compression = m_TiffReader.Compression(0);
    uint32_t stripOffset = m_TiffReader.StripOffset(0, 0);
    uint32_t xResolution = WholePixels(m_TiffReader.XPixelsPerInch(0));
    uint32_t yResolution = WholePixels(m_TiffReader.YPixelsPerInch(0));
    auto length32 = static_cast<uint32_t>(length);

    const TypeFields& fields = Fields[type];
    for (int i = 0; i < 2; ++i) {
        if (fields.flags[i])
            PutU8(m_Record, fields.flags[i], 1);
        if (fields.positions[i])
            PutU32(m_Record, fields.positions[i], 0);
        if (fields.lengths[i])
            PutU32(m_Record, fields.lengths[i], length32);
    }
    PutU8(m_Record, fields.descriptor + 9, 8);
    PutU16(m_Record, fields.descriptor + 10, xResolution);
    PutU16(m_Record, fields.descriptor + 12, compression);
    if (fields.geometry) {
        PutU16(m_Record, fields.geometry + 0, stripOffset + static_cast<uint32_t>(m_HeaderLengthOffset));
        PutU16(m_Record, fields.geometry + 2, width);
        PutU16(m_Record, fields.geometry + 4, height);
        PutU8(m_Record, fields.geometry + 6, 8);
        PutU16(m_Record, fields.geometry + 7, compression);
        PutU16(m_Record, fields.geometry + 9, xResolution);
        PutU16(m_Record, fields.geometry + 11, yResolution);
    }
    if (type == StorageFileSecondFrontImage) {
        PutU8(m_Record, SecondFrontBitsOffset, 8);
        PutU16(m_Record, SecondFrontCompressionOffset, compression);
    }

    m_Images[type].m_ColorType = colourType;
    m_Images[type].m_Bytes.Assign(bytes, length);
    Log("Cached ", str_obj(ImageExtensions[type]), " image for item ID = ", m_ItemID, " (", m_UniqueID, ").");
    return true;
}

bool ImageFileSetItem::SetBinData(const uint8_t* bytes, size_t length) {
    if (bytes != nullptr && length > 0) {
        size_t copied = std::min(length, UserDataSize);
        std::memcpy(m_Record.data() + UserDataOffset, bytes, copied);
        std::memset(m_Record.data() + UserDataOffset + copied, 0, UserDataSize - copied);
        PutU32(m_Record, UserDataLengthOffset, UserDataSize);
        Log("Set item ID = ", m_ItemID, " (", m_UniqueID, ") image binary data.");
    } else if (GetU32(m_Record, UserDataLengthOffset) != 0) {
        std::memset(m_Record.data() + UserDataLengthOffset, 0, 4 + UserDataSize);
    }
    return true;
}

std::string ImageFileSetItem::GetText() const {
    if (GetU32(m_Record, UserDataLengthOffset) == 0)
        return {};
    const char* data = reinterpret_cast<const char*>(m_Record.data() + UserDataOffset);
    return std::string(data, strnlen(data, UserDataSize));
}

void ImageFileSetItem::SetItemImagesComplete() {
    Log("Image capture: all images for item ID = ", m_ItemID, " (", m_UniqueID, ") are now queued.");
    m_ImagesQueued.store(true, std::memory_order_release);
    SetComplete();
}

void ImageFileSetItem::SetComplete() {
    Log("Cached image information for item ID = ", m_ItemID, " (", m_UniqueID, ") is now complete.");
    m_Complete.store(true, std::memory_order_release);
}

void ImageFileSetItem::CopyImagesFrom(const ImageFileSetItem& other) {
    m_ImagesQueued.store(other.m_ImagesQueued.load(std::memory_order_acquire), std::memory_order_release);
    for (int type = 0; type < 4; ++type) {
        const ImageSlot& slot = other.m_Images[type];
        if (slot.m_ColorType != ImageColorTypeUnknown && slot.m_Bytes.GetSize() > 0)
            SetImage(static_cast<StorageFileTypes>(type), slot.m_ColorType, slot.m_Bytes.GetAddress(),
                     slot.m_Bytes.GetSize());
    }
}

bool ImageFileSetItem::Write(const FileHandleList& files) {
    std::array<off_t, 5> lengths{};
    for (size_t i = 0; i < files.m_Handles.size(); ++i) {
        if (files.m_Handles[i] < 0)
            continue;
        lengths[i] = ::lseek(files.m_Handles[i], 0, SEEK_END);
        if (lengths[i] < 0)
            return false;
    }
    if (WriteImagesAndRecord(files))
        return true;

    // A retry must not find a partial record or a second copy of an image behind this one.
    for (size_t i = 0; i < files.m_Handles.size(); ++i) {
        int fd = files.m_Handles[i];
        if (fd < 0)
            continue;
        if (::ftruncate(fd, lengths[i]) != 0 || ::lseek(fd, 0, SEEK_END) != lengths[i])
            Log("ERROR: Unable to cut image file ", QuotedPath(files.m_Names[i]), " back to ", static_cast<int64_t>(lengths[i]),
                " bytes after a failed write: ", str_obj(std::strerror(errno)));
    }
    return false;
}

bool ImageFileSetItem::WriteImagesAndRecord(const FileHandleList& files) {
    for (int type = 0; type < 4; ++type) {
        const ImageSlot& slot = m_Images[type];
        int fd = files.ImageFile(type);
        if (slot.m_ColorType == ImageColorTypeUnknown || slot.m_Bytes.GetSize() == 0 || fd < 0)
            continue;
        off_t position = ::lseek(fd, 0, SEEK_END);
        if (position < 0)
            return false;
        if (static_cast<uint64_t>(position) + slot.m_Bytes.GetSize() > PositionLimit) {
            Log("ERROR: Image file ", QuotedPath(files.m_Names[1 + type]), " would pass 4 GiB with the ",
                str_obj(ImageExtensions[type]), " image of item ID = ", m_ItemID, " (", m_UniqueID,
                "); its position cannot be recorded.");
            return false;
        }
        const TypeFields& fields = Fields[type];
        for (size_t offset : fields.positions)
            if (offset)
                PutU32(m_Record, offset, static_cast<uint32_t>(position));
        if (!WriteAll(fd, slot.m_Bytes.GetAddress(), slot.m_Bytes.GetSize()))
            return false;
    }
    return files.IndexFile() >= 0 && WriteAll(files.IndexFile(), m_Record.data(), m_Record.size());
}

// ---------------------------------------------------------------------------------------------
// ImageFileSetItemList

bool ImageFileSetItemList::AddItem(uint64_t uniqueId, int64_t itemId) {
    std::lock_guard lock(m_Mutex);
    if (m_ItemMap.count(uniqueId))
        return false;
    auto item = std::make_unique<ImageFileSetItem>(uniqueId, itemId, m_pLog, m_HeaderLengthOffset);
    m_ItemMap[uniqueId] = item.get();
    m_Items.push_back(std::move(item));
    return true;
}

ImageFileSetItem* ImageFileSetItemList::GetItem(uint64_t uniqueId) {
    std::lock_guard lock(m_Mutex);
    auto found = m_ItemMap.find(uniqueId);
    return found == m_ItemMap.end() ? nullptr : found->second;
}

ImageFileSetItem* ImageFileSetItemList::GetEldestItem() {
    std::lock_guard lock(m_Mutex);
    return m_Items.empty() ? nullptr : m_Items.front().get();
}

bool ImageFileSetItemList::RemoveAndDelete(ImageFileSetItem* item) {
    std::lock_guard lock(m_Mutex);
    auto found = std::find_if(m_Items.begin(), m_Items.end(), [item](const auto& owned) { return owned.get() == item; });
    if (item == nullptr || found == m_Items.end())
        return false;
    m_ItemMap.erase(item->GetUniqueID());
    m_Items.erase(found);
    return true;
}

size_t ImageFileSetItemList::ItemCount() {
    std::lock_guard lock(m_Mutex);
    return m_Items.size();
}

void ImageFileSetItemList::Clear() {
    std::lock_guard lock(m_Mutex);
    m_ItemMap.clear();
    m_Items.clear();
}

void ImageFileSetItemList::SetHeaderLengthOffset(int offset) {
    std::lock_guard lock(m_Mutex);
    m_HeaderLengthOffset = offset;
}

void ImageFileSetItemList::UseLog(QDR::Logging::CoreLogger* logger) {
    std::lock_guard lock(m_Mutex);
    m_pLog = logger;
}

// ---------------------------------------------------------------------------------------------
// ImageFileSet

ImageFileSet::ImageFileSet(const std::string& path, const std::string& subFolder, const std::string& setName,
                           const std::string& headerText, int headerLengthOffset)
    : m_Path(path), m_HeaderText(headerText), m_HeaderLengthOffset(headerLengthOffset) {
    m_Items.SetHeaderLengthOffset(m_HeaderLengthOffset);
    m_Header = InitializeFileHeader(subFolder, setName, headerText);
}

ImageFileSet::~ImageFileSet() {
    std::lock_guard lock(m_Mutex);
    CloseFiles();
    m_Items.Clear();
}

ImageFileSet::Header ImageFileSet::InitializeFileHeader(const std::string& subFolder, const std::string& setName,
                                                        const std::string& headerText) {
    Header header{};
    std::memcpy(header.data(), headerText.data(), std::min<size_t>(headerText.size(), 128));
    std::memcpy(header.data() + 128, setName.data(), std::min<size_t>(setName.size(), 8));
    std::memcpy(header.data() + 136, subFolder.data(), std::min<size_t>(subFolder.size(), 8));
    PutU32(header, 508, 2);
    // The sum covers only the ten 64-bit words at the start, as readers of these files expect.
    uint64_t sum = 0;
    for (size_t offset = 0; offset < 80; offset += 8) {
        uint64_t word = 0;
        for (size_t i = 0; i < 8; ++i)
            word |= uint64_t(header[offset + i]) << (8 * i);
        sum += word;
    }
    PutU16(header, 510, static_cast<uint32_t>(sum & 0xFFFF));
    return header;
}

bool ImageFileSet::AddItem(uint64_t uniqueId, int64_t itemId) {
    std::lock_guard lock(m_Mutex);
    if (!m_Open) {
        Log("ImageFileSet::AddItem(", uniqueId, ", ", itemId, ") requested for closed file set: ", Quoted(),
            ". Request ignored.");
        return false;
    }
    Log("Adding item ID = ", itemId, " (", uniqueId, ") to cached image file set: ", Quoted(), ".");
    return m_Items.AddItem(uniqueId, itemId);
}

ImageFileSetItem* ImageFileSet::GetItem(uint64_t uniqueId) {
    std::lock_guard lock(m_Mutex);
    return m_Items.GetItem(uniqueId);
}

ImageFileSet::ItemChange ImageFileSet::ChangeItem(uint64_t uniqueId,
                                                 const std::function<void(ImageFileSetItem&)>& change,
                                                 int64_t* itemId) {
    std::lock_guard lock(m_Mutex);
    ImageFileSetItem* item = m_Items.GetItem(uniqueId);
    if (item == nullptr)
        return ItemChange::NotCached;
    if (itemId != nullptr)
        *itemId = item->GetItemID();
    if (item->IsComplete())
        return ItemChange::Complete;
    change(*item);
    return ItemChange::Changed;
}

bool ImageFileSet::Close(bool complete) {
    std::lock_guard lock(m_Mutex);
    if (!m_Open) {
        Log("ImageFileSet::Close() requested for closed file set: ", Quoted(), ". Request ignored.");
        return true;
    }
    m_Open = false;
    m_CloseComplete = complete;
    Log("Logically closed cached file set: ", Quoted(), ".");
    return true;
}

bool ImageFileSet::DiscardItem(uint64_t uniqueId) {
    std::lock_guard lock(m_Mutex);
    if (!m_Open) {
        Log("ImageFileSet::DiscardItem(", uniqueId, ") requested for closed file set: ", Quoted(), ". Request ignored.");
        return false;
    }
    ImageFileSetItem* item = m_Items.GetItem(uniqueId);
    if (item == nullptr) {
        Log("ImageFileSet::DiscardItem(", uniqueId, ") unable to find the requested item in file set: ", Quoted(),
            ". Request ignored.");
        return false;
    }
    Log("ImageFileSet::DiscardItem(", uniqueId, ") item discarded from file set: ", Quoted(), ".");
    return m_Items.RemoveAndDelete(item);
}

void ImageFileSet::DiscardIncompleteItems() {
    std::lock_guard lock(m_Mutex);
    for (ImageFileSetItem* item = m_Items.GetEldestItem(); item != nullptr && !item->IsComplete();
         item = m_Items.GetEldestItem()) {
        Log("Discarding incomplete item ID = ", item->GetItemID(), " (", item->GetUniqueID(),
            ") in image file set: ", Quoted());
        m_Items.RemoveAndDelete(item);
    }
}

bool ImageFileSet::Write() {
    std::lock_guard lock(m_Mutex);
    if (m_Written)
        return true;
    for (ImageFileSetItem* item = m_Items.GetEldestItem(); item != nullptr; item = m_Items.GetEldestItem()) {
        // Items are written in arrival order: an incomplete one holds back every later one.
        if (!item->IsComplete())
            return true;
        if (!OpenFilesIfNeeded())
            return false;
        Log("Writing item ID = ", item->GetItemID(), " (", item->GetUniqueID(), ") to image file set: ", Quoted());
        if (!item->Write(m_Files)) {
            Log("ERROR: Unable to write image(s) for item ", item->GetItemID(), " to file set: ", Quoted());
            return false;
        }
        m_LastItemIdWritten = item->GetItemID();
        m_LastItemUserDataWritten = item->GetText();
        m_Items.RemoveAndDelete(item);
    }
    if (m_Open)
        return true;
    CloseFiles();
    if (m_CloseComplete)
        CreateEofFile();
    Log("File set has been written to disk: ", Quoted());
    m_Written = true;
    return true;
}

bool ImageFileSet::IsOpen() {
    std::lock_guard lock(m_Mutex);
    return m_Open;
}

bool ImageFileSet::WritingComplete() {
    std::lock_guard lock(m_Mutex);
    return m_Written;
}

size_t ImageFileSet::ItemCount() {
    std::lock_guard lock(m_Mutex);
    return m_Items.ItemCount();
}

std::string ImageFileSet::GetPath() {
    std::lock_guard lock(m_Mutex);
    return m_Path;
}

int64_t ImageFileSet::GetLastItemIdWritten() {
    std::lock_guard lock(m_Mutex);
    return m_LastItemIdWritten;
}

std::string ImageFileSet::GetLastItemUserDataWritten() {
    std::lock_guard lock(m_Mutex);
    return m_LastItemUserDataWritten;
}

void ImageFileSet::SetImageFilesNeeded(bool front, bool rear, bool secondFront, bool secondRear) {
    std::lock_guard lock(m_Mutex);
    m_FrontNeeded = front;
    m_RearNeeded = rear;
    m_SecondFrontNeeded = secondFront;
    m_SecondRearNeeded = secondRear;
}

void ImageFileSet::UseLog(QDR::Logging::CoreLogger* logger) {
    std::lock_guard lock(m_Mutex);
    m_pLog = logger;
    m_Items.UseLog(logger);
}

bool ImageFileSet::OpenFilesIfNeeded() {
    if (m_Files.IndexFile() >= 0)
        return true;
    // Index first, then ".FIM", ".RIM", ".FI2", ".RI2"; handles sit in storage-file-type order.
    struct Wanted {
        size_t slot;
        const char* extension;
        bool needed;
    };
    const Wanted wanted[] = {
        {0, ".IDX", true},
        {1 + StorageFileFrontImage, ".FIM", m_FrontNeeded},
        {1 + StorageFileRearImage, ".RIM", m_RearNeeded},
        {1 + StorageFileSecondFrontImage, ".FI2", m_SecondFrontNeeded},
        {1 + StorageFileSecondRearImage, ".RI2", m_SecondRearNeeded},
    };
    for (const Wanted& file : wanted) {
        if (!file.needed)
            continue;
        int fd = OpenFile(file.extension);
        if (fd < 0) {
            CloseFiles();
            return false;
        }
        m_Files.m_Handles[file.slot] = fd;
        m_Files.m_Names[file.slot] = m_Path + file.extension;
    }
    Log("Created image files for set: ", Quoted(), ".");
    return true;
}

namespace {

// Opens `name` inside its folder without following a link, neither the folder itself (the set's
// sub folder below the capture root) nor the file.
int OpenBelowFolder(const std::string& name, int flags, mode_t mode = 0) {
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos)
        return ::open(name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    const std::string folder = slash == 0 ? "/" : name.substr(0, slash);
    const int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (at < 0)
        return -1;
    const int fd = ::openat(at, name.c_str() + slash + 1, flags | O_NOFOLLOW | O_CLOEXEC, mode);
    const int error = errno;
    ::close(at);
    errno = error;
    return fd;
}

// Removes `name` from its folder, again without following a link to the folder.
void RemoveBelowFolder(const std::string& name) {
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos) {
        ::unlink(name.c_str());
        return;
    }
    const std::string folder = slash == 0 ? "/" : name.substr(0, slash);
    const int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (at < 0)
        return;
    ::unlinkat(at, name.c_str() + slash + 1, 0);
    ::close(at);
}

// Only a regular file keeps what is written into it; a device or a pipe would take the images and
// keep nothing.
bool IsRegularFile(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

int ImageFileSet::OpenFile(const std::string& extension) {
    std::string name = m_Path + extension;
    // A new file holds images: it is the owner's alone, whatever the umask says. An existing one
    // is continued as it is; a link in the set's folder, which others may share, is not followed.
    // Nothing waits at the opening (a device, a pipe), and a terminal never becomes the process's own.
    const int flags = O_RDWR | O_NONBLOCK | O_NOCTTY;
    bool created = true;
    int fd = OpenBelowFolder(name, flags | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
    } else if (errno == EEXIST) {
        created = false;
        fd = OpenBelowFolder(name, flags);
    }
    if (fd >= 0 && !IsRegularFile(fd)) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        Log("ERROR: Unable to create image file: ", QuotedPath(name));
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    off_t end = ::lseek(fd, 0, SEEK_END);
    if (end == 0 && !WriteAll(fd, m_Header.data(), m_Header.size())) {
        // No partial header may stay behind: a file made here goes again, one found empty is left
        // empty, so that the next opening starts it with a whole header.
        if (created)
            RemoveBelowFolder(name);
        else if (::ftruncate(fd, 0) != 0)
            Log("ERROR: Unable to cut image file ", QuotedPath(name), " back to 0 bytes: ", str_obj(std::strerror(errno)));
        ::close(fd);
        Log("ERROR: Unable to write image file header to: ", QuotedPath(name));
        return -1;
    }
    if (end < 0) {
        ::close(fd);
        Log("ERROR: Unable to create image file: ", QuotedPath(name));
        return -1;
    }
    return fd;
}

void ImageFileSet::CloseFile(int& file) {
    if (file >= 0)
        ::close(file);
    file = -1;
}

void ImageFileSet::CloseFiles() {
    bool indexWasOpen = m_Files.IndexFile() >= 0;
    // Index, then ".FIM", ".RIM", ".FI2", ".RI2".
    for (size_t slot : {size_t(0), size_t(1), size_t(3), size_t(2), size_t(4)}) {
        CloseFile(m_Files.m_Handles[slot]);
        m_Files.m_Names[slot].clear();
    }
    if (indexWasOpen)
        Log("Closed image files for set: ", Quoted(), ".");
}

bool ImageFileSet::EofFileExists() {
    struct stat status {};
    return ::stat((m_Path + ".EOF").c_str(), &status) == 0;
}

bool ImageFileSet::CreateEofFile() {
    if (EofFileExists())
        return false;
    std::string name = m_Path + ".EOF";
    int fd = OpenBelowFolder(name, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) {
        Log("ERROR: Unable to create image file: ", QuotedPath(name));
        return false;
    }
    ::close(fd);
    Log("Created .EOF file: ", QuotedPath(name), ".");
    return true;
}
