#include "QdrFileUtil.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

std::string Describe(mode_t mode) {
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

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

bool IsReadableRegularFile(const std::string& path) {
    int fd = QdrFileUtil::OpenRegularFileForReading(path);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// Copies one regular file through a temporary file beside the destination.
bool CopyFile(const std::string& destination, const std::string& source, mode_t sourceMode) {
    int inFd = QdrFileUtil::OpenRegularFileForReading(source);
    if (inFd < 0)
        return false;
    FILE* in = fdopen(inFd, "rb");
    if (in == nullptr) {
        close(inFd);
        return false;
    }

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
        // Kept only when it is a file that can be read; a FIFO or device in its place is replaced.
        if (!overwrite && IsReadableRegularFile(to))
            continue;
        if (!CopyFile(to, from, target.st_mode))
            ok = false;
    }
    return ok;
}

QdrFileUtil::FileKind QdrFileUtil::KindOfFile(const std::string& path, std::string* what) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return FileKind::Missing;
        if (what != nullptr)
            *what = std::string("not accessible (") + std::strerror(errno) + ")";
        return FileKind::Other;
    }
    if (S_ISREG(status.st_mode))
        return FileKind::Regular;
    if (what != nullptr)
        *what = Describe(status.st_mode);
    return FileKind::Other;
}

int QdrFileUtil::OpenRegularFileForReading(const std::string& path, std::string* what) {
    // Without O_NONBLOCK the open of a FIFO waits for a writer; the file's kind is then taken from
    // what was opened, so that nothing can be swapped in between.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (what != nullptr)
            *what = errno == ENOENT ? std::string("missing")
                                    : std::string("not readable (") + std::strerror(errno) + ")";
        return -1;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (what != nullptr)
            *what = Describe(status.st_mode);
        close(fd);
        errno = EINVAL;
        return -1;
    }
    // Reads of a regular file never wait; the flag is cleared so the descriptor behaves as usual.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}
