#pragma once
// The outside PDF and OCR engine vontacv2, bound by name through the library loader.

#include "lib/VontacApi.h"
#include "util/Img.h"

#include <cstdint>

class Lib;

class Vonta {
public:
    explicit Vonta(const char* folder);
    ~Vonta();
    Vonta(const Vonta&) = delete;
    Vonta& operator=(const Vonta&) = delete;

    int changepath(const char* folder);
    int exmodeset(int mode, std::uint32_t language, std::uint32_t variant);
    int exopen(const char* path, int flags, int reserved);
    int setoutputmem(char* buffer, int size);
    int submodeset(int number, void* record);
    int PDFcreator(const char* creator, const char* producer);
    int PDFpassword(int level, int permissions, const char* owner, const char* user);
    int spmake(const Img& page, int reserved);
    int addimage(const char* path);
    int exclose(void* result);

    static void cvtVontaLangFromLangCode(std::uint32_t& language, std::uint32_t& variant, const char* code);
    // The engine's record of a page: its kind by the page's metric.
    static VontacImage recordOf(const Img& page);

private:
    Lib* m_lib = nullptr;
    VONTAC_changepath_fn m_changepath = nullptr;
    VONTAC_exmodeset_fn m_exmodeset = nullptr;
    VONTAC_exopen_fn m_exopen = nullptr;
    VONTAC_setoutputmem_fn m_setoutputmem = nullptr;
    VONTAC_submodeset_fn m_submodeset = nullptr;
    VONTAC_PDFcreator_fn m_PDFcreator = nullptr;
    VONTAC_PDFpassword_fn m_PDFpassword = nullptr;
    VONTAC_spmake_fn m_spmake = nullptr;
    VONTAC_addimage_fn m_addimage = nullptr;
    VONTAC_exclose_fn m_exclose = nullptr;
};
