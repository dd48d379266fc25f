#include "FirmwareDecision.h"

#include "BrmFile.h"
#include "BrmLog.h"
#include "CheckedFile.h"
#include "IniMem.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brm {

namespace {

constexpr const char* kPackageName = "BRMFIRMWARE.BIN";
constexpr unsigned kEntrySize = 80;
constexpr size_t kMaxPackagePath = 256;

bool IsFile(const std::string& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Takes `wanted` (its first eight characters) for `did` out of the package into `target`; the file
// appears whole or not at all.
void ExtractFromPackage(const std::string& package, const char* nameStart, int model, unsigned did,
                        const std::string& target) {
    CFile file;
    if (!file.Open(package.c_str(), CFile::modeRead | CFile::typeBinary))
        return;
    const long length = file.GetLength();
    unsigned char header[5];
    if (file.Read(reinterpret_cast<char*>(header), 5) != 5)
        return;
    const int entries = static_cast<signed char>(header[4]);
    char wanted[8] = {};
    for (int i = 0; i < 8 && nameStart[i] != '\0'; ++i)
        wanted[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(nameStart[i])));
    for (int e = 0; e < entries; ++e) {
        unsigned char entry[kEntrySize];
        if (file.Read(reinterpret_cast<char*>(entry), kEntrySize) != static_cast<int>(kEntrySize))
            return;
        bool match = true;
        for (int i = 0; i < 8 && match; ++i)
            match = std::toupper(entry[i]) == static_cast<unsigned char>(wanted[i]);
        if (match && model == 240)
            match = (entry[15] == '1' && did <= 1) || (entry[15] == '3' && did == 3);
        if (!match)
            continue;
        const uint64_t size = Le32(entry + 64);
        const uint64_t offset = Le32(entry + 72);
        if (length < 0 || offset + size > static_cast<uint64_t>(length) ||
            size > CLq220FilesBuilderSplitter::kMaxPartSize * 5) {
            DoLog.Logf(CLog::kLevelInterface, "ERROR: firmware package entry of %s runs past the package\n", target.c_str());
            return;
        }
        std::string data(static_cast<size_t>(size), '\0');
        if (file.Seek(static_cast<long>(offset), CFile::begin) != static_cast<long>(offset) ||
            file.Read(data.data(), static_cast<int>(size)) != static_cast<int>(size))
            return;
        file.Close();
        // Only a missing or regular file is replaced; a link or a pipe under the name stays.
        ReplaceRegularFile(target.c_str(), data);
        return;
    }
}

} // namespace

int toupper(int c) { return std::toupper(c); }

int32_t FirmwareReleaseCode(const char* release) {
    uint32_t code = 0;
    for (const char* p = release; p != nullptr && *p != '\0'; ++p) {
        if (std::isdigit(static_cast<unsigned char>(p[0])) && std::isdigit(static_cast<unsigned char>(p[1]))) {
            code += static_cast<uint32_t>(p[0] - '0') * 16 + static_cast<uint32_t>(p[1] - '0');
            ++p;
        } else if (std::isdigit(static_cast<unsigned char>(*p))) {
            code += static_cast<uint32_t>(*p - '0');
        } else if (*p == '.') {
            code <<= 8;
        }
    }
    return static_cast<int32_t>(code);
}

std::string FindFileIgnoringCase(const std::string& path) {
    if (IsFile(path))
        return path;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return {};
    std::vector<std::string> matches;
    while (const dirent* entry = ::readdir(dir))
        if (::strcasecmp(entry->d_name, name.c_str()) == 0 && IsFile(folder + entry->d_name))
            matches.emplace_back(entry->d_name);
    ::closedir(dir);
    if (matches.empty())
        return {};
    std::sort(matches.begin(), matches.end());
    return folder + matches.front();
}

void FirmwareFileDownloadCheck(char* fileName, CLq2Info& info, _USB_DEVICE_DESCRIPTOR& descriptor, bool,
                               bool& download, bool& decided, CLq220FilesBuilderSplitter& files, bool& fpgaMode,
                               unsigned long long&, unsigned fileNameSize) {
    download = false;
    decided = true;
    fpgaMode = false;
    if (fileName == nullptr)
        return;
    const unsigned did = reinterpret_cast<const unsigned char*>(&descriptor)[12];
    int mode = env.GetInt("FIRMW_LOAD_MODE", 2);

    const size_t length = strnlen(fileName, fileNameSize);
    if (length >= fileNameSize) {
        DoLog.Logf(CLog::kLevelInterface, "ERROR: firmware file name does not end inside its %d-byte buffer\n",
                   int(fileNameSize));
        return;
    }
    // Only the file's own name is upper-cased and read for the model number; folders keep theirs.
    char* name = std::strrchr(fileName, '/');
    name = name != nullptr ? name + 1 : fileName;
    char* dot = std::strrchr(name, '.');
    char* extension = dot != nullptr ? dot : name;
    long model = 0;
    for (char* p = name; *p != '\0'; ++p) {
        if (model == 0 && std::isdigit(static_cast<unsigned char>(*p))) {
            long value = 0;
            for (const char* q = p; std::isdigit(static_cast<unsigned char>(*q)) && value < 100000000; ++q)
                value = value * 10 + (*q - '0');
            model = value;
        }
        *p = static_cast<char>(brm::toupper(static_cast<unsigned char>(*p)));
    }
    if (did > 1 && model == 240) {
        const size_t at = static_cast<size_t>(extension - fileName);
        if (at + 8 > fileNameSize) {
            DoLog.Logf(CLog::kLevelInterface, "ERROR: firmware file name %s has no room for its board number\n", fileName);
            return;
        }
        std::snprintf(extension, 8, "%03u", did % 1000);
        std::memcpy(extension + 3, ".BIN", 5);
    }

    const int32_t code = FirmwareReleaseCode(info.pcRelease);
    if ((code < FirmwareReleaseCode("1.02.00.08") && did <= 1 && model == 240) ||
        (code < FirmwareReleaseCode("2.00.02.14") && did == 3 && model == 240) ||
        code == FirmwareReleaseCode("99.99.99.99"))
        mode = 3;
    if (mode == 3) {
        std::string path = FindFileIgnoringCase(fileName);
        if (path.empty()) {
            const std::string folder(fileName, static_cast<size_t>(name - fileName));
            const std::string package = folder + kPackageName;
            if (package.size() <= kMaxPackagePath) {
                const std::string found = FindFileIgnoringCase(package);
                if (!found.empty())
                    ExtractFromPackage(found, name, static_cast<int>(model), did, fileName);
            }
            path = FindFileIgnoringCase(fileName);
        }
        std::string load = path.empty() ? std::string(fileName) : path;
        download = files.LoadUniqueFile(load.data()) == 1;
    }
    fpgaMode = download;
}

} // namespace brm
