// What the transport writes on an item: encode text, endorsement lines, fixed endorsement lines,
// endorsement positions, stamps, microfilm text and blip type.

#include "PellixDriverBase.h"

#include <algorithm>
#include <cstring>

using QDR::StringFormat::str_obj;

namespace {

PellixReturnValues Refuse(QDR::Logging::CoreLogger& log, const char* tag, const char* reason,
                          PellixReturnValues code) {
    log.Log(str_obj(tag), str_obj(reason));
    return code;
}

} // namespace

const char* PellixDriverBase::GetEndorseModeString(PellixEndorseMode mode) {
    switch (static_cast<int32_t>(mode)) {
    case -1:
        return "ScannerDefault";
    case 0:
        return "None";
    case 1:
        return "OEM_Batch";
    case 2:
        return "CurrentItem";
    case 3:
        return "NextItem";
    case 4:
        return "NextItemEarly";
    case 5:
        return "NextItemLate";
    default:
        return "Unsupported Mode";
    }
}

// ---- encode text ----

PellixReturnValues PellixDriverBase::SetEncodeTextEx(const char* text) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), str_obj(text));
    const char* tag = "ERROR: SetEncodeTextEx()";
    auto lock = LockItems();
    ItemInfo* item = CurrentItemOrLog(tag);
    if (!item)
        return call.Return(PellixReturn_NoCurrentItem);
    if (!item->IsWaitingForAppRelease())
        return call.Return(Refuse(Log(), tag, "Item has been released to the pocket.",
                                  PellixReturn_RequestNotAllowedInCurrentState));
    if (!m_GenericOptions.NeedMicrEncoder())
        return call.Return(PellixReturn_FeatureNotEnabled);
    item->SetEncodeText(text);
    return call.Return(PellixReturn_Success);
}

bool PellixDriverBase::SetEncodeText(const char* text) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), str_obj(text));
    return call.Return(SetEncodeTextEx(text) == PellixReturn_Success);
}

PellixReturnValues PellixDriverBase::GetEncodeTextEx(std::string& text) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    auto lock = LockItems();
    ItemInfo* item = CurrentItemOrLog("ERROR: GetEncodeText()");
    if (!item)
        return call.Return(PellixReturn_NoCurrentItem);
    text = item->GetEncodeText();
    return call.Return(PellixReturn_Success);
}

const std::string PellixDriverBase::GetEncodeText() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    std::string text;
    GetEncodeTextEx(text);
    return call.Return(text);
}

// ---- endorsement lines of an item ----

PellixReturnValues PellixDriverBase::SetEndorseTextEx(PellixSides side, long line, const char* text) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), side, line, str_obj(text));
    const char* tag = "ERROR: SetEndorseText()";
    // The mode the plug-in declared decides, not the mode in force.
    if (side == TransportFront && m_FrontPluginEndorseMode.load() != EndorseModeCurrentItem)
        return call.Return(Refuse(Log(), tag, "Front Endorser not configured for SetEndorseText.",
                                  PellixReturn_RequestNotAllowedInCurrentState));
    if (side == TransportRear && m_RearPluginEndorseMode.load() != EndorseModeCurrentItem)
        return call.Return(Refuse(Log(), tag, "Rear Endorser not configured for SetEndorseText.",
                                  PellixReturn_RequestNotAllowedInCurrentState));
    auto lock = LockItems();
    ItemInfo* item = CurrentItemOrLog(tag);
    if (!item)
        return call.Return(PellixReturn_NoCurrentItem);
    if (!item->IsWaitingForAppRelease())
        return call.Return(Refuse(Log(), tag, "Item has been released to the pocket.",
                                  PellixReturn_RequestNotAllowedInCurrentState));
    if (side != TransportFront && side != TransportRear)
        return call.Return(Refuse(Log(), tag, "Given invalid side value.", PellixReturn_RequestOutOfRange));
    long maxLines;
    if (side == TransportFront) {
        if (!m_GenericOptions.NeedFrontEndorser())
            return call.Return(PellixReturn_FeatureNotEnabled);
        maxLines = m_SorterInfo.GetFrontEndorserMaxLines();
    } else {
        if (!m_GenericOptions.NeedRearEndorser())
            return call.Return(PellixReturn_FeatureNotEnabled);
        maxLines = m_SorterInfo.GetRearEndorserMaxLines();
    }
    // An item and the fixed lines hold ten lines per side, whatever the endorser prints.
    maxLines = std::min<long>(maxLines, ItemInfo::EndorseLineCount);
    if (line < 1 || line > maxLines) {
        Log().Log(str_obj(tag), "Invalid line number (", line, ").");
        return call.Return(PellixReturn_RequestOutOfRange);
    }
    item->SetEndorseText(side, line, text ? text : "");
    return call.Return(PellixReturn_Success);
}

bool PellixDriverBase::SetEndorseText(PellixSides side, long line, const char* text) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), side, line, str_obj(text));
    return call.Return(SetEndorseTextEx(side, line, text) == PellixReturn_Success);
}

PellixReturnValues PellixDriverBase::GetEndorseTextEx(PellixSides side, long line, std::string& text) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), side, line);
    const char* tag = "ERROR: GetEndorseText()";
    auto lock = LockItems();
    ItemInfo* item = CurrentItemOrLog(tag);
    if (!item)
        return call.Return(PellixReturn_NoCurrentItem);
    if (line < 1 || line > ItemInfo::EndorseLineCount) {
        Log().Log(str_obj(tag), "Invalid line number (", line, ").");
        return call.Return(PellixReturn_RequestOutOfRange);
    }
    text = item->GetEndorseText(side, line);
    return call.Return(PellixReturn_Success);
}

const std::string PellixDriverBase::GetEndorseText(PellixSides side, long line) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), side, line);
    std::string text;
    GetEndorseTextEx(side, line, text);
    return call.Return(text);
}

// ---- fixed endorsement lines ----

PellixReturnValues PellixDriverBase::SetFixedEndorseTextEx(PellixSides side, long line, const char* text) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), side, line, str_obj(text));
    const char* tag = "ERROR: SetFixedEndorseText()";
    if (side != TransportFront && side != TransportRear)
        return call.Return(Refuse(Log(), tag, "Given invalid side value.", PellixReturn_RequestOutOfRange));
    long maxLines;
    if (side == TransportFront) {
        if (!m_GenericOptions.NeedFrontEndorser())
            return call.Return(PellixReturn_FeatureNotEnabled);
        maxLines = m_SorterInfo.GetFrontEndorserMaxLines();
    } else {
        if (!m_GenericOptions.NeedRearEndorser())
            return call.Return(PellixReturn_FeatureNotEnabled);
        maxLines = m_SorterInfo.GetRearEndorserMaxLines();
    }
    // An item and the fixed lines hold ten lines per side, whatever the endorser prints.
    maxLines = std::min<long>(maxLines, ItemInfo::EndorseLineCount);
    if (line < 1 || line > maxLines) {
        Log().Log(str_obj(tag), "Invalid line number (", line, ").");
        return call.Return(PellixReturn_RequestOutOfRange);
    }

    auto lock = LockItems();
    // Counter fields are recognised only in the lines given at the start of a batch.
    m_FixedEndorsementManager.SetLine(side, line, text ? text : "", m_bInBatchEndorsementEvent.load());
    if (GetPluginEndorseMode(side) != EndorseModeCurrentItem)
        return call.Return(PellixReturn_Success);

    const PellixEndorseMode active = GetActiveEndorseMode(side);
    const bool nextItemMode = active == EndorseModeNextItem || active == EndorseModeNextItemEarly ||
                              active == EndorseModeNextItemLate;
    bool firstPassed = false;
    for (unsigned long i = 0; ItemInfo* item = m_ItemList[i]; ++i) {
        if (!item->IsWaitingForAppRelease()) {
            Log().Log("Skipping setting the endorsment for item ", item->GetItemId(),
                      ", already released by application.");
            continue;
        }
        if (nextItemMode && !firstPassed) {
            Log().Log("Skipping setting the endorsment for item ", item->GetItemId(),
                      ". This is first item normally set");
            firstPassed = true;
            continue;
        }
        std::string output = m_FixedEndorsementManager.GetCurrentItemLineOutput(side, line);
        Log().Log("Setting endorsment for item ", item->GetItemId(), " to \"", output, "\".");
        item->SetEndorseText(side, line, output);
    }
    return call.Return(PellixReturn_Success);
}

bool PellixDriverBase::SetFixedEndorseText(PellixSides side, long line, const char* text) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), side, line, str_obj(text));
    return call.Return(SetFixedEndorseTextEx(side, line, text) == PellixReturn_Success);
}

// ---- endorsement position ----

PellixReturnValues PellixDriverBase::SetEndorsementPositionEx(PellixSides side, long position) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), side, QDR::StringFormat::format("Pos: ", position));
    PellixTransportStates state = m_PellixState.load();
    if (state != TransportReadyToFeed && state != TransportFeeding) {
        LogWrongStateMethodError("PellixDriverBase::SetEndorsementPositionEx");
        return call.Return(PellixReturn_RequestNotAllowedInCurrentState);
    }
    const char* tag = "ERROR: SetEndorsementPositionEx()";
    if (side != TransportFront && side != TransportRear)
        return call.Return(Refuse(Log(), tag, "Given invalid side value.", PellixReturn_RequestOutOfRange));
    auto lock = LockItems();
    if (state == TransportFeeding) {
        ItemInfo* item = CurrentItemOrLog(tag);
        if (!item)
            return call.Return(PellixReturn_NoCurrentItem);
        item->SetEndorsementPosition(side, position);
        return call.Return(PellixReturn_Success);
    }
    m_DefaultEndorsementPosition[side] = {true, position};
    return call.Return(PellixReturn_Success);
}

bool PellixDriverBase::SetEndorsementPosition(PellixSides side, long position) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), side, QDR::StringFormat::format("Pos: ", position));
    return call.Return(SetEndorsementPositionEx(side, position) == PellixReturn_Success);
}

bool PellixDriverBase::GetDefaultEndorsementPosition(PellixSides side, long& position) {
    if (side != TransportFront && side != TransportRear)
        return false;
    auto lock = LockItems();
    position = m_DefaultEndorsementPosition[side].position;
    return m_DefaultEndorsementPosition[side].set;
}

// ---- stamps ----

PellixReturnValues PellixDriverBase::SetStampNumberEx(PellixSides side, long stampNumber, long position) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), side, stampNumber, QDR::StringFormat::format("Pos: ", position));
    auto lock = LockItems();
    ItemInfo* item = CurrentItemOrLog("ERROR: SetStampNumber()");
    if (!item)
        return call.Return(PellixReturn_NoCurrentItem);
    if (!item->IsWaitingForAppRelease())
        return call.Return(Refuse(Log(), "ERROR: SetStampNumber()", "Item has been released to the pocket.",
                                  PellixReturn_RequestNotAllowedInCurrentState));
    long count;
    if (side == TransportFront) {
        if (!m_GenericOptions.NeedFrontStamp())
            return call.Return(Refuse(Log(), "ERROR: StampNumber()",
                                      "TransportFront side specified but NeedFrontStamp == false.",
                                      PellixReturn_FeatureNotEnabled));
        count = m_GenericOptions.GetFrontStampCount();
    } else {
        if (!m_GenericOptions.NeedRearStamp())
            return call.Return(Refuse(Log(), "ERROR: StampNumber()",
                                      "TransportRear side specified but NeedRearStamp == false.",
                                      PellixReturn_FeatureNotEnabled));
        count = m_GenericOptions.GetRearStampCount();
    }
    if (stampNumber < 1 || stampNumber > count) {
        Log().Log("ERROR: StampNumber()", "Invalid stamp number (", stampNumber, ").");
        if (count <= 0)
            Log().Log("ERROR: StampNumber()", "No stamp file path is defined for stamp number ", stampNumber,
                      ".");
        return call.Return(PellixReturn_RequestOutOfRange);
    }
    item->SetStampNumber(side, stampNumber, position);
    return call.Return(PellixReturn_Success);
}

bool PellixDriverBase::SetStampNumber(PellixSides side, long stampNumber, long position) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), side, stampNumber, QDR::StringFormat::format("Pos: ", position));
    return call.Return(SetStampNumberEx(side, stampNumber, position) == PellixReturn_Success);
}

long PellixDriverBase::GetStampNumber(PellixSides side) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), side);
    auto lock = LockItems();
    ItemInfo* item = CurrentItemOrLog("ERROR: GetStampNumber()");
    return call.Return(item ? item->GetStampNumber(side) : 0L);
}

// ---- microfilm ----

PellixReturnValues PellixDriverBase::SetMicrofilmTextEx(const char* text) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), str_obj(text));
    const char* tag = "ERROR: SetMicrofilmText()";
    auto lock = LockItems();
    ItemInfo* item = CurrentItemOrLog(tag);
    if (!item)
        return call.Return(PellixReturn_NoCurrentItem);
    if (!item->IsWaitingForAppRelease())
        return call.Return(Refuse(Log(), tag, "Item has been released to the pocket.",
                                  PellixReturn_RequestNotAllowedInCurrentState));
    if (!m_GenericOptions.NeedMicrofilmer())
        return call.Return(PellixReturn_FeatureNotEnabled);
    const char* value = text ? text : "";
    const long maximum = m_SorterInfo.GetMicrofilmerMaxLineLength();
    if (static_cast<long>(std::strlen(value)) > maximum) {
        Log().Log(str_obj(tag), "\"", str_obj(value), "\"", " Text is too long.  Max allowed length is ", maximum,
                  " characters.");
        return call.Return(PellixReturn_TextTooLong);
    }
    item->SetMicrofilmText(value);
    return call.Return(PellixReturn_Success);
}

bool PellixDriverBase::SetMicrofilmText(const char* text) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), str_obj(text));
    return call.Return(SetMicrofilmTextEx(text) == PellixReturn_Success);
}

PellixReturnValues PellixDriverBase::GetMicrofilmTextEx(std::string& text) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    auto lock = LockItems();
    ItemInfo* item = CurrentItemOrLog("ERROR: GetMicrofilmText()");
    if (!item)
        return call.Return(PellixReturn_NoCurrentItem);
    text = item->GetMicrofilmText();
    return call.Return(PellixReturn_Success);
}

const std::string PellixDriverBase::GetMicrofilmText() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    std::string text;
    GetMicrofilmTextEx(text);
    return call.Return(text);
}

PellixReturnValues PellixDriverBase::SetMicrofilmBlipTypeEx(PellixBlipTypes type) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), type);
    const char* tag = "ERROR: SetMicrofilmBlipType()";
    auto lock = LockItems();
    ItemInfo* item = CurrentItemOrLog(tag);
    if (!item)
        return call.Return(PellixReturn_NoCurrentItem);
    if (!item->IsWaitingForAppRelease())
        return call.Return(Refuse(Log(), tag, "Item has been released to the pocket.",
                                  PellixReturn_RequestNotAllowedInCurrentState));
    if (!m_GenericOptions.NeedMicrofilmer())
        return call.Return(PellixReturn_FeatureNotEnabled);
    item->SetMicrofilmBlipType(type);
    return call.Return(PellixReturn_Success);
}

bool PellixDriverBase::SetMicrofilmBlipType(PellixBlipTypes type) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), type);
    return call.Return(SetMicrofilmBlipTypeEx(type) == PellixReturn_Success);
}

PellixBlipTypes PellixDriverBase::GetMicrofilmBlipType() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    auto lock = LockItems();
    ItemInfo* item = CurrentItemOrLog("ERROR: GetMicrofilmBlipType()");
    return call.Return(item ? item->GetMicrofilmBlipType() : TransportNoBlip);
}

// ---- fixed endorsement line accessors ----

std::string PellixDriverBase::GetCurrentItemLineOutput(PellixSides side, long line) {
    auto lock = LockItems();
    return m_FixedEndorsementManager.GetCurrentItemLineOutput(side, line);
}
std::string PellixDriverBase::GetNItemLineOutput(PellixSides side, long line, long n) {
    auto lock = LockItems();
    return m_FixedEndorsementManager.GetNItemFutureEndorsement(side, line, n);
}
std::string PellixDriverBase::GetNextItemLineOutput(PellixSides side, long line) {
    auto lock = LockItems();
    return m_FixedEndorsementManager.GetNextItemLineOutput(side, line);
}
std::string PellixDriverBase::GetCurrentItemLineFormatted(PellixSides side, long line, std::string text) {
    auto lock = LockItems();
    return m_FixedEndorsementManager.GetCurrentItemLineFormatted(side, line, text);
}
std::string PellixDriverBase::GetCurrentItemLineRaw(PellixSides side, long line) {
    auto lock = LockItems();
    return m_FixedEndorsementManager.GetCurrentItemLineRaw(side, line);
}
int PellixDriverBase::GetItemPadding(PellixSides side, long line) {
    auto lock = LockItems();
    return m_FixedEndorsementManager.GetItemPadding(side, line);
}
int PellixDriverBase::GetItemLimit(PellixSides side, long line) {
    auto lock = LockItems();
    return m_FixedEndorsementManager.GetItemLimit(side, line);
}
bool PellixDriverBase::GetItemParsedToCSN(PellixSides side, long line) {
    auto lock = LockItems();
    return m_FixedEndorsementManager.GetItemParsedToCSN(side, line);
}
int PellixDriverBase::GetItemIncrement(PellixSides side, long line) {
    auto lock = LockItems();
    return m_FixedEndorsementManager.GetItemIncrement(side, line);
}
int PellixDriverBase::GetItemNumber(PellixSides side, long line) {
    auto lock = LockItems();
    return m_FixedEndorsementManager.GetItemNumber(side, line);
}
std::string PellixDriverBase::GetItemPreString(PellixSides side, long line) {
    auto lock = LockItems();
    return m_FixedEndorsementManager.GetItemPreString(side, line);
}
std::string PellixDriverBase::GetItemPostString(PellixSides side, long line) {
    auto lock = LockItems();
    return m_FixedEndorsementManager.GetItemPostString(side, line);
}
int PellixDriverBase::GetParsedLineCount(PellixSides side) {
    auto lock = LockItems();
    return m_FixedEndorsementManager.GetParsedLineCount(side);
}
bool PellixDriverBase::GetManufacturerEndorsementParseTypeEnabled(
    FixedEndorsementManager::ManufacturerEndorsementType type) {
    auto lock = LockItems();
    return m_FixedEndorsementManager.GetManufacturerEndorsementParseTypeEnabled(type);
}
