#include "FileIO.h"

#include "BmpIO.h"
#include "JpgIO.h"
#include "PdfIO.h"
#include "PngIO.h"
#include "RawIO.h"
#include "TifIO.h"
#include "util/Failure.h"
#include "util/Logger.h"

#include "CheckedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

const char* const kExtensions[] = {nullptr, ".bmp", ".jpg.jpeg", ".pdf.pptx", ".png", ".tif.tiff", ".raw"};
// Tried in this order.
const int kOrder[] = {FileIO::FILETYPE_BMP, FileIO::FILETYPE_JPEG, FileIO::FILETYPE_PDF, FileIO::FILETYPE_PNG,
                      FileIO::FILETYPE_TIFF, FileIO::FILETYPE_RAW};

// Columns of the layout table, in public codes.
const int kRequired[7][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {0, 1, 1, 3, 7, 9, 9, 7, 9, 9, 7, 9, 9, 7, 9, 9},
    {2, 2, 2, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {0, 1, 1, 3, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7},
    {0, 1, 1, 3, 4, 6, 6, 4, 6, 6, 4, 6, 6, 4, 6, 6},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 4, 5, 6, 7, 8, 9},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
};

constexpr int kPacked[16] = {0x10010101, 0x10020101, 0x10060108, 0x10040108, 0x10400308, 0x18400408,
                             0x14400408, 0x10800308, 0x18800408, 0x14800408, 0x20400308, 0x28400408,
                             0x24400408, 0x20800308, 0x28800408, 0x24800408};

} // namespace

int RequiredMetricOf(int type, int packed) {
    for (int code = 0; code < 16; ++code)
        if (kPacked[code] == packed)
            return kPacked[kRequired[type][code]];
    // The reporting name of every format's own table.
    struct Report {
        static void requiredMetric() { PIXVO_ERROR("Unknown metric"); }
    };
    Report::requiredMetric();
    return packed;
}

FileIO::FileIO(const char* path, char mode) : m_mode(mode) {
    if (path == nullptr) {
        PIXVO_ERROR("filepath is NULL.");
        throw std::invalid_argument("filepath is NULL.");
    }
    if (mode != 'r' && mode != 'w') {
        PIXVO_ERROR("Unknown mode. %c", mode);
        throw std::invalid_argument("Unknown mode.");
    }
    try {
        m_path = path;
    } catch (const std::bad_alloc&) {
        PIXVO_ERROR("no memory");
        throw;
    }
}

FileIO::~FileIO() {
    if (!m_outputPath.empty())
        unlink(m_outputPath.c_str());
}

void FileIO::openFailed(const char* path, int error) {
    PIXVO_ERROR("%s cannnot open. errno:%d", path, error);
    throw IoFailure(error == ENOENT ? "fopen() filed by ENOENT"
                    : error == EACCES ? "fopen() filed by EACCES"
                    : error == ENOMEM ? "fopen() filed by ENOMEM"
                                      : "fopen() filed");
}

namespace {

bool CopyContents(int from, int to) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(to, buffer + done, std::size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            done += put;
        }
    }
}

// Writes the whole of `from` over the contents of the existing file `to`.
bool CopyInPlace(const char* from, const char* to) {
    const int source = ::open(from, O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return false;
    const int target = ::open(to, O_WRONLY | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    bool copied = target >= 0 && CopyContents(source, target);
    const int error = errno;
    if (target >= 0 && ::close(target) != 0)
        copied = false;
    ::close(source);
    if (!copied)
        errno = error != 0 ? error : EIO;
    return copied;
}

} // namespace

int FileIO::openRegular(const char* path) {
    std::uint64_t size = 0;
    brm::FileState state = brm::FileState::Missing;
    const int fd = brm::OpenRegularFile(path, kMaxFileBytes, &size, &state, false);
    if (fd >= 0 || state != brm::FileState::Refused)
        return fd;
    struct stat st {};
    const bool regular = stat(path, &st) == 0 && S_ISREG(st.st_mode);
    PIXVO_ERROR("%s refused: %s", path, regular ? "larger than the size allowed" : "not a regular file");
    errno = EINVAL;
    return -1;
}

int FileIO::openOutput(const char* path, bool keepContents, bool* existed) {
    discardOutput();
    if (existed != nullptr)
        *existed = false;
    std::string target = path;
    mode_t mode = 0600;
    bool present = false;
    struct stat st {};
    if (lstat(path, &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            // The link stays; the file it names is the target.
            char* real = realpath(path, nullptr);
            const bool named = real != nullptr && stat(real, &st) == 0;
            if (named)
                target = real;
            std::free(real);
            if (!named) {
                PIXVO_ERROR("%s refused: a link to no file", path);
                errno = EINVAL;
                return -1;
            }
        }
        if (!S_ISREG(st.st_mode)) {
            PIXVO_ERROR("%s refused: not a regular file", path);
            errno = EINVAL;
            return -1;
        }
        // Replacing the file must not get round its permissions.
        const int probe = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (probe < 0)
            return -1;
        ::close(probe);
        present = true;
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return -1;
    }
    // The output's name is the target's with a unique ending, cut where a name would grow too long.
    const std::size_t slash = target.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t room = NAME_MAX - std::strlen(".XXXXXX");
    std::string pattern = target.substr(0, nameStart + std::min(target.size() - nameStart, room)) + ".XXXXXX";
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    // A replaced file keeps its owner and group where the process may give them (else what it can).
    if (present && fchown(fd, st.st_uid, st.st_gid) != 0) {
        const int groupOnly = fchown(fd, uid_t(-1), st.st_gid);
        (void)groupOnly;
    }
    bool ready = fchmod(fd, mode) == 0;
    if (ready && keepContents && present) {
        const int original = openRegular(target.c_str());
        ready = original >= 0 && CopyContents(original, fd) && lseek(fd, 0, SEEK_SET) == 0;
        if (original >= 0)
            ::close(original);
    }
    if (!ready) {
        const int error = errno;
        ::close(fd);
        unlink(pattern.c_str());
        errno = error != 0 ? error : EIO;
        return -1;
    }
    m_outputPath = pattern;
    m_targetPath = target;
    m_ended = false;
    if (existed != nullptr)
        *existed = present;
    return fd;
}

void FileIO::discardOutput() {
    if (!m_outputPath.empty())
        unlink(m_outputPath.c_str());
    m_outputPath.clear();
    m_ended = false;
}

bool FileIO::finishOutput() {
    if (m_outputPath.empty())
        return false;
    struct stat st {};
    if (m_ended && stat(m_targetPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1) {
        // A file of several names is written in place, so that every name has the page.
        const bool copied = CopyInPlace(m_outputPath.c_str(), m_targetPath.c_str());
        if (!copied)
            PIXVO_ERROR("%s cannot replace %s. errno:%d", m_outputPath.c_str(), m_targetPath.c_str(), errno);
        discardOutput();
        return copied;
    }
    if (m_ended && std::rename(m_outputPath.c_str(), m_targetPath.c_str()) == 0) {
        m_outputPath.clear();
        m_ended = false;
        return true;
    }
    if (m_ended)
        PIXVO_ERROR("%s cannot replace %s. errno:%d", m_outputPath.c_str(), m_targetPath.c_str(), errno);
    discardOutput();
    return false;
}

void* FileIO::open_r(const char* path, const Json&) {
    const int fd = openRegular(path);
    FILE* stream = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (stream == nullptr) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        openFailed(path, error);
    }
    return stream;
}

void* FileIO::open_w(const char* path, const Json&) {
    const int fd = openOutput(path, false);
    FILE* stream = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (stream == nullptr) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        discardOutput();
        openFailed(path, error);
    }
    return stream;
}

void FileIO::close(void* handle) {
    // What the stream still held is written now: a file that is not whole replaces nothing.
    if (handle != nullptr && std::fclose(static_cast<FILE*>(handle)) != 0 && m_ended) {
        PIXVO_ERROR("%s cannot be written whole. errno:%d", m_path.c_str(), errno);
        m_ended = false;
    }
}

FileIO::tagFILETYPE FileIO::getFileType(const char* path, int type) {
    if (type >= 1 && type <= 6)
        return tagFILETYPE(type);
    for (int candidate : kOrder)
        if (isExtesion(path, kExtensions[candidate]))
            return tagFILETYPE(candidate);
    return FILETYPE_AUTO;
}

bool FileIO::isExtesion(const char* path, const char* list) {
    if (path == nullptr || list == nullptr)
        return false;
    const char* dot = std::strrchr(path, '.');
    if (dot == nullptr)
        return false;
    return std::strstr(list, dot) != nullptr;
}

FileIO* FileIO::newFileIO(const char* path, int type, char mode) {
    try {
        if (path == nullptr) {
            PIXVO_ERROR("filepath is NULL.");
            throw std::invalid_argument("filepath is NULL.");
        }
        FileIO* io = nullptr;
        switch (getFileType(path, type)) {
        case FILETYPE_BMP:
            io = new BmpIO(path, mode);
            break;
        case FILETYPE_JPEG:
            io = new JpgIO(path, mode);
            break;
        case FILETYPE_PNG:
            io = new PngIO(path, mode);
            break;
        case FILETYPE_TIFF:
            io = new TifIO(path, mode);
            break;
        case FILETYPE_RAW:
            io = new RawIO(path, mode);
            break;
        case FILETYPE_PDF:
            io = new PdfIO(path, mode);
            break;
        default:
            PIXVO_ERROR("Unsupported file extension. %s", path != nullptr ? path : "");
            throw std::invalid_argument("Unsupported file extension");
        }
        return io;
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

int FileIO::requiredMetric(const char* path, int type, int metric) {
    const tagFILETYPE format = getFileType(path, type);
    if (format == FILETYPE_AUTO) {
        PIXVO_WARN("Unsupported file extension. %s", path != nullptr ? path : "");
        return metric;
    }
    return RequiredMetricOf(format, metric);
}

void FileIO::checkRead() const {
    if (m_mode != 'r') {
        PIXVO_ERROR("isn't read mode");
        throw std::logic_error("Class must be created as raed mode.");
    }
}

void FileIO::checkWrite() const {
    if (m_mode != 'w') {
        PIXVO_ERROR("isn't write mode");
        throw std::logic_error("Class must be created as write mode.");
    }
}

Img FileIO::pageBuffer(int lines) const {
    Img::tagIMAGEINFO info = m_info;
    info.height = lines;
    const std::uint64_t size = Img::calcSize(info.sync, lines, info.metric);
    info.size = size > UINT32_MAX ? UINT32_MAX : std::uint32_t(size);
    Img buffer;
    buffer.createImg(info);
    return buffer;
}

void FileIO::clearTailBits(Img& buffer) {
    if (buffer.isEmpty())
        return;
    const int metric = buffer.metric();
    const std::int64_t bits = std::int64_t(buffer.width()) * Img::calcBps(metric) *
                              (Img::isPlanar(metric) ? 1 : Img::calcSpp(metric));
    if (bits % 8 == 0 || Img::isPlanar(metric))
        return;
    const std::size_t last = std::size_t(bits / 8);
    const unsigned char mask = std::uint8_t(0xFF << (8 - bits % 8));
    for (int y = 0; y < buffer.height(); ++y)
        buffer.line(y)[last] &= mask;
}

#define PIXVO_PASS_ON(body)                                                                                  \
    try {                                                                                                    \
        body;                                                                                                \
    } catch (const std::exception& e) {                                                                      \
        PIXVO_ERROR("%s", e.what());                                                                         \
        throw;                                                                                               \
    }

void FileIO::saveFileInfo(const Json& options) {
    checkWrite();
    PIXVO_PASS_ON({
        close();
        m_handle = open_w(m_path.c_str(), options);
        writeFileHeader(options);
    })
}

void FileIO::savePageInfo(const Img::tagIMAGEINFO& info, const Json& options) {
    checkWrite();
    PIXVO_PASS_ON({
        m_info = info;
        writePageHeader(info, options);
    })
}

void FileIO::saveStrip(const Img& strip) {
    checkWrite();
    PIXVO_PASS_ON(writeStrip(strip))
}

void FileIO::savePageFooter() {
    checkWrite();
    PIXVO_PASS_ON(writePageFooter())
}

void FileIO::saveEnd() {
    checkWrite();
    PIXVO_PASS_ON(writeFileFooter())
    // The file is whole: closing it makes it the file at the path.
    m_ended = true;
}

void FileIO::save(const Img& image, const Json& options) {
    checkWrite();
    PIXVO_PASS_ON({
        saveFileInfo(options);
        savePageInfo(image.getInfo(), options);
        saveStrip(image);
        savePageFooter();
        saveEnd();
    })
}

void FileIO::loadPageInfo(const Json& options) {
    checkRead();
    PIXVO_PASS_ON({
        close();
        m_handle = open_r(m_path.c_str(), options);
        readHeader(m_info, options);
    })
}

Img FileIO::loadStrip(int lines) {
    checkRead();
    if (m_handle == nullptr) {
        PIXVO_ERROR("handle is NULL");
        throw std::logic_error("loadPageInfo() must be called before calling loadStrip().");
    }
    Img buffer;
    PIXVO_PASS_ON(readStrip(buffer, lines))
    return buffer;
}

void FileIO::loadEnd() {
    checkRead();
    PIXVO_PASS_ON(readFooter())
}

Img FileIO::load(const Json& options) {
    checkRead();
    Img image;
    PIXVO_PASS_ON({
        loadPageInfo(options);
        image = loadStrip(m_info.height);
        loadEnd();
    })
    return image;
}

void FileIO::close() {
    const bool ended = m_ended && !m_outputPath.empty();
    if (m_handle != nullptr) {
        void* handle = m_handle;
        m_handle = nullptr;
        // A stream whose last bytes cannot be written clears the end mark.
        close(handle);
    }
    if (!finishOutput() && ended)
        throw IoFailure("file is not written whole");
}

void FileIO::release() {
    try {
        close();
    } catch (...) {
    }
    delete this;
}
