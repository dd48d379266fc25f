#include "PixvoFilter.h"

#include "PixvoImage.h"
#include "PixvoParser.h"
#include "util/Logger.h"

#include <algorithm>
#include <new>
#include <stdexcept>


PixvoFilter* PixvoFilter::newPixvoFilter(int type) {
    IP* ip = nullptr;
    try {
        ip = IP::newIP(type);
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
    PixvoFilter* node = new (std::nothrow) PixvoFilter(ip);
    if (node == nullptr) {
        PIXVO_ERROR("no memory");
        delete ip;
        throw std::bad_alloc();
    }
    return node;
}

PixvoFilter::~PixvoFilter() { delete m_ip; }

template <typename F> void PixvoFilter::loopIPFunc(F&& func) const {
    try {
        for (const PixvoFilter* node = this; node != nullptr;
             node = node->m_children.empty() ? nullptr : node->m_children.front())
            func(node->m_ip);
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

PixvoFilter* PixvoFilter::last() {
    PixvoFilter* node = this;
    while (!node->m_children.empty())
        node = node->m_children.front();
    return node;
}

bool PixvoFilter::attachAsChild(PixvoT_Filter* child) {
    if (child == nullptr) {
        PIXVO_ERROR("child is NULL");
        return false;
    }
    PixvoFilter* node = dynamic_cast<PixvoFilter*>(child);
    if (node == nullptr) {
        PIXVO_ERROR("child is not valid Filter class");
        return false;
    }
    // A second parent would release the node twice; a node above this one would close a loop.
    if (node->m_parent != nullptr) {
        PIXVO_ERROR("child is attached already");
        return false;
    }
    for (const PixvoFilter* above = this; above != nullptr; above = above->m_parent)
        if (above == node) {
            PIXVO_ERROR("child is already in this chain");
            return false;
        }
    try {
        m_children.push_back(node);
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        return false;
    }
    node->m_parent = this;
    return true;
}

void PixvoFilter::terminateAll(bool abort) {
    loopIPFunc([abort](IP* ip) { ip->terminateInterface(abort); });
}

void PixvoFilter::release() {
    try {
        terminateAll(false);
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
    }
    while (!m_children.empty()) {
        PixvoFilter* child = m_children.back();
        m_children.pop_back();
        child->m_parent = nullptr;
        child->release();
    }
    // A child released on its own leaves its parent's list.
    if (m_parent != nullptr) {
        std::vector<PixvoFilter*>& siblings = m_parent->m_children;
        if (auto place = std::find(siblings.begin(), siblings.end(), this); place != siblings.end())
            siblings.erase(place);
        m_parent = nullptr;
    }
    delete this;
}

bool PixvoFilter::setInfo(PixvoT_CommonT* param) {
    try {
        if (param == nullptr) {
            PIXVO_ERROR("param is NULL.");
            throw std::invalid_argument("param is NULL");
        }
        loopIPFunc([param](IP* ip) { ip->setInfoInterface(param); });
        return true;
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        return false;
    }
}

bool PixvoFilter::init(PixvoT_ImgT* info) {
    try {
        loopIPFunc([info](IP* ip) { ip->initializeInterface(info); });
        return true;
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        return false;
    }
}

bool PixvoFilter::page(Pixvo_Image** image) {
    if (image == nullptr || *image == nullptr) {
        PIXVO_ERROR("img is NULL");
        return false;
    }
    PixvoFilter* collector = nullptr;
    try {
        collector = newPixvoFilter(PixvoT_TypeSplice);
        if (!last()->attachAsChild(collector))
            throw std::runtime_error("attachAsChild() return false");
    } catch (const std::exception& e) {
        if (collector != nullptr)
            collector->release();
        PIXVO_ERROR("%s", e.what());
        return false;
    }
    PixvoT_ImgT info{};
    try {
        PixvoParam::setImgT(&info, *image);
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        return false;
    }
    if (!init(&info)) {
        PIXVO_ERROR("init() return false");
        return false;
    }
    if (!execute(image)) {
        PIXVO_ERROR("execute() return false");
        return false;
    }
    if (*image != nullptr)
        (*image)->release();
    *image = nullptr;
    *image = end();
    if (*image == nullptr) {
        PIXVO_ERROR("end() return false");
        return false;
    }
    return true;
}

void PixvoFilter::processPage(Pixvo_Image** image, bool& consumed) {
    PixvoImage* input = static_cast<PixvoImage*>(*image);
    Img strip;
    {
        const Img::tagIMAGEINFO info = input->getInfo();
        strip = input->getStrip(0, info.height);
        input->endStrip();
    }
    input->release();
    *image = nullptr;
    consumed = true;
    loopIPFunc([&strip](IP* ip) {
        if (!strip.isEmpty())
            ip->processInterface(&strip);
    });
    *image = PixvoImageMem::newPixvoImageMem(strip);
}

bool PixvoFilter::execute(Pixvo_Image** image) {
    if (image == nullptr || *image == nullptr) {
        PIXVO_ERROR("img is NULL");
        return false;
    }
    // An image the pipeline did not make: refused here, so no failure leaves the library.
    if (dynamic_cast<PixvoImage*>(*image) == nullptr) {
        PIXVO_ERROR("Unsupported");
        return false;
    }
    bool consumed = false;
    try {
        processPage(image, consumed);
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        if (consumed)
            *image = nullptr;
        return false;
    }
    return true;
}

Pixvo_Image* PixvoFilter::end() {
    try {
        Img buffer;
        loopIPFunc([&buffer](IP* ip) { ip->squeezeInterface(&buffer); });
        return PixvoImageMem::newPixvoImageMem(buffer);
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        return nullptr;
    }
}

bool PixvoFilter::getInfo(PixvoT_CommonT* param) const {
    bool answered = false;
    try {
        loopIPFunc([param, &answered](IP* ip) {
            if (ip->getInfoInterface(param))
                answered = true;
        });
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        return false;
    }
    return answered;
}

bool PixvoFilter::finish() {
    try {
        terminateAll(false);
        return true;
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        return false;
    }
}

void PixvoFilter::abort() {
    try {
        terminateAll(true);
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
    }
}
