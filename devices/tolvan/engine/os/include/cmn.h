#pragma once
// The OS layer of the Tolvan libraries: result codes, memory, the engine's log line and its sinks,
// the log switches and the configuration file. Every library that links the layer keeps its own
// switches and log callback.

#include "SkapiRecords.h"

#include <cstdarg>

// Results of the synchronisation, queue and thread operations; the other functions of the layer
// answer 1 for success and 0 for failure.
typedef unsigned int CMN_RESULT;
constexpr CMN_RESULT CMN_OK = 0;
constexpr CMN_RESULT CMN_FAILED = 0x10000000;
constexpr CMN_RESULT CMN_BAD_PARAMETER = 0x10000001;
constexpr CMN_RESULT CMN_TIMEOUT = 0x10000002;
constexpr CMN_RESULT CMN_QUEUE_FULL = 0x10000003;

// Log kinds; a line shows each as a six-character tag, any other value as "UNKN. ".
enum _tagLOG_ERROR_CODE : int { CALL = 0, ERROR = 1, EVENT = 2, RETURN = 3, MESS = 4, EXCALL = 5, WARN = 6 };

typedef void (*CMN_LOG_CALLBACK)(char* text);

#define CMN_PRINTF_LIKE(format_index, first_argument)                                                        \
    __attribute__((format(printf, format_index, first_argument)))

// Memory. Every block that crosses a layer comes from cmnMalloc (zero-filled) and goes back with cmnFree.
void* cmnMalloc(int size);
void* cmnCalloc(int count, int size);
void* cmnRealloc(void* block, int size);
void cmnFree(void* block);
// Release of the sets handed to the application: 5 entries in an image set, 10 in a snippet set.
void cmnFreeImagesBuffer(_ImagesStruct* images);
void cmnFreeSnippetBuffer(_ImagesStruct* snippets);

// Logging. cmnLog writes nothing while logging is off and no callback is set; cmnVLog always formats.
void cmnLog(const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format, ...)
    CMN_PRINTF_LIKE(4, 5);
void cmnVLog(const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format, va_list arguments)
    CMN_PRINTF_LIKE(4, 0);
void cmnLogString(const char* text);
int cmnSplitFileName(const char* path, char* name, int size);
void cmnOpenLog(const char* ident);
// The log daemon's socket whose presence lets lines reach the system log (null: the system's own);
// its presence is looked at again on the next line. The path must stay valid while it is set.
void cmnSetSystemLogSocket(const char* path);
void cmnCloseLog();
void cmnEnableLog(unsigned long logOnConsole);
void cmnDisableLog();
void cmnSetLogCallback(CMN_LOG_CALLBACK callback);
CMN_LOG_CALLBACK cmnGetLogCallback();
int cmnReadLogConfiguration(const char* keyPath, unsigned long* isLoggingEnabled,
                            unsigned long* logOnConsole);

// The configuration file: one value a call, read from the top of the file each time.
int cmnReadConfigurationInt(const char* keyPath, const char* name, unsigned int defaultValue,
                            unsigned int* value);
int cmnReadConfigurationString(const char* keyPath, const char* name, const char* defaultValue, char* value,
                               unsigned int* size);

#define CMN_LOG(kind, ...) cmnLog(__FILE__, __LINE__, kind, __VA_ARGS__)

#include "cmn_synch.h"
#include "cmn_system.h"
