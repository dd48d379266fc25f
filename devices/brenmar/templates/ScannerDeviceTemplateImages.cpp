// The first generation's bitmaps: the scan lines a read brought become each side's DIB, with the
// shading compensation, the lit part of the sensor, line doubling, the horizontal brightness
// compensation of the Lq205, the crops and the DIB getters.

#include "Lq200.h"
#include "Lq205.h"

#include "EdgesAndLight.h"
#include "HostFields.h"

#include <algorithm>
#include <cstring>

namespace fg = brm::first;
using brm::host::Get16;
using brm::host::Get32;

// ---- Template ------------------------------------------------------------------------------------

ScannerDeviceTemplate::ReadLines ScannerDeviceTemplate::LinesOf(int side, unsigned size) const {
    ReadLines r;
    const int auxiliary = (StatusWord(0) & 0x100) != 0 ? 1 : 0;
    const unsigned s = side != 0 ? 1 : 0;
    const uint8_t* e = records.channel[s == 0 ? (auxiliary != 0 ? fg::kAuxFront : fg::kFront)
                                              : (auxiliary != 0 ? fg::kAuxRear : fg::kRear)]
                           .data();
    r.start = Get32(e, fg::ch::kFirstPixel);
    r.end = Get32(e, fg::ch::kEndPixel);
    r.half = resolution == 100;
    const unsigned x = YPixelSize(side, auxiliary);
    unsigned buffer = 0;
    ImageSize(x, StatusWord(6), &r.lineBytes, &buffer);
    r.pixels = r.half ? x / 2 : x;
    r.lines = r.lineBytes != 0 ? size / r.lineBytes : 0;
    return r;
}

int ScannerDeviceTemplate::GetImageFront(unsigned char* buffer, unsigned size, unsigned lineFactor) {
    return buffer != nullptr ? BuildImage(0, buffer, size, lineFactor) : 0;
}

int ScannerDeviceTemplate::GetImageRear(unsigned char* buffer, unsigned size, unsigned lineFactor) {
    return buffer != nullptr ? BuildImage(1, buffer, size, lineFactor) : 0;
}

void ScannerDeviceTemplate::CropAndNotify(bool front, bool rear) {
    if (settings.cropEnable == 0 || cropDone != 0)
        return;
    if (front && rear) {
        CropFrontAndRear();
        cropDone = 1;
        NotifyFrontImageReady();
        NotifyRearImageReady();
    } else if (front) {
        CropFrontOnly();
        cropDone = 1;
        NotifyFrontImageReady();
    } else if (rear) {
        CropRearOnly();
        cropDone = 1;
        NotifyRearImageReady();
    }
}

// The DIB when the side is ready and cropped; otherwise, without events, after reading what the
// scanner holds.
unsigned char* ScannerDeviceTemplate::ReadyDIB(int side) {
    auto ready = [&] { return (side == 0 ? frontImageReady : rearImageReady) != 0 && cropDone != 0; };
    if (ready())
        return GetDIBPtr(side);
    if (eventsEnabled == 0 && ReadStatus() != 0 && (StatusWord(3) & 4) != 0 && GetImages() != 0 && ready())
        return GetDIBPtr(side);
    return nullptr;
}

unsigned char* ScannerDeviceTemplate::GetFrontDIBPtr() { return ReadyDIB(0); }

unsigned char* ScannerDeviceTemplate::GetRearDIBPtr() { return ReadyDIB(1); }

namespace {

// 0-based form of the host unit's 1-based edge.
unsigned LowerEdge(const uint8_t* white, const uint8_t* black) {
    return brm::host::GetLowerEdgePosition(white, black) - 1;
}

// Each of `lines` lines of `lineBytes` written `factor` times in a row, from the last line back so
// that nothing is overwritten before it is copied.
void DoubleLines(unsigned char* buffer, unsigned lines, unsigned lineBytes, unsigned factor) {
    for (unsigned i = lines; i-- > 0;)
        for (unsigned k = factor; k-- > 0;)
            if (size_t(i) * factor + k != i)
                std::memmove(buffer + (size_t(i) * factor + k) * lineBytes, buffer + size_t(i) * lineBytes,
                             lineBytes);
}

} // namespace

// ---- Lq200 ---------------------------------------------------------------------------------------

unsigned Lq200::GetLowerEdgePosition(int side) const {
    const unsigned s = side != 0 ? 1 : 0;
    return LowerEdge(records.profile[2 * s].data(), records.profile[2 * s + 1].data());
}

int Lq200::BuildImage(int side, unsigned char* buffer, unsigned size, unsigned) {
    const unsigned s = side != 0 ? 1 : 0;
    const ReadLines r = LinesOf(side, size);
    brm::CPICLoadScanLines& l = *lines[s];
    l.m_lines = buffer;
    l.m_width = int(r.pixels);
    l.m_lineCount = int(r.lines);
    l.m_stride = int(r.lineBytes);
    l.m_bitsPerPixel = int(bitsPerPixel[s]);
    l.m_bitmapWords[0] = int(dpi[s]);
    const int compensated = onBoard != 0 ? 1 : l.Compensate(1, r.half ? 1 : 0, r.start, r.end);
    const int first = int(GetLowerEdgePosition(side) / (r.half ? 2 : 1)) + 1;
    const int built = l.CreateDIB(1, first, 0);
    l.m_lines = nullptr;
    if (built == 0 || l.GetDIB() == nullptr)
        return 0;
    (s == 0 ? frontImageReady : rearImageReady) = 1;
    return compensated;
}

unsigned char* Lq200::GetDIBPtr(int side) { return lines[side != 0 ? 1 : 0]->GetDIB(); }

namespace {

// The Lq200 keeps its bitmap in the builder itself, so its crop searches it there.
bool Lq200Border(brm::CImageCropping& search, brm::CPICLoadScanLines& l, unsigned dpi, unsigned* border) {
    if (l.GetDIB() == nullptr)
        return false;
    const unsigned colours = l.NumColors();
    const unsigned bits = colours == 2 ? 1 : colours == 256 ? 8 : 4;
    const unsigned pelsPerMetre = dpi * 10000 / 254;
    *border = search.FindUpperBorder(l.FindBits(), unsigned(l.Width()), unsigned(l.Height()), pelsPerMetre,
                                     pelsPerMetre, bits, l.WidthBytes());
    return true;
}

void Lq200Cut(brm::CPICLoadScanLines& l, unsigned border) {
    if (l.GetDIB() != nullptr)
        l.ExtractArea(0, 0, 0, int(std::min<unsigned>(border, 0x7FFFFFFF)));
}

} // namespace

void Lq200::CropFrontAndRear() {
    unsigned front = 0, rear = 0;
    const bool searchedFront = Lq200Border(frontCrop, *lines[0], dpi[0], &front);
    const bool searchedRear = Lq200Border(rearCrop, *lines[1], dpi[1], &rear);
    if (!searchedFront && !searchedRear)
        return;
    Lq200Cut(*lines[0], std::max(front, rear));
    Lq200Cut(*lines[1], std::max(front, rear));
}

void Lq200::CropFrontOnly() {
    unsigned border = 0;
    if (Lq200Border(frontCrop, *lines[0], dpi[0], &border))
        Lq200Cut(*lines[0], border);
}

void Lq200::CropRearOnly() {
    unsigned border = 0;
    if (Lq200Border(rearCrop, *lines[1], dpi[1], &border))
        Lq200Cut(*lines[1], border);
}

// ---- Lq205 ---------------------------------------------------------------------------------------

unsigned Lq205::GetLowerEdgePosition(int side, int colour) const {
    const unsigned s = side != 0 ? 1 : 0;
    if (colour == 0)
        return LowerEdge(records.profile[2 * s].data(), records.profile[2 * s + 1].data());
    unsigned edge = 32;
    for (unsigned c = 0; c < 3; ++c)
        edge = std::min(edge, LowerEdge(colourProfiles[6 * s + 2 * c].data(),
                                        colourProfiles[6 * s + 2 * c + 1].data()));
    return edge;
}

int Lq205::BuildImage(int side, unsigned char* buffer, unsigned size, unsigned lineFactor) {
    const unsigned s = side != 0 ? 1 : 0;
    const ReadLines r = LinesOf(side, size);
    const unsigned factor = std::max(lineFactor, 1u);
    if (factor > 1)
        DoubleLines(buffer, r.lines, r.lineBytes, factor);
    brm::CLoadScanLines& l = *lines[s];
    l.m_lines = buffer;
    l.m_kind = int(sideMode[s]);
    l.m_width = int(r.pixels);
    l.m_lineCount = int(r.lines * factor);
    l.m_stride = int(r.lineBytes);
    l.m_bitsPerPixel = int(bitsPerPixel[s]);
    l.m_bitmapWord1 = int(dpi[s]);
    const bool colour = greyValue == 3;
    const unsigned topDown = (Get16(records.sensor[s].data(), fg::sn::kWord) >> 3) & 1u;
    const int compensated = onBoard != 0 ? 1 : l.Compensate(int(topDown), r.half ? 1 : 0, r.start, r.end, 0);
    const unsigned lower = GetLowerEdgePosition(side, colour ? 1 : 0);
    const int built = l.CLSCreateDIB(1, int(r.half ? (lower + 1) / 2 + 1 : lower + 1), 0);
    l.m_lines = nullptr;
    if (built == 0 || l.CLSGetDIB() == nullptr)
        return 0;
    double slope = double(Get16(records.sensor[s].data(), fg::sn::kDrop)) / 1000000.0;
    if (r.half && !colour)
        slope *= 2;
    ImgXCompensation(l.CLSFindBits(), unsigned(l.CLSWidth()), unsigned(l.CLSHeight()), l.CLSWidthBytes(),
                     unsigned(l.CLSBitPerPixel()), slope, s == 0 ? 1 : 0);
    (s == 0 ? frontImageReady : rearImageReady) = 1;
    return compensated;
}

unsigned char* Lq205::GetDIBPtr(int side) { return lines[side != 0 ? 1 : 0]->CLSGetDIB(); }

namespace {

brm::host::CropImage CropOf(brm::CLoadScanLines& l, unsigned dpi) {
    return brm::host::CropImage{&l, dpi, unsigned(l.CLSGetDIB() != nullptr ? std::max(l.CLSBitPerPixel(), 0) : 0)};
}

} // namespace

void Lq205::CropFrontAndRear() {
    brm::host::CropFrontAndRear(frontCrop, rearCrop, CropOf(*lines[0], dpi[0]), nullptr, CropOf(*lines[1], dpi[1]));
}

void Lq205::CropFrontOnly() { brm::host::CropFrontOnly(frontCrop, CropOf(*lines[0], dpi[0]), nullptr); }

void Lq205::CropRearOnly() { brm::host::CropRearOnly(rearCrop, CropOf(*lines[1], dpi[1])); }
