// A small module with its own copy of the Tolvan OS layer, as the front library and the engine each
// have one; the tests load two of them and drive each copy through these entry points.

#include "cmn.h"
#include "save_functions.h"

#include <cstring>

#define OS_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

OS_MODULE_EXPORT void OsModuleSetLogCallback(CMN_LOG_CALLBACK callback) {
    cmnSetLogCallback(callback);
}

OS_MODULE_EXPORT void OsModuleLog(const char* text) {
    cmnLog(__FILE__, __LINE__, MESS, "%s", text);
}

OS_MODULE_EXPORT void OsModuleEnableLog(unsigned long logOnConsole) {
    cmnEnableLog(logOnConsole);
}

OS_MODULE_EXPORT void OsModuleDisableLog() {
    cmnDisableLog();
}

OS_MODULE_EXPORT void OsModuleSetLeftMargin(int millimetres) {
    pdf_set_left_margin(millimetres);
}

OS_MODULE_EXPORT bool OsModuleGetPdf(const char* text, char** pdf, int* size) {
    return tolvan_get_pdf(nullptr, 0, 0, nullptr, 0, 0, text, static_cast<int>(strlen(text)), pdf, size);
}
