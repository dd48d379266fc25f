#include "LogArchive.h"

#include "LogSources.h"
#include "Logging/StringFormat.h"
#include "RunProgram.h"
#include "Util/Folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace QDR::LogViewer {

namespace {

// How many names a save tries beside the archive before it gives up on finding a fresh one.
constexpr int WorkingFolderAttempts = 100;

bool Exists(const fs::path &path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// Makes a working folder that did not exist before, owner-only whatever the umask, and the name of a
// temporary archive beside it that does not exist either. A name that is taken (by an earlier save
// or by anything planted there) is never used: the next suffix is tried.
bool MakeWorkingFolder(const fs::path &folder, const std::string &name, fs::path &work,
                       fs::path &temporaryArchive, std::string &error) {
    for (int attempt = 0; attempt < WorkingFolderAttempts; ++attempt) {
        const std::string candidate = attempt == 0 ? name : name + "-" + std::to_string(attempt);
        const fs::path path = folder / candidate;
        const fs::path archive = folder / (candidate + ".zip");
        if (Exists(archive))
            continue;
        if (mkdir(path.c_str(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            error = std::strerror(errno);
            return false;
        }
        const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 || fchmod(fd, 0700) != 0) {
            error = std::strerror(errno);
            if (fd >= 0)
                close(fd);
            rmdir(path.c_str());
            return false;
        }
        close(fd);
        work = path;
        temporaryArchive = archive;
        return true;
    }
    error = "no free working folder name";
    return false;
}

bool WriteEmptyFile(const fs::path &path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

void Fail(const std::string &archivePath, const std::string &reason, QDR::Tools::UiPrompts &prompts) {
    syslog(LOG_ERR, "Saving the logs to %s failed: %s", archivePath.c_str(), reason.c_str());
    prompts.Alert("Save Error:", archivePath + " not written", "Ok");
}

} // namespace

std::string ProposedArchiveName(int64_t timePoint) {
    return "Pellix_" + QDR::StringFormat::GetNumericDateStamp(timePoint) + "_" +
           QDR::StringFormat::GetNumericTimeStamp(timePoint) + ".zip";
}

std::string WorkingFolderName(int64_t timePoint) {
    return ".Pellix" + QDR::StringFormat::GetNumericTimeStamp(timePoint) +
           QDR::StringFormat::GetNumericDateStamp(timePoint);
}

bool SaveLogsToArchive(const std::string &archivePath, QDR::Tools::UiPrompts &prompts,
                       const SaveSettings &settings) {
    const int64_t now = QDR::StringFormat::NowMicroseconds();
    std::error_code fsError;
    const fs::path archive = fs::absolute(archivePath, fsError);
    if (fsError || archive.filename().empty()) {
        Fail(archivePath, "not a file path", prompts);
        return false;
    }
    const fs::path folder = archive.parent_path();

    std::string error;
    fs::path work;
    fs::path temporaryArchive;
    if (!QDR::CreateOwnerOnlyFolders(folder.string(), nullptr, &error) ||
        !MakeWorkingFolder(folder, WorkingFolderName(now), work, temporaryArchive, error)) {
        syslog(LOG_ERR, "error creating directory: %s", error.c_str());
        Fail(archivePath, "no working folder", prompts);
        return false;
    }

    bool written = WriteEmptyFile(work / ".Mac");
    {
        CoreLog core;
        OpenSharedMemLoggingForPellix(core);
        core.m_MemoryLogger.WriteCurrentLogDataToFile((work / "Pellix.log").c_str());
    }
    {
        EncryptedLog remote;
        QDR::Logging::PellixRemote::OpenSharedMemLoggingForPellixRemote(remote);
        remote.m_MemoryLogger.WriteCurrentLogDataToFile((work / "PellixRemote.log").c_str());
    }
    {
        EncryptedLog utility;
        OpenUtilityLog(utility);
        utility.m_MemoryLogger.WriteCurrentLogDataToFile((work / "Utility.log").c_str());
    }

    std::string reason;
    if (!written) {
        reason = "the working folder could not be written";
    } else {
        const ProgramResult zip = RunProgram(
            settings.zipProgram, {settings.zipProgram, "-r", "-q", temporaryArchive.string(), ".", "-i", "*"},
            work.string(), settings.zipTimeLimit);
        if (!zip.Succeeded())
            reason = settings.zipProgram + " " + zip.Describe();
        else if (std::rename(temporaryArchive.c_str(), archive.c_str()) != 0)
            reason = std::string("the archive could not take its name: ") + std::strerror(errno);
    }
    // Never follows a link inside the folder.
    fs::remove_all(work, fsError);
    if (!reason.empty()) {
        unlink(temporaryArchive.c_str());
        Fail(archivePath, reason, prompts);
        return false;
    }
    return true;
}

} // namespace QDR::LogViewer
