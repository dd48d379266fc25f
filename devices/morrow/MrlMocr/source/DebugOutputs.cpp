#include "MrlMocrDecoder.h"

#include "CheckedFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace WriteResultLog {

std::string TempPath(const char* name) {
    char folder[1024] = "";
    if (GetTempPath(sizeof folder, folder) == 0)
        std::snprintf(folder, sizeof folder, "/tmp/");
    return std::string(folder) + name;
}

int OpenDebugFile(const char* path) {
    // Never through a link planted in the shared folder, never a pipe, never a file of someone else's
    // (emptied only once it is known to be the user's own).
    const int file = brm::OpenOutputFile(path, 0, 0600);
    if (file < 0)
        return -1;
    struct stat info {};
    if (::fstat(file, &info) != 0 || info.st_uid != ::geteuid() || ::fchmod(file, 0600) != 0 ||
        ::ftruncate(file, 0) != 0) {
        ::close(file);
        return -1;
    }
    return file;
}

bool Write(int file, const char* text) {
    if (file < 0 || text == nullptr)
        return true;
    const size_t length = std::strlen(text);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(file, text + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

namespace {
bool Cell(int file, const CMocrString& str, long i) {
    tagMOCRCHARINFO c{};
    if (i < str.GetLength())
        c = str.GetChar(i);
    char text[128];
    std::snprintf(text, sizeof text, "%c, %d<br>%c, %d\r\n", c.byFirst, static_cast<int>(c.dwFirstConfidential),
                  c.bySecond, static_cast<int>(c.dwSecondConfidential));
    return Write(file, "<td>\r\n") && Write(file, text) && Write(file, "</td>\r\n");
}

bool WriteAll(int file, const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(file, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void Put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}
} // namespace

void WriteLastResultLog(const CMocrString& micr, const CMocrString& ocr, const CMocrString& result) {
    const std::string path = TempPath("Mocr_LastResult.html");
    const int file = OpenDebugFile(path.c_str());
    if (file < 0)
        return;
    bool ok = true;
    for (const char* piece : {"<html>\r\n", "<head>\r\n", "<title>\r\n", "Log\r\n", "</title>\r\n", "</head>\r\n",
                              "<body>\r\n", "<table border=\"1\">\r\n"})
        ok = ok && Write(file, piece);
    for (long i = 0; ok && i < micr.GetLength(); ++i) {
        ok = Write(file, "<tr>\r\n") && Cell(file, micr, i) && Cell(file, ocr, i) && Cell(file, result, i) &&
             Write(file, "</tr>\r\n");
    }
    for (const char* piece : {"</table>\r\n", "</body>\r\n", "</html>\r\n"})
        ok = ok && Write(file, piece);
    // A table cut short would pass for a reading with fewer characters.
    if (::close(file) != 0 || !ok)
        ::unlink(path.c_str());
}

bool writeAnswerImage(const MOCR_OCRDATA& ocr, const char* path) {
    if (ocr.lpImage == nullptr || ocr.lHeight < 0 || ocr.lSync < 0)
        return false;
    const uint32_t entries = ocr.lSpp == 3 ? 0 : (ocr.lBps == 1 ? 2 : 256);
    const size_t padded = (static_cast<size_t>(ocr.lSync) + 3) / 4 * 4;
    const size_t pixels = padded * static_cast<size_t>(ocr.lHeight);
    unsigned char header[54] = {};
    header[0] = 'B';
    header[1] = 'M';
    Put32(header + 2, static_cast<uint32_t>(pixels + 54 + 4 * entries));
    Put32(header + 10, 54 + 4 * entries);
    Put32(header + 14, 40);
    Put32(header + 18, static_cast<uint32_t>(ocr.lWidth));
    Put32(header + 22, static_cast<uint32_t>(ocr.lHeight));
    header[26] = 1;
    const unsigned long bits = static_cast<unsigned long>(ocr.lSpp) * static_cast<unsigned long>(ocr.lBps);
    header[28] = static_cast<unsigned char>(bits);
    Put32(header + 34, static_cast<uint32_t>(pixels));
    // Wide enough for any resolution; the field keeps the low 32 bits.
    const auto perMetre = static_cast<uint32_t>(static_cast<__int128>(ocr.lResolution) * 10000 / 254);
    Put32(header + 38, perMetre);
    Put32(header + 42, perMetre);
    Put32(header + 46, entries);
    // A line the memory cannot hold skips the image rather than failing the decode.
    std::vector<unsigned char> line;
    try {
        line.assign(padded, 0);
    } catch (const std::exception&) {
        return false;
    }
    std::vector<unsigned char> table(4 * entries);
    if (entries == 2) {
        Put32(table.data() + 4, 0xFFFFFFFFu);
    } else {
        for (uint32_t i = 0; i < entries; ++i)
            Put32(table.data() + 4 * i, i | (i << 8) | (i << 16));
    }
    const int file = OpenDebugFile(path);
    if (file < 0)
        return false;
    bool ok = WriteAll(file, header, sizeof header) && WriteAll(file, table.data(), table.size());
    for (long y = ocr.lHeight - 1; ok && y >= 0; --y) {
        std::memcpy(line.data(), ocr.lpImage + static_cast<size_t>(y) * ocr.lSync, static_cast<size_t>(ocr.lSync));
        ok = WriteAll(file, line.data(), line.size());
    }
    ::close(file);
    if (!ok)
        ::unlink(path);
    return ok;
}

void WriteAnswerLog(const tagMOCR_INFORMATION* lpInfo, const CMocrString&, const CMocrString&) {
    static std::atomic<long> counter{0};
    const std::string folder = TempPath("MrlMocrAnswer");
    // An existing folder is used only when it is the user's own folder, not a link to another.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return;
    char path[1200];
    std::snprintf(path, sizeof path, "%s/%08ld.bmp", folder.c_str(), counter++);
    writeAnswerImage(lpInfo->Ocr, path);
}

} // namespace WriteResultLog
