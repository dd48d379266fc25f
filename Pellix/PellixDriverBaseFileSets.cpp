// Image file set texts and per-item data: the folder, name and header text of the sets, and the
// text or data bytes stored with an item's index record, with their limits and allowed states.
// The texts and the item records are guarded by the item lock.

#include "PellixDriverBase.h"

#include "Util/stdString.h"

#include <cstring>
#include <filesystem>

using QDR::StringFormat::str_obj;

namespace {

constexpr size_t MaxFolderLength = 8;
constexpr size_t MaxNameLength = 8;
constexpr size_t MaxHeaderTextLength = 128;
constexpr size_t MaxItemTextLength = 230;

// The folder and the name become path elements below the capture root: one plain element only.
bool IsPlainPathElement(const std::string &text) {
    return text.find('/') == std::string::npos && text != "." && text != "..";
}

} // namespace

bool PellixDriverBase::SetImageFileSetDirectory(const char *folder) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), str_obj(folder));
    if (m_PellixState.load() != TransportChangeOptions) {
        LogWrongStateMethodError("PellixDriverBase::SetImageFileSetDirectory");
        return call.Return(false);
    }
    std::string text = QDR::Util::stdString::charToString(folder);
    if (text.size() > MaxFolderLength) {
        Log().Log("ERROR: SetImageFileSetDirectory()", "Directory name is too long (\"", text,
                  "\"). Max length is ", MaxFolderLength, " characters.");
        return call.Return(false);
    }
    if (!IsPlainPathElement(text)) {
        Log().Log("ERROR: SetImageFileSetDirectory()", "Directory name must be a single folder name (\"",
                  text, "\").");
        return call.Return(false);
    }
    auto lock = LockItems();
    if (std::filesystem::path(text).compare(std::filesystem::path(m_ImageFileSetDirectory)) != 0)
        m_bNewImageFileSet = true;
    m_ImageFileSetDirectory = text;
    return call.Return(true);
}

std::string PellixDriverBase::GetImageFileSetDirectory() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    auto lock = LockItems();
    return call.Return(m_ImageFileSetDirectory);
}

PellixReturnValues PellixDriverBase::SetImageFileSetHeaderTextEx(const char *text) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), str_obj(text));
    if (m_PellixState.load() != TransportChangeOptions) {
        LogWrongStateMethodError("PellixDriverBase::SetImageFileSetHeaderTextEx");
        return call.Return(PellixReturn_RequestNotAllowedInCurrentState);
    }
    std::string header = QDR::Util::stdString::charToString(text);
    if (header.size() > MaxHeaderTextLength) {
        Log().Log("ERROR: SetImageFileSetHeaderText() Text is too long (\"", header, "\"). Max length is ",
                  MaxHeaderTextLength, " characters.");
        return call.Return(PellixReturn_TextTooLong);
    }
    auto lock = LockItems();
    m_ImageFileSetHeaderText = header;
    return call.Return(PellixReturn_Success);
}

bool PellixDriverBase::SetImageFileSetHeaderText(const char *text) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), str_obj(text));
    return call.Return(SetImageFileSetHeaderTextEx(text) == PellixReturn_Success);
}

std::string PellixDriverBase::GetImageFileSetHeaderText() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    auto lock = LockItems();
    return call.Return(m_ImageFileSetHeaderText);
}

PellixReturnValues PellixDriverBase::SetImageFileSetNameEx(const char *name) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), str_obj(name));
    PellixTransportStates state = m_PellixState.load();
    if (state != TransportChangeOptions && state != TransportEnablingOptions &&
        state != TransportReadyToFeed && state != TransportFeeding) {
        LogWrongStateMethodError("PellixDriverBase::SetImageFileSetNameEx");
        return call.Return(PellixReturn_RequestNotAllowedInCurrentState);
    }
    std::string text = QDR::Util::stdString::charToString(name);
    if (text.size() > MaxNameLength) {
        Log().Log("ERROR: SetImageFileSetName() Name is too long (\"", text, "\"). Max length is ",
                  MaxNameLength, " characters.");
        return call.Return(PellixReturn_TextTooLong);
    }
    if (!IsPlainPathElement(text)) {
        Log().Log("ERROR: SetImageFileSetName() Name must be a single file name (\"", text, "\").");
        return call.Return(PellixReturn_RequestOutOfRange);
    }
    // An empty name ends the running set, which only a transport at rest may do.
    if (text.empty() && state != TransportReadyToFeed) {
        LogWrongStateMethodError("PellixDriverBase::SetImageFileSetNameEx");
        return call.Return(PellixReturn_RequestNotAllowedInCurrentState);
    }
    auto lock = LockItems();
    if (!QDR::Util::stdString::equalToNoCase(text, m_ImageFileSetName))
        m_bNewImageFileSet = true;
    m_ImageFileSetName = text;
    if (text.empty()) {
        if (ItemInfo *youngest = m_ItemList.GetYoungestItem())
            youngest->SetLastItemInFileSet();
    }
    return call.Return(PellixReturn_Success);
}

bool PellixDriverBase::SetImageFileSetName(const char *name) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), str_obj(name));
    return call.Return(SetImageFileSetNameEx(name) == PellixReturn_Success);
}

std::string PellixDriverBase::GetImageFileSetName() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    auto lock = LockItems();
    return call.Return(m_ImageFileSetName);
}

PellixReturnValues PellixDriverBase::SetImageFileSetItemTextEx(const char *text) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), str_obj(text));
    PellixTransportStates state = m_PellixState.load();
    if (state != TransportReadyToFeed && state != TransportFeeding) {
        LogWrongStateMethodError("PellixDriverBase::SetImageFileSetItemTextEx");
        return call.Return(PellixReturn_RequestNotAllowedInCurrentState);
    }
    if (!m_bImagesRequested.load()) {
        Log().Log("ERROR: ", "PellixDriverBase::SetImageFileSetItemTextEx", " Imaging is not enabled.");
        return call.Return(PellixReturn_FeatureNotEnabled);
    }
    auto lock = LockItems();
    ItemInfo *item = GetCurrentItem();
    if (!item) {
        Log().Log("ERROR: ", "PellixDriverBase::SetImageFileSetItemTextEx", " No current item.");
        return call.Return(PellixReturn_NoCurrentItem);
    }
    std::string itemText = QDR::Util::stdString::charToString(text);
    if (itemText.size() > MaxItemTextLength) {
        Log().Log("ERROR: ", "PellixDriverBase::SetImageFileSetItemTextEx", " Text is too long (\"", itemText,
                  "\"). Max length is ", MaxItemTextLength, " characters.");
        return call.Return(PellixReturn_TextTooLong);
    }
    item->SetImageFileSetItemText(itemText.c_str());
    return call.Return(PellixReturn_Success);
}

bool PellixDriverBase::SetImageFileSetItemText(const char *text) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), str_obj(text));
    return call.Return(SetImageFileSetItemTextEx(text) == PellixReturn_Success);
}

PellixReturnValues PellixDriverBase::GetImageFileSetItemTextEx(std::string &text) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    auto lock = LockItems();
    ItemInfo *item = CurrentItemOrLog("ERROR: GetImageFileSetItemText()");
    if (!item)
        return call.Return(PellixReturn_NoCurrentItem);
    text = item->GetImageFileSetItemText();
    return call.Return(PellixReturn_Success);
}

std::string PellixDriverBase::GetImageFileSetItemText() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    std::string text;
    GetImageFileSetItemTextEx(text);
    return call.Return(text);
}

PellixReturnValues PellixDriverBase::SetImageFileSetItemBinData(void *data, long count) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), static_cast<const void *>(data), count);
    if (!m_bImagesRequested.load()) {
        Log().Log("ERROR: SetImageFileSetItemBinDataEx()", "Imaging is not enabled.");
        return call.Return(PellixReturn_FeatureNotEnabled);
    }
    auto lock = LockItems();
    ItemInfo *item = GetCurrentItem();
    if (!item) {
        Log().Log("ERROR: SetImageFileSetItemBinDataEx()", "No currrent item.");
        return call.Return(PellixReturn_NoCurrentItem);
    }
    // Nothing may be read past the caller's block: a negative count, or bytes without a block,
    // is refused rather than stored.
    if (count < 0 || (count > 0 && data == nullptr)) {
        Log().Log("ERROR: SetImageFileSetItemBinDataEx()", "Invalid byte count (", count, ").");
        return call.Return(PellixReturn_RequestOutOfRange);
    }
    item->SetImageFileSetItemBinData(static_cast<const uint8_t *>(data), count);
    return call.Return(PellixReturn_Success);
}

PellixReturnValues PellixDriverBase::GetImageFileSetItemBinDataEx(char *buffer, long size) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), static_cast<const void *>(buffer), size);
    if (!m_bImagesRequested.load()) {
        Log().Log("ERROR: GetImageFileSetItemBinData()", "Imaging is not enabled.");
        return call.Return(PellixReturn_FeatureNotEnabled);
    }
    auto lock = LockItems();
    ItemInfo *item = GetCurrentItem();
    if (!item) {
        Log().Log("ERROR: GetImageFileSetItemBinData()", "No currrent item.");
        return call.Return(PellixReturn_NoCurrentItem);
    }
    long stored = item->GetImageFileSetItemUserDataSize();
    if (stored > size) {
        Log().Log("ERROR: GetImageFileSetItemBinData()", "Target buffer is too small");
        return call.Return(PellixReturn_TargetMemoryIsTooSmall);
    }
    if (buffer == nullptr) {
        Log().Log("ERROR: GetImageFileSetItemBinData()", "Unable to write all bytes to target buffer");
        return call.Return(PellixReturn_TargetMemoryIsNotWritable);
    }
    if (stored > 0)
        std::memcpy(buffer, item->GetImageFileSetItemUserData(), static_cast<size_t>(stored));
    return call.Return(PellixReturn_Success);
}
