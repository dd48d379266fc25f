#include "StoredFiles.h"

#include "BrmCodec.h"
#include "CheckedFile.h"
#include "Convert.h"
#include "DeviceControl.h"
#include "OwnerOnlyFile.h"
#include "StoredFilesIo.h"
#include "TagEditor.h"
#include "TiffExports.h"
#include "TiffInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <mutex>
#include <new>

namespace brm {
namespace {

constexpr short kBadFileName = -103;
constexpr short kNoMemory = -106;
constexpr short kReadWrite = -107;
constexpr short kTagNotFound = -315;
constexpr short kNotTiff = -316;
constexpr short kTagNotSet = -317;
constexpr short kCopyToItself = -318;
constexpr short kTagNotWritten = -319;
constexpr size_t kCopyPiece = 16384;
constexpr size_t kHeader = 512;
constexpr int kLongestCodeLine = 69;
constexpr int kShortestOutOfEntry = 5;

// The safe form of a name in a buffer of the caller's own (the library's safe-name buffer is shared).
void SafeCopy(const char* name, char (&own)[256]) {
    std::strncpy(own, MakeSafeFileName(name), sizeof own - 1);
    own[sizeof own - 1] = '\0';
}

bool SameFile(const char* a, const char* b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a, &first) == 0 && ::stat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool WriteAllAt(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Writes the stored file `path` (open as `fd`) with the new first kHeader bytes beside the old one
// and puts it in its place, so a failure leaves the old file as it was. A link keeps naming its
// file; a file that no sibling could replace with its owner kept (a folder the caller may not
// write, another owner) is updated where it stands.
bool ReplaceHeader(const char* path, int fd, const uint8_t* header) {
    auto inPlace = [&] { return ::pwrite(fd, header, kHeader, 0) == ssize_t(kHeader) && ::fsync(fd) == 0; };
    struct stat original {};
    if (::fstat(fd, &original) != 0)
        return false;
    std::string target = path;
    struct stat named {};
    if (::lstat(path, &named) == 0 && S_ISLNK(named.st_mode)) {
        char* resolved = ::realpath(path, nullptr);
        if (resolved == nullptr)
            return false;
        target = resolved;
        std::free(resolved);
    }
    const size_t slash = target.rfind('/');
    std::string beside = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    beside += ".micr-XXXXXX";
    ScopedFd out(::mkostemp(beside.data(), O_CLOEXEC));
    if (out.get() < 0)
        return (errno == EACCES || errno == EPERM || errno == EROFS) ? inPlace() : false;
    bool ok = true;
    if (original.st_uid != ::geteuid() || original.st_gid != ::getegid())
        ok = ::fchown(out.get(), original.st_uid, original.st_gid) == 0;
    if (!ok) {
        ::unlink(beside.c_str());
        return inPlace();
    }
    ok = WriteAllAt(out.get(), header, kHeader);
    std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[kCopyPiece]);
    ok = ok && piece != nullptr;
    for (off_t at = off_t(kHeader); ok && at < original.st_size;) {
        const ssize_t n = ::pread(fd, piece.get(), kCopyPiece, at);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0 && WriteAllAt(out.get(), piece.get(), size_t(n));
        at += n > 0 ? n : 0;
    }
    ok = ok && ::fchmod(out.get(), original.st_mode & 07777) == 0 && ::fsync(out.get()) == 0;
    ok = out.Close() && ok;
    if (ok)
        ok = ::rename(beside.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(beside.c_str());
    return ok;
}

} // namespace

short KELDCopyFile(const char* source, const char* target) {
    if (target == nullptr || *target == '\0')
        return kBadFileName;
    char from[256];
    SafeCopy(source, from);
    ScopedFd in(OpenRegularFile(from, UINT64_MAX));
    if (in.get() < 0)
        return kBadFileName;
    // Creating the target would empty the source before it is read.
    if (SameFile(from, target))
        return kCopyToItself;
    ScopedFd out(CreateOwnerOnlyFile(target, OwnerOnlyMode::Truncate));
    if (out.get() < 0)
        return kBadFileName;
    std::unique_ptr<char[]> piece(new (std::nothrow) char[kCopyPiece]);
    if (!piece)
        return kNoMemory;
    for (;;) {
        const ssize_t got = ::read(in.get(), piece.get(), kCopyPiece);
        if (got == 0)
            break;
        if (got < 0 || !tiff::WriteAll(out.get(), piece.get(), size_t(got))) {
            out.Close();
            ::unlink(target);
            return kReadWrite;
        }
    }
    if (!out.Close()) {
        ::unlink(target);
        return kReadWrite;
    }
    return 0;
}

short KELDCropFile(const char* source, const char* target, short margin) {
    char to[256];
    SafeCopy(target, to);
    char from[256];
    SafeCopy(source, from);
    // The target is written while the source is still read: one file cannot be both.
    if (SameFile(from, to))
        return kCopyToItself;
    DecompressionRecord record{};
    if (OpenCals(0, from, &record, 1) != 0 || record.iCompression < 0 || record.iCompression > 5)
        return kBadFileName;
    record.uiWinWidth = (record.uiWidth + 15) / 16 * 16;
    record.uiWinHeight = (record.uiHeight + 15) / 16 * 16;
    record.uiScaleX = record.uiScaleY = 2048;
    record.uiScreenDpiX = record.uiImageDpiX;
    record.uiScreenDpiY = record.uiImageDpiY;
    if (margin > 25 || margin < -1)
        margin = 0;
    int cropped = 0;
    if (margin == -1) {
        cropped = CropFileMargin(0, from, to, 0, 0, 0, 0, -1);
    } else {
        int left = 0, top = 0, right = 0, bottom = 0;
        if (AutoCrop(from, &record, &left, &top, &right, &bottom) != 0)
            return kBadFileName;
        cropped = CropFileMargin(0, from, to, short(left), short(top), short(right), short(bottom), margin);
    }
    return cropped != 0 ? kBadFileName : 1;
}

short KELDGetTiffPages(const char* name) { return short(CountTiffPages(MakeSafeFileName(name))); }

short KELDGetMicrLine(const char* name, short page, char* buffer, short size) {
    if (buffer == nullptr)
        return kTagNotFound;
    if (size > 0)
        std::memset(buffer, 0, size_t(size));
    char path[256];
    SafeCopy(name, path);
    return VW_GetTiffTagData(path, page, kCodeLineTag, reinterpret_cast<uint8_t*>(buffer), size) != 0
               ? kTagNotFound
               : 0;
}

short KELDSetMicrLine(const char* input, short page, const char* codeLine, short length, const char* output) {
    char to[256];
    SafeCopy(output, to);
    char from[256];
    SafeCopy(input, from);
    // Two names of one file count as the same: the output is created before the page is read back.
    if (std::strcmp(from, to) == 0 || SameFile(from, to))
        return kCopyToItself;
    std::lock_guard<std::recursive_mutex> edit(tiff::EditorLock());
    if (VW_SetTiffStart(from, page) != 0)
        return kNotTiff;
    bool set = false;
    if (codeLine != nullptr && length >= 0) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(codeLine);
        uint64_t value = 0;
        const uint8_t* data = bytes;
        if (length <= 4) {
            for (int i = length - 1; i >= 0; --i)
                value = value << 8 | bytes[i];
            data = nullptr;
        }
        set = VW_SetTiffTag(kCodeLineTag, 2, uint64_t(length), value, data) == 0 ||
              VW_ReSetTiffTag(kCodeLineTag, 2, uint64_t(length), value, data) == 0;
    }
    const int written = VW_SetTiffEnd(to);
    // A failed end keeps the editor's list for a retry; this call makes none, so nothing stays held.
    tiff::ReleaseTagList();
    if (!set)
        return kTagNotSet;
    return written != 0 ? kTagNotWritten : 1;
}

short KELDUpdateMicrLine(const char* name, const char* codeLine, short length) {
    char path[256];
    SafeCopy(name, path);
    ScopedFd file(OpenRegularFileForUpdate(path));
    if (file.get() < 0)
        return kBadFileName;
    std::unique_ptr<uint8_t[]> header(new (std::nothrow) uint8_t[kHeader]);
    if (!header)
        return kNoMemory;
    if (tiff::ReadAll(file.get(), header.get(), kHeader) != int64_t(kHeader))
        return kReadWrite;
    const uint8_t* h = header.get();
    const bool ours = h[106] == 0x11 && h[107] == 0x01 && h[114] == 0x00 && h[115] == 0x02 &&
                      h[226] == 0x2C && h[227] == 0x87 && h[234] == 0x48 && h[235] == 0x01;
    if (!ours)
        return 0;
    if (codeLine != nullptr && length >= 0 && length <= kLongestCodeLine) {
        // A count of four or less would tell a reader that the line stands in the entry itself, where
        // the data offset is: a shorter line is padded with zeros to five bytes.
        const int count = length < kShortestOutOfEntry ? kShortestOutOfEntry : length;
        header[230] = uint8_t(count & 0xFF);
        header[231] = uint8_t(count >> 8);
        std::memset(header.get() + 328, 0, size_t(count));
        std::memcpy(header.get() + 328, codeLine, size_t(length));
    }
    return ReplaceHeader(path, file.get(), header.get()) ? 0 : kReadWrite;
}

} // namespace brm
