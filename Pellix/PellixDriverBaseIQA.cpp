// Calls into the image quality analysis library. Placeholder bodies: the binding is never made,
// so the item flow sees it as not loaded and every query is refused.

#include "PellixDriverBase.h"

IQADllClass *PellixDriverBase::MakeIQABinding() {
    return nullptr;
}

void PellixDriverBase::IQABindingDeleter::operator()(IQADllClass *) const noexcept {}

bool PellixDriverBase::IQABindingLoaded() {
    return false;
}
void PellixDriverBase::IQAStartNewDocument() {}
std::string PellixDriverBase::IQAGetDocumentType() {
    return {};
}
bool PellixDriverBase::IQASetDocumentType(const std::string &) {
    return false;
}

void PellixDriverBase::SetupIQA() {}
void PellixDriverBase::TranslateIQAOptions() {}
long PellixDriverBase::ShutDownIQA() {
    return 0;
}

PellixReturnValues PellixDriverBase::IQASetDocTypeEx(const char *) {
    return PellixReturn_FeatureNotEnabled;
}

PellixReturnValues PellixDriverBase::IQAAnyTestFailedEx(long *failed) {
    if (failed)
        *failed = -1;
    return PellixReturn_FeatureNotEnabled;
}

PellixReturnValues PellixDriverBase::IQAGetTestResultValueEx(long, long, long, long, long *value) {
    if (value)
        *value = 4294901760L;
    return PellixReturn_FeatureNotEnabled;
}

PellixReturnValues PellixDriverBase::IQAGetTestFailureCountEx(long, long, long, long *count) {
    if (count)
        *count = -1;
    return PellixReturn_FeatureNotEnabled;
}

PellixReturnValues PellixDriverBase::IQAGetTestFailureIDEx(long, long, long, long, long *id) {
    if (id)
        *id = 0;
    return PellixReturn_FeatureNotEnabled;
}

PellixReturnValues PellixDriverBase::IQAGetTestFailureTextEx(long, long, long, long, std::string &) {
    return PellixReturn_FeatureNotEnabled;
}

PellixReturnValues PellixDriverBase::IQAGetTestTimeEx(long, long, long, long *time) {
    if (time)
        *time = 0;
    return PellixReturn_FeatureNotEnabled;
}

long PellixDriverBase::IQAAnyTestFailed() {
    long failed = -1;
    IQAAnyTestFailedEx(&failed);
    return failed;
}

long PellixDriverBase::IQAGetTestResultValue(long side, long colorType, long test, long result) {
    long value = 0;
    IQAGetTestResultValueEx(side, colorType, test, result, &value);
    return value;
}

long PellixDriverBase::IQAGetTestFailureCount(long side, long colorType, long test) {
    long count = -1;
    IQAGetTestFailureCountEx(side, colorType, test, &count);
    return count;
}

long PellixDriverBase::IQAGetTestFailureID(long side, long colorType, long test, long failure) {
    long id = 0;
    IQAGetTestFailureIDEx(side, colorType, test, failure, &id);
    return id;
}

std::string PellixDriverBase::IQAGetTestFailureText(long side, long colorType, long test, long failure) {
    std::string text;
    IQAGetTestFailureTextEx(side, colorType, test, failure, text);
    return text;
}

long PellixDriverBase::IQAGetTestTime(long side, long colorType, long test) {
    long time = 0;
    IQAGetTestTimeEx(side, colorType, test, &time);
    return time;
}

bool PellixDriverBase::SendImageToIQA(ItemInfo *, long, long, long) {
    return false;
}

bool PellixDriverBase::SendComparisonImageToIQA(ItemInfo *, long, long, int &) {
    return false;
}
