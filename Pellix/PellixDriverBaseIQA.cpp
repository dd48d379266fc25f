// Calls into the image quality analysis library: loading and starting it when the transport has
// powered up, its options file, the document type, and the application's queries, which hand the
// current item's images to the library the first time a query needs them. The library holds one
// document for all callers: its calls are made under the item lock, like the item flow's.

#include "PellixDriverBase.h"

#include "IQA/IQADllClass.h"
#include "PellixDLL/PellixPathManager.h"
#include "Util/stdString.h"

#include <cstdlib>

using QDR::StringFormat::str_obj;

namespace {

constexpr long FrontRearDimensionMismatch = 5;
constexpr long FirstTest = 1;
constexpr long LastTest = 14;

// The decimal number at the start of `text` when a '.' follows it, else 0.
long VersionNumberBeforeDot(const std::string& text) {
    size_t dot = text.find('.');
    if (dot == std::string::npos)
        return 0;
    return std::strtol(text.substr(0, dot).c_str(), nullptr, 10);
}

// Major and minor number of a version text: "1.3" gives 1 and 0, "1.3.0" gives 1 and 3.
void MajorMinor(const std::string& version, long& major, long& minor) {
    major = VersionNumberBeforeDot(version);
    size_t dot = version.find('.');
    minor = dot == std::string::npos ? 0 : VersionNumberBeforeDot(version.substr(dot + 1));
}

} // namespace

IQADllClass* PellixDriverBase::MakeIQABinding() {
    return new IQADllClass();
}

void PellixDriverBase::IQABindingDeleter::operator()(IQADllClass* binding) const noexcept {
    delete binding;
}

bool PellixDriverBase::IQABindingLoaded() {
    return m_IQA && m_IQA->ApiLoaded();
}

void PellixDriverBase::IQAStartNewDocument(const ItemInfo& item) {
    if (!m_IQA)
        return;
    m_IQA->StartNewDocument();
    m_IQADocumentItem = item.GetItemNumber();
}

void PellixDriverBase::IQAKeepDocumentOf(ItemInfo& item) {
    if (!IQABindingLoaded() || m_IQADocumentItem == item.GetItemNumber())
        return;
    Log().Log("Starting a new IQA document for item ID = ", item.GetItemId(), ".");
    IQAStartNewDocument(item);
    const std::string documentType = item.IQAGetDocType();
    if (!documentType.empty() && !QDR::Util::stdString::equalToNoCase(documentType, m_LastIQADocumentType) &&
        IQASetDocumentType(documentType))
        m_LastIQADocumentType = documentType;
}

std::string PellixDriverBase::IQAGetDocumentType() {
    return m_IQA ? m_IQA->GetDocumentType() : std::string();
}

bool PellixDriverBase::IQASetDocumentType(const std::string& documentType) {
    return m_IQA && m_IQA->SetDocumentType(documentType);
}

// ---- set-up, options and shut-down ----

void PellixDriverBase::SetupIQA() {
    QDR_CALL_LOGGER(call, Log());
    if (!m_SorterInfo.GetImageAvailableDuringOutputEvent() &&
        !m_SorterInfo.GetImageAvailableDuringPocketEvent())
        return;
    auto lock = LockItems();
    if (!IQABindingLoaded() &&
        !m_IQA->Initialize(PellixPathManager::JoinPath(PellixPathManager::GetPellixParentPath(), "IQA"))) {
        Log().Log("PellixIQA could not be initialized");
        return;
    }
    std::string version = m_IQA->GetVersion();
    size_t digits = version.find_first_not_of('v');
    version.erase(0, digits == std::string::npos ? version.size() : digits);
    Log().Log("Quandor IQA Version: ", version, " loaded successfully.");
    {
        std::lock_guard options(m_OptionsMutex);
        if (!m_QdrData.WriteVersionInfo("IQA", version))
            Log().Log(m_QdrData.m_ErrorText);
    }
    long major = 0, minor = 0;
    MajorMinor(version, major, minor);
    if (major > 1 || (major == 1 && minor >= 3))
        m_IQA->SetLogOptionsFileName("PellixLog.ini");
    if (!m_IQA->Startup()) {
        Log().Log("ERROR: IQA.Startup() failed");
        return;
    }
    m_SorterInfo.SetIQAPresent(true);
    m_SorterInfo.SetIQAAvailableDuringOutputEvent(m_SorterInfo.GetImageAvailableDuringOutputEvent());
    m_SorterInfo.SetIQAAvailableDuringPocketEvent(m_SorterInfo.GetImageAvailableDuringPocketEvent());
}

void PellixDriverBase::TranslateIQAOptions() {
    QDR_CALL_LOGGER(call, Log());
    bool needed = m_GenericOptions.NeedIQA();
    std::string optionsFile;
    {
        std::lock_guard options(m_OptionsMutex);
        m_GenericOptionsIni.SetBool("IQA.General", "EnableIQA", needed);
        optionsFile = m_GenericOptionsIni.GetFileName();
    }
    if (!needed) {
        Log().Log("IQA not requested in GenericOptions.");
        return;
    }
    auto lock = LockItems();
    if (!IQABindingLoaded()) {
        Log().Log("ERROR: IQA control not created. IQA could not set options file name.");
        return;
    }
    m_IQA->SetOptionFileName(optionsFile);
    m_LastIQADocumentType = m_IQA->GetDocumentType();
}

long PellixDriverBase::ShutDownIQA() {
    auto lock = LockItems();
    return m_IQA && m_IQA->Shutdown() ? 1 : 0;
}

PellixReturnValues PellixDriverBase::IQASetDocTypeEx(const char* documentType) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), str_obj(documentType));
    if (!m_GenericOptions.NeedIQA()) {
        Log().Log("ERROR: IQASetDocType()", "IQA is not enabled.");
        return call.Return(PellixReturn_FeatureNotEnabled);
    }
    auto lock = LockItems();
    if (!IQABindingLoaded()) {
        Log().Log("ERROR: IQA control not created. IQA could not set document type.");
        return call.Return(PellixReturn_FeatureNotEnabled);
    }
    std::string type = documentType ? documentType : "";
    if (!m_IQA->SetDocumentType(type))
        return call.Return(PellixReturn_RequestOutOfRange);
    m_LastIQADocumentType = type;
    if (ItemInfo* item = GetCurrentItem())
        item->IQASetDocType(type);
    return call.Return(PellixReturn_Success);
}

// ---- handing images over ----

bool PellixDriverBase::SendImageToIQA(ItemInfo* item, long side, long colorType, long test) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), static_cast<const void*>(item), side, colorType, test);
    auto lock = LockItems();
    if (!IQABindingLoaded()) {
        Log().Log("ERROR: IQA control not created.");
        return call.Return(false);
    }
    if (!m_IQA->HaveImage(side, colorType)) {
        auto pellixSide = static_cast<PellixSides>(side);
        auto pellixType = static_cast<PellixImageColorTypes>(colorType);
        const uint8_t* address = item ? item->GetImageAddress(pellixSide, pellixType) : nullptr;
        long count = item ? item->GetImageByteCount(pellixSide, pellixType) : 0;
        if (address == nullptr || count <= 0) {
            Log().Log("ERROR: Image not available.");
            return call.Return(false);
        }
        if (!m_IQA->ReadImageMemory(side, colorType, reinterpret_cast<long>(address), count)) {
            Log().Log("ERROR: Unable to read image memory.");
            return call.Return(false);
        }
    }
    if (test != FrontRearDimensionMismatch)
        return call.Return(true);

    // The test compares the side's other colour types and the other side's images with this one.
    int count = 0;
    std::vector<long> sameSide;
    switch (colorType == -2 ? 0 : colorType) {
    case 0:
        sameSide = {1, 2};
        break;
    case 1:
        sameSide = {0, 2};
        break;
    case 2:
        sameSide = {1, 0};
        break;
    default:
        break;
    }
    for (long other : sameSide) {
        if (!SendComparisonImageToIQA(item, side, other, count))
            return call.Return(false);
    }
    long otherSide = side == 0 ? 1 : 0;
    for (long other : {0L, 1L, 2L}) {
        if (!SendComparisonImageToIQA(item, otherSide, other, count))
            return call.Return(false);
    }
    if (count == 0) {
        Log().Log("ERROR: No images available for Front Rear Dimension Mismatch.");
        return call.Return(false);
    }
    return call.Return(true);
}

bool PellixDriverBase::SendComparisonImageToIQA(ItemInfo* item, long side, long colorType, int& count) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), static_cast<const void*>(item), side, colorType, count);
    auto lock = LockItems();
    if (!IQABindingLoaded())
        return call.Return(true);
    if (m_IQA->HaveImage(side, colorType)) {
        ++count;
        return call.Return(true);
    }
    auto pellixSide = static_cast<PellixSides>(side);
    auto pellixType = static_cast<PellixImageColorTypes>(colorType);
    const uint8_t* address = item ? item->GetImageAddress(pellixSide, pellixType) : nullptr;
    long bytes = item ? item->GetImageByteCount(pellixSide, pellixType) : 0;
    if (address == nullptr || bytes <= 0)
        return call.Return(true);
    ++count;
    if (!m_IQA->ReadImageMemory(side, colorType, reinterpret_cast<long>(address), bytes)) {
        Log().Log("Unable to read image memory.");
        return call.Return(false);
    }
    return call.Return(true);
}

// ---- the application's queries ----

PellixReturnValues PellixDriverBase::IQAAnyTestFailedEx(long* failed) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    long unused = 0;
    long& out = failed ? *failed : unused;
    if (!m_GenericOptions.NeedIQA()) {
        Log().Log("ERROR: IQAAnyTestFailedEx(", static_cast<const void*>(failed), ")", "IQA is not enabled.");
        out = -1;
        return call.Return(PellixReturn_FeatureNotEnabled);
    }
    auto lock = LockItems();
    if (!IQABindingLoaded()) {
        Log().Log("ERROR: IQA control not created.");
        out = -1;
        return call.Return(PellixReturn_FeatureNotEnabled);
    }
    ItemInfo* item = CurrentItemOrLog("ERROR: IQAAnyTestFailed()");
    if (!item) {
        out = -1;
        return call.Return(PellixReturn_NoCurrentItem);
    }
    IQAKeepDocumentOf(*item);
    // Every side and colour type is offered; one image in the library is enough.
    bool anySent = false;
    for (long side : {0L, 1L}) {
        for (long colorType : {0L, 1L, 2L})
            anySent = SendImageToIQA(item, side, colorType, 0) || anySent;
    }
    if (!anySent) {
        Log().Log("ERROR: IQAAnyTestFailed()", "Error sending images to IQA.");
        out = -1;
        return call.Return(PellixReturn_UnexpectedFailure);
    }
    out = m_IQA->AnyTestFailed();
    return call.Return(PellixReturn_Success);
}

// The checks every result query shares; on success the item lock is held and the images the test
// needs are in the library. Indices outside the library's range are refused here.
PellixReturnValues PellixDriverBase::PrepareIQAQuery(const char* errorText, long side, long colorType,
                                                     long test, long testToSend,
                                                     std::unique_lock<std::recursive_mutex>& lock) {
    if (!m_GenericOptions.NeedIQA()) {
        Log().Log(str_obj(errorText), "IQA is not enabled.");
        return PellixReturn_FeatureNotEnabled;
    }
    if (side < 0 || side > 1 || colorType < 0 || colorType > 2 || test < FirstTest || test > LastTest) {
        Log().Log(str_obj(errorText), "Request out of range (side ", side, ", colour type ", colorType,
                  ", test ", test, ").");
        return PellixReturn_RequestOutOfRange;
    }
    lock = LockItems();
    ItemInfo* item = CurrentItemOrLog(errorText);
    if (!item)
        return PellixReturn_NoCurrentItem;
    IQAKeepDocumentOf(*item);
    if (!SendImageToIQA(item, side, colorType, testToSend)) {
        Log().Log(str_obj(errorText), "Error sending image to IQA.");
        return PellixReturn_UnexpectedFailure;
    }
    return PellixReturn_Success;
}

PellixReturnValues PellixDriverBase::IQAGetTestResultValueEx(long side, long colorType, long test,
                                                             long result, long* value) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), side, colorType, test, result);
    long unused = 0;
    long& out = value ? *value : unused;
    out = IQAValueNotAvailable;
    std::unique_lock<std::recursive_mutex> lock;
    // Only the result value hands the test on, so only it loads the comparison images of test 5.
    PellixReturnValues code =
        PrepareIQAQuery("ERROR: IQAGetTestResultValue()", side, colorType, test, test, lock);
    if (code != PellixReturn_Success)
        return call.Return(code);
    out = m_IQA->GetTestResultValue(side, colorType, test, result);
    return call.Return(PellixReturn_Success);
}

PellixReturnValues PellixDriverBase::IQAGetTestFailureCountEx(long side, long colorType, long test,
                                                              long* count) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), side, colorType, test);
    long unused = 0;
    long& out = count ? *count : unused;
    std::unique_lock<std::recursive_mutex> lock;
    PellixReturnValues code =
        PrepareIQAQuery("ERROR: IQAGetTestFailureCount()", side, colorType, test, 0, lock);
    if (code != PellixReturn_Success) {
        out = -1;
        return call.Return(code);
    }
    out = m_IQA->GetTestFailureCount(side, colorType, test);
    return call.Return(PellixReturn_Success);
}

PellixReturnValues PellixDriverBase::IQAGetTestFailureIDEx(long side, long colorType, long test, long failure,
                                                           long* id) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), side, colorType, test, failure);
    long unused = 0;
    long& out = id ? *id : unused;
    std::unique_lock<std::recursive_mutex> lock;
    PellixReturnValues code = PrepareIQAQuery("ERROR: IQAGetTestFailureID()", side, colorType, test, 0, lock);
    if (code != PellixReturn_Success) {
        out = 0;
        return call.Return(code);
    }
    out = m_IQA->GetTestFailureID(side, colorType, test, failure);
    return call.Return(PellixReturn_Success);
}

PellixReturnValues PellixDriverBase::IQAGetTestFailureTextEx(long side, long colorType, long test,
                                                             long failure, std::string& text) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), side, colorType, test, failure);
    std::unique_lock<std::recursive_mutex> lock;
    PellixReturnValues code =
        PrepareIQAQuery("ERROR: IQAGetTestFailureText()", side, colorType, test, 0, lock);
    if (code != PellixReturn_Success)
        return call.Return(code);
    text = m_IQA->GetTestFailureText(side, colorType, test, failure);
    return call.Return(PellixReturn_Success);
}

PellixReturnValues PellixDriverBase::IQAGetTestTimeEx(long side, long colorType, long test, long* time) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), side, colorType, test);
    long unused = 0;
    long& out = time ? *time : unused;
    out = 0;
    std::unique_lock<std::recursive_mutex> lock;
    PellixReturnValues code = PrepareIQAQuery("ERROR: IQAGetTestTime()", side, colorType, test, 0, lock);
    if (code != PellixReturn_Success)
        return call.Return(code);
    out = m_IQA->GetTestTime(side, colorType, test);
    return call.Return(PellixReturn_Success);
}

long PellixDriverBase::IQAAnyTestFailed() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    long failed = -1;
    IQAAnyTestFailedEx(&failed);
    return call.Return(failed);
}

long PellixDriverBase::IQAGetTestResultValue(long side, long colorType, long test, long result) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), side, colorType, test, result);
    long value = IQAValueNotAvailable;
    IQAGetTestResultValueEx(side, colorType, test, result, &value);
    return call.Return(value);
}

long PellixDriverBase::IQAGetTestFailureCount(long side, long colorType, long test) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), side, colorType, test);
    long count = -1;
    IQAGetTestFailureCountEx(side, colorType, test, &count);
    return call.Return(count);
}

long PellixDriverBase::IQAGetTestFailureID(long side, long colorType, long test, long failure) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), side, colorType, test, failure);
    long id = 0;
    IQAGetTestFailureIDEx(side, colorType, test, failure, &id);
    return call.Return(id);
}

std::string PellixDriverBase::IQAGetTestFailureText(long side, long colorType, long test, long failure) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), side, colorType, test, failure);
    std::string text;
    IQAGetTestFailureTextEx(side, colorType, test, failure, text);
    return call.Return(text);
}

long PellixDriverBase::IQAGetTestTime(long side, long colorType, long test) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), side, colorType, test);
    long time = 0;
    IQAGetTestTimeEx(side, colorType, test, &time);
    return call.Return(time);
}
