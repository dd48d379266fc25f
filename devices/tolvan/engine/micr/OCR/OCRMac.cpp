#include "OCRMac.h"

#include "EventLog.h"
#include "LumocOcr.h"
#include "TolvanPlatform.h"

#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// The library and its entry points: set when the engine starts, cleared when it stops.
struct LumocLibrary {
    void* m_hLumoc_module = nullptr;
    ocr_open_session_t lumoc_open_session = nullptr;
    ocr_close_session_t lumoc_close_session = nullptr;
    ocr_add_rect_text_ex_t lumoc_add_rect_text_ex = nullptr;
    ocr_read_from_bitmap_t lumoc_read_from_bitmap = nullptr;
    ocr_set_config_folder_t lumoc_set_config_folder = nullptr;
    ocr_get_text_area_t lumoc_get_text_area = nullptr;
    ocr_get_version_t lumoc_get_version = nullptr;
};

std::mutex gLibraryLock;
LumocLibrary gLibrary;

LumocLibrary Library() {
    std::lock_guard<std::mutex> lock(gLibraryLock);
    return gLibrary;
}

template <typename T> void Bind(void* handle, T& entry, const char* symbol, const char* name) {
    entry = nullptr;
    entry = reinterpret_cast<T>(cmnGetProcAddress(handle, symbol));
    if (entry == nullptr)
        cmnLog(__FILE__, __LINE__, ERROR, "--%s NOT AVAILABLE", name);
}

constexpr const char* kModelFolder = "model_e13b";

// The folder of the running program stands in for the application bundle's resources.
bool ProgramFolder(char* out, size_t size) {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return false;
    path[length] = '\0';
    char* slash = strrchr(path, '/');
    if (slash == nullptr)
        return false;
    *slash = '\0';
    if (strlen(path) >= size)
        return false;
    strcpy(out, path[0] ? path : "/");
    return true;
}

} // namespace

COCRInterface::COCRInterface(EventLog* log) : m_Log(log) {
    m_OCRTablePath[0] = '\0';
}

void COCRInterface::SetOCRTablePath(const char* path) {
    snprintf(m_OCRTablePath, sizeof m_OCRTablePath, "%s", path ? path : "");
}

long COCRInterface::addEntry(const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    long result = EventLog::forwardEntry(m_Log, false, file, line, kind, format, arguments);
    va_end(arguments);
    return result;
}

COCRMac::COCRMac(EventLog* log)
    : COCRInterface(log), m_E13BSession(-1), m_Cmc7Session(-1), m_E13BTextArea(0), m_Cmc7TextArea(0) {}

int COCRMac::OCREngineInit() {
    cmnLog(__FILE__, __LINE__, CALL, "--OCREngineInit()");
    std::lock_guard<std::mutex> lock(gLibraryLock);
    if (gLibrary.m_hLumoc_module != nullptr)
        return 1;
    cmnLog(__FILE__, __LINE__, MESS, "--Loading Lumoc OCR library");
    void* handle = cmnLoadLibrary(tolvan::kLumocOcrLibrary);
    if (handle == nullptr) {
        cmnLog(__FILE__, __LINE__, ERROR, "--%s not loaded", tolvan::kLumocOcrLibrary);
        return 0;
    }
    LumocLibrary library;
    library.m_hLumoc_module = handle;
    Bind(handle, library.lumoc_open_session, "ocr_open_session", "lumoc_open_session");
    Bind(handle, library.lumoc_close_session, "ocr_close_session", "lumoc_close_session");
    Bind(handle, library.lumoc_add_rect_text_ex, "ocr_add_rect_text_ex", "lumoc_add_rect_text_ex");
    Bind(handle, library.lumoc_read_from_bitmap, "ocr_read_from_bitmap", "lumoc_read_from_bitmap");
    Bind(handle, library.lumoc_set_config_folder, "ocr_set_config_folder", "lumoc_set_config_folder");
    Bind(handle, library.lumoc_get_text_area, "ocr_get_text_area", "lumoc_get_text_area");
    Bind(handle, library.lumoc_get_version, "ocr_get_version", "lumoc_get_version");
    gLibrary = library;
    if (library.lumoc_get_version != nullptr) {
        const char* version = library.lumoc_get_version();
        cmnLog(__FILE__, __LINE__, MESS, "--%s ver. %.200s", tolvan::kLumocOcrLibrary,
               version ? version : "");
    }
    return 1;
}

int COCRMac::OCREngineExit() {
    cmnLog(__FILE__, __LINE__, CALL, "--OCREngineExit()");
    std::lock_guard<std::mutex> lock(gLibraryLock);
    if (gLibrary.m_hLumoc_module == nullptr)
        return 1;
    cmnLog(__FILE__, __LINE__, MESS, "--Freeing Lumoc OCR library");
    int result = cmnFreeLibrary(gLibrary.m_hLumoc_module);
    gLibrary = LumocLibrary{};
    return result;
}

int COCRMac::OCRA2iaEngineInitialization() {
    return -10;
}

int COCRMac::OCRA2iaEngineUninitialization() {
    return -10;
}

int COCRMac::OCRGetCodeline(const void*, char*, int, int, int) {
    addEntry(__FILE__, __LINE__, ERROR, "COCRMac::OCRGetCodeline not implemented!");
    return -10;
}

void COCRMac::SetWorkingFolder(const char*) {}

void COCRMac::SetA2iaOCRParameters(const char*, const char*, int) {}

int COCRMac::OCRA2iaEngineStartUp() {
    addEntry(__FILE__, __LINE__, CALL, "OCR Engine StartUp");
    const LumocLibrary library = Library();
    const std::pair<bool, const char*> entries[] = {
        {library.lumoc_open_session != nullptr, "lumoc_open_session"},
        {library.lumoc_close_session != nullptr, "lumoc_close_session"},
        {library.lumoc_add_rect_text_ex != nullptr, "lumoc_add_rect_text_ex"},
        {library.lumoc_read_from_bitmap != nullptr, "lumoc_read_from_bitmap"},
        {library.lumoc_set_config_folder != nullptr, "lumoc_set_config_folder"},
        {library.lumoc_get_text_area != nullptr, "lumoc_get_text_area"},
        {library.lumoc_get_version != nullptr, "lumoc_get_version"},
    };
    for (const auto& entry : entries) {
        if (!entry.first) {
            addEntry(__FILE__, __LINE__, ERROR, "LUMOC OCR Engine Unavailable due to missing functions %s",
                     entry.second);
            return -8;
        }
    }
    addEntry(__FILE__, __LINE__, MESS, "Opening E13B session");
    m_E13BSession = library.lumoc_open_session(kLumocE13B);
    m_E13BTextArea = library.lumoc_add_rect_text_ex(m_E13BSession, -10, 0, 5, 5, 1, 1);

    char folder[1024];
    auto tryFolder = [&]() {
        int answer = library.lumoc_set_config_folder(m_E13BSession, folder, int(strlen(folder)));
        if (answer == kLumocNoConfiguration)
            cmnLog(__FILE__, __LINE__, WARN, "--LUMOC OCR Engine: Unable to read E13B configuration from %s",
                   folder);
        return answer != kLumocNoConfiguration;
    };
    auto giveUp = [&]() {
        // The session opened above is not left behind by a start-up that fails.
        library.lumoc_close_session(m_E13BSession);
        m_E13BSession = -1;
        return -11;
    };
    snprintf(folder, sizeof folder, "%s/%s", tolvan::OcrModelRoot(), kModelFolder);
    if (!tryFolder()) {
        snprintf(folder, sizeof folder, "./%s", kModelFolder);
        if (!tryFolder()) {
            char resources[1024];
            if (!ProgramFolder(resources, sizeof resources)) {
                cmnLog(__FILE__, __LINE__, ERROR,
                       "--LUMOC OCR Engine: Unable to read E13B configuration from osx bundle");
                return giveUp();
            }
            int length = snprintf(folder, sizeof folder, "%s/%s", resources, kModelFolder);
            if (length < 0 || size_t(length) >= sizeof folder || !tryFolder())
                return giveUp();
        }
    }
    cmnLog(__FILE__, __LINE__, MESS, "--LUMOC OCR Engine: Read E13B configuration from %s", folder);
    addEntry(__FILE__, __LINE__, MESS, "Opening CMC7 session");
    m_Cmc7Session = library.lumoc_open_session(kLumocCmc7);
    m_Cmc7TextArea = library.lumoc_add_rect_text_ex(m_Cmc7Session, -10, 0, 5, 5, 1, 1);
    m_Started = 1;
    addEntry(__FILE__, __LINE__, RETURN, "OCR Engine StartUp (e13b=%d, cmc7=%d)", m_E13BSession,
             m_Cmc7Session);
    return 0;
}

int COCRMac::OCRA2iaEngineShutDown() {
    addEntry(__FILE__, __LINE__, CALL, "OCR Engine ShutDown (%u)", unsigned(m_Started.load()));
    if (m_Started == 0)
        return 0;
    const LumocLibrary library = Library();
    addEntry(__FILE__, __LINE__, MESS, "Closing E13B session");
    if (library.lumoc_close_session)
        library.lumoc_close_session(m_E13BSession);
    addEntry(__FILE__, __LINE__, MESS, "Closing CMC7 session");
    if (library.lumoc_close_session)
        library.lumoc_close_session(m_Cmc7Session);
    m_E13BSession = m_Cmc7Session = -1;
    m_Started = 0;
    return 0;
}

int COCRMac::OCRA2iaGetMicr(const void* bitmap, unsigned int size, bool flag, char* text,
                            unsigned int capacity, bool secondFlag, unsigned int micrType) {
    addEntry(__FILE__, __LINE__, CALL, "COCRMac::OCRA2iaGetMicr(0x%08x,%u,%d,0x%08x,%u,%d,%u)",
             unsigned(reinterpret_cast<uintptr_t>(bitmap)), size, int(flag),
             unsigned(reinterpret_cast<uintptr_t>(text)), capacity, int(secondFlag), micrType);
    if (micrType == 4) {
        addEntry(__FILE__, __LINE__, ERROR, "COCRMac::OCRA2iaGetMicr CMC7 font not available");
        return -1;
    }
    const LumocLibrary library = Library();
    if (library.lumoc_read_from_bitmap == nullptr) {
        addEntry(__FILE__, __LINE__, ERROR, "COCRMac::OCRA2iaGetMicr read function not available");
        return -8;
    }
    if (text == nullptr || capacity == 0 || capacity > unsigned(INT_MAX) || size > unsigned(INT_MAX)) {
        addEntry(__FILE__, __LINE__, ERROR, "COCRMac::OCRA2iaGetMicr Failed reading document err %i", -1);
        return -8;
    }
    unsigned int start = cmnGetTickCount();
    int result = library.lumoc_read_from_bitmap(m_E13BSession, m_E13BTextArea, bitmap, int(size),
                                                flag ? 1 : 0, 5, secondFlag ? 1 : 0, text, int(capacity));
    double elapsed = double(cmnGetTickCount() - start);
    // The outside library's text is taken as at most the buffer holds.
    text[capacity - 1] = '\0';
    if (result != 0) {
        addEntry(__FILE__, __LINE__, ERROR, "COCRMac::OCRA2iaGetMicr Failed reading document err %i", result);
        return -8;
    }
    addEntry(__FILE__, __LINE__, RETURN, "COCRMac::OCRA2iaGetMicr: %s (%.0f ms)", text, elapsed);
    return int(strnlen(text, capacity));
}

bool COCRMac::IsOCRInstanceValid() {
    addEntry(__FILE__, __LINE__, ERROR, "COCRMac::IsOCRInstanceValid not implemented!");
    return false;
}

bool COCRMac::IsAxBar32InstanceValid() {
    addEntry(__FILE__, __LINE__, ERROR, "COCRMac::IsAxBar32InstanceValid not implemented!");
    return false;
}

bool COCRMac::IsAxBar32PDFInstanceValid() {
    addEntry(__FILE__, __LINE__, ERROR, "COCRMac::IsAxBar32PDFInstanceValid not implemented!");
    return false;
}
