// Item state dumps into the driver's log, for tracing an item's progress.

#include "PellixDriverBase.h"

#include <sstream>

using QDR::StringFormat::str_obj;

namespace {

// One more level of indentation for the calling thread's log lines while it lives.
class IndentScope {
public:
    IndentScope() { ++QDR::Logging::CoreLogger::m_ThreadIndent; }
    ~IndentScope() { --QDR::Logging::CoreLogger::m_ThreadIndent; }
    IndentScope(const IndentScope&) = delete;
    IndentScope& operator=(const IndentScope&) = delete;
};

// The standard stream form of an address.
std::string Address(const void* address) {
    std::ostringstream text;
    text << address;
    return text.str();
}

} // namespace

void PellixDriverBase::LogItemState(const ItemInfo& item) const {
    if (!m_bItemDumpsEnabled)
        return;
    QDR::Logging::CoreLogger& log = Log();
    QDR_CALL_LOGGER(call, log, item.GetItemId());
    log.Log("=== Begin item state dump for ItemID: ", item.GetItemId(), " ===");
    {
        IndentScope indent;
        log.Log("ItemReference: ", item.GetItemReference());
        log.Log("ItemNumber: ", item.GetItemNumber());
        log.Log("DriverItemId: ", item.GetDriverItemId());
        log.Log("FeedSource: ", item.GetFeedSource());
        log.Log("MicrText(1): ", item.GetMicrText(1));
        log.Log("OcrText(1): ", item.GetOcrText(1));
        log.Log("BestCodeLine:", item.GetBestCodeLine());
        log.Log("EncodeText: ", item.GetEncodeText());
        for (long line = 1; line <= 4; ++line)
            log.Log("EndorseText(front, ", line, "): ", item.GetEndorseText(TransportFront, line));
        for (long line = 1; line <= 4; ++line)
            log.Log("EndorseText(rear, ", line, "): ", item.GetEndorseText(TransportRear, line));
        log.Log("StampNumber(front): ", item.GetStampNumber(TransportFront));
        log.Log("StampPosition(front): ", item.GetStampPosition(TransportFront));
        log.Log("StampNumber(rear): ", item.GetStampNumber(TransportRear));
        log.Log("StampPosition(rear): ", item.GetStampPosition(TransportRear));
        log.Log("MicrofilmText: ", item.GetMicrofilmText());
        log.Log("MicrofilmBlipType: ", item.GetMicrofilmBlipType());
        log.Log("ImageFileSetName: ", item.GetImageFileSetName());
        log.Log("ImageFileSetItemText: ", item.GetImageFileSetItemText());
        static const struct {
            PellixImageColorTypes type;
            const char* name;
        } colours[] = {{ImageColorTypeBitonal, "bitonal"},
                       {ImageColorTypeGrayscale, "grayscale"},
                       {ImageColorTypeColor, "color"}};
        for (PellixSides side : {TransportFront, TransportRear}) {
            const char* sideName = side == TransportFront ? "front" : "rear";
            for (const auto& colour : colours)
                log.Log("ImageByteCount(", str_obj(sideName), ", ", str_obj(colour.name),
                        "): ", static_cast<unsigned long>(item.GetImageByteCount(side, colour.type)));
            for (const auto& colour : colours)
                log.Log("ImageAddress(", str_obj(sideName), ", ", str_obj(colour.name),
                        "): ", Address(item.GetImageAddress(side, colour.type)));
        }
        log.Log("TargetPocket: ", item.GetTargetPocket());
        log.Log("FinalPhysicalPocket: ", item.GetFinalPhysicalPocket());
        log.Log("RecoveryDisplayCodeLine: ", item.GetRecoveryDisplayCodeLine());
        log.Log("ItemState: ", item.GetItemState());
        log.Log("ItemKnownToApp: ", item.GetItemKnownToApp());
        log.Log("IsSuspended: ", item.IsSuspended());
        log.Log("IsWaitingForAppRelease: ", item.IsWaitingForAppRelease());
        log.Log("IsWaitingForDriverRelease: ", item.IsWaitingForDriverRelease());
        log.Log("ExpectedPocketTime: ", item.GetExpectedPocketTime());
        log.Log("CausedException: ", item.CausedException());
        if (item.CausedException())
            log.Log("ExceptionInfo: ", item.GetExceptionInfo());
        log.Log("NeedEncode: ", item.NeedEncode());
        log.Log("NeedEndorse(front): ", item.NeedEndorse(TransportFront));
        log.Log("NeedEndorse(rear): ", item.NeedEndorse(TransportRear));
        log.Log("NeedStamp(front): ", item.NeedStamp(TransportFront));
        log.Log("NeedStamp(rear): ", item.NeedStamp(TransportRear));
        log.Log("NeedMicrofilm: ", item.NeedMicrofilm());
        log.Log("NeedImageCapture: ", item.NeedImageCapture());
        log.Log("OutputSet: ", item.GetOutputSet());
        log.Log("DriverSpecificPointer: ", Address(item.GetDriverSpecificPointer()));
    }
    log.Log("=== End item state dump for ItemID: ", item.GetItemId(), " ===");
}

void PellixDriverBase::DumpItemListToLog() {
    if (m_bItemDumpsEnabled)
        DumpItemListToLog(m_ItemList);
}

void PellixDriverBase::DumpItemListToLog(ItemList& list) {
    QDR::Logging::CoreLogger& log = Log();
    QDR_CALL_LOGGER(call, log);
    // Records of the driver's own list stay put while it is held.
    auto lock = LockItems();
    log.Log("=== Begin item list dump ===");
    {
        IndentScope indent;
        const unsigned long count = list.ItemCount();
        for (unsigned long i = 0; i < count; ++i) {
            ItemInfo* item = list[i];
            if (!item)
                continue;
            log.Log(
                "Item ID ", item->GetItemId(),
                str_obj(item->IsWaitingForAppRelease() ? ": Waiting for app release" : ": Released by app"));
            log.Log("Item ID ", item->GetItemId(),
                    str_obj(item->IsWaitingForDriverRelease() ? ": Waiting for driver release"
                                                              : ": Released by driver"));
        }
        for (unsigned long i = 0; i < count; ++i) {
            if (ItemInfo* item = list[i])
                LogItemState(*item);
        }
    }
    log.Log("=== End item list dump ===");
}

bool PellixDriverBase::ShortDumpItemList() {
    QDR::Logging::CoreLogger& log = Log();
    auto lock = LockItems();
    const unsigned long count = m_ItemList.ItemCount();
    log.Log("=== Begin item list dump (", count, " items) ===");
    {
        IndentScope indent;
        for (unsigned long i = 0; i < count; ++i) {
            if (ItemInfo* item = m_ItemList[i])
                log.Log("Item ID ", item->GetItemId(), ", driver ID ", item->GetDriverItemId());
        }
    }
    return log.Log("=== End item list dump ===");
}
