// Image file sets: written by the core through its one image capture sink, or by a plug-in that
// declares it writes them itself, which then learns the set texts only through its four setters.
//
// The sink is used on the application's thread (set name, option change) and on the driver's
// thread (items leaving the list, start-up and shut-down), so it is used under m_ImageCaptureMutex;
// where the item lock is needed too, it is taken first.

#include "XptDrivers/ScannerPlugIn_XptDriver.h"

#include "ImageCapture/ImageCaptureDiskWriter.h"

#include <algorithm>

using QDR::StringFormat::str_obj;

void ScannerPlugIn_XptDriver::ImageCaptureDiskWriterDeleter::operator()(ImageCaptureDiskWriter* writer) const noexcept {
    delete writer;
}

bool ScannerPlugIn_XptDriver::EnableImageFileSets() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    if (m_PluginHandlesImageFileSets.load())
        return call.Return(true);
    DisableImageFileSets();
    std::unique_ptr<ImageCaptureDiskWriter, ImageCaptureDiskWriterDeleter> sink(new ImageCaptureDiskWriter());
    sink->UseLog(&Log());
    // How long shutting down waits for queued sets to reach the disk (tests shorten it).
    sink->SetWriterShutdownWait(
        WaitFromEnvironment("PELLIX_IMAGE_WRITER_SHUTDOWN_WAIT_MS", ImageFileSetWriter::DefaultShutdownWait),
        std::chrono::milliseconds(1000));
    {
        std::lock_guard lock(m_OptionsMutex);
        sink->SetHeaderLengthOffset(m_GenericOptions.GetHeaderLengthOffset());
    }
    bool connected = sink->Connect();
    {
        std::lock_guard lock(m_ImageCaptureMutex);
        m_pImageCaptureDiskWriter = std::move(sink);
    }
    if (!connected) {
        Log().Log("ERROR: No Image fileset. Returning");
        return call.Return(false);
    }
    return call.Return(true);
}

void ScannerPlugIn_XptDriver::DisableImageFileSets() {
    QDR_CALL_LOGGER(call, Log());
    std::lock_guard lock(m_ImageCaptureMutex);
    if (!m_pImageCaptureDiskWriter || m_PluginHandlesImageFileSets.load()) {
        Log().Log("ERROR: No Image fileset. Returning");
        return;
    }
    // The last set is closed as complete and written out before the sink goes.
    m_pImageCaptureDiskWriter->Disconnect();
    m_pImageCaptureDiskWriter.reset();
}

bool ScannerPlugIn_XptDriver::SetupImageFilesetOptions() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    std::lock_guard lock(m_ImageCaptureMutex);
    const bool pluginWrites = m_PluginHandlesImageFileSets.load();
    if (!m_pImageCaptureDiskWriter && !pluginWrites) {
        Log().Log("ERROR: No Image sink. Returning.");
        return call.Return(true);
    }
    m_ImageFileSetsEnabled.store(true);

    // Files of the set: the image needed and stored somewhere. Images handed over: the image needed.
    GenericOptions::ImageInfo info[4];
    bool configured[4] = {};
    std::string root;
    {
        std::lock_guard options(m_OptionsMutex);
        configured[0] = m_GenericOptions.GetFrontImageInfo(1, info[0]);
        configured[1] = m_GenericOptions.GetRearImageInfo(1, info[1]);
        configured[2] = m_GenericOptions.GetFrontImageInfo(2, info[2]);
        configured[3] = m_GenericOptions.GetRearImageInfo(2, info[3]);
        root = m_GenericOptions.GetImageRootCaptureDirectory();
    }
    bool stored[4];
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        stored[i] = configured[i] && info[i].needed && info[i].storage != -1;
        m_ImageHandedOver[i] = configured[i] && info[i].needed;
        any = any || stored[i];
    }

    bool rootAccepted = true;
    if (m_pImageCaptureDiskWriter) {
        m_pImageCaptureDiskWriter->SetImageFilesNeeded(stored[0], stored[1], stored[2], stored[3]);
        // A root that cannot take the sets refuses the options: no item would ever be filed.
        if (any)
            rootAccepted = m_pImageCaptureDiskWriter->SetRootDirectory(root);
    } else {
        Log().Log("ERROR: Pellix not handling image sink.");
    }
    if (!any)
        m_ImageFileSetsEnabled.store(false);
    return call.Return(rootAccepted);
}

bool ScannerPlugIn_XptDriver::SaveImageFileSetInfo(ItemInfo& item) {
    QDR::Logging::CallLogger call(Log(), "ScannerPlugIn_XptDriver::SaveImageFileSetInfo",
                                  "DriverItemId = " + std::to_string(item.GetDriverItemId()),
                                  "ItemId = " + std::to_string(item.GetItemId()));
    if (!m_ImageFileSetsEnabled.load())
        return call.Return(false);

    if (m_PluginHandlesImageFileSets.load() && item.IsFirstItemInFileSet()) {
        if (!m_Plugin.IsPluginLoaded()) {
            Log().Log("ERROR: No Plugin loaded. Returning");
            return call.Return(false);
        }
        std::string folder = item.GetImageFileSetDir();
        std::string name = item.GetImageFileSetName();
        std::string header = item.GetImageFileSetHeaderText();
        m_Plugin.SetImageFileSetDirectory(folder.c_str());
        m_Plugin.SetImageFileSetName(name.c_str());
        m_Plugin.SetImageFileSetHeaderText(header.c_str());
        return call.Return(true);
    }

    auto items = LockItems();
    std::lock_guard lock(m_ImageCaptureMutex);
    ImageCaptureDiskWriter* sink = m_pImageCaptureDiskWriter.get();
    if (!sink) {
        Log().Log("ERROR: No Image fileset. Returning");
        return call.Return(false);
    }
    if (item.IsFirstItemInFileSet()) {
        sink->SetSubDirectory(item.GetImageFileSetDir());
        sink->SetNextFileSetName(item.GetImageFileSetName());
        sink->SetNextFileSetHeaderText(item.GetImageFileSetHeaderText());
    }
    const uint64_t uniqueId = static_cast<uint64_t>(item.GetDriverItemId());
    sink->AddItem(uniqueId, item.GetItemId());
    sink->SetItemBinData(uniqueId, item.GetImageFileSetItemUserData(),
                         static_cast<size_t>(std::max(0L, item.GetImageFileSetItemUserDataSize())));

    // Bitonal images go to the first files of a side, greyscale ones to the second.
    struct Slot {
        PellixSides side;
        PellixImageColorTypes colour;
        StorageFileTypes file;
    };
    static constexpr Slot slots[4] = {
        {TransportFront, ImageColorTypeBitonal, StorageFileFrontImage},
        {TransportRear, ImageColorTypeBitonal, StorageFileRearImage},
        {TransportFront, ImageColorTypeGrayscale, StorageFileSecondFrontImage},
        {TransportRear, ImageColorTypeGrayscale, StorageFileSecondRearImage},
    };
    for (int i = 0; i < 4; ++i) {
        if (!m_ImageHandedOver[i])
            continue;
        const uint8_t* bytes = item.GetImageAddress(slots[i].side, slots[i].colour);
        long count = item.GetImageByteCount(slots[i].side, slots[i].colour);
        sink->SetItemImage(uniqueId, slots[i].file, slots[i].colour, bytes,
                           bytes != nullptr && count > 0 ? static_cast<size_t>(count) : 0);
    }
    sink->SetItemImagesComplete(uniqueId);
    if (item.IsLastItemInFileSet())
        sink->CloseFileSet(true);
    return call.Return(true);
}

// ---- the application's set texts ----

PellixReturnValues ScannerPlugIn_XptDriver::SetImageFileSetNameEx(const char* name) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), str_obj(name));
    PellixReturnValues result = PellixDriverBase::SetImageFileSetNameEx(name);
    if (result != PellixReturn_Success)
        return call.Return(result);
    if (m_PluginHandlesImageFileSets.load()) {
        if (!m_Plugin.IsPluginLoaded()) {
            Log().Log("ERROR: Plugin is not loaded. Returning.");
            return call.Return(PellixReturn_UnexpectedFailure);
        }
        return call.Return(m_Plugin.SetImageFileSetName(name) ? PellixReturn_Success : PellixReturn_UnexpectedFailure);
    }
    // The item lock keeps the list from growing between the test and the close.
    auto items = LockItems();
    std::lock_guard lock(m_ImageCaptureMutex);
    if (!m_pImageCaptureDiskWriter) {
        Log().Log("ERROR: No image fileset. Returning.");
        return call.Return(PellixReturn_UnexpectedFailure);
    }
    if ((name != nullptr && *name != '\0') || m_ItemList.ItemCount() > 0)
        return call.Return(PellixReturn_Success);
    m_pImageCaptureDiskWriter->SetNextFileSetName("");
    m_pImageCaptureDiskWriter->CloseFileSet(true);
    return call.Return(PellixReturn_Success);
}

bool ScannerPlugIn_XptDriver::SetImageFileSetDirectory(const char* folder) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), str_obj(folder));
    if (!PellixDriverBase::SetImageFileSetDirectory(folder))
        return call.Return(false);
    if (!m_PluginHandlesImageFileSets.load())
        return call.Return(true);
    if (!m_Plugin.IsPluginLoaded()) {
        Log().Log("ERROR: Plugin is not loaded. Returning.");
        return call.Return(false);
    }
    return call.Return(m_Plugin.SetImageFileSetDirectory(folder));
}

PellixReturnValues ScannerPlugIn_XptDriver::SetImageFileSetHeaderTextEx(const char* text) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), str_obj(text));
    PellixReturnValues result = PellixDriverBase::SetImageFileSetHeaderTextEx(text);
    if (result != PellixReturn_Success)
        return call.Return(result);
    return call.Return(PassSetTextToPlugin(&PluginCInterfaceWrapper::SetImageFileSetHeaderText, text));
}

PellixReturnValues ScannerPlugIn_XptDriver::SetImageFileSetItemTextEx(const char* text) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), str_obj(text));
    PellixReturnValues result = PellixDriverBase::SetImageFileSetItemTextEx(text);
    if (result != PellixReturn_Success)
        return call.Return(result);
    return call.Return(PassSetTextToPlugin(&PluginCInterfaceWrapper::SetImageFileSetItemText, text));
}

PellixReturnValues ScannerPlugIn_XptDriver::PassSetTextToPlugin(bool (PluginCInterfaceWrapper::*setter)(const char*),
                                                               const char* text) {
    if (!m_PluginHandlesImageFileSets.load())
        return PellixReturn_Success;
    if (!m_Plugin.IsPluginLoaded()) {
        Log().Log("ERROR: Plugin is not loaded. Returning.");
        return PellixReturn_UnexpectedFailure;
    }
    return (m_Plugin.*setter)(text) ? PellixReturn_Success : PellixReturn_UnexpectedFailure;
}
