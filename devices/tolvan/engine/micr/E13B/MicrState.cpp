#include "MicrState.h"

#include "TolvanFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

const char MICRSymbols[15] = "0123456789:;<=";
const char MICRSymbolsVD[15] = "0123456789:<;=";

namespace micr {
namespace {

std::recursive_mutex gMicrMutex;

struct PendingLine {
    EventLog* log;
    bool engine;
    const char* file;
    int line;
    _tagLOG_ERROR_CODE kind;
    std::string text;
};

thread_local int tDepth = 0;
thread_local std::vector<PendingLine>* tPending = nullptr;

void Write(const PendingLine& entry) {
    if (entry.engine)
        cmnLog(entry.file, entry.line, entry.kind, "%s", entry.text.c_str());
    else if (entry.log != nullptr)
        entry.log->addEntry(entry.file, entry.line, entry.kind, "%s", entry.text.c_str());
}

void Emit(EventLog* log, bool engine, const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format,
          va_list arguments) {
    if (!engine && log == nullptr)
        return;
    char text[2048];
    vsnprintf(text, sizeof text, format, arguments);
    PendingLine entry{log, engine, file, line, kind, text};
    if (tDepth > 0) {
        if (tPending == nullptr)
            tPending = new std::vector<PendingLine>();
        tPending->push_back(std::move(entry));
    } else {
        Write(entry);
    }
}

} // namespace

MicrLock::MicrLock() {
    gMicrMutex.lock();
    ++tDepth;
}

MicrLock::~MicrLock() {
    --tDepth;
    gMicrMutex.unlock();
    if (tDepth == 0 && tPending != nullptr) {
        std::vector<PendingLine> lines;
        lines.swap(*tPending);
        delete tPending;
        tPending = nullptr;
        for (const PendingLine& entry : lines)
            Write(entry);
    }
}

void Log(EventLog* log, const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    Emit(log, false, file, line, kind, format, arguments);
    va_end(arguments);
}

void EngineLog(const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    Emit(nullptr, true, file, line, kind, format, arguments);
    va_end(arguments);
}

int TruncateToInt(double value) {
    if (!std::isfinite(value))
        return 0;
    if (value >= double(INT_MAX))
        return INT_MAX;
    if (value <= double(INT_MIN))
        return INT_MIN;
    return int(value);
}

bool DocumentsPath(char* out, size_t size, const char* name) {
    const char* home = cmnGetHomeDirectory();
    if (home == nullptr || *home == '\0')
        return false;
    std::string folder = std::string(home) + "/Documents";
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    int length = snprintf(out, size, "%s/%s", folder.c_str(), name);
    return length > 0 && size_t(length) < size;
}

FILE* OpenDiagnosticFile(const char* path, const char* mode) {
    if (path == nullptr || *path == '\0')
        return nullptr;
    int flags = O_WRONLY | O_CREAT | (mode[0] == 'w' ? O_TRUNC : O_APPEND);
    // A pipe or a device in the file's place is refused instead of holding the decoding.
    int fd = tolvan::OpenRegularFile(path, flags, 0600);
    if (fd < 0)
        return nullptr;
    fchmod(fd, 0600);
    FILE* file = fdopen(fd, mode);
    if (file == nullptr)
        close(fd);
    return file;
}

bool StatisticModeEnabled = false;
bool SaveFileModeEnabled = false;
bool FramingModeEnabled = false;
int MT_Posizione = 0;
char MK_PrimoClassificato[kStatisticEntries];
int MK_Confidenza[kStatisticEntries];
char MK_SecondoClassificato[kStatisticEntries];
int MK_Confidenza2[kStatisticEntries];
char DTW_PrimoClassificato[kStatisticEntries];
int DTW_Confidenza[kStatisticEntries];
char VD_PrimoClassificato[kStatisticEntries];
char VD_SecondoClassificato[kStatisticEntries];
int VD_Confidenza[kStatisticEntries];
char VD_Codeline[kStatisticEntries + 1];
FILE* pFileVal = nullptr;
double valutazioni[kClasses][kFrameLength];

} // namespace micr
