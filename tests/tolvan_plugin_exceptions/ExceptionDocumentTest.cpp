// The exception the core receives for each driver exception: severity, type and device, the
// device maker's error behind it, and the /Exception document with its elements in order.

#include "ExceptionReporting.h"
#include "OEM-API/TolvanAPIWrapper.h"
#include "TempHome.h"
#include "Util/XmlFileInfo.h"

#include <gtest/gtest.h>

namespace pellix::test::tolvan {
namespace {

using namespace TolvanPlugin;

struct ChoiceRow {
    int32_t driverException;
    int severity;
    int32_t type;
    int32_t device;
    bool disconnect = false;
};

TEST(ExceptionChoice, EveryDriverExceptionHasItsSeverityTypeAndDevice) {
    const ChoiceRow rows[] = {
        {-1, 7, -1, -1},   {0, 3, 1, 1},      {1, 1, 10, 1},   {2, 3, 1, 1},     {3, 5, 26, 1},
        {4, 5, 1, 1},      {5, 5, 30, 1},     {6, 1, 10, 1},   {7, 5, 25, 12},   {8, 5, 2, 22},
        {9, 5, 3, 1},      {10, 8, 5, 1, true}, {11, 8, 5, 1, true}, {12, 1, 24, 1}, {13, 1, 24, 1},
        {14, 1, 4, 22},    {15, 3, 1, 1},     {16, 5, 11, 13}, {17, 3, 27, 12},  {18, 1, 21, 12},
        {19, 3, 1, 1},     {20, 3, 1, 1},     {21, 3, 1, 1},   {22, 5, 3, 1},    {23, 5, 10, 1},
        {24, 5, 9, 1},     {25, 3, 1, 1},     {-2, 3, 1, 1},   {1000, 3, 1, 1},
    };
    for (const ChoiceRow& row : rows) {
        const ExceptionChoice choice = ChooseException(row.driverException);
        EXPECT_EQ(choice.severity, row.severity) << row.driverException;
        EXPECT_EQ(choice.type, row.type) << row.driverException;
        EXPECT_EQ(choice.device, row.device) << row.driverException;
        EXPECT_EQ(choice.disconnect, row.disconnect) << row.driverException;
    }
}

uint32_t Bytes(uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3) { return b3 << 24 | b2 << 16 | b1 << 8 | b0; }

TEST(OemError, APendingSorterErrorIsNamedByTheFamilysWordAndAnyOtherByTheDeviceError) {
    OemError oem = GetOemError(SorterFamily::Sx, 293, Bytes(1, 8, 1, 4));
    EXPECT_EQ(oem.number, 8u);
    EXPECT_EQ(oem.name, TolvanAPI::qdr_GetSkApiSorterErrorString(Bytes(1, 8, 1, 4), true));
    oem = GetOemError(SorterFamily::QMark, 293, Bytes(2, 1, 3, 0));
    EXPECT_EQ(oem.number, 3u);
    EXPECT_EQ(oem.name, "ERR_DOC_TOO_SHORT");
    oem = GetOemError(SorterFamily::WQMark, 293, Bytes(2, 1, 7, 0));
    EXPECT_EQ(oem.number, 7u);
    EXPECT_EQ(oem.name, "ERR_MULTIPLE_FEED");
    oem = GetOemError(SorterFamily::Halvo, 293, Bytes(0, 14, 1, 5));
    EXPECT_EQ(oem.number, 1u);
    EXPECT_EQ(oem.name, "ERR_DUE_TO_DOC_LOST");
    oem = GetOemError(SorterFamily::QMark, 295, Bytes(2, 1, 3, 0));
    EXPECT_EQ(oem.name, "DEVICE_ERR_FEED_FAILURE");
    EXPECT_EQ(oem.number, 295u);
    // Right after a feeding start the device error is still 0.
    oem = GetOemError(SorterFamily::Sx, 0, Bytes(1, 8, 1, 4));
    EXPECT_EQ(oem.name, "DEVICE_ERR_NONE");
    EXPECT_EQ(oem.number, 0u);
}

TEST(ExceptionDocument, CarriesItsElementsInOrderAndTakesEveryTextLiterally) {
    const std::string xml = BuildExceptionDocument(ChooseException(DriverExceptionCoverOpen),
                                                   {"Cover 100% <open>", "Close it\nthen press & go"},
                                                   {"DEVICE_ERR_SAFETY", 297});
    XmlFileInfo document;
    ASSERT_TRUE(document.Read(xml)) << xml;
    const std::pair<const char*, const char*> values[] = {
        {"Severity", "1"},
        {"Type", "ExceptionCoverOpen"},
        {"Type#", "24"},
        {"Device", "ExceptionDeviceTransport"},
        {"Device#", "1"},
        {"Description", "Cover 100% <open>"},
        {"Instructions", "Close it\nthen press & go"},
        {"OEM_Error/Name", "DEVICE_ERR_SAFETY"},
        {"OEM_Error/Number", "297"},
    };
    size_t at = 0;
    for (const auto& [path, value] : values) {
        EXPECT_EQ(document.GetValue(std::string("/Exception/") + path, true), value) << path;
        const std::string name = std::string(path).substr(std::string(path).rfind('/') + 1);
        const size_t found = xml.find("<" + name + ">", at);
        ASSERT_NE(found, std::string::npos) << name << " in order";
        at = found;
    }
    EXPECT_EQ(document.GetElementCount("/Exception/Recovery"), 0);

    const std::string unknown = BuildExceptionDocument(ChooseException(DriverExceptionUnknown), {"x", ""}, {"y", 1});
    document.Read(unknown);
    EXPECT_EQ(document.GetValue("/Exception/Severity", true), "7");
    EXPECT_EQ(document.GetValue("/Exception/Type", true), "ExceptionUnknown");
    EXPECT_EQ(document.GetValue("/Exception/Type#", true), "-1");
    EXPECT_EQ(document.GetValue("/Exception/Device", true), "ExceptionDeviceUnknown");
    EXPECT_EQ(document.GetValue("/Exception/Device#", true), "-1");
}

class UnableToFreeTrack : public TempHomeTest {};

TEST_F(UnableToFreeTrack, IsAFixedJamDocumentWithTheFreeTrackTexts) {
    const auto file = home() / "exception.msg";
    WriteFile(file, "[MessagesText]\nExceptionFreeTrack=Track not free.Remove the documents.\n");
    XmlFileInfo document;
    document.Read(BuildUnableToFreeTrackDocument(file.string()));
    EXPECT_EQ(document.GetValue("/Exception/Severity", true), "1");
    EXPECT_EQ(document.GetValue("/Exception/Type", true), "TransportExceptionJam");
    EXPECT_EQ(document.GetValue("/Exception/Type#", true), "1");
    EXPECT_EQ(document.GetValue("/Exception/Device", true), "TransportExceptionDeviceTransport");
    EXPECT_EQ(document.GetValue("/Exception/Device#", true), "1");
    EXPECT_EQ(document.GetValue("/Exception/Description", true), "Track not free.");
    EXPECT_EQ(document.GetValue("/Exception/Instructions", true), "Remove the documents.");
    EXPECT_EQ(document.GetValue("/Exception/OEM_Error/Name", true), "DriverExceptionFreeTrack");
    EXPECT_EQ(document.GetValue("/Exception/OEM_Error/Number", true), "4");
    document.Read(BuildUnableToFreeTrackDocument((home() / "missing.msg").string()));
    EXPECT_EQ(document.GetValue("/Exception/Description", true), "");
    EXPECT_EQ(document.GetValue("/Exception/Instructions", true), "");
}

TEST(ExceptionTypeNames, AreTheTypeNamesWithTransportBeforeThem) {
    EXPECT_EQ(GetExceptionTypeString(0), "TransportExceptionNone");
    EXPECT_EQ(GetExceptionTypeString(1), "TransportExceptionJam");
    EXPECT_EQ(GetExceptionTypeString(27), "TransportExceptionEndorsementTooLong");
    EXPECT_EQ(GetExceptionTypeString(28), "TransportExceptionUnknown (28)");
    EXPECT_EQ(GetExceptionTypeString(40), "TransportExceptionUnknown (40)");
    EXPECT_EQ(GetExceptionTypeString(-1), "TransportExceptionUnknown (-1)");
}

} // namespace
} // namespace pellix::test::tolvan
