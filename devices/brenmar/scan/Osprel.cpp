#include "Osprel.h"

#include "CheckedFile.h"
#include "Clock.h"
#include "Entry.h"
#include "Identification.h"
#include "OwnerOnlyFile.h"
#include "ParamStore.h"
#include "ResultCodes.h"
#include "ScanText.h"
#include "StoredFilesIo.h"
#include "TiffInput.h"
#include "Trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace brm {

char szRemoteLogFile[512] = "./keldapi.txt";

namespace {

constexpr size_t kRecordLimit = 510;
constexpr size_t kPiece = 65536;
constexpr int64_t kDllFileLimit = int64_t(64) << 20;

// The log stays open between records; a client may write records from the scan threads it uses.
class RemoteLog {
public:
    ~RemoteLog() { Close(); }
    std::mutex lock;
    int fd = -1;
    void Close() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};
RemoteLog gLog;

// A parameter store that cannot answer gives no mode.
int LogMode() {
    const int mode = KELDGetParam(186);
    return mode < 0 ? 0 : mode;
}
bool Undated(int mode) { return mode >= 1 && mode <= 3; }
bool DatedRecords(int mode) { return !Undated(mode) && (mode & 4) != 0; }

std::string TimeFields() {
    const std::tm now = CurrentClock().LocalTime();
    return PrintedText("%04d|%02d|%02d|%02d|%02d|%02d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday,
                       now.tm_hour, now.tm_min, now.tm_sec);
}

bool CopyRange(int from, int to, int64_t offset, int64_t length) {
    std::vector<char> piece(kPiece);
    while (length > 0) {
        const ssize_t got =
            ::pread(from, piece.data(), size_t(std::min<int64_t>(length, kPiece)), off_t(offset));
        if (got <= 0 || !tiff::WriteAll(to, piece.data(), size_t(got)))
            return false;
        offset += got;
        length -= got;
    }
    return true;
}

// Keeps the part of the last `limit` bytes that begins at their first opening record. The kept part
// is written beside the log and renamed over it, so a failure leaves the log as it was.
void TrimLog(const char* path, int64_t limit) {
    // A pipe or a device is not read here; opening it for the log refuses and reports it.
    ScopedFd in(OpenRegularFile(path, UINT64_MAX, nullptr, nullptr, false));
    struct stat info {};
    if (in.get() < 0 || ::fstat(in.get(), &info) != 0 || info.st_size <= limit)
        return;
    int64_t keep = -1;
    std::vector<char> piece(kPiece);
    for (int64_t at = info.st_size - limit; at < info.st_size && keep < 0;) {
        const ssize_t got =
            ::pread(in.get(), piece.data(), size_t(std::min<int64_t>(info.st_size - at, kPiece)), off_t(at));
        if (got <= 0)
            return;
        if (const void* found = std::memchr(piece.data(), 'I', size_t(got)))
            keep = at + (static_cast<const char*>(found) - piece.data());
        at += got;
    }
    const std::string temporary = std::string(path) + ".trim";
    ScopedFd out(CreateOwnerOnlyFile(temporary.c_str(), OwnerOnlyMode::Truncate));
    bool written = out.get() >= 0 && (keep < 0 || CopyRange(in.get(), out.get(), keep, info.st_size - keep));
    written = out.Close() && written;
    if (!written || ::rename(temporary.c_str(), path) != 0)
        ::unlink(temporary.c_str());
}

void OpenLog() {
    const int limit = KELDGetParam(188);
    if (limit > 0)
        TrimLog(szRemoteLogFile, std::min<int64_t>(limit, kLogTrimLimit));
    gLog.fd = CreateOwnerOnlyFile(szRemoteLogFile, OwnerOnlyMode::Append, false);
}

int CountOf(const char* text, char c) {
    int count = 0;
    for (const char* at = text; *at != '\0'; ++at)
        count += *at == c;
    return count;
}

int DoubleFeedSubtype(const char* text) {
    if (KELDGetParam(7) < 2)
        return 1;
    if (text == nullptr || *text == '\0')
        return 2;
    if (CountOf(text, '@') > 1)
        return 2;
    if (CountOf(text, ':') > 2 || CountOf(text, ';') > 2)
        return 3;
    return 4;
}

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

} // namespace

void RemoteMonitorLog(const char* text) {
    std::string refused;
    const char* why = nullptr;
    {
        std::lock_guard<std::mutex> hold(gLog.lock);
        if (text != nullptr && std::strcmp(text, "EXIT") == 0) {
            gLog.Close();
            return;
        }
        if (gLog.fd < 0) {
            OpenLog();
            // A log that is a link, a pipe or a device is reported, once the lock is let go.
            why = gLog.fd < 0 ? RefusalOf(szRemoteLogFile) : nullptr;
            if (why != nullptr)
                refused = szRemoteLogFile;
        }
        if (gLog.fd >= 0) {
            std::string line(OrEmpty(text), strnlen(OrEmpty(text), kRecordLimit));
            line += '\n';
            if (::write(gLog.fd, line.data(), line.size()) < 0)
                return;
        }
    }
    if (why != nullptr)
        ReportRefusedFile(refused.c_str(), why);
}

int OsprelInit() {
    if (std::getenv("GANTRIX_HOME") != nullptr)
        KELDSetParam(186, 4);
    std::snprintf(szRemoteLogFile, sizeof szRemoteLogFile, "%s", "./keldapi.txt");
    const int mode = LogMode();
    if (Undated(mode) || (mode & 4) != 0) {
        const std::string time = TimeFields();
        char serial[256] = {};
        int documents = 0;
        int hours = 0;
        KELDGetScannerSerialNumber(serial, &documents, &hours);
        unsigned char adapter = 0;
        unsigned char target = 0;
        char vendor[256] = {};
        char product[256] = {};
        char release[256] = {};
        KELDGetScannerInfo(&adapter, &target, vendor, product, release, 0);
        const bool undated = Undated(mode);
        RemoteMonitorLog(PrintedText("I%s|%s|%d|%d|%d|%s|%d|", undated ? serial : time.c_str(),
                                     undated ? time.c_str() : serial, KELDGetParam(167), BRMAPIVersion(),
                                     GetLQ2DLLVersionNumber(), release, documents)
                             .c_str());
    }
    return KELDGetParam(182) == 0 ? 1 : 0;
}

int OsprelExit() {
    Trace(1, "OsprelExit");
    const int mode = LogMode();
    if (mode != 0) {
        if ((mode & 4) != 0)
            RemoteMonitorLog(("Q" + TimeFields() + "|").c_str());
        else
            RemoteMonitorLog("EXIT");
    }
    Trace(1, "OsprelExit Done");
    return 0;
}

int OsprelError(int code, const char* text) {
    if (code == -212)
        return 0;
    if (TraceOn(2)) {
        const char* known = ResultCodeText(code);
        Trace(2, "Osprel Error (%d) => %s", code, *known != '\0' ? known : "Error Unknown Error");
    }
    const int mode = LogMode();
    const bool undated = mode == 1 || mode == 2;
    if (!undated && mode != 3 && (mode & 4) == 0)
        return 0;
    const int number = code < 0 ? -code : code;
    const std::string stamp = undated ? std::string() : TimeFields() + "|";
    if (code == -217)
        RemoteMonitorLog(PrintedText("E%s%d.%d|", stamp.c_str(), number, DoubleFeedSubtype(text)).c_str());
    else
        RemoteMonitorLog(PrintedText("E%s%d|", stamp.c_str(), number).c_str());
    return 0;
}

int OsprelDocument(const int32_t* status, int quality, int contrast, const char* optical,
                   const char* confidence, const char* magnetic, const char* final, int endorsementQuality,
                   int featureBits) {
    const int mode = LogMode();
    const bool undated = Undated(mode);
    if (!undated && !DatedRecords(mode))
        return 0;
    int v[20] = {};
    for (const char* at = OrEmpty(final); *at != '\0'; ++at) {
        if (*at == '@')
            ++v[1], ++v[2];
        else if (*at != ' ')
            ++v[1];
    }
    // A position past the end of the confidence text has no digit and does not count as low.
    const char* digits = OrEmpty(confidence);
    const size_t known = std::strlen(digits);
    const char* line = OrEmpty(optical);
    for (size_t i = 0; line[i] != '\0'; ++i) {
        if (i < known && digits[i] <= '1')
            ++v[3], ++v[4];
        else if (line[i] != ' ')
            ++v[3];
    }
    const auto entry = [status](int index) { return status != nullptr ? status[index] : 0; };
    v[5] = entry(23) / 256;
    v[6] = entry(23) % 256;
    v[7] = entry(24);
    v[8] = quality;
    v[9] = contrast;
    v[10] = entry(11);
    v[11] = entry(20);
    v[12] = entry(10);
    v[13] = entry(25);
    v[14] = entry(4);
    v[15] = entry(5);
    v[16] = entry(6);
    v[17] = entry(7);
    v[18] = entry(1);
    v[19] = entry(31);
    std::string record = undated ? "D" : "D" + TimeFields() + "|";
    for (int i = 1; i <= 19; ++i)
        record += PrintedText("%d|", v[i]);
    const bool texts = undated ? mode == 2 : (mode & 2) != 0;
    if (texts)
        record += PrintedText("%s|%s|%s|%s|", OrEmpty(magnetic), line, digits, OrEmpty(final));
    else
        record += "||||";
    if (!undated)
        record += PrintedText("%d|%d|", endorsementQuality, featureBits);
    RemoteMonitorLog(record.c_str());
    return 0;
}

int OsprelSpecialDocument(int kind, int minimum, int contrast, int options) {
    Trace(2, "Osprel Special Doc %d,%d,%d,%d", kind, minimum, contrast, options);
    if (LogMode() > 3)
        RemoteMonitorLog(
            PrintedText("S%s|%d|%d|%d|%d|", TimeFields().c_str(), kind, minimum, contrast, options).c_str());
    return 0;
}

void OsprelDebugData(const char* text1, const char* text2, const char* text3) {
    Trace(0, "Data %s--%s--%s", TraceText(text1), TraceText(text2), TraceText(text3));
}

int DllVersionFromBytes(const uint8_t* data, size_t size) {
    static const char kName[] = "FileVersion";
    for (size_t i = 0; data != nullptr && i + 20 < size; i += 2) {
        bool match = true;
        for (size_t k = 0; k < 11 && match; ++k)
            match = data[i + 2 * k] == uint8_t(kName[k]);
        if (!match)
            continue;
        int v = 0;
        int d = 0;
        int digits = 0;
        for (size_t at = i + 26; at < size && digits < 4; at += 2) {
            const uint8_t c = data[at];
            if (c < '0' || c > '9')
                continue;
            if (digits < 3)
                v = v * 10 + (c - '0');
            else
                d = c - '0';
            ++digits;
        }
        if (v != 0)
            return v * 100 + d;
    }
    return 0;
}

int GetLQ2DLLVersionNumber() {
    const int fd = OpenRegularFile("lq2dll.dll", UINT64_MAX);
    if (fd < 0)
        return 0;
    std::vector<uint8_t> bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0 && info.st_size <= kDllFileLimit) {
        bytes.resize(size_t(info.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got <= 0)
                break;
            done += size_t(got);
        }
        bytes.resize(done);
    }
    ::close(fd);
    return DllVersionFromBytes(bytes.data(), bytes.size());
}

} // namespace brm
