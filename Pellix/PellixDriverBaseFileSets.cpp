// Image file set texts and per-item data. The getters are complete; the setters are placeholder
// bodies that refuse until the image file set rules are built here.

#include "PellixDriverBase.h"

bool PellixDriverBase::SetImageFileSetDirectory(const char *) {
    return false;
}

std::string PellixDriverBase::GetImageFileSetDirectory() {
    auto lock = LockItems();
    return m_ImageFileSetDirectory;
}

PellixReturnValues PellixDriverBase::SetImageFileSetHeaderTextEx(const char *) {
    return PellixReturn_UnexpectedFailure;
}

bool PellixDriverBase::SetImageFileSetHeaderText(const char *text) {
    return SetImageFileSetHeaderTextEx(text) == PellixReturn_Success;
}

std::string PellixDriverBase::GetImageFileSetHeaderText() {
    auto lock = LockItems();
    return m_ImageFileSetHeaderText;
}

PellixReturnValues PellixDriverBase::SetImageFileSetNameEx(const char *) {
    return PellixReturn_UnexpectedFailure;
}

bool PellixDriverBase::SetImageFileSetName(const char *name) {
    return SetImageFileSetNameEx(name) == PellixReturn_Success;
}

std::string PellixDriverBase::GetImageFileSetName() {
    auto lock = LockItems();
    return m_ImageFileSetName;
}

PellixReturnValues PellixDriverBase::SetImageFileSetItemTextEx(const char *) {
    return PellixReturn_UnexpectedFailure;
}

bool PellixDriverBase::SetImageFileSetItemText(const char *text) {
    return SetImageFileSetItemTextEx(text) == PellixReturn_Success;
}

PellixReturnValues PellixDriverBase::GetImageFileSetItemTextEx(std::string &) {
    return PellixReturn_UnexpectedFailure;
}

std::string PellixDriverBase::GetImageFileSetItemText() {
    std::string text;
    GetImageFileSetItemTextEx(text);
    return text;
}

PellixReturnValues PellixDriverBase::SetImageFileSetItemBinData(void *, long) {
    return PellixReturn_UnexpectedFailure;
}

PellixReturnValues PellixDriverBase::GetImageFileSetItemBinDataEx(char *, long) {
    return PellixReturn_UnexpectedFailure;
}
