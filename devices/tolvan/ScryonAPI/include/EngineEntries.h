#pragma once
// The entries an engine library offers the front library: the exported name of each, whether the
// SX, SW and QM bindings require it (2), look it up (1) or leave it alone (0), and its argument
// list. Narrow arguments of the public interface travel widened to 32 bits. Every entry answers 0
// or an engine code, except devfunc101/devfunc102 (1 when the engine's application object exists)
// and devfunc090 (no result).

#include "ScryonApi.h"

#include <cstdint>

typedef uint64_t ENGINE_RESULT;
typedef uint32_t UARG; // a BYTE or USHORT argument, widened

// The 1792-byte record of the SW engine's compensation call, passed by value.
struct SKAPI_COMPENSATION_RECORD {
    unsigned char bytes[1792];
};

// X(field, "exported name", SX, SW, QM, (parameters))
#define ENGINE_ENTRY_LIST(X)                                                                                      \
    X(devfunc101, "devfunc101", 2, 2, 2, (void* application))                                                     \
    X(devfunc102, "devfunc102", 2, 2, 2, (void* application))                                                     \
    X(devfunc100, "devfunc100", 2, 2, 2, (unsigned long code, char* buffer, int length))                          \
    X(devfunc010, "devfunc010", 2, 2, 2, (DWORD id, DWORD* code))                                                 \
    X(devfunc011, "devfunc011", 2, 2, 2, (DWORD id, char* buffer, int length))                                    \
    X(devfunc006, "TODO - GETUSBERROR devfunc006", 1, 2, 1, (DWORD id, DWORD* code))                              \
    X(devfunc007, "TODO - GETUSBERRORSTRING devfunc007", 1, 2, 1, (DWORD id, char* buffer, int length))           \
    X(devfunc008, "TODO - GETDEVICEERROR devfunc008", 1, 2, 1, (DWORD id, DWORD* code))                           \
    X(devfunc009, "TODO - GETDEVICEERRORSTRING devfunc009", 1, 2, 1, (DWORD id, char* buffer, int length))        \
    X(devfunc004, "TODO - GETAPIERROR devfunc004", 1, 2, 1, (DWORD * code))                                       \
    X(devfunc005, "TODO - GETAPIERRORSTRING devfunc005", 1, 2, 1, (char* buffer, int length))                     \
    X(devfunc071, "devfunc071", 2, 2, 2, (SKAPI_USB_DEVICE * devices, unsigned int capacity, unsigned int* count)) \
    X(devfunc001, "devfunc001", 2, 2, 2, (char* buffer, int length))                                              \
    X(devfunc003, "devfunc003", 2, 2, 2, (DWORD id, char* buffer, int length))                                    \
    X(devfunc012, "devfunc012", 2, 0, 2, (DWORD id, char* buffer, int length))                                    \
    X(devfunc016, "devfunc016", 2, 2, 1, (DWORD id, int documentsPerMinute))                                      \
    X(devfunc017, "devfunc017", 2, 2, 1, (DWORD id, int* documentsPerMinute))                                     \
    X(devfunc018, "devfunc018", 2, 2, 1, (DWORD id, BYTE * pockets))                                              \
    X(devfunc019, "devfunc019", 2, 1, 1, (DWORD id, UARG pocket))                                                 \
    X(devfunc020, "devfunc020", 2, 1, 1, (DWORD id, DWORD delay))                                                 \
    X(devfunc021, "devfunc021", 2, 1, 1, (DWORD id, UARG lines))                                                  \
    X(devfunc022, "devfunc022", 2, 1, 1, (DWORD id, UARG limit))                                                  \
    X(devfunc023, "devfunc023", 2, 2, 1, (DWORD id, UARG parameter, UARG value))                                  \
    X(devfunc024, "devfunc024", 2, 2, 1, (DWORD id, UARG parameter, AParameter * value))                          \
    X(devfunc025, "devfunc025", 2, 2, 2, (DWORD id, DeviceParameters parameters))                                 \
    X(devfunc026, "devfunc026", 2, 1, 1, (DWORD id, DeviceParameters * parameters))                               \
    X(devfunc027, "devfunc027", 2, 2, 2, (DWORD id, DWORD * state))                                               \
    X(devfunc028, "devfunc028", 2, 2, 2, (DWORD id, char* buffer, int length))                                    \
    X(devfunc029, "devfunc029", 2, 2, 2, (char* serial, SKAPI_USER_CALLBACK_FUNCT callback, DWORD* id))           \
    X(devfunc030, "devfunc030", 2, 2, 2, (DWORD id))                                                              \
    X(devfunc031, "devfunc031", 2, 2, 2, (DWORD id))                                                              \
    X(devfunc032, "devfunc032", 2, 2, 2, (DWORD id))                                                              \
    X(devfunc033, "devfunc033", 2, 1, 1, (DWORD id, BOOL * empty))                                                \
    X(devfunc034, "devfunc034", 2, 2, 2, (DWORD id))                                                              \
    X(devfunc035, "devfunc035", 2, 2, 2, (DWORD id))                                                              \
    X(devfunc036, "devfunc036", 2, 2, 1, (DWORD id, UARG mode))                                                   \
    X(devfunc037, "devfunc037", 2, 2, 2, (DWORD id, DWORD document, UARG pocket))                                 \
    X(devfunc038, "devfunc038", 2, 2, 2, (DWORD id, DWORD document, DWORD * length))                              \
    X(devfunc039, "devfunc039", 2, 2, 2, (DWORD id, char* buffer, DWORD length))                                  \
    X(devfunc040, "devfunc040", 2, 2, 2, (DWORD id, BYTE * bitmap, char* buffer, DWORD length, INT a, INT b))     \
    X(devfunc041, "devfunc041", 2, 2, 1,                                                                          \
      (DWORD id, DWORD document, SKAPI_FONT * font, char* text, DWORD a, char* bitmapPath, DWORD b, DWORD c))     \
    X(devfunc044, "devfunc044", 2, 1, 1, (DWORD id, INT a, INT b, BOOL c))                                        \
    X(devfunc045, "devfunc045", 2, 1, 1, (DWORD id, DWORD baud))                                                  \
    X(devfunc046, "devfunc046", 2, 1, 1, (DWORD id, BYTE * data, UARG length))                                    \
    X(devfunc047, "devfunc047", 2, 1, 1, (DWORD id, BYTE * length))                                               \
    X(devfunc048, "devfunc048", 2, 1, 1, (DWORD id, BYTE * buffer, UARG length))                                  \
    X(devfunc049, "devfunc049", 2, 1, 1, (DWORD id, DWORD * count))                                               \
    X(devfunc050, "devfunc050", 2, 1, 1, (DWORD id))                                                              \
    X(devfunc051, "devfunc051", 2, 1, 1, (DWORD id, BOOL * inserted, DWORD * cartridge))                          \
    X(devfunc052, "devfunc052", 1, 1, 1, (DWORD id, BYTE * buffer, DWORD length))                                 \
    X(devfunc053, "devfunc053", 1, 2, 1, (DWORD id, DWORD feature, LPVOID buffer, DWORD size))                    \
    X(devfunc054, "TODO - DISABLEDOWNSTREAMIMAGE devfunc054", 0, 2, 1, (DWORD id, DWORD value))                   \
    X(devfunc055, "TODO - GETDOUBLEFEEDINGRESULT devfunc055", 0, 2, 1, (DWORD id, DWORD value, LPVOID result))    \
    X(devfunc056, "TODO - GETFULLPOCKETSTATUS devfunc056", 0, 2, 1, (DWORD id, DWORD * status))                   \
    X(devfunc057, "TODO - SETFEEDINGMODE devfunc057", 0, 2, 1, (DWORD id, UARG mode))                             \
    X(devfunc061, "devfunc061", 1, 2, 1, (DWORD id, INT a, INT b, INT c, INT d))                                  \
    X(devfunc062, "devfunc062", 1, 2, 1, (DWORD id, INT a, INT b, INT c, INT * results))                          \
    X(devfunc068, "devfunc068", 1, 2, 1, (DWORD id, INT a, INT b, INT c, INT * values))                           \
    X(devfunc069, "devfunc069", 1, 2, 1, (DWORD id, DWORD * error))                                               \
    X(devfunc070, "devfunc070", 1, 2, 1, (DWORD id, char* buffer, int length))                                    \
    X(devfunc072, "TODO - GETDOCSINTRACK_NAME_PUB devfunc072", 0, 2, 0, (DWORD id, LPVOID data))                  \
    X(devfunc073, "TODO - GETDOCINFO_NAME_PUB devfunc073", 0, 2, 0, (DWORD id, LPVOID data))                      \
    X(devfunc058, "devfunc058", 1, 0, 1, (DWORD id, INT area, DWORD property, LPVOID value))                      \
    X(devfunc059, "devfunc059", 1, 0, 1, (DWORD id, INT area, DWORD property, LPVOID value))                      \
    X(devfunc060, "devfunc060", 1, 0, 1, (DWORD id, DWORD document, char* text, char* bitmapPath, DWORD flags))   \
    X(devfunc063, "devfunc063", 0, 0, 1, (DWORD id, DWORD document, DWORD * type))                                \
    X(devfunc064, "devfunc064", 1, 0, 1, (DWORD id, DWORD a, DWORD b))                                            \
    X(devfunc065, "devfunc065", 0, 0, 1, (DWORD id, BOOL * free))                                                 \
    X(devfunc066, "devfunc066", 1, 0, 1, (DWORD id, DWORD counter, DWORD * value))                                \
    X(devfunc067, "devfunc067", 1, 0, 1, (DWORD id, DWORD counter))                                               \
    X(devfunc074, "devfunc074", 1, 0, 0, (DWORD id, uint64_t a, uint64_t b))                                      \
    X(f1, "f1", 2, 1, 1, (DWORD id))                                                                              \
    X(f19, "f19", 2, 2, 2, (DWORD id))                                                                            \
    X(f2, "f2", 2, 2, 2, (DWORD id, LPVOID data, DWORD length))                                                   \
    X(f3, "f3", 2, 2, 2, (DWORD id, LPVOID data, DWORD length))                                                   \
    X(f4, "f4", 2, 2, 2, (DWORD id, LPVOID data, DWORD length))                                                   \
    X(f5, "f5", 2, 2, 2, (DWORD id, LPVOID value))                                                                \
    X(f6, "f6", 2, 2, 2, (DWORD id, DWORD address, LPVOID data, DWORD length))                                    \
    X(f7, "f7", 2, 2, 2, (DWORD id, DWORD address, LPVOID buffer, DWORD length))                                  \
    X(f36, "f36", 2, 2, 2, (DWORD id, char* buffer, UARG length))                                                 \
    X(f8, "f8", 2, 2, 2, (DWORD id, DWORD a, uint64_t b, uint64_t c, DWORD d))                                    \
    X(f9, "f9", 2, 2, 2, (DWORD id, DWORD a))                                                                     \
    X(f10, "f10", 2, 2, 2, (DWORD id, DWORD a))                                                                   \
    X(f11, "TODO - SAFETYENABLE f11", 1, 2, 1, (DWORD id))                                                        \
    X(f12, "f12", 2, 2, 2, (DWORD id, DWORD a, DWORD b))                                                          \
    X(f13, "f13", 2, 2, 2, (DWORD id, DWORD a, LPVOID b))                                                         \
    X(f14, "f14", 2, 2, 2, (DWORD id, DWORD a, LPVOID b))                                                         \
    X(f15, "f15", 2, 1, 1, (DWORD id, LPVOID a))                                                                  \
    X(f16, "f16", 2, 2, 2, (DWORD id, LPVOID a))                                                                  \
    X(f17, "f17", 2, 2, 2, (DWORD id, LPVOID a))                                                                  \
    X(f18, "f18", 2, 2, 2, (DWORD id, int b, int* first, unsigned int* second, int* third))                      \
    X(f51, "f51", 2, 1, 1, (DWORD id, DWORD a, LPVOID b, LPVOID c))                                               \
    X(f951, "f951", 1, 1, 1, (DWORD id, UARG a, LPVOID b, DWORD c))                                               \
    X(f22, "f22", 2, 1, 1, (DWORD id, uint64_t a, DWORD b, LPVOID c, DWORD d))                                    \
    X(f23, "f23", 2, 1, 1, (DWORD id, DWORD a, LPVOID b, DWORD c))                                                \
    X(f24, "f24", 2, 1, 1, (DWORD id, LPVOID a))                                                                  \
    X(f25, "f25", 2, 1, 1, (DWORD id, LPVOID a))                                                                  \
    X(f26, "f26", 2, 1, 1, (DWORD id, LPVOID a))                                                                  \
    X(f27, "f27", 2, 1, 1, (DWORD id, LPVOID a))                                                                  \
    X(f28, "f28", 2, 2, 2, (DWORD id, LPVOID a))                                                                  \
    X(f31, "f31", 2, 1, 1, (DWORD id, DWORD a, LPVOID b))                                                         \
    X(f37, "f37", 2, 2, 2, (DWORD id, LPVOID a, DWORD b, LPVOID c))                                               \
    X(f38, "f38", 2, 1, 1, (DWORD id, uint64_t a))                                                                \
    X(f39, "f39", 2, 1, 1, (DWORD id, LPVOID a))                                                                  \
    X(f40, "f40", 2, 1, 1, (DWORD id, uint64_t a, uint64_t b))                                                    \
    X(f41, "f41", 2, 1, 1, (DWORD id, LPVOID a, LPVOID b, LPVOID c, LPVOID d, LPVOID e))                          \
    X(f42, "f42", 2, 1, 1, (DWORD id, uint64_t a))                                                                \
    X(f43, "f43", 2, 1, 1, (DWORD id, LPVOID a))                                                                  \
    X(f44, "f44", 2, 1, 1, (DWORD id, DWORD a))                                                                   \
    X(f45, "f45", 2, 1, 1, (DWORD id, uint64_t a, LPVOID b, DWORD c))                                             \
    X(f49, "f49", 2, 1, 1, (DWORD id, char* path))                                                                \
    X(f50, "f50", 2, 1, 1, (DWORD id))                                                                            \
    X(f52, "f52", 2, 1, 1, (DWORD id, LPVOID a, LPVOID b))                                                        \
    X(f53, "f53", 2, 1, 1, (DWORD id, LPVOID a, DWORD b))                                                         \
    X(f54, "TODO - MTRCMD f54", 0, 2, 0, (DWORD id, LPVOID a, UARG b, UARG c, UARG d))                            \
    X(f55, "TODO - OPENPOCKET f55", 0, 2, 0, (DWORD id, UARG a, LPVOID b))                                        \
    X(f56, "TODO - PROPELLER f56", 0, 2, 0, (DWORD id, UARG a, LPVOID b))                                         \
    X(f57, "TODO - PURGEPRINTER f57", 0, 2, 0, (DWORD id, LPVOID a))                                              \
    X(f58, "TODO - STARTIMGACQ f58", 0, 2, 0, (DWORD id, UARG a, LPVOID b, UARG c))                               \
    X(f59, "TODO - READDIBIMAGEBUFFERA4 f59", 0, 2, 0, (DWORD id, LPVOID a))                                      \
    X(f60, "TODO - GETACTUALIMGLENGTH f60", 0, 2, 0, (DWORD id, UARG a, LPVOID b))                                \
    X(f61, "TODO - GETIMGSTATUS f61", 0, 2, 0, (DWORD id, LPVOID a))                                              \
    X(f62, "TODO - WRITEE2PROMMICRO f62", 0, 2, 0, (DWORD id, DWORD a, LPVOID b, DWORD c))                        \
    X(f63, "TODO - READE2PROMMICRO f63", 0, 2, 0, (DWORD id, DWORD a, LPVOID b, DWORD c))                         \
    X(f64, "TODO - PHOTOCALIB f64", 0, 2, 0, (DWORD id))                                                          \
    X(f75, "TODO - COMPENSATION f75", 0, 2, 0, (DWORD id, LPVOID a, SKAPI_COMPENSATION_RECORD b))                 \
    X(f79, "TODO - REFLECTIONPHOTOCELLCALIB f79", 0, 2, 0, (DWORD id, DWORD a, LPVOID b))                         \
    X(f80, "TODO - ADJUSTREFLPHOTOCELLCALIB f80", 0, 2, 0, (DWORD id, DWORD a, LPVOID b, LPVOID c, UARG d))       \
    X(f81, "TODO - GETCISCALIBRATIONPARAMETERS f81", 0, 2, 0, (DWORD id, LPVOID a))                               \
    X(f82, "TODO - GETPHOTOCELLSTATUS_VS f82", 0, 2, 0, (DWORD id, LPVOID a, LPVOID b))                           \
    X(f83, "TODO - WRITEBULKINKJETDATA_VS f83", 0, 2, 0, (DWORD id, LPVOID a, DWORD b, LPVOID c, DWORD d, DWORD e)) \
    X(f84, "TODO - READDIBIMAGEBUFFER_VS f84", 0, 2, 0, (DWORD id, DWORD a, LPVOID b))                            \
    X(f85, "TODO - READIMAGEDATA f85", 0, 2, 0, (DWORD id, UARG a, LPVOID b, DWORD c, LPVOID d, LPVOID e))        \
    X(f86, "f86", 1, 1, 1, (DWORD id, DWORD a, DWORD b))                                                          \
    X(f87, "f87", 1, 1, 1, (DWORD id, LPVOID a, UARG b, UARG c))                                                  \
    X(f88, "f88", 1, 1, 1, (DWORD id))                                                                            \
    X(f89, "TODO - GETFEEDERDUTYCYCLE f89", 0, 2, 0, (DWORD id, LPVOID a))                                        \
    X(f90, "TODO - SETFEEDERDUTYCYCLE f90", 0, 2, 0, (DWORD id, UARG a))                                          \
    X(f91, "TODO - SET3OFFSETS f91", 0, 2, 0, (DWORD id, LPVOID a, LPVOID b))                                     \
    X(f92, "TODO - SET3GAINS f92", 0, 2, 0, (DWORD id, LPVOID a, LPVOID b))                                       \
    X(f93, "TODO - SETCISLEDS f93", 0, 2, 0, (DWORD id, LPVOID a, LPVOID b))                                      \
    X(f94, "TODO - SETCOMPENSATION f94", 0, 2, 0, (DWORD id, LPVOID a, LPVOID b))                                 \
    X(f95, "TODO - DOUBLEFEEDINGPHOTOCELLCALIB f95", 0, 2, 0, (DWORD id, LPVOID a, LPVOID b, UARG c))             \
    X(f96, "TODO - ENABLECANCARDS f96", 0, 2, 0, (DWORD id))                                                      \
    X(f97, "TODO - DISABLECANCARDS f97", 0, 2, 0, (DWORD id))                                                     \
    X(f101, "TODO - RESETHISTORICALDATA_VS f101", 0, 2, 0, (DWORD id))                                            \
    X(f939, "f939", 1, 0, 0, (DWORD id, LPVOID a, UARG b))                                                        \
    X(f9100, "f9100", 1, 0, 0, (DWORD device))                                                                    \
    X(f104, "f104", 0, 0, 1, (DWORD id))                                                                          \
    X(f105, "f105", 0, 0, 1, (DWORD id, DWORD a, LPVOID b, DWORD c))                                              \
    X(f106, "f106", 0, 0, 1, (DWORD id, DWORD a, LPVOID b, DWORD c))                                              \
    X(f107, "f107", 0, 0, 1, (DWORD id, DWORD a, LPVOID b, DWORD c))                                              \
    X(f108, "f108", 0, 0, 1, (DWORD id, DWORD a))                                                                 \
    X(f109, "f109", 0, 0, 1, (DWORD id, UARG a, LPVOID b, DWORD c))                                               \
    X(f110, "f110", 0, 0, 1, (DWORD id, LPVOID a, DWORD b, uint64_t c))                                           \
    X(f111, "f111", 0, 0, 1, (DWORD id, DWORD a, LPVOID b, DWORD c))                                              \
    X(f112, "f112", 0, 0, 1, (DWORD id, LPVOID a, DWORD b, LPVOID c, LPVOID d))                                   \
    X(f113, "f113", 0, 0, 1, (DWORD id, LPVOID a, DWORD b))

// The entries outside the list: the log callback (no result), and the jammed-document pair, whose
// argument lists differ between the SX engine (f929, f930) and the SW engine (the "TODO - " names).
typedef void (*ENGINE_devfunc090_fn)(LOGCALLBACKPTR callback);
typedef ENGINE_RESULT (*ENGINE_f929_fn)(DWORD id, DWORD* count);
typedef ENGINE_RESULT (*ENGINE_f930_fn)(DWORD id, DWORD index, LPVOID record);
typedef ENGINE_RESULT (*ENGINE_SwDocsInTrack_fn)(DWORD id, LPVOID a, LPVOID b, LPVOID c);
typedef ENGINE_RESULT (*ENGINE_SwDocInfo_fn)(DWORD id, DWORD index, LPVOID record);

#define ENGINE_DECLARE_TYPE(field, name, sx, sw, qm, parameters) typedef ENGINE_RESULT(*ENGINE_##field##_fn) parameters;
ENGINE_ENTRY_LIST(ENGINE_DECLARE_TYPE)
#undef ENGINE_DECLARE_TYPE
