#include "Filing.h"

#include "PixvoImage.h"
#include "file/FileIO.h"
#include "util/Logger.h"

#include <cstring>
#include <new>
#include <stdexcept>

IP* Filing::newIP() {
    IP* step = new (std::nothrow) Filing;
    if (step == nullptr) {
        PIXVO_ERROR("no memory");
        throw std::bad_alloc();
    }
    return step;
}

Filing::~Filing() {
    try {
        terminate(true);
    } catch (...) {
    }
}

void Filing::setInfo(PixvoT_CommonT* param) {
    if (param == nullptr || param->type != PixvoT_TypeFiling)
        return;
    const PixvoT_FilingT& filing = param->filing;
    m_path.assign(filing.path, strnlen(filing.path, sizeof filing.path));
    m_fileformat = filing.fileformat;
    m_option.assign(filing.option, strnlen(filing.option, sizeof filing.option));
}

void Filing::requiredInfo(PixvoT_ImgT* info) {
    const int packed = PixvoImage::cvtToImgMetric(info->metric);
    info->metric = PixvoImage::cvtToPixvoMetric(FileIO::requiredMetric(m_path.c_str(), fileType(), packed));
}

void Filing::initialize(PixvoT_ImgT* info) {
    try {
        const Json options(m_option);
        // A writer whose file could not be opened and begun takes no further page.
        if (m_writer == nullptr || !m_fileBegun || !m_writer->isEnabledMultiPage()) {
            terminate(true);
            m_writer = FileIO::newFileIO(m_path.c_str(), fileType(), 'w');
            m_writer->saveFileInfo(options);
            m_fileBegun = true;
        }
        m_writer->savePageInfo(convertToIMAGEINFO(*info), options);
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

void Filing::process(Img* strip) {
    try {
        if (m_writer == nullptr)
            throw std::logic_error("no file is open");
        m_writer->saveStrip(*strip);
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

void Filing::squeeze(Img* img) {
    try {
        if (m_writer == nullptr)
            throw std::logic_error("no file is open");
        if (!img->isEmpty())
            m_writer->saveStrip(*img);
        m_writer->savePageFooter();
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

bool Filing::getInfo(PixvoT_CommonT* param) const {
    if (param == nullptr || param->type != PixvoT_TypeFiling)
        return false;
    PixvoT_FilingT& filing = param->filing;
    std::memset(filing.path, 0, sizeof filing.path);
    std::memcpy(filing.path, m_path.data(), std::min(m_path.size(), sizeof filing.path - 1));
    filing.fileformat = m_fileformat;
    std::memset(filing.option, 0, sizeof filing.option);
    std::memcpy(filing.option, m_option.data(), std::min(m_option.size(), sizeof filing.option - 1));
    return true;
}

void Filing::terminate(bool abort) {
    if (m_writer == nullptr)
        return;
    FileIO* writer = m_writer;
    m_writer = nullptr;
    const bool begun = m_fileBegun;
    m_fileBegun = false;
    try {
        writer->saveEnd();
        // Abandoning drops the file at the step's path; a writer made for an earlier path keeps its file.
        // A file whose header could not be written is never kept.
        if ((abort && writer->path() == m_path) || !begun)
            writer->abandon();
        // Here the file takes its path; one that cannot fails the page.
        writer->close();
    } catch (...) {
        writer->release();
        throw;
    }
    writer->release();
}
