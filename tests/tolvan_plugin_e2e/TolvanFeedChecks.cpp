#include "TolvanFeedChecks.h"

#include "ZuvuvAVIZ/TIFF_FileReader.h"
#include "ZuvuvAVIZ/ZuvuvAvizValidator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace pellix::test::tolvan {

std::string Dump(const DeviceParameters& p) {
    std::ostringstream out;
    out << "bMICREnable " << p.bMICREnable << "\nnMICRFont " << p.nMICRFont << "\nbMICRSaveSamples "
        << p.bMICRSaveSamples << "\nnMICRSpaces " << p.nMICRSpaces << "\ncRejectSymbol " << int(p.cRejectSymbol)
        << "\nnReserved " << p.nReserved << "\nbReserved " << p.bReserved << "\n";
    const std::pair<const char*, const _ImageProperties*> images[] = {{"Front1", &p.ImagePropertiesFront1},
                                                                      {"Front2", &p.ImagePropertiesFront2},
                                                                      {"Rear1", &p.ImagePropertiesRear1},
                                                                      {"Rear2", &p.ImagePropertiesRear2}};
    for (const auto& [name, i] : images)
        out << name << " Format " << i->Format << " Paging " << i->Paging << " Resolution " << i->Resolution
            << " ColorDepth " << i->ColorDepth << " Threshold " << i->Threshold << "\n";
    for (int n = 0; n < 10; ++n) {
        const SNIPPET_PROPERTIES& s = p.SnippetProperties[n];
        out << "Snippet" << n << " Enable " << s.Enable << " Front " << s.Front << " X " << s.Properties.Xposition
            << " Y " << s.Properties.Yposition << " W " << s.Properties.Width << " H " << s.Properties.Height
            << " Orientation " << s.Properties.Orientation << " Color " << s.Properties.Color << " Compression "
            << s.Properties.Compression << " Millimeters " << s.Properties.Millimeters << "\n";
    }
    out << "bPrintEnable " << p.bPrintEnable << "\nbOneDoc " << p.bOneDoc << "\nnFeedingMode " << p.nFeedingMode
        << "\n";
    return out.str();
}

_ImageProperties Image(uint32_t format, uint32_t resolution, uint32_t depth, uint32_t threshold, uint32_t paging) {
    return _ImageProperties{format, paging, resolution, depth, threshold};
}

const Options Imaging = {{"OptionalDevices", "NeedImaging", "true"}};

Options With(Options base, const Options& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

size_t Find(const std::vector<std::string>& lines, const std::string& prefix, size_t from) {
    for (size_t i = from; i < lines.size(); ++i) {
        if (lines[i].rfind(prefix, 0) == 0)
            return i;
    }
    return std::string::npos;
}

size_t CountOf(const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

tiff::Decoded DeliveredBitonal(uint32_t document) {
    tiff::LibtiffPage page;
    page.image = tiff::MakeCheckLikeImage(320, 144, document);
    tiff::Decoded decoded;
    std::string error;
    EXPECT_TRUE(tiff::DecodeWithLibtiff(tiff::WriteWithLibtiff({page}), 0, decoded, error)) << error;
    return decoded;
}

Bytes DeliveredJpeg(uint32_t document, int components) {
    tiff::JpegOptions options;
    options.width = 64 + 8 * (document % 4);
    options.height = 32;
    options.components = components;
    return tiff::MakeJpeg(options);
}

void ExpectStrictBitonal(const Bytes& file, uint32_t document) {
    ASSERT_FALSE(file.empty());
    TIFF_FileReader reader;
    ASSERT_TRUE(reader.Read(file.data(), static_cast<int>(file.size())));
    ZuvuvAvizValidator validator;
    ASSERT_TRUE(validator.Use(&reader));
    EXPECT_TRUE(validator.IsTTCompatible()) << "document " << document;
    tiff::Decoded decoded;
    std::string error;
    ASSERT_TRUE(tiff::DecodeWithLibtiff(file, 0, decoded, error)) << error;
    EXPECT_TRUE(decoded == DeliveredBitonal(document)) << "the pixels as delivered";
}

void ExpectWrappedJpeg(const Bytes& file, uint32_t document, int components, int samples) {
    tiff::LibtiffTags tags;
    std::string error;
    ASSERT_TRUE(tiff::ReadTagsWithLibtiff(file, tags, error)) << error;
    EXPECT_EQ(tags.compression, 6);
    EXPECT_EQ(tags.samplesPerPixel, samples);
    EXPECT_EQ(tags.bitsPerSample, 8);
    const Bytes jpeg = DeliveredJpeg(document, components);
    EXPECT_NE(std::search(file.begin(), file.end(), jpeg.begin(), jpeg.end()), file.end()) << "the JPEG stream unchanged";
    EXPECT_EQ(tags.stripByteCounts, std::vector<uint64_t>{jpeg.size()});
}

void ExpectWrappedGrey(const Bytes& file, uint32_t document) { ExpectWrappedJpeg(file, document, 1, 1); }

void ExpectEveryRecordFreedOnce(StandInControl& control) {
    ASSERT_EQ(control.WaitIdle(10000), 1);
    int handedOut = 0, freed = 0, bad = 0;
    control.FreeStats(&handedOut, &freed, &bad);
    EXPECT_GT(handedOut, 0);
    EXPECT_EQ(freed, handedOut);
    EXPECT_EQ(bad, 0);
}

} // namespace pellix::test::tolvan
