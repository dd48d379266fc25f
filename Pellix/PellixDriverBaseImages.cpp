// Image access: the current item's images by address, byte count, Base64 text or file, and the
// one-time conversion of a bitonal TIFF image to the strict profile before it is handed out. The
// item lock covers the look-up, the conversion (the converter is a single member) and the use of
// the image's bytes; a file is written from a copy of them, after the lock is let go.

#include "PellixDriverBase.h"

#include "ImageProcessing/QdImageFileFormatReader.h"
#include "Util/Base64Utility.h"
#include "Util/BoundedWrite.h"
#include "Util/ByteBuffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <new>
#include <vector>

using QDR::StringFormat::str_obj;

namespace {

const char* const NotCapturedText = "Image data for requested item/side/colortype has not been captured yet.";

// Creates the file owner-only, or empties an existing one; -1 when neither can be done.
int OpenImageFile(const char* path) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        return fd;
    }
    if (errno != EEXIST)
        return -1;
    // An existing pipe is written only while someone reads it: without a reader the open fails at
    // once instead of waiting for one.
    fd = ::open(path, O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// A target that is not a regular file (a pipe, a terminal) and stops taking the image fails the
// save within the bound.
bool WriteAll(int fd, const uint8_t* bytes, size_t count) {
    return QDR::WriteAllBounded(fd, bytes, count, QDR::PipeWriteStallBound());
}

struct ImageBytes {
    const uint8_t* address = nullptr;
    long count = 0;
};

// The bytes of a side and colour type; an ultraviolet request reads the slot that the device
// configuration named for the side (-1 until it named one, which reads as no image).
ImageBytes ImageOf(const ItemInfo& item, PellixSides side, PellixImageColorTypes colorType, int32_t uvSlot) {
    PellixImageColorTypes slot =
        colorType == ImageColorTypeUltraviolet ? static_cast<PellixImageColorTypes>(uvSlot) : colorType;
    return {item.GetImageAddress(side, slot), item.GetImageByteCount(side, slot)};
}

} // namespace

PellixReturnValues PellixDriverBase::GetImageAddressEx(PellixSides side, PellixImageColorTypes colorType,
                                                       long* address) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), side, colorType);
    long unused = 0;
    long& out = address ? *address : unused;
    out = 0;
    auto lock = LockItems();
    ItemInfo* item = CurrentItemOrLog("ERROR: GetImageAddressEx()");
    if (!item)
        return call.Return(PellixReturn_NoCurrentItem);
    CheckForZuveVodeConversionNeeded(item, side, colorType);
    ImageBytes image = ImageOf(*item, side, colorType, GetUltravioletSlot(side));
    out = reinterpret_cast<long>(image.address);
    return call.Return(PellixReturn_Success);
}

long PellixDriverBase::GetImageAddress(PellixSides side, PellixImageColorTypes colorType) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), side, colorType);
    long address = 0;
    GetImageAddressEx(side, colorType, &address);
    return call.Return(address);
}

PellixReturnValues PellixDriverBase::GetImageByteCountEx(PellixSides side, PellixImageColorTypes colorType,
                                                         long* count) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), side, colorType);
    long unused = 0;
    long& out = count ? *count : unused;
    out = 0;
    auto lock = LockItems();
    ItemInfo* item = CurrentItemOrLog("ERROR: GetImageByteCountEx()");
    if (!item)
        return call.Return(PellixReturn_NoCurrentItem);
    CheckForZuveVodeConversionNeeded(item, side, colorType);
    ImageBytes image = ImageOf(*item, side, colorType, GetUltravioletSlot(side));
    out = image.count;
    return call.Return(PellixReturn_Success);
}

long PellixDriverBase::GetImageByteCount(PellixSides side, PellixImageColorTypes colorType) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), side, colorType);
    long count = 0;
    GetImageByteCountEx(side, colorType, &count);
    return call.Return(count);
}

PellixReturnValues PellixDriverBase::GetImageBase64Ex(PellixSides side, PellixImageColorTypes colorType,
                                                      std::string& text) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), side, colorType);
    text.clear();
    auto lock = LockItems();
    ItemInfo* item = CurrentItemOrLog("ERROR: GetImageBase64()");
    if (!item)
        return call.Return(PellixReturn_NoCurrentItem);
    CheckForZuveVodeConversionNeeded(item, side, colorType);
    ImageBytes image = ImageOf(*item, side, colorType, GetUltravioletSlot(side));
    if (image.address == nullptr || image.count <= 0) {
        Log().Log("ERROR: GetImageBase64()", NotCapturedText);
        return call.Return(PellixReturn_ImageNotAvailable);
    }
    QDR::Util::ByteBuffer bytes(image.address, static_cast<size_t>(image.count));
    if (!QDR::Util::Base64Utility::Encode(text, bytes)) {
        Log().Log("ERROR: GetImageBase64()", "Out of memory.");
        return call.Return(PellixReturn_UnexpectedFailure);
    }
    return call.Return(PellixReturn_Success);
}

std::string PellixDriverBase::GetImageBase64(PellixSides side, PellixImageColorTypes colorType) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), side, colorType);
    std::string text;
    GetImageBase64Ex(side, colorType, text);
    return call.Return(text);
}

PellixReturnValues PellixDriverBase::SaveImageToFileEx(PellixSides side, PellixImageColorTypes colorType,
                                                       const char* path) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), side, colorType, str_obj(path));
    // The file is written from a copy, after the item lock is let go: a target that takes its
    // bytes slowly (a pipe, a terminal) holds no other image or item call.
    std::vector<uint8_t> copy;
    {
        auto lock = LockItems();
        ItemInfo* item = CurrentItemOrLog("ERROR: SaveImageToFile()");
        if (!item)
            return call.Return(PellixReturn_NoCurrentItem);
        CheckForZuveVodeConversionNeeded(item, side, colorType);
        ImageBytes image = ImageOf(*item, side, colorType, GetUltravioletSlot(side));
        if (image.address == nullptr || image.count <= 0) {
            Log().Log("ERROR: SaveImageToFile()", NotCapturedText);
            return call.Return(PellixReturn_ImageNotAvailable);
        }
        if (path == nullptr || path[0] == '\0')
            return call.Return(PellixReturn_ErrorWritingToFile);
        try {
            copy.assign(image.address, image.address + image.count);
        } catch (const std::bad_alloc&) {
            Log().Log("ERROR: SaveImageToFile()", "Out of memory.");
            return call.Return(PellixReturn_UnexpectedFailure);
        }
    }
    int fd = OpenImageFile(path);
    if (fd < 0)
        return call.Return(PellixReturn_ErrorWritingToFile);
    bool written = WriteAll(fd, copy.data(), copy.size());
    struct stat status {};
    bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        // A cut-off image must not pass for the image; only a plain file is removed.
        Log().Log("ERROR: SaveImageToFile()", "Unable to write the whole image to \"", str_obj(path), "\".");
        if (regular)
            ::unlink(path);
        return call.Return(PellixReturn_ErrorWritingToFile);
    }
    return call.Return(PellixReturn_Success);
}

bool PellixDriverBase::SaveImageToFile(PellixSides side, PellixImageColorTypes colorType, const char* path) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), side, colorType, str_obj(path));
    return call.Return(SaveImageToFileEx(side, colorType, path) == PellixReturn_Success);
}

// ---- strict-profile conversion ----

void PellixDriverBase::CheckForZuveVodeConversionNeeded(ItemInfo* item, PellixSides side,
                                                        PellixImageColorTypes colorType) {
    QDR_CALL_LOGGER(call, Log(), static_cast<const void*>(item), side, colorType);
    if (m_bScannerIsCompliant.load()) {
        Log().Log("Ignoring: This scanner is producing Tough TIFF-compatible images");
        return;
    }
    if (!item) {
        Log().Log("ERROR: Ignoring: pItem == NULL");
        return;
    }
    auto lock = LockItems();
    long count = item->GetImageByteCount(side, colorType);
    if (count <= 0) {
        Log().Log("Ignoring: image byte count == 0");
        return;
    }
    CQdImageFileFormatReader reader;
    if (reader.GetFileFormat(item->GetImageAddress(side, colorType), static_cast<unsigned long>(count)) !=
        CQdImageFileFormatReader::TIF) {
        Log().Log("Ignoring: File Format is NOT Tiff");
        return;
    }
    if (colorType != ImageColorTypeBitonal) {
        Log().Log("Ignoring: This is not a B&W image");
        return;
    }
    if (item->GetConvertedToZuveVode(side, ImageColorTypeBitonal)) {
        Log().Log("Ignoring: This image is already converted to Tough TIFF");
        return;
    }
    if (m_GenericOptions.NeedBWTiffCompliance())
        DoZuveVodeBWConversion(item, side, colorType);
}

bool PellixDriverBase::DoZuveVodeBWConversion(ItemInfo* item, PellixSides side,
                                              PellixImageColorTypes colorType) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), static_cast<const void*>(item), side, colorType);
    if (!item) {
        Log().Log("ERROR: Given an invalid item pointer. pItem == NULL");
        return call.Return(false);
    }
    if (colorType != ImageColorTypeBitonal) {
        Log().Log("ERROR: Wrong image type requested (", colorType,
                  ").  This function only supports ImageColorTypeBitonal");
        return call.Return(false);
    }
    auto lock = LockItems();
    const uint8_t* address = item->GetImageAddress(side, ImageColorTypeBitonal);
    long count = item->GetImageByteCount(side, ImageColorTypeBitonal);
    if (address == nullptr || count <= 0 || count > INT_MAX)
        return call.Return(false);

    const void* newImage = nullptr;
    int newCount = 0;
    bool compliant = false;
    if (m_ZuvuvAvizManager.Convert(address, static_cast<int>(count), newImage, newCount, compliant)) {
        Log().Log("Image converted to Tough TIFF");
        // The converter owns the new file only until it runs again: the item keeps a copy.
        bool stored =
            item->SetImageInfo(side, ImageColorTypeBitonal, static_cast<const uint8_t*>(newImage), newCount);
        item->SetConvertedToZuveVode(side, ImageColorTypeBitonal, true);
        return call.Return(stored);
    }
    if (compliant) {
        Log().Log("Image is Tough TIFF compatible");
        item->SetConvertedToZuveVode(side, ImageColorTypeBitonal, true);
        m_bScannerIsCompliant.store(true);
        return call.Return(true);
    }
    Log().Log("ERROR: Unable to convert image to Tough TIFF");
    for (int i = 1; i <= m_ZuvuvAvizManager.GetErrorMsgCount(); ++i)
        Log().Log("ERROR: ", m_ZuvuvAvizManager.GetErrorMsg(i));
    return call.Return(false);
}
