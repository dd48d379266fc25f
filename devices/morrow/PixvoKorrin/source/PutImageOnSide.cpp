// The side-by-side step.
#include "PixvoKorrin/PutImageOnSide.h"

#include "StepRecord.h"
#include <algorithm>
#include <cstring>

namespace Mrl::Pixvo {

namespace {

using Form = CPutImageOnSide::SideForm;

long linesOf(const CImg& image) { return image.isNull() ? 0 : image.getHeight(); }

Form formOf(const CImg& i) {
    return {true, i.getWidth(), i.getSync(), i.getBps(), i.getSpp(), i.getXResolution(), i.getYResolution(),
            i.getRGBOrder()};
}

bool sameForm(const Form& a, const Form& b) {
    return a.bps == b.bps && a.spp == b.spp && a.order == b.order && a.xResolution == b.xResolution &&
           a.yResolution == b.yResolution;
}

// One side: the lines kept from the last strip, then the lines of its image.
struct Side {
    CImg* image;
    CImg* leftover;
    Form form{};

    long lines() const { return linesOf(*leftover) + linesOf(*image); }
    Form seen() const { return formOf(image->isNull() ? *leftover : *image); }
    bool consistent() const {
        if (image->isNull() || leftover->isNull())
            return true;
        const Form a = formOf(*image), b = formOf(*leftover);
        return a.width == b.width && a.sync == b.sync && sameForm(a, b);
    }
    // Stored rows per line: three plane rows for three samples in line order.
    long rows() const { return form.spp == 3 && form.order == Mrl::PLANE_ORDER ? 3 : 1; }
    // Row r (plane) of the next line not yet taken, or null when the side is used up.
    const unsigned char* row(long line, long r) const {
        const long kept = linesOf(*leftover);
        const CImg& from = line < kept ? *leftover : *image;
        const long y = line < kept ? line : line - kept;
        if (from.isNull() || y >= from.getHeight())
            return nullptr;
        return from.getImage() + (y * rows() + r) * from.getSync();
    }
};

} // namespace

long CPutImageOnSide::setInfoMiddle(CImg&, void* info) {
    return readRecord(info, m_info) ? RTN_OK : RTN_PAR;
}

void CPutImageOnSide::forget() {
    for (int k = 0; k < 2; ++k) {
        m_leftover[k].deleteImg();
        m_form[k] = SideForm{};
    }
}

long CPutImageOnSide::setInfo(CImg& image, void* info) {
    forget();
    return setInfoMiddle(image, info);
}

long CPutImageOnSide::IP(CImg& page) {
    const long result = PutImageOnSide(page, true);
    forget();
    return result;
}

long CPutImageOnSide::PutImageOnSide(CImg& image, bool tall) {
    if (m_info.pOther == nullptr || m_info.pOther == &image)
        return RTN_PAR;
    CImg& other = *m_info.pOther;
    Side left{m_info.bStepImageLeft ? &image : &other, &m_leftover[0]};
    Side right{m_info.bStepImageLeft ? &other : &image, &m_leftover[1]};
    Side* sides[2] = {&left, &right};
    for (int k = 0; k < 2; ++k)
        if (sides[k]->lines() != 0)
            m_form[k] = sides[k]->seen();

    // A side with nothing yet: the other side's lines wait for it. On a page or a last strip nothing
    // comes later, so they come out beside the empty side's part instead.
    for (auto [empty, waiting] : {std::pair{&left, &right}, std::pair{&right, &left}}) {
        if (empty->lines() != 0)
            continue;
        if (tall && waiting->lines() != 0)
            break;
        if (!waiting->leftover->appendImg(*waiting->image))
            return RTN_PAR;
        waiting->image->deleteImg();
        return RTN_OK;
    }

    for (int k = 0; k < 2; ++k) {
        if (m_form[k].known)
            sides[k]->form = m_form[k];
        else {
            // Never seen on this page: no width, the other side's form.
            sides[k]->form = m_form[1 - k];
            sides[k]->form.width = sides[k]->form.sync = 0;
        }
    }
    if (!left.consistent() || !right.consistent() || !sameForm(left.form, right.form))
        return RTN_PAR;
    const Form& form = left.form;
    const long leftWidth = left.form.width, rightWidth = right.form.width;
    long width = 0;
    if (__builtin_add_overflow(leftWidth, rightWidth, &width))
        return RTN_PAR;
    const long height = tall ? std::max(left.lines(), right.lines()) : std::min(left.lines(), right.lines());

    const long samples = form.order == Mrl::PIXEL_ORDER ? form.spp : 1;
    long bits = 0;
    if (__builtin_mul_overflow(form.bps * samples, width, &bits) || bits > (1L << 60))
        return RTN_PAR;
    const long align = m_info.nAlign == 1 ? 1 : 4;
    const long sync = ((bits + 7) / 8 + align - 1) / align * align;
    CImg joined;
    if (!joined.createImg(0, 0, width, height, sync, form.bps, form.spp, form.order, form.xResolution,
                          form.yResolution))
        return RTN_PAR;
    if (joined.isNull())
        return RTN_MEMORY;

    if (m_info.pShadingA != nullptr) {
        if (form.bps != 8)
            return RTN_NOT_SUPPORTED;
        CIPBase* leftShading = m_info.bStepImageLeft ? m_info.pShadingA : m_info.pShadingB;
        CIPBase* rightShading = m_info.bStepImageLeft ? m_info.pShadingB : m_info.pShadingA;
        auto* leftPainter = dynamic_cast<CPlatenPainter*>(leftShading);
        auto* rightPainter = dynamic_cast<CPlatenPainter*>(rightShading);
        // Each part gets its own side's platen: the painter paints outside the rectangle it is given.
        // A page of planes would be rebuilt by the painter in pixel order, so it stays unpainted.
        if (leftPainter != nullptr && rightPainter != nullptr && left.rows() == 1) {
            long r = leftPainter->fixPlatenImage(joined, leftWidth, 0, width, height);
            if (r == RTN_OK)
                r = rightPainter->fixPlatenImage(joined, 0, 0, leftWidth, height);
            if (r != RTN_OK)
                return r;
            if (joined.getSync() != sync || joined.getRGBOrder() != form.order || joined.isNull())
                return RTN_PAR;
        }
    }
    if (form.bps == 1)
        return RTN_NOT_SUPPORTED;
    if (form.bps != 8)
        return RTN_STATE;

    const long rows = left.rows();
    const long leftBytes = rows == 3 ? leftWidth : leftWidth * form.spp;
    const long rightBytes = rows == 3 ? rightWidth : rightWidth * form.spp;
    for (long y = 0; y < height; ++y) {
        for (long r = 0; r < rows; ++r) {
            unsigned char* target = joined.getImage() + (y * rows + r) * sync;
            if (const unsigned char* s = left.row(y, r))
                std::memcpy(target, s, static_cast<size_t>(leftBytes));
            if (const unsigned char* s = right.row(y, r))
                std::memcpy(target + leftBytes, s, static_cast<size_t>(rightBytes));
        }
    }

    // What a side could not pair becomes its new leftover.
    CImg kept[2];
    for (int k = 0; k < 2; ++k) {
        const Side& side = *sides[k];
        const long rest = side.lines() - std::min(height, side.lines());
        if (rest == 0)
            continue;
        const Form& f = side.form;
        if (!kept[k].createImg(0, 0, f.width, rest, f.sync, f.bps, f.spp, f.order, f.xResolution, f.yResolution))
            return RTN_STATE;
        if (kept[k].isNull())
            return RTN_MEMORY;
        for (long y = 0; y < rest; ++y)
            for (long r = 0; r < rows; ++r)
                std::memcpy(kept[k].getImage() + (y * rows + r) * f.sync, side.row(height + y, r),
                            static_cast<size_t>(f.sync));
    }
    m_leftover[0].attachImg(kept[0]);
    m_leftover[1].attachImg(kept[1]);
    image.attachImg(joined);
    return RTN_OK;
}

void CPutImageOnSide::MemBitCpy(unsigned char* destination, long bitOffset, const unsigned char* source,
                                long bitCount) {
    for (long i = 0; i < bitCount; ++i) {
        const long to = bitOffset + i;
        const unsigned char mask = static_cast<unsigned char>(0x80u >> (to % 8));
        if (source[i / 8] & (0x80u >> (i % 8)))
            destination[to / 8] |= mask;
        else
            destination[to / 8] &= static_cast<unsigned char>(~mask);
    }
}

namespace {

void setBits(unsigned char* buffer, long bitOffset, long bitCount, bool on) {
    long at = bitOffset, left = bitCount;
    auto one = [&](long bit) {
        const unsigned char mask = static_cast<unsigned char>(0x80u >> (bit % 8));
        buffer[bit / 8] = on ? static_cast<unsigned char>(buffer[bit / 8] | mask)
                             : static_cast<unsigned char>(buffer[bit / 8] & ~mask);
    };
    for (; left > 0 && at % 8 != 0; ++at, --left)
        one(at);
    if (left >= 8) {
        std::memset(buffer + at / 8, on ? 0xFF : 0x00, static_cast<size_t>(left / 8));
        at += left / 8 * 8;
        left %= 8;
    }
    for (; left > 0; ++at, --left)
        one(at);
}

} // namespace

void CPutImageOnSide::MemBitOn(unsigned char* buffer, long bitOffset, long bitCount) {
    setBits(buffer, bitOffset, bitCount, true);
}

void CPutImageOnSide::MemBitOff(unsigned char* buffer, long bitOffset, long bitCount) {
    setBits(buffer, bitOffset, bitCount, false);
}

} // namespace Mrl::Pixvo
