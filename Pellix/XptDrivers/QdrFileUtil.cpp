#include "QdrFileUtil.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace {

// Names in a folder, sorted so that the copy is the same on every machine.
bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return false;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return true;
}

bool IsReadable(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    std::fclose(file);
    return true;
}

// Copies one regular file through a temporary file beside the destination.
bool CopyFile(const std::string& destination, const std::string& source, mode_t sourceMode) {
    FILE* in = std::fopen(source.c_str(), "rb");
    if (in == nullptr)
        return false;

    size_t slash = destination.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : destination.substr(0, slash);
    std::string name = slash == std::string::npos ? destination : destination.substr(slash + 1);
    std::string temporary = folder + "/." + name + ".XXXXXX";
    std::vector<char> pattern(temporary.begin(), temporary.end());
    pattern.push_back('\0');
    int fd = mkstemp(pattern.data());
    if (fd < 0) {
        std::fclose(in);
        return false;
    }
    temporary = pattern.data();

    // A file that is replaced keeps its permissions; a new one takes the source's.
    struct stat existing {};
    mode_t mode = (stat(destination.c_str(), &existing) == 0 ? existing.st_mode : sourceMode) & 07777;
    fchmod(fd, mode);

    FILE* out = fdopen(fd, "wb");
    if (out == nullptr) {
        close(fd);
        unlink(temporary.c_str());
        std::fclose(in);
        return false;
    }
    bool ok = true;
    char buffer[1024];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof(buffer), in)) > 0) {
        if (std::fwrite(buffer, 1, count, out) != count) {
            ok = false;
            break;
        }
    }
    if (std::ferror(in))
        ok = false;
    std::fclose(in);
    if (std::fclose(out) != 0)
        ok = false;
    if (ok && std::rename(temporary.c_str(), destination.c_str()) != 0)
        ok = false;
    if (!ok)
        unlink(temporary.c_str());
    return ok;
}

} // namespace

bool QdrFileUtil::RecursiveCopyFiles(const std::string& destination, const std::string& source, bool overwrite) {
    if (destination.empty() || source.empty())
        return false;
    if (mkdir(destination.c_str(), 0775) != 0) {
        struct stat status {};
        if (errno != EEXIST || stat(destination.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
            return false;
    }
    std::vector<std::string> names;
    if (!ListFolder(source, names))
        return false;

    bool ok = true;
    for (const std::string& name : names) {
        std::string to = destination + "/" + name;
        std::string from = source + "/" + name;
        struct stat link {};
        if (lstat(from.c_str(), &link) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(link.st_mode)) {
            if (!RecursiveCopyFiles(to, from, true))
                ok = false;
            continue;
        }
        struct stat target {};
        if (stat(from.c_str(), &target) != 0) {
            ok = false;
            continue;
        }
        if (!S_ISREG(target.st_mode))
            continue; // a link to a folder, a device, a socket: nothing to copy
        if (!overwrite && IsReadable(to))
            continue;
        if (!CopyFile(to, from, target.st_mode))
            ok = false;
    }
    return ok;
}
