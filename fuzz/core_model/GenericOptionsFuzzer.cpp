// A generic options file of any content read against a transport of any shape. Whatever the file
// holds, the options stay within the tables and within what the transport offers: OCR lines and
// images within their counts, stored images within the storable count, pocket groups that share or
// step up their numbers, a reject pocket from the three sources, and stages only where asked.
//
// The input: eleven bytes describing the transport, then the file's bytes.

#include "GenericOptions.h"
#include "IniFile/IniFile.h"
#include "SorterInfo.h"

#include "FuzzFile.h"
#include "FuzzInput.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "generic options invariant broken: %s\n", what);
        std::abort();
    }
}

SorterInfo Transport(FuzzInput& in) {
    SorterInfo s;
    const uint8_t devices = in.Byte();
    const uint8_t more = in.Byte();
    s.SetMicrEncoderPresent(FontE13B, devices & 1);
    s.SetFrontEndorserPresent(4, devices & 2, more & 1, more & 2, 40, false, false, false, false, false,
                              SorterInfo::Capable, SorterInfo::IncrementNone, SorterInfo::Capable, SorterInfo::Capable,
                              SorterInfo::Capable);
    s.SetRearEndorserPresent(2, devices & 4, more & 4, more & 8, 40, false, false, false, false, false,
                             SorterInfo::Capable, SorterInfo::IncrementNone, SorterInfo::Capable, SorterInfo::Capable,
                             SorterInfo::Capable);
    s.SetFrontStampPresent(devices & 8);
    s.SetRearStampPresent(devices & 16);
    s.SetFrontStampInfo(static_cast<StampTypes>(more >> 4 & 3), static_cast<PositionTypes>(more >> 6 & 3));
    s.SetRearStampInfo(static_cast<StampTypes>(more >> 6 & 3), static_cast<PositionTypes>(more >> 4 & 3));
    s.SetMicrofilmerPresent(40, devices & 32);
    s.SetDoubleDocDetectionPresent(devices & 64);
    s.SetCanSetImageRootDir(devices & 128);

    for (int n = in.Byte() % 13; n > 0; --n)
        s.AddOcrReaderInfo("OCRA", false);
    const uint8_t images = in.Byte();
    for (int n = images % 12; n > 0; --n)
        s.AddFrontImageInfo(n, ImageColorTypeBitonal, "200", "TIFF", SorterInfo::ImagePortionFullImage,
                            LocationUpstream, SorterInfo::UVTypeUnknown);
    for (int n = images / 12 % 12; n > 0; --n)
        s.AddRearImageInfo(n, ImageColorTypeGrayscale, "200", "JPEG", SorterInfo::ImagePortionFullImage,
                           LocationUpstream, SorterInfo::UVTypeUnknown);
    const uint8_t storable = in.Byte();
    s.SetMaxStorableImages(storable % 16 - 2, storable / 16 - 2);

    const uint8_t events = in.Byte();
    s.SetImageAvailableDuringOutputEvent(events & 1, events & 2);
    s.SetIQAAvailableDuringOutputEvent(events & 4);
    s.SetIQAAvailableDuringPocketEvent(events & 8);
    s.SetMarletAvailableDuringOutputEvent(events & 16);
    s.SetMarletAvailableDuringPocketEvent(events & 32);
    s.SetAllowAutoHandPocket(events & 64);
    s.SetPocketCount(static_cast<int8_t>(in.Byte()));
    s.SetHardwareRejectPocket(static_cast<int8_t>(in.Byte()));
    if (in.Byte() & 1)
        s.SetPocketCount(1000);
    in.Byte();
    in.Byte();
    return s;
}

void CheckImages(const GenericOptions& o, bool front, int32_t transportCount, int32_t storable) {
    const int32_t count = front ? o.GetFrontImageCount() : o.GetRearImageCount();
    Check(count >= 0 && count <= transportCount && count <= GenericOptions::MaxImagesPerSide,
          "images within the transport's count");
    int32_t stored = 0;
    int32_t previous = 0;
    for (int32_t i = 1; i <= count + 1; ++i) {
        GenericOptions::ImageInfo image;
        const bool found = front ? o.GetFrontImageInfo(i, image) : o.GetRearImageInfo(i, image);
        if (i > count) {
            Check(!found && !image.needed && image.storage == -1, "no image past the count");
            break;
        }
        Check(found && image.needed, "every listed image is needed");
        Check(image.imageNumber > previous && image.imageNumber <= transportCount, "images listed in order");
        previous = image.imageNumber;
        const int32_t first = front ? 0 : 2;
        Check(image.storage == -1 || image.storage == first || image.storage == first + 1, "a storage of its side");
        stored += image.storage >= 0 ? 1 : 0;
    }
    Check(stored <= std::max(storable, 0), "stored images within the storable count");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    SorterInfo sorter = Transport(in);

    const std::string& path = FuzzFilePath("generic-options");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    if (size > in.at)
        std::fwrite(data + in.at, 1, size - in.at, file);
    std::fclose(file);

    QDR::IniFile::IniFile ini(path);
    GenericOptions options;
    Check(options.Read(ini, sorter), "reading always succeeds");

    Check(!options.NeedMicrEncoder() || sorter.GetMicrEncoderPresent(), "an encoder only where there is one");
    Check(!options.NeedFrontEndorser() || sorter.GetFrontEndorserPresent(), "an endorser only where there is one");
    Check(!options.NeedRearEndorser() || sorter.GetRearEndorserPresent(), "an endorser only where there is one");
    for (int32_t mode : {options.GetFrontEndorserEmulatedMode(), options.GetRearEndorserEmulatedMode()})
        Check(mode == -1 || (mode >= 1 && mode <= 3), "an emulated mode is an endorse mode or none");

    int32_t needed = 0;
    for (int line = 0; line <= GenericOptions::MaxOcrLines + 2; ++line) {
        GenericOptions::OcrLineInfo info;
        const bool found = options.GetOcrLineInfo(line, info);
        Check(found == (line >= 1 && line <= sorter.GetOcrReaderCount() && options.NeedOcr()),
              "OCR lines up to the transport's readers");
        needed += found && info.needed ? 1 : 0;
    }
    Check(needed == options.GetOcrLineCount(), "the OCR line count counts the needed lines");

    int32_t maxFront = 0, maxRear = 0;
    sorter.GetMaxStorableImages(maxFront, maxRear);
    CheckImages(options, true, sorter.GetFrontImageCount(), maxFront);
    CheckImages(options, false, sorter.GetRearImageCount(), maxRear);

    const int32_t pockets = options.GetPocketCount();
    Check(pockets == sorter.GetPocketCount(), "the pocket count is the transport's");
    if (options.NeedPocketGroups() && options.PocketGroupsValid()) {
        int32_t previous = 0;
        for (int32_t i = 1; i <= std::min(pockets, GenericOptions::MaxPocketEntries); ++i) {
            GenericOptions::PocketInfo pocket;
            Check(options.GetPocketInfo(i, pocket), "every pocket has an entry");
            Check(pocket.name.size() <= 2 || pocket.name == std::to_string(i), "names are cut to two characters");
            if (pocket.number == i && pocket.number != previous && pocket.number != previous + 1)
                continue; // an entry left at its own number
            Check(pocket.number >= 1 && pocket.number <= pockets, "grouped pockets are pockets of the transport");
            previous = pocket.number;
        }
        Check(options.HighestLogicalPocket() <= std::max(pockets, 0), "the highest logical pocket is a pocket");
    } else {
        for (int32_t i = 1; i <= std::min(pockets, GenericOptions::MaxPocketEntries); ++i) {
            GenericOptions::PocketInfo pocket;
            Check(options.GetPocketInfo(i, pocket) && pocket.number == i && pocket.name == std::to_string(i),
                  "without groups every pocket is its own");
        }
        Check(options.HighestLogicalPocket() == pockets, "without groups the highest pocket is the last");
    }
    GenericOptions::PocketInfo beyond;
    Check(!options.GetPocketInfo(pockets + 1, beyond) && beyond.number == 0 && beyond.name.empty(),
          "no pocket past the count");
    const int32_t reject = options.GetRejectPocketNumber();
    Check(reject == 1 || reject == options.HighestLogicalPocket() || reject == sorter.GetHardwareRejectPocket(),
          "the reject pocket comes from one of its three sources");

    for (bool front : {true, false}) {
        const int32_t count = front ? options.GetFrontStampCount() : options.GetRearStampCount();
        Check(count >= 0 && count <= 10, "stamp files within the table");
        for (int i = 0; i <= 11; ++i) {
            const std::string name = front ? options.GetFrontStampFileName(i) : options.GetRearStampFileName(i);
            Check(name.empty() || (i >= 1 && i <= count), "stamp file names only within the count");
        }
    }

    Check(options.NeedIQA() == (options.NeedIQAUpstream() || options.NeedIQADownstream()),
          "image quality analysis needs a stage");
    Check(!options.NeedIQAUpstream() || sorter.GetIQAAvailableDuringOutputEvent(), "a stage the transport offers");
    Check(!options.NeedIQADownstream() || sorter.GetIQAAvailableDuringPocketEvent(), "a stage the transport offers");
    Check(options.NeedMarlet() == (options.NeedMarletUpstream() || options.NeedMarletDownstream()),
          "the add-on needs a stage");
    Check(!options.NeedMarletTransparentMode() || options.NeedMarlet(), "transparent mode only with the add-on");

    bool frontOnly = true;
    const bool required = options.GetImagesRequiredToMakePocketDecision(&frontOnly);
    Check(required || !frontOnly, "front images only when images are required");
    return 0;
}
