#include "Ocr.h"

#include "lib/Vonta.h"
#include "util/Logger.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

IP* Ocr::newIP() {
    IP* step = new (std::nothrow) Ocr;
    if (step == nullptr) {
        PIXVO_ERROR("no memory");
        throw std::bad_alloc();
    }
    return step;
}

Ocr::~Ocr() { terminate(true); }

void Ocr::requiredInfo(PixvoT_ImgT* info) {
    if (info->metric >= 4 && info->metric <= 15)
        info->metric = 7;
    else if (info->metric == 0 || info->metric == 1)
        info->metric = 0;
}

void Ocr::setInfo(PixvoT_CommonT* param) {
    if (param == nullptr || param->type != PixvoT_TypeOcr)
        return;
    m_language = param->ocr.language;
    m_variant = param->ocr.variant;
    std::memcpy(m_folder, param->ocr.vontadir, sizeof m_folder);
    m_folder[sizeof m_folder - 1] = '\0';
    // The result buffer is the open job's output: the job goes with it, so the engine never
    // writes into a buffer that was let go. The next page opens its own.
    terminate(true);
}

void Ocr::initialize(PixvoT_ImgT*) {
    terminate(true);
    m_result = new (std::nothrow) char[kResultBytes]();
    if (m_result == nullptr) {
        PIXVO_ERROR("no memory");
        throw std::bad_alloc();
    }
    m_capacity = kResultBytes;
    const bool withFolder = m_folder[0] != '\0';
    m_vonta = new (std::nothrow) Vonta(withFolder ? m_folder : nullptr);
    if (m_vonta == nullptr) {
        PIXVO_ERROR("no memory");
        throw std::bad_alloc();
    }
    if (withFolder)
        m_vonta->changepath(m_folder);
    int result = m_vonta->exmodeset(1, m_language, m_variant);
    if (result < 0) {
        PIXVO_ERROR("exmodeset() return %d", result);
        throw std::runtime_error("exmodeset() failed");
    }
    result = m_vonta->exopen(".txt", 225, 0);
    if (result < 0) {
        PIXVO_ERROR("exopen() return %d", result);
        throw std::runtime_error("exopen() failed");
    }
    result = m_vonta->setoutputmem(m_result, int(kResultBytes));
    if (result < 0) {
        PIXVO_ERROR("setoutputmem() return %d", result);
        m_vonta->exclose(nullptr);
        throw std::runtime_error("setoutputmem() failed");
    }
}

void Ocr::process(Img* strip) {
    if (strip->isEmpty())
        return;
    if (m_vonta == nullptr)
        throw std::logic_error("no engine job is open");
    int result = m_vonta->spmake(*strip, 0);
    if (result < 0) {
        PIXVO_ERROR("spmake() return %d", result);
        m_vonta->exclose(nullptr);
        throw std::runtime_error("spmake() failed");
    }
    result = m_vonta->exclose(nullptr);
    if (result < 0) {
        PIXVO_ERROR("exclose() return %d", result);
        throw std::runtime_error("exclode() failed");
    }
}

bool Ocr::getInfo(PixvoT_CommonT* param) const {
    if (param == nullptr || param->type != PixvoT_TypeOcr || param->ocr.result == nullptr)
        return false;
    if (m_result == nullptr) {
        PIXVO_WARN("result is NULL");
        return false;
    }
    PixvoT_OcrT& ocr = param->ocr;
    if (ocr.capacity == 0)
        return false;
    ocr.language = m_language;
    ocr.variant = m_variant;
    std::memcpy(ocr.vontadir, m_folder, sizeof ocr.vontadir);
    // The engine may fill the whole buffer: the text is never read past it.
    const std::size_t length = std::min(strnlen(m_result, m_capacity), ocr.capacity - 1);
    std::memcpy(ocr.result, m_result, length);
    ocr.result[length] = '\0';
    return true;
}

void Ocr::terminate(bool) {
    delete m_vonta;
    m_vonta = nullptr;
    delete[] m_result;
    m_result = nullptr;
    m_capacity = 0;
}
