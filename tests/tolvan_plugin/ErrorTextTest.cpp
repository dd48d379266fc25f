// The texts of the front library's codes: the four code tables row by row (and a code without a
// row), and the decodings of the three sorter error words in both forms, with what they log.

#include "EarlyLogHome.h"
#include "OEM-API/TolvanAPIWrapper.h"
#include "TolvanTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace pellix::test::tolvan {
namespace {

using Rows = std::map<uint32_t, std::string>;

// Every code from 0 to 400 and a few far ones: the rows' texts, "Unknown(N)" for the others.
void ExpectTable(std::string (*text)(uint32_t), const Rows& rows) {
    std::vector<uint32_t> codes;
    for (uint32_t code = 0; code <= 400; ++code)
        codes.push_back(code);
    codes.insert(codes.end(), {1000u, 65535u, 2147483648u, 4294967295u});
    for (uint32_t code : codes) {
        auto row = rows.find(code);
        const std::string expected = row != rows.end() ? row->second : "Unknown(" + std::to_string(code) + ")";
        EXPECT_EQ(text(code), expected) << code;
    }
}

TEST(ErrorTexts, FrontLibraryCodes) {
    ExpectTable(&TolvanAPI::qdr_GetSkApiErrorString,
                {{0, "SKAPI_ERR_NONE"},
                 {1, "SKAPI_ERR_ENGINE_LOAD_FAILED"},
                 {2, "SKAPI_ERR_FUNCTION_NOT_SUPPORTED"},
                 {3, "SKAPI_ERR_INVALID_PARAM"},
                 {4, "SKAPI_ERR_INTERNAL"},
                 {5, "SKAPI_ERR_DEVICEID"},
                 {6, "SKAPI_ERR_API_LOCKED"}});
    EXPECT_EQ(TolvanAPI::qdr_GetSkApiErrorString(7), "Unknown(7)");
    EXPECT_EQ(TolvanAPI::qdr_GetSkApiErrorString(4294967295u), "Unknown(4294967295)");
}

TEST(ErrorTexts, UsbCodes) {
    Rows rows = {{0, "USB_ERR_NONE"}, {35, "_USB_ERR_LENGTH"}};
    const char* const run[] = {"USB_ERR_INVALID_DEVICE_NAME", "USB_ERR_OPEN_DRIVER", "USB_ERR_CLOSE_DRIVER",
                               "USB_ERR_GET_PIPE_INFO", "USB_ERR_GET_DEVICE_DESCRIPTOR", "USB_ERR_DEVICE_IO_CONTROL",
                               "USB_ERR_WRITE_BULK", "USB_ERR_READ_BULK", "USB_ERR_WRITE_CONTROL",
                               "USB_ERR_READ_CONTROL", "USB_ERR_GET_LINK_STATE", "USB_ERR_SEND_LINK_MESSAGE",
                               "USB_ERR_RECEIVE_LINK_MESSAGE", "USB_ERR_PROGRAM_FPGA", "USB_ERR_CHECK_FPGA",
                               "USB_ERR_WRITE_E2PROM", "USB_ERR_READ_E2PROM", "USB_ERR_SET_TIME_LEDS",
                               "USB_ERR_SET_GAINS", "USB_ERR_SET_OFFSETS", "USB_ERR_WRITE_DMA_BULK",
                               "USB_ERR_READ_DMA_BULK_PARAM", "USB_ERR_READ_DMA_BULK_SETUP",
                               "USB_ERR_READ_DMA_BULK_PHASE1", "USB_ERR_READ_DMA_BULK_PHASE2",
                               "USB_ERR_READ_DMA_BULK_CLEAR", "USB_ERR_READ_ID_CARD", "USB_ERR_WRITE_ID_CARD",
                               "USB_ERR_SET_DPM"};
    uint32_t code = 341;
    for (const char* name : run)
        rows[code++] = name;
    rows[371] = "USB_INVALID_DEVICE";
    rows[372] = "USB_SYSTEM_ERROR";
    rows[374] = "USB_ERR_INTERNAL_ERROR";
    ASSERT_EQ(rows.size(), 34u);
    ExpectTable(&TolvanAPI::qdr_GetSkApiUSBErrorString, rows);
    EXPECT_EQ(TolvanAPI::qdr_GetSkApiUSBErrorString(370), "Unknown(370)");
    EXPECT_EQ(TolvanAPI::qdr_GetSkApiUSBErrorString(373), "Unknown(373)");
}

TEST(ErrorTexts, DeviceCodes) {
    Rows rows = {{0, "DEVICE_ERR_NONE"}, {54, "DEVICE_ERR_EXTENDED_PARMS"}, {55, "DEVICE_ERR_LIFT"}};
    const char* const run[] = {
        "UNKNOWN_SORTER_ERROR", "USB", "USB_RX_CRC", "WAIT_FEED_DONE_TIMEOUT", "WAIT_LAST_DOC_POCKETED_TIMEOUT",
        "READ_SORTER_STATUS", "SORTER_ERROR_PENDING", "COMMUNICATION_FAILURE", "FEED_FAILURE", "FULL_POCKET",
        "SAFETY", "GET_LAST_DOC_POCKETED_ID", "FEED_DOCUMENT", "TRACK_NOT_CLEAR", "SET_POCKET", "GET_LAST_DOC_ID",
        "READ_MICR_SIZE", "READ_MICR_WAVEFORM_CHUNK", "DIFFERENT_MICR_SIZE", "MICR_BUFFER_OVERFLOW", "MICR_READING",
        "ACQUISITION_FAILED", "COMPRESSION_ERR", "READ_ERROR", "CREATE_COMPENSATION_TABLES", "ID_CARD",
        "DEVICE_ENABLING", "LOADING_OCR", "CONNECTION_TIMEOUT", "FEEDER_EMPTY", "FREE_TRACK_FAILED",
        "SOFTWARE_OVERLOAD", "STANDBY", "NOT_COMPATIBLE_FW", "INVALID_SEND_PRINTER", "UNSUPPORTED_ID_CARD",
        "INVALID_PARAMETERS", "FEEDER_LIMIT", "WAITING_FEEDER_EMPTY", "FEEDER_LIMIT_RESET", "NOT_AVAILABLE_MAX_DPM",
        "NOT_CALIBRATED_IMAGE", "UPGRADE_UNSUCCESSFUL", "NO_PREREQUISITE_FOR_UPGRADE", nullptr, nullptr,
        "BUTTON_STOP", "BUTTON_JAM", "INVALID_STATE", "DEFAULT_POCKET", "US_DFD_SELF_TEST", "MISSING_FRANKING",
        "FRANKING_FAILED"};
    uint32_t code = 287;
    for (const char* name : run) {
        if (name != nullptr)
            rows[code] = std::string("DEVICE_ERR_") + name;
        ++code;
    }
    ASSERT_EQ(code, 340u);
    ASSERT_EQ(rows.size(), 54u);
    ExpectTable(&TolvanAPI::qdr_GetSkApiDeviceErrorString, rows);
    EXPECT_EQ(TolvanAPI::qdr_GetSkApiDeviceErrorString(331), "Unknown(331)");
}

TEST(ErrorTexts, EngineInterfaceCodes) {
    Rows rows = {{0, "API_ERR_NONE"}};
    const char* const run[] = {"DEVICE_CREATE",   "BRIDGE_THREAD",     "POLLING_THREAD",  "COMPRESSION_THREAD",
                               "OCR_MANAGER",     "OCR_NOT_ENABLED",   "BUFF_ALLOC",      "NO_USB_PORT_AVAILABLE",
                               "LOG",             "INVALID_DEV_ID",    "INVALID_DEV_OBJ", "INVALID_PARAM",
                               "INVALID_STATE",   "DEVICE",            "USB"};
    uint32_t code = 257;
    for (const char* name : run)
        rows[code++] = std::string("API_ERR_") + name;
    ASSERT_EQ(rows.size(), 16u);
    ExpectTable(&TolvanAPI::qdr_GetSkApiEngineErrorString, rows);
}

uint32_t Word(uint32_t b3, uint32_t b2, uint32_t b1, uint32_t b0) { return b3 << 24 | b2 << 16 | b1 << 8 | b0; }

struct SorterCase {
    std::string (*decode)(uint32_t, bool);
    uint32_t word;
    std::string longForm;
    std::string shortForm;
    bool shortLogged;
};

TEST(ErrorTexts, SorterWordsDecodeInLongAndShortFormAndLogAsTheirFamilyDoes) {
    const std::vector<SorterCase> cases = {
        {&TolvanAPI::qdr_GetSkApiSorterErrorString, 0,
         "Class(ERR_GENERAL), Peripheral(GENERAL), Error(ERR_GENERAL), JamPoint(0)", "ERR_GENERAL", false},
        {&TolvanAPI::qdr_GetSkApiSorterErrorString, Word(4, 1, 2, 3),
         "Class(ERR_TRANSPORT), Peripheral(COMMUNICATION), Error(ERR_DOC_LENGTH), JamPoint(3)", "ERR_DOC_LENGTH", false},
        {&TolvanAPI::qdr_GetSkApiSorterErrorString, Word(5, 14, 1, 255),
         "Class(Unknown), Peripheral(MOTOR), Error(ERR_GENERAL), JamPoint(255)", "ERR_GENERAL", false},
        {&TolvanAPI::qdr_GetSkApiSorterErrorString, Word(1, 15, 8, 1),
         "Class(ERR_COMM), Peripheral(Unknown), Error(ERR_PARAM), JamPoint(1)", "ERR_PARAM", false},
        {&TolvanAPI::qdr_GetSkApiSorterErrorString, Word(1, 0, 9, 0),
         "Class(ERR_COMM), Peripheral(GENERAL), Error(Unknown), JamPoint(0)", "Unknown", false},
        {&TolvanAPI::qdr_GetSkApiSorterErrorString, Word(2, 2, 1, 0),
         "Class(ERR_INIT), Peripheral(READER_MODULE), Error(ERR_INIT_PHOTOS), JamPoint(0)", "ERR_INIT_PHOTOS", false},
        {&TolvanAPI::qdr_GetSkApiSorterErrorString, Word(3, 13, 1, 0),
         "Class(ERR_PERIPHERAL), Peripheral(BARCODE), Error(ERR_OPENED_COVER), JamPoint(0)", "ERR_OPENED_COVER", false},
        {&TolvanAPI::qdr_GetSkApiSorterErrorString, Word(4, 4, 21, 7),
         "Class(ERR_TRANSPORT), Peripheral(SORTER_MODULE), Error(ERR_V1_REPOCKETING), JamPoint(7)", "ERR_V1_REPOCKETING",
         false},
        {&TolvanAPI::qdr_GetSkApiSorterErrorString, Word(4, 4, 22, 7),
         "Class(ERR_TRANSPORT), Peripheral(SORTER_MODULE), Error(Unknown), JamPoint(7)", "Unknown", false},
        {&TolvanAPI::qdr_GetMarkSorterErrorString, 0, "MotorStall(0), ErrorCode(Unknown), PassIndex(0), SensorIndex(0)",
         "Unknown", true},
        {&TolvanAPI::qdr_GetMarkSorterErrorString, Word(1, 3, 2, 9),
         "MotorStall(1), ErrorCode(ERR_DOC_TOO_SHORT), PassIndex(2), SensorIndex(9)", "ERR_DOC_TOO_SHORT", true},
        {&TolvanAPI::qdr_GetMarkSorterErrorString, Word(0, 7, 0, 0),
         "MotorStall(0), ErrorCode(ERR_MULTIPLE_FEED), PassIndex(0), SensorIndex(0)", "ERR_MULTIPLE_FEED", true},
        {&TolvanAPI::qdr_GetMarkSorterErrorString, Word(0, 8, 0, 0),
         "MotorStall(0), ErrorCode(Unknown), PassIndex(0), SensorIndex(0)", "Unknown", true},
        {&TolvanAPI::qdr_GetHalvoSorterErrorString, Word(3, 0, 2, 4),
         "Class(ERR_CLASS_INITIALIZATION), Peripheral(ERR_BY_READER_MODULE), Error(ERR_Ntwo), JamPoint(4)", "ERR_Ntwo",
         false},
        {&TolvanAPI::qdr_GetHalvoSorterErrorString, Word(5, 0, 20, 0),
         "Class(ERR_CLASS_TRANSPORT), Peripheral(ERR_BY_FEEDER2_MODULE), Error(Unknown), JamPoint(0)", "Unknown", false},
        {&TolvanAPI::qdr_GetHalvoSorterErrorString, Word(5, 23, 21, 0),
         "Class(ERR_CLASS_TRANSPORT), Peripheral(Unknown), Error(ERR_DUE_TO_PREFEED_FAILURE), JamPoint(0)",
         "ERR_DUE_TO_PREFEED_FAILURE", false},
        {&TolvanAPI::qdr_GetHalvoSorterErrorString, Word(2, 1, 0, 0),
         "Class(ERR_CLASS_COMUNICATION), Peripheral(ERR_BY_GENERAL_MODULE), Error(Unknown), JamPoint(0)", "Unknown",
         false},
        {&TolvanAPI::qdr_GetHalvoSorterErrorString, Word(2, 8, 16, 0),
         "Class(ERR_CLASS_COMUNICATION), Peripheral(ERR_BY_COVER_MODULE), Error(ERR_DUE_TO_PARAM), JamPoint(0)",
         "ERR_DUE_TO_PARAM", false},
        {&TolvanAPI::qdr_GetHalvoSorterErrorString, Word(4, 4, 18, 0),
         "Class(ERR_CLASS_PERIPHERAL), Peripheral(ERR_BY_BATTERY_MODULE), Error(ERR_DUE_TO_PRINTER_LIFT), JamPoint(0)",
         "ERR_DUE_TO_PRINTER_LIFT", false},
        {&TolvanAPI::qdr_GetHalvoSorterErrorString, Word(0, 9, 0, 0),
         "Class(Unknown), Peripheral(ERR_BY_GENERAL_MODULE), Error(ERR_CLASS_GENERAL), JamPoint(0)",
         "ERR_CLASS_GENERAL", false},
        {&TolvanAPI::qdr_GetHalvoSorterErrorString, Word(6, 1, 0, 0),
         "Class(Unknown), Peripheral(ERR_BY_GENERAL_MODULE), Error(ERR_CLASS_GENERAL), JamPoint(0)",
         "ERR_CLASS_GENERAL", false},
    };
    for (const SorterCase& c : cases) {
        SCOPED_TRACE(c.longForm);
        LogMark longMark(EarlyRingName());
        EXPECT_EQ(c.decode(c.word, false), c.longForm);
        EXPECT_EQ(longMark.TextsSince(), std::vector<std::string>{c.longForm});
        LogMark shortMark(EarlyRingName());
        EXPECT_EQ(c.decode(c.word, true), c.shortForm);
        EXPECT_EQ(shortMark.TextsSince(), c.shortLogged ? std::vector<std::string>{c.shortForm} : std::vector<std::string>{});
    }
}

} // namespace
} // namespace pellix::test::tolvan
