#include "Vonta.h"

#include "lib/VontaLang.h"
#include "util/Lib.h"
#include "util/Logger.h"

#include <cstring>
#include <exception>

namespace {

template <typename F> void Bind(Lib* lib, F& function, const char* name) {
    function = reinterpret_cast<F>(lib->getFunc(name));
}

} // namespace

Vonta::Vonta(const char* folder) {
    try {
        m_lib = Lib::newLib(folder != nullptr && *folder != '\0' ? folder : nullptr, "vontacv2");
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
    Bind(m_lib, m_changepath, "VONTAC_changepath");
    Bind(m_lib, m_exmodeset, "VONTAC_exmodeset");
    Bind(m_lib, m_exopen, "VONTAC_exopen");
    Bind(m_lib, m_setoutputmem, "VONTAC_setoutputmem");
    Bind(m_lib, m_submodeset, "VONTAC_submodeset");
    Bind(m_lib, m_PDFcreator, "VONTAC_PDFcreator");
    Bind(m_lib, m_PDFpassword, "VONTAC_PDFpassword");
    Bind(m_lib, m_spmake, "VONTAC_spmake");
    Bind(m_lib, m_addimage, "VONTAC_addimage");
    Bind(m_lib, m_exclose, "VONTAC_exclose");
}

Vonta::~Vonta() {
    if (m_lib == nullptr)
        return;
    try {
        m_lib->release();
    } catch (...) {
    }
}

#define VONTA_CALL(function, ...)                                                                            \
    do {                                                                                                     \
        if (function == nullptr) {                                                                           \
            PIXVO_ERROR("func is NULL");                                                                     \
            return -1;                                                                                       \
        }                                                                                                    \
        return function(__VA_ARGS__);                                                                        \
    } while (0)

int Vonta::changepath(const char* folder) { VONTA_CALL(m_changepath, folder); }
int Vonta::exmodeset(int mode, std::uint32_t language, std::uint32_t variant) {
    VONTA_CALL(m_exmodeset, mode, language, variant);
}
int Vonta::exopen(const char* path, int flags, int reserved) { VONTA_CALL(m_exopen, path, flags, reserved); }
int Vonta::setoutputmem(char* buffer, int size) { VONTA_CALL(m_setoutputmem, buffer, size); }
int Vonta::submodeset(int number, void* record) { VONTA_CALL(m_submodeset, number, record); }
int Vonta::PDFcreator(const char* creator, const char* producer) { VONTA_CALL(m_PDFcreator, creator, producer); }
int Vonta::PDFpassword(int level, int permissions, const char* owner, const char* user) {
    VONTA_CALL(m_PDFpassword, level, permissions, owner, user);
}
int Vonta::spmake(const Img& page, int reserved) {
    const VontacImage record = recordOf(page);
    VONTA_CALL(m_spmake, &record, reserved);
}
int Vonta::addimage(const char* path) { VONTA_CALL(m_addimage, path); }
int Vonta::exclose(void* result) { VONTA_CALL(m_exclose, result); }

void Vonta::cvtVontaLangFromLangCode(std::uint32_t& language, std::uint32_t& variant, const char* code) {
    ::cvtVontaLangFromLangCode(language, variant, code);
}

VontacImage Vonta::recordOf(const Img& page) {
    VontacImage record;
    std::memset(&record, 0, sizeof record);
    const Img::tagIMAGEINFO info = page.getInfo();
    record.pixels = page.data();
    record.rowBytes = page.linePitch();
    record.width = info.width;
    record.height = info.height;
    record.xdpi = info.xdpi;
    record.ydpi = info.ydpi;
    const int bits = Img::calcBps(info.metric) * Img::calcSpp(info.metric);
    record.kind = bits == 1 ? vontac::kKindBit : bits == 8 ? vontac::kKindGrey : vontac::kKindBgr;
    return record;
}
