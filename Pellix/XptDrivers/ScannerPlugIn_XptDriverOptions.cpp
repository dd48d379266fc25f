// The options as the plug-in receives them (the generic options document and the driver options
// as the unique options document) and the option change cycle with the plug-in.

#include "XptDrivers/ScannerPlugIn_XptDriver.h"

#include "IniFile/IniFile.h"
#include "PellixEventManager.h"
#include "Util/stdString.h"

using QDR::StringFormat::str_obj;
using QDR::Thread::PARAM_TYPE;

namespace {

const char* TrueFalse(bool value) { return value ? "true" : "false"; }

// One section of a document under construction: values are appended in order, escaped.
class Section {
public:
    Section(XmlFileInfo& document, const std::string& path) : m_Document(document) {
        m_Valid = document.AddContainer(path, m_Path);
    }
    bool Add(const std::string& name, const std::string& value) {
        return m_Valid && m_Document.AddValueTranslated(m_Path, name, value, true);
    }
    void Add(const std::string& name, const char* value) { Add(name, std::string(value)); }
    void Add(const std::string& name, bool value) { Add(name, TrueFalse(value)); }
    void Add(const std::string& name, int64_t value) { Add(name, std::to_string(value)); }
    bool Valid() const { return m_Valid; }

private:
    XmlFileInfo& m_Document;
    std::string m_Path;
    bool m_Valid = false;
};

// The configured image slots of one side of the options, counted from 1.
struct ImageSlots {
    std::vector<GenericOptions::ImageInfo> slots; // slots[0] is slot 1

    static ImageSlots Front(const GenericOptions& options) { return Read(options, true); }
    static ImageSlots Rear(const GenericOptions& options) { return Read(options, false); }

    // Slot n (a slot beyond the count reads as disabled, number 0, not stored).
    GenericOptions::ImageInfo Slot(int n) const {
        return n >= 1 && n <= static_cast<int>(slots.size()) ? slots[n - 1] : GenericOptions::ImageInfo();
    }
    // Whether one of slots 1 to `last` is enabled and holds transport image `number`.
    bool Holds(int64_t number, int last) const {
        for (int n = 1; n <= last; ++n) {
            GenericOptions::ImageInfo slot = Slot(n);
            if (slot.needed && slot.imageNumber == number)
                return true;
        }
        return false;
    }

private:
    static ImageSlots Read(const GenericOptions& options, bool front) {
        ImageSlots side;
        int count = front ? options.GetFrontImageCount() : options.GetRearImageCount();
        for (int n = 1; n <= count; ++n) {
            GenericOptions::ImageInfo info;
            if (front ? options.GetFrontImageInfo(n, info) : options.GetRearImageInfo(n, info))
                side.slots.push_back(info);
        }
        return side;
    }
};

// The position (1 to 10) of the first camera image of a kind in one side's image map; -1 when the
// side has none. The ultraviolet kinds also match the ultraviolet type.
int64_t FirstImageOfKind(const std::array<SorterInfo::ImageInfo, SorterInfo::MaxImagesPerSide>& map,
                         PellixImageColorTypes colorType, SorterInfo::UVType uvType) {
    for (size_t i = 0; i < map.size(); ++i) {
        if (map[i].colorType != colorType)
            continue;
        if (colorType == ImageColorTypeUltraviolet && map[i].uvType != uvType)
            continue;
        return static_cast<int64_t>(i) + 1;
    }
    return -1;
}

// A name from an ini file becomes an element name. One holding a path separator or an index would
// become other elements than the file describes, and white space left after the blanks became "__"
// (a tab, a line break) is no part of an XML name; such a name is left out.
bool UsableAsElementName(const std::string& name) {
    return !name.empty() && name.find_first_of("/[]\t\n\v\f\r") == std::string::npos;
}

// The values are read by section name, which the ini file trims: a section named with blanks at an
// end would be given another section's values, or none.
bool AddressableByName(const std::string& section) {
    return !section.empty() && section.front() != ' ' && section.back() != ' ';
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The generic options document

std::string ScannerPlugIn_XptDriver::ConvertGenericOptionsObjectToXmlString(GenericOptions& options) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    XmlFileInfo document;
    const std::string root = "/GenericOptions/";
    const ImageSlots front = ImageSlots::Front(options);
    const ImageSlots rear = ImageSlots::Rear(options);

    GenericOptions::OcrLineInfo ocr[3];
    for (int n = 1; n <= 3; ++n)
        options.GetOcrLineInfo(n, ocr[n - 1]);

    {
        Section s(document, root + "OptionalDevices");
        s.Add("NeedMicrEncoder", options.NeedMicrEncoder());
        s.Add("NeedFrontEndorser", options.NeedFrontEndorser());
        s.Add("NeedRearEndorser", options.NeedRearEndorser());
        s.Add("NeedFrontStamp", options.NeedFrontStamp());
        s.Add("NeedRearStamp", options.NeedRearStamp());
        s.Add("NeedMicrofilmer", options.NeedMicrofilmer());
        s.Add("NeedDoubleDocDetection", options.NeedDoubleDocDetection());
        s.Add("NeedOcr", options.NeedOcr());
        for (int n = 1; n <= 3; ++n)
            s.Add("NeedOcrReader" + std::to_string(n), ocr[n - 1].needed);
        s.Add("NeedImaging", options.NeedImaging());

        struct Kind {
            const char* name;
            PellixImageColorTypes colorType;
            SorterInfo::UVType uvType;
        };
        static const Kind kinds[] = {
            {"Bitonal", ImageColorTypeBitonal, SorterInfo::UVTypeUnknown},
            {"Grayscale", ImageColorTypeGrayscale, SorterInfo::UVTypeUnknown},
            {"Color", ImageColorTypeColor, SorterInfo::UVTypeUnknown},
            {"UVBitonal", ImageColorTypeUltraviolet, SorterInfo::UVTypeBitonal},
            {"UVGrayscale", ImageColorTypeUltraviolet, SorterInfo::UVTypeGrayscale},
        };
        auto sideImages = [&](const char* sideName, const ImageSlots& slots,
                              const std::array<SorterInfo::ImageInfo, SorterInfo::MaxImagesPerSide>& map) {
            // By image number: transport image N is among the side's configured images.
            for (int n = 1; n <= 4; ++n)
                s.Add(std::string("Need") + sideName + "Image" + std::to_string(n), slots.Holds(n, n));
            // By kind: the first camera image of the kind is configured, in whichever slot it is.
            const int configured = static_cast<int>(slots.slots.size());
            for (const Kind& kind : kinds) {
                int64_t number = FirstImageOfKind(map, kind.colorType, kind.uvType);
                s.Add(std::string("Need") + sideName + kind.name + "Image",
                      number > 0 && slots.Holds(number, configured));
            }
        };
        sideImages("Front", front, m_FrontImageMap);
        sideImages("Rear", rear, m_RearImageMap);
        s.Add("BWTiffCompliance", std::string(options.NeedBWTiffCompliance() ? "X9.100-181ZuvuvAviz" : "ScannerRaw"));
        s.Add("NeedIQA", options.NeedIQA());
        s.Add("NeedIQAUpstream", options.NeedIQAUpstream());
        s.Add("NeedIQADownstream", options.NeedIQADownstream());
        s.Add("NeedMarlet", options.NeedMarlet());
        s.Add("NeedMarletUpstream", options.NeedMarletUpstream());
        s.Add("NeedMarletDownstream", options.NeedMarletDownstream());
        s.Add("NeedPocketGroups", options.NeedPocketGroups());
        s.Add("NeedOsprel", options.NeedOsprel());
    }

    auto endorser = [&](const char* name, const std::string& type, int32_t emulatedMode) {
        Section s(document, root + name);
        s.Add("Type", type);
        s.Add("Mode", std::string(emulatedMode == 3 ? "NextItem" : emulatedMode == 2 ? "CurrentItem" : "Batch"));
        s.Add("EnableEmulationOfEndorserMode", emulatedMode != -1);
    };
    endorser("FrontEndorser", options.GetFrontEndorserType(), options.GetFrontEndorserEmulatedMode());
    endorser("RearEndorser", options.GetRearEndorserType(), options.GetRearEndorserEmulatedMode());

    for (bool isFront : {true, false}) {
        Section s(document, root + (isFront ? "FrontStamp" : "RearStamp"));
        GenericOptions::StampInfo stamp;
        if (isFront)
            options.GetFrontStampInfo(stamp);
        else
            options.GetRearStampInfo(stamp);
        s.Add("StaticPosition", static_cast<int64_t>(stamp.staticPosition));
        for (int n = 1; n <= 10; ++n)
            s.Add("StampFile" + std::to_string(n),
                  isFront ? options.GetFrontStampFileName(n) : options.GetRearStampFileName(n));
    }

    for (int n = 1; n <= 3; ++n) {
        const GenericOptions::OcrLineInfo& line = ocr[n - 1];
        if (!line.needed)
            continue;
        Section s(document, root + "OcrReader" + std::to_string(n));
        s.Add("Font", FontToString(line.font));
        s.Add("VerticalCenter", static_cast<int64_t>(line.verticalCenter));
        s.Add("Right", static_cast<int64_t>(line.right));
        s.Add("Width", static_cast<int64_t>(line.width));
        s.Add("Height", static_cast<int64_t>(line.height));
    }

    {
        Section s(document, root + "Imaging");
        s.Add("RootCaptureDirectory", options.GetImageRootCaptureDirectory());
        bool frontOnly = false;
        std::string needed = "false";
        if (options.GetImagesRequiredToMakePocketDecision(&frontOnly))
            needed = "true";
        if (frontOnly && m_SorterInfo.GetFrontOnlySupported())
            needed = "FrontOnly";
        s.Add("ImagesNeededToMakePocketDecision", needed);
    }

    auto storage = [&](const char* name, const ImageSlots& slots, int slot, int32_t type, const char* file) {
        Section s(document, root + name);
        s.Add("StorageFile", std::string(slots.Slot(slot).storage == type ? file : "None"));
    };
    storage("FrontImage1", front, 1, 0, "FIM");
    storage("FrontImage2", front, 2, 1, "FI2");
    storage("RearImage1", rear, 1, 2, "RIM");
    storage("RearImage2", rear, 2, 3, "RI2");

    {
        Section s(document, root + "Pockets");
        s.Add("PocketFullCount", static_cast<int64_t>(options.GetPocketFullCount()));
        const int32_t reject = options.GetRejectPocketNumber();
        s.Add("PellixRejectPocket", std::string(reject == 1                               ? "FirstPocket"
                                                : reject == options.HighestLogicalPocket() ? "LastPocket"
                                                                                          : "UseHardwareDefault"));
        for (int n = 1; n <= 12; ++n) {
            GenericOptions::PocketInfo pocket;
            options.GetPocketInfo(n, pocket);
            if (pocket.number == n)
                s.Add("PhysicalPocket" + std::to_string(n), std::to_string(pocket.number) + ", " + pocket.name);
        }
    }

    {
        Section s(document, root + "ExceptionHandling");
        s.Add("Enabled", options.ExceptionHandlingIsEnabled());
        s.Add("AutoHandPocket", options.CanAutoHandPocket());
        s.Add("MaxHandPocketDisplayItems", static_cast<int64_t>(options.MaxHandPocketDisplayItems()));
        std::string skip = "false";
        if (options.AllowSkipItemRecovery())
            skip = options.DisplaySkipItemRecoveryButtonOnly() ? "both" : "true";
        s.Add("AllowSkipItemRecovery", skip);
    }

    {
        Section s(document, root + "Logging");
        s.Add("OEMLoggingEnabled", m_OemLogger.m_Enabled.load());
    }

    std::string text;
    document.Write(text);
    return call.Return(text);
}

// ---------------------------------------------------------------------------------------------
// The unique options document

std::string ScannerPlugIn_XptDriver::ConvertIniFileToXmlString(const char* iniFile, const char* rootName) {
    const std::string root = rootName != nullptr ? rootName : "";
    const std::string path = iniFile != nullptr ? iniFile : "";
    XmlFileInfo document;
    std::string rootPath;
    document.AddContainer("/" + root, rootPath);
    if (!IsUsableOptionFile(path)) {
        std::string text;
        document.Write(text);
        return text;
    }
    QDR::IniFile::IniFile ini(path);

    for (const std::string& section : ini.GetSectionNameList()) {
        std::vector<std::string> keys = ini.GetKeyList(section);
        std::string sectionName = section;
        QDR::Util::stdString::replace(sectionName, " ", "__");
        std::string sectionPath;
        if (!UsableAsElementName(sectionName) || !AddressableByName(section) ||
            !document.AddContainer("/" + root + "/" + sectionName, sectionPath)) {
            Log().Log("Warning: Driver option section [", section, "] cannot be an element name. Left out.");
            continue;
        }
        for (const std::string& key : keys) {
            if (key.find("//") != std::string::npos)
                continue;
            std::string value = ini.GetString(section, key, "");
            std::string keyName = key;
            QDR::Util::stdString::replace(keyName, " ", "__");
            if (!UsableAsElementName(keyName) || !document.AddValueTranslated(sectionPath, keyName, value, true))
                Log().Log("Warning: Driver option [", section, "] ", key, " cannot be an element name. Left out.");
        }
    }

    std::string text;
    document.Write(text);
    return text;
}

// ---------------------------------------------------------------------------------------------
// Translating the options at EnableOptions

bool ScannerPlugIn_XptDriver::TranslateGenericOptions() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    if (!SetupImageFilesetOptions()) {
        Log().Log("ERROR: The image capture root directory cannot take image file sets. Options not enabled.");
        return call.Return(false);
    }

    std::string generic;
    int32_t frontImages = 0;
    int32_t rearImages = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_OptionsMutex);
        generic = ConvertGenericOptionsObjectToXmlString(m_GenericOptions);
        frontImages = m_GenericOptions.GetFrontImageCount();
        rearImages = m_GenericOptions.GetRearImageCount();
    }
    const std::string driverOptions = GetDriverOptionFileName();
    std::string unique = ConvertIniFileToXmlString(driverOptions.c_str(), "UniqueOptions");

    Log().Log("GenericOptions Filename:", GetGenericOptionFileName());
    Log().Log("UniqueOptions Filename:", driverOptions);
    WriteXmlStringToLog(generic);
    WriteXmlStringToLog(unique);

    m_bImagesRequested = frontImages != 0 || rearImages != 0;
    {
        // The message thread may be handing the previous pair to the plug-in: it gets one whole pair.
        std::lock_guard<std::mutex> lock(m_OptionsXmlMutex);
        m_GenericOptionsXml = std::move(generic);
        m_UniqueOptionsXml = std::move(unique);
    }
    return call.Return(true);
}

// ---------------------------------------------------------------------------------------------
// The option change cycle

bool ScannerPlugIn_XptDriver::PrepareToChangeOptions() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    if (!PellixDriverBase::PrepareToChangeOptions())
        return call.Return(false);
    // While a TrackIsClear is owed, ChangeOptions follows that event. The flag is read after the
    // pending state is set, and whoever takes the pending state back makes the change, so a track
    // that clears meanwhile cannot leave the request unanswered.
    m_PendingTransportState = TransportChangeOptions;
    if (m_bNeedToFireTrackClear.load())
        return call.Return(true);
    if (m_PendingTransportState.exchange(TransportUnknownState) == TransportChangeOptions)
        SetTransportState(TransportChangeOptions);
    return call.Return(true);
}

bool ScannerPlugIn_XptDriver::EnableOptions() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    // Both files are read now: one that has become something other than a regular file since it
    // was named would hold the application's thread for good.
    if (!IsUsableOptionFile(GetGenericOptionFileName()) || !IsUsableOptionFile(GetDriverOptionFileName()))
        return call.Return(false);
    if (!PellixDriverBase::EnableOptions())
        return call.Return(false);
    PostMessage(UM_EnableOptionsRequest, "UM_EnableOptionsRequest");
    return call.Return(true);
}

void ScannerPlugIn_XptDriver::OnEnableOptionsRequest(PARAM_TYPE, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    if (!m_Plugin.IsPluginLoaded()) {
        Log().Log("No active plug-in. Ignoring message.");
        return;
    }
    SetTransportState(TransportEnablingOptions);
    m_Plugin.PrepareToChangeOptions(GetDeviceId());
    if (PellixEventManager* manager = EventManager())
        manager->QueueOnTransportOverrideOptions();
}

void ScannerPlugIn_XptDriver::ReadyToFireOnTransportOverrideOptions() {
    QDR_CALL_LOGGER(call, Log());
    PellixDriverBase::ReadyToFireOnTransportOverrideOptions();
}

bool ScannerPlugIn_XptDriver::QueueOptionReply(const char* name, uint32_t id, const std::string& deviceId) {
    if (!CheckConnected(deviceId))
        return false;
    // A message the queue refuses (the transport is shutting down) is a failed reply.
    PellixTransportStates state = m_PellixState.load();
    if (state == TransportShutDown || state == TransportShuttingDown) {
        Log().Log(state == TransportShutDown ? "Warning: Pellix State is ShutDown.  Returning"
                                             : "Warning: Pellix State is ShuttingDown.  Returning");
        return false;
    }
    QueuePluginMessage(name, id, PackMessage(deviceId, "", false, 0), nullptr);
    return true;
}

bool ScannerPlugIn_XptDriver::ReadyToChangeOptions(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), deviceId);
    return call.Return(QueueOptionReply("UM_OnPluginReadyToChangeOptions", UM_OnPluginReadyToChangeOptions, deviceId));
}

bool ScannerPlugIn_XptDriver::OptionsEnabled(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), deviceId);
    return call.Return(QueueOptionReply("UM_OnPluginOptionsEnabled", UM_OnPluginOptionsEnabled, deviceId));
}

void ScannerPlugIn_XptDriver::OnPluginReadyToChangeOptions(PARAM_TYPE first, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    const std::string deviceId = UnpackMessageDeviceId(first);
    CleanupMessage(first);
    if (!CheckConnected(deviceId))
        return;
    // The plug-in declares its endorse modes anew while it enables the options.
    SetPluginEndorseMode(TransportFront, 0);
    SetPluginEndorseMode(TransportRear, 0);
    if (!m_Plugin.IsPluginLoaded())
        return;
    std::string generic;
    std::string unique;
    {
        std::lock_guard<std::mutex> lock(m_OptionsXmlMutex);
        generic = m_GenericOptionsXml;
        unique = m_UniqueOptionsXml;
    }
    m_Plugin.EnableOptions(GetDeviceId(), generic, unique);
}

void ScannerPlugIn_XptDriver::OnPluginOptionsEnabled(PARAM_TYPE first, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    const std::string deviceId = UnpackMessageDeviceId(first);
    CleanupMessage(first);
    if (!CheckConnected(deviceId))
        return;
    OnOptionsEnabled(nullptr, nullptr);
}

void ScannerPlugIn_XptDriver::OnOptionsEnabled(PARAM_TYPE, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    if (!m_Plugin.IsPluginLoaded()) {
        Log().Log("No active plug-in. Ignoring message.");
        return;
    }
    m_ReadyToFeedOnIdle = true;
    // The device's idle report completes the change; without it the transport would stay in
    // EnablingOptions, where it cannot be shut down. Outside an option change nothing waits for it.
    if (m_PellixState.load() == TransportEnablingOptions)
        StartPluginReplyTimer("DeviceIsIdle");
}

// ---------------------------------------------------------------------------------------------
// The plug-in's questions for the option files

bool ScannerPlugIn_XptDriver::GetDriverOptionsFileName(std::string& fileName) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    fileName = GetDriverOptionFileName();
    return call.Return(true);
}

bool ScannerPlugIn_XptDriver::GetGenericOptionsFileName(std::string& fileName) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    fileName = GetGenericOptionFileName();
    return call.Return(true);
}

bool ScannerPlugIn_XptDriver::GetTransportInfoFileName(std::string& fileName) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    fileName = PellixDriverBase::GetTransportInfoFileName();
    return call.Return(true);
}
