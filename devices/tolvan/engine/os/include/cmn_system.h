#pragma once
// Files by descriptor, dynamic libraries, the millisecond clock and sleeping, byte order, small
// string and number functions, directories, system information and the memory-locking stubs.

#include <cstdint>

// cmnCreateFile: mode 0 read, 1 write, 2 read and write; action 0 creates or truncates, 1 opens.
enum CMN_FILE_ACTION : int { CMN_CREATE_ALWAYS = 0, CMN_OPEN_EXISTING = 1 };

struct CMN_SYSTEM_TIME {
    int year;
    int month; // 1 to 12
    int day;
    int hour;
    int minute;
    int second;
};

struct CMN_MEM_STATS {
    unsigned long long total;
    unsigned long long free;
    unsigned long long used;
};

struct CMN_DISK_STATS {
    char device[256];
    char fileSystemType[256];
    char mountPoint[256];
    unsigned long long total;
    unsigned long long used;
    unsigned long long available;
};

// Files.
int cmnCreateFile(int* fd, const char* path, unsigned int mode, CMN_FILE_ACTION action);
void cmnCloseFile(int fd);
unsigned int cmnGetFileSize(int fd);
int cmnReadFile(int fd, unsigned char* buffer, unsigned int length, unsigned int* done);
int cmnWriteFile(int fd, const unsigned char* buffer, unsigned int length, unsigned int* done);
int cmnCopyFile(const char* source, const char* destination);
int cmnCreateSubDir(const char* path);

// Libraries: the library folder first, then the loader's own search.
void* cmnLoadLibrary(const char* name);
void* cmnGetProcAddress(void* handle, const char* symbol);
int cmnFreeLibrary(void* handle);

// The clock behind cmnGetTickCount, cmnSleep, cmnSpin and every timed take. The default counts
// monotonic milliseconds (run faster by the test time scale); tests may install their own.
struct CMN_CLOCK {
    unsigned int (*tickCount)(void* context);
    int (*sleep)(void* context, int milliseconds); // 1 when the whole time was slept
    void* context;
};
// Installs a clock (kept by the caller while installed); null restores the default.
void cmnSetClock(const CMN_CLOCK* clock);

unsigned int cmnGetTickCount();
int cmnSleep(int milliseconds);
int cmnSpin(int milliseconds);
void cmnGetUTCTime(CMN_SYSTEM_TIME* time);

// Byte order: USB order is little-endian, as is every host the layer is built for.
uint16_t cmnUSBToHostShort(uint16_t value);
uint16_t cmnHostToUSBShort(uint16_t value);
uint32_t cmnUSBToHostLong(uint32_t value);
uint32_t cmnHostToUSBLong(uint32_t value);
int cmnGetHostByteOrder(); // 0 unknown, 1 little-endian, 2 big-endian
int cmnGetOsType();

// Strings and numbers.
int cmnStringReplace(const char* search, const char* replace, const char* source, char* out);
void cmnStrRev(char* text);
int fromBaseX(int base, const char* digits, int* value);
int toBaseX(int base, int value, char* digits);
double cmnMin(double a, double b);
double cmnMax(double a, double b);

// Directories and system information.
void cmnGetWorkingDirectory(char* out, int size);
// HOME, or the home folder of the user's password entry when HOME is not set; null when neither.
const char* cmnGetHomeDirectory();
void cmnLogWorkingDirectory();
void cmnLogHomeDirectory();
void cmnLogDependencies();
void cmnLogOsInfo();
void cmnLogProcessorsInfo();
void cmnLogMemoryStatusInfo();
void cmnLogHardDisksInfo();
void cmnLogHostByteOrder();
int cmnGetMemStats(CMN_MEM_STATS* stats);
int cmnGetDiskStats(const char* device, CMN_DISK_STATS* stats);

// Memory locking is not available to an ordinary process here: each logs and answers 0.
int cmnLockMemory(void* address, int size);
int cmnUnlockMemory(void* address, int size);
int cmnSetCurrentProcessWorkingSetSize();
