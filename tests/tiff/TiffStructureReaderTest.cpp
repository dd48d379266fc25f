// The TIFF structure reader: header, directory chain and tags of files made by libtiff and of
// hand-assembled and damaged files.

#include "TiffFixtures.h"
#include "ZuvuvAVIZ/TIFF_FileReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace pellix::test::tiff;
using B = TiffBuilder;

namespace {

bool ReadBytes(TIFF_FileReader& reader, const Bytes& bytes) {
    return reader.Read(bytes.data(), static_cast<int>(bytes.size()));
}

std::vector<std::string> ErrorsOf(const TIFF_FileReader& reader) {
    std::vector<std::string> errors;
    for (int i = 1; i <= reader.GetErrorCount(); ++i)
        errors.push_back(reader.GetErrorString(i));
    return errors;
}

std::vector<std::string> ErrorsOf(const TIFF_TagBase& part) {
    std::vector<std::string> errors;
    for (int i = 1; i <= part.GetErrorCount(); ++i)
        errors.push_back(part.GetErrorString(i));
    return errors;
}

std::vector<int> TagIds(const TIFF_ImageFileDirectory& ifd) {
    std::vector<int> ids;
    for (int i = 1; i <= ifd.GetTagCount(); ++i)
        ids.push_back(ifd.GetTag(i)->GetTagId());
    return ids;
}

LibtiffPage Page(uint32_t width, uint32_t height, uint32_t seed) {
    LibtiffPage page;
    page.image = MakeCheckLikeImage(width, height, seed);
    return page;
}

// One page of a single tag, for looking at how that tag reads.
Bytes OneTagFile(B::Entry entry) {
    B builder;
    builder.pages.push_back(B::MakePage({std::move(entry)}));
    return builder.Build();
}

} // namespace

TEST(TiffReader, ReadsALibtiffPageWithItsTagsNamesAndValues) {
    LibtiffPage page = Page(320, 120, 1);
    page.software = "scan station";
    Bytes file = WriteWithLibtiff({page});
    TIFF_FileReader reader;
    ASSERT_TRUE(ReadBytes(reader, file));

    EXPECT_TRUE(reader.WasRead());
    EXPECT_EQ(reader.GetErrorCount(), 0); // the header validates only when asked
    TIFF_ImageFileHeader* header = reader.GetFileHeader();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->GetByteOrderType(), "II");
    EXPECT_EQ(header->Get42Field(), 42);
    EXPECT_TRUE(header->IsValid());
    EXPECT_EQ(header->GetErrorCount(), 0);

    ASSERT_EQ(reader.GetIFDCount(), 1);
    TIFF_ImageFileDirectory* ifd = reader.GetIFD(1);
    EXPECT_EQ(ErrorsOf(*ifd), std::vector<std::string>{"[Next IFD Offset] is invalid (0)"});
    EXPECT_FALSE(ifd->NextIFDOffsetIsReasonable());
    EXPECT_EQ(ifd->GetName(), "ImageFileDirectory");

    TIFF_Tag* width = ifd->GetTag(TIFF_ImageWidth);
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(width->GetValueAsLong(), 320u);
    EXPECT_EQ(width->GetName(), "[256] Image Width");
    EXPECT_EQ(ifd->GetTag(TIFF_ImageLength)->GetValueAsString(), "120");
    EXPECT_EQ(ifd->GetTag(TIFF_Compression)->GetValueAsString(), "4");
    EXPECT_EQ(ifd->GetTag(TIFF_Compression)->GetDataTypeName(), "TIFF_SHORT (16 bits)");
    TIFF_Tag* xres = ifd->GetTag(TIFF_XResolution);
    ASSERT_NE(xres, nullptr);
    EXPECT_EQ(xres->GetDataTypeName(), "TIFF_RATIONAL");
    ASSERT_NE(xres->GetDenominator(), 0u);
    EXPECT_EQ(xres->GetNumerator() / xres->GetDenominator(), 200u);
    EXPECT_EQ(ifd->GetTag(TIFF_Software)->GetValueAsString(), "scan station");

    LibtiffTags libtiff;
    std::string error;
    ASSERT_TRUE(ReadTagsWithLibtiff(file, libtiff, error)) << error;
    EXPECT_EQ(ifd->GetTag(TIFF_StripOffsets)->GetValueAsLong(), libtiff.stripOffsets.at(0));
    EXPECT_EQ(ifd->GetTag(TIFF_StripByteCounts)->GetValueAsLong(), libtiff.stripByteCounts.at(0));
}

TEST(TiffReader, FollowsTheDirectoryChainOfAMultiPageFile) {
    Bytes file = WriteWithLibtiff({Page(100, 40, 1), Page(200, 50, 2), Page(300, 60, 3)});
    TIFF_FileReader reader;
    ASSERT_TRUE(ReadBytes(reader, file));
    ASSERT_EQ(reader.GetIFDCount(), 3);
    for (int i = 1; i <= 3; ++i) {
        TIFF_ImageFileDirectory* ifd = reader.GetIFD(i);
        EXPECT_EQ(ifd->GetTag(TIFF_ImageWidth)->GetValueAsLong(), 100u * i);
        EXPECT_EQ(ifd->NextIFDOffsetIsReasonable(), i < 3);
        EXPECT_EQ(ifd->GetErrorCount(), i < 3 ? 0 : 1);
    }
    EXPECT_EQ(reader.GetIFD(0), nullptr);
    EXPECT_EQ(reader.GetIFD(4), nullptr);
}

TEST(TiffReader, BigEndianFileIsRecognisedButReadLittleEndian) {
    Bytes file = WriteWithLibtiff({Page(64, 32, 1)}, /*bigEndian=*/true);
    TIFF_FileReader reader;
    ASSERT_TRUE(ReadBytes(reader, file));
    TIFF_ImageFileHeader* header = reader.GetFileHeader();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->GetByteOrderType(), "MM");
    // The first-IFD offset read little-endian points far outside the file: no directory.
    EXPECT_EQ(reader.GetIFDCount(), 0);
    EXPECT_EQ(reader.GetErrorCount(), 1);
    EXPECT_FALSE(header->IsValid());
    EXPECT_EQ(ErrorsOf(*header), std::vector<std::string>{"[42] is invalid (10752)"});
}

TEST(TiffReader, HeaderChecksReportEachBadField) {
    struct Case {
        const char* name;
        Bytes header;
        std::vector<std::string> errors;
        std::string byteOrder;
    };
    const std::vector<Case> cases = {
        {"good", {'I', 'I', 42, 0, 8, 0, 0, 0}, {}, "II"},
        {"unknown mark", {'X', 'Y', 42, 0, 8, 0, 0, 0}, {"[Byte Order] is invalid (22872)"}, "Invalid Format (22872)"},
        {"wrong 42", {'I', 'I', 43, 0, 8, 0, 0, 0}, {"[42] is invalid (43)"}, "II"},
        {"no first IFD", {'I', 'I', 42, 0, 0, 0, 0, 0}, {"[Offset to 1st IFD] is invalid (0)"}, "II"},
        {"all three", {0, 0, 0, 0, 0, 0, 0, 0},
         {"[Byte Order] is invalid (0)", "[42] is invalid (0)", "[Offset to 1st IFD] is invalid (0)"},
         "Invalid Format (0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = c.header;
        file.resize(64, 0); // room for an empty directory at 8
        TIFF_FileReader reader;
        ASSERT_TRUE(ReadBytes(reader, file));
        TIFF_ImageFileHeader* header = reader.GetFileHeader();
        EXPECT_EQ(header->GetByteOrderType(), c.byteOrder);
        EXPECT_EQ(header->IsValid(), c.errors.empty());
        EXPECT_EQ(header->IsValid(), c.errors.empty()); // the stored result, no second set of texts
        EXPECT_EQ(ErrorsOf(*header), c.errors);
    }
}

TEST(TiffReader, DirectoryEdgeCases) {
    {
        SCOPED_TRACE("a directory without entries ends the chain");
        B builder;
        builder.pages.push_back(B::Page{});
        builder.pages.push_back(B::MakePage({B::Long(256, {5})}));
        TIFF_FileReader reader;
        ASSERT_TRUE(ReadBytes(reader, builder.Build()));
        ASSERT_EQ(reader.GetIFDCount(), 1);
        EXPECT_EQ(reader.GetIFD(1)->GetTagCount(), 0);
        EXPECT_EQ(reader.GetIFD(1)->GetNextIFDOffset(), 0u);
        EXPECT_FALSE(reader.GetIFD(1)->NextIFDOffsetIsReasonable());
    }
    {
        SCOPED_TRACE("first-IFD offset 0: read, but without a directory");
        B builder;
        builder.pages.push_back(B::MakePage({B::Long(256, {5})}));
        builder.firstOffset = 0;
        TIFF_FileReader reader;
        ASSERT_TRUE(ReadBytes(reader, builder.Build()));
        EXPECT_EQ(reader.GetIFDCount(), 0);
        EXPECT_FALSE(reader.GetFileHeader()->IsValid());
        EXPECT_EQ(ErrorsOf(*reader.GetFileHeader()),
                  std::vector<std::string>{"[Offset to 1st IFD] is invalid (0)"});
    }
    {
        SCOPED_TRACE("an entry whose count exceeds the file size is left out");
        B builder;
        builder.pages.push_back(B::MakePage({B::Long(256, {5}), B::Raw(300, 4, 0x00FFFFFF, 0), B::Long(257, {6})}));
        TIFF_FileReader reader;
        ASSERT_TRUE(ReadBytes(reader, builder.Build()));
        EXPECT_EQ(TagIds(*reader.GetIFD(1)), (std::vector<int>{256, 257}));
        EXPECT_EQ(reader.GetIFD(1)->GetTag(2)->GetValueAsLong(), 6u);
        EXPECT_EQ(reader.GetIFD(1)->GetTag(0), nullptr);
        EXPECT_EQ(reader.GetIFD(1)->GetTag(3), nullptr);
    }
    {
        SCOPED_TRACE("a repeated tag: look-up by number finds the first entry");
        B builder;
        builder.pages.push_back(B::MakePage({B::Long(256, {10}), B::Long(256, {20})}));
        TIFF_FileReader reader;
        ASSERT_TRUE(ReadBytes(reader, builder.Build()));
        EXPECT_EQ(reader.GetIFD(1)->GetTagCount(), 2);
        EXPECT_EQ(reader.GetIFD(1)->GetTag(TIFF_ImageWidth)->GetValueAsLong(), 10u);
    }
}

TEST(TiffReader, AsciiAndRationalValuesComeFromTheEntryOrTheFile) {
    struct Case {
        const char* name;
        B::Entry entry;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"ASCII of count 4 in the entry", B::Ascii(305, "abc"), "abc"},
        {"ASCII of count 5 at its offset", B::Ascii(305, "abcd"), "abcd"},
        {"ASCII of count 1", B::Ascii(305, ""), ""},
        {"ASCII cut at its first NUL", B::Ascii(305, std::string("ab\0cdef", 7)), "ab"},
        {"RATIONAL", B::Rational(282, 400, 2), "400/2"},
        {"SRATIONAL", B::Typed(282, 10, {static_cast<uint32_t>(-3), 2}), "-3/2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIFF_FileReader reader;
        ASSERT_TRUE(ReadBytes(reader, OneTagFile(c.entry)));
        ASSERT_EQ(reader.GetIFD(1)->GetTagCount(), 1);
        EXPECT_EQ(reader.GetIFD(1)->GetTag(1)->GetValueAsString(), c.text);
    }
}

TEST(TiffReader, ValueTextsAndNamesByType) {
    struct Case {
        const char* name;
        B::Entry entry;
        std::string typeName;
        std::string value;
    };
    const std::vector<Case> cases = {
        {"BYTE", B::Typed(300, 1, {255}), "TIFF_BYTE", "255"},
        {"UNDEFINED", B::Typed(300, 7, {7}), "TIFF_UNDEFINED (8 bits)", "7"},
        {"SHORT", B::Short(300, {65535}), "TIFF_SHORT (16 bits)", "65535"},
        {"SHORT array", B::Short(300, {1, 2, 3}), "TIFF_SHORT (16 bits)", "Array of 3 values"},
        {"LONG", B::Long(300, {4000000000u}), "TIFF_LONG (32 bits)", "4000000000"},
        {"SBYTE keeps its sign", B::Typed(300, 6, {0xFF}), "TIFF_SBYTE (8 bits)", "-1"},
        {"SSHORT keeps its sign", B::Typed(300, 8, {0xFFFF}), "TIFF_SSHORT (16 bits)", "-1"},
        {"SLONG", B::Typed(300, 9, {static_cast<uint32_t>(-5)}), "TIFF_SLONG (32 bits)", "-5"},
        {"FLOAT", B::Typed(300, 11, {0}), "TIFF_FLOAT (32-bit floating point)", "Unsupported data type (11)"},
        {"DOUBLE", B::Raw(300, 12, 1, 40), "TIFF_DOUBLE (64-bit floading point)", "Unsupported data type (12)"},
        {"type 0", B::Raw(300, 0, 1, 0), "Name Undefined", "Unsupported data type (0)"},
        {"type 99", B::Raw(300, 99, 1, 0), "99", "Unsupported data type (99)"},
        {"ASCII of two characters", B::Ascii(300, "a"), "TIFF_ASCII", "a"},
        {"a count of 0", B::Raw(300, 4, 0, 9), "TIFF_LONG (32 bits)", "9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIFF_FileReader reader;
        ASSERT_TRUE(ReadBytes(reader, OneTagFile(c.entry)));
        ASSERT_EQ(reader.GetIFD(1)->GetTagCount(), 1);
        TIFF_Tag* tag = reader.GetIFD(1)->GetTag(1);
        EXPECT_EQ(tag->GetName(), "[300] Color Response Unit");
        EXPECT_EQ(tag->GetDataTypeName(), c.typeName);
        EXPECT_EQ(tag->GetValueAsString(), c.value);
    }
    EXPECT_EQ(TIFF_Tag::GetTagNameFromId(299), "299");
    EXPECT_EQ(TIFF_Tag::GetTagNameFromId(0), "Name Undefined");
    EXPECT_EQ(TIFF_Tag::GetTagNameFromId(700), "[700] XML Packet");
    EXPECT_EQ(TIFF_Tag::GetTagNameFromId(34604), "34604");
    TIFF_Tag unread;
    EXPECT_EQ(unread.GetDataTypeName(), "");
    EXPECT_EQ(unread.GetValueAsString(), "");
}

TEST(TiffReader, BadIndexTextsInsteadOfFailures) {
    TIFF_FileReader reader;
    EXPECT_EQ(reader.GetErrorString(0), "TIFF_FileReader::GetErrorString(0) - Bad msg index");
    EXPECT_EQ(reader.GetErrorString(-3), "TIFF_FileReader::GetErrorString(-3) - Bad msg index");
    ASSERT_TRUE(ReadBytes(reader, WriteWithLibtiff({Page(64, 32, 1)})));
    TIFF_ImageFileDirectory* ifd = reader.GetIFD(1);
    EXPECT_EQ(ifd->GetErrorString(2), "TIFF_TagBase::GetErrorString(2) - Bad error index");
    EXPECT_EQ(ifd->GetTag(1)->GetErrorString(0), "TIFF_TagBase::GetErrorString(0) - Bad error index");
}

TEST(TiffReader, DamagedFilesEndTheChainWithoutReadingOutside) {
    const Bytes g4 = SmallG4Sample().strip;
    struct Case {
        const char* name;
        Bytes file;
        bool read;
        int ifds;
        std::vector<std::string> errors;
    };
    std::vector<Case> cases;
    cases.push_back({"shorter than a header", {'I', 'I', 42, 0, 8, 0, 0}, false, 0, {"[File Size] is invalid (7)"}});
    {
        B b;
        b.pages.push_back(B::MakePage({B::Long(256, {1})}));
        b.firstOffset = 5000;
        cases.push_back({"first IFD beyond the end", b.Build(), true, 0, {"[Offset to 1st IFD] is invalid (5000)"}});
    }
    {
        Bytes file = {'I', 'I', 42, 0, 8, 0, 0, 0, 100, 0, 1, 2, 3}; // 100 entries announced
        cases.push_back({"directory running past the end", file, true, 0, {"[Offset to 1st IFD] is invalid (8)"}});
    }
    {
        B b;
        b.pages.push_back(B::MakePage({B::Long(256, {1})}));
        b.pages.push_back(B::MakePage({B::Long(256, {2})}));
        Bytes file = b.Build();
        // Second directory moved to the last three bytes of the file.
        uint32_t at = static_cast<uint32_t>(file.size() + 1);
        b.pages[0].nextOffset = at;
        b.trailer = {0, 5, 0, 0}; // 5 entries announced, 2 bytes left
        file = b.Build();
        cases.push_back({"second directory cut short", file, true, 1,
                         {"[Next IFD Offset] is invalid (" + std::to_string(at) + ")"}});
    }
    {
        B b;
        b.pages.push_back(B::MakePage({B::Long(256, {1})}));
        b.Build();
        b.pages[0].nextOffset = b.ifdOffsets[0];
        cases.push_back({"directory pointing at itself", b.Build(), true, 1,
                         {"[Next IFD Offset] is invalid (" + std::to_string(b.ifdOffsets[0]) + ")"}});
    }
    {
        B b;
        b.pages.push_back(B::MakePage({B::Long(256, {1})}));
        b.pages.push_back(B::MakePage({B::Long(256, {2})}));
        b.pages.push_back(B::MakePage({B::Long(256, {3})}));
        b.Build();
        b.pages[2].nextOffset = b.ifdOffsets[1];
        cases.push_back({"three directories, the last pointing back", b.Build(), true, 3,
                         {"[Next IFD Offset] is invalid (" + std::to_string(b.ifdOffsets[1]) + ")"}});
    }
    {
        B b;
        for (int i = 0; i < 1100; ++i)
            b.pages.push_back(B::MakePage({B::Long(256, {static_cast<uint32_t>(i + 1)})}));
        Bytes file = b.Build();
        cases.push_back({"a chain longer than the limit", file, true, TIFF_FileReader::MaxIFDCount,
                         {"[Next IFD Offset] is invalid (" + std::to_string(b.ifdOffsets[1024]) + ")"}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An exactly sized copy lets the address sanitizer see any read beyond the end.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.file.size()]);
        std::copy(c.file.begin(), c.file.end(), exact.get());
        TIFF_FileReader reader;
        EXPECT_EQ(reader.Read(exact.get(), static_cast<int>(c.file.size())), c.read);
        EXPECT_EQ(reader.GetIFDCount(), c.ifds);
        EXPECT_EQ(ErrorsOf(reader), c.errors);
    }
    TIFF_FileReader reader;
    EXPECT_FALSE(reader.Read(nullptr, 100));
    EXPECT_EQ(reader.GetErrorCount(), 0);
    EXPECT_FALSE(reader.Read(g4.data(), -1));
}

TEST(TiffReader, TagsWhoseValuesLieOutsideTheFileAreLeftOut) {
    // Offsets relative to the file's end, so that each value starts inside and runs out, or lies
    // wholly outside.
    struct Case {
        const char* name;
        uint16_t type;
        uint32_t count;
        int64_t fromEnd; // value offset = file size + fromEnd; INT64_MAX: 0xFFFFFFF0
    };
    const std::vector<Case> cases = {
        {"ASCII beyond the end", 2, 40, 10},
        {"ASCII straddling the end", 2, 40, -20},
        {"ASCII offset near 4 GiB", 2, 40, INT64_MAX},
        {"RATIONAL beyond the end", 5, 1, 0},
        {"RATIONAL straddling the end", 5, 1, -4},
        {"SRATIONAL near 4 GiB", 10, 1, INT64_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        B b;
        b.pages.push_back(B::MakePage({B::Long(256, {1}), B::Raw(300, c.type, c.count, 0), B::Long(257, {2})}));
        const int64_t size = static_cast<int64_t>(b.Build().size());
        b.pages[0].entries[1].rawValueField =
            c.fromEnd == INT64_MAX ? 0xFFFFFFF0u : static_cast<uint32_t>(size + c.fromEnd);
        Bytes file = b.Build();
        std::unique_ptr<uint8_t[]> exact(new uint8_t[file.size()]);
        std::copy(file.begin(), file.end(), exact.get());
        TIFF_FileReader reader;
        ASSERT_TRUE(reader.Read(exact.get(), static_cast<int>(file.size())));
        EXPECT_EQ(TagIds(*reader.GetIFD(1)), (std::vector<int>{256, 257}));
    }
}

TEST(TiffReader, WhatEndsAtTheLastByteIsReadAndWhatRunsOneBytePastIsNot) {
    // Each case puts a structure so that it ends at the file's last byte (past 0) or one byte
    // beyond it (past 1); the file is an exactly sized copy, so nothing is read outside.
    struct Case {
        const char* name;
        std::function<Bytes(int past)> make;
        std::function<void(TIFF_FileReader&, int past)> check;
    };
    auto exactRead = [](TIFF_FileReader& reader, const Bytes& file) {
        std::unique_ptr<uint8_t[]> exact(new uint8_t[file.size()]);
        std::copy(file.begin(), file.end(), exact.get());
        return reader.Read(exact.get(), static_cast<int>(file.size()));
    };
    // A value held in the file's last bytes; the entry's offset moves it one byte on for past 1.
    auto valueAtTheEnd = [](uint16_t type, uint32_t count, Bytes data) {
        return [=](int past) {
            B b;
            b.pages.push_back(B::MakePage({B::Long(256, {1}), B::Raw(300, type, count, 0)}));
            b.trailer = data;
            const uint32_t size = static_cast<uint32_t>(b.Build().size());
            b.pages[0].entries[1].rawValueField = size - static_cast<uint32_t>(data.size()) + past;
            return b.Build();
        };
    };
    // The value is read whole at the end, or its tag is left out one byte further.
    auto valueText = [](std::string text) {
        return [=](TIFF_FileReader& reader, int past) {
            ASSERT_EQ(reader.GetIFDCount(), 1);
            TIFF_Tag* tag = reader.GetIFD(1)->GetTag(static_cast<TIFF_TagTypes>(300));
            ASSERT_EQ(tag != nullptr, past == 0);
            if (past == 0) {
                EXPECT_EQ(tag->GetValueAsString(), text);
            }
        };
    };
    const std::vector<Case> cases = {
        {"ASCII", valueAtTheEnd(2, 6, {'e', 'n', 'd', 'i', 'n', 'g'}), valueText("ending")},
        {"RATIONAL", valueAtTheEnd(5, 1, {200, 0, 0, 0, 3, 0, 0, 0}), valueText("200/3")},
        {"SRATIONAL", valueAtTheEnd(10, 1, {0xF6, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}), valueText("-10/1")},
        {"a value count of the file size",
         [](int past) {
             B b;
             b.pages.push_back(B::MakePage({B::Long(256, {1}), B::Raw(300, 1, 0, 0)}));
             b.pages[0].entries[1].count = static_cast<uint32_t>(b.Build().size()) + past;
             return b.Build();
         },
         [](TIFF_FileReader& reader, int past) {
             ASSERT_EQ(reader.GetIFDCount(), 1);
             EXPECT_EQ(TagIds(*reader.GetIFD(1)), past == 0 ? (std::vector<int>{256, 300}) : std::vector<int>{256});
         }},
        {"a next-directory offset",
         [](int past) {
             // At the last byte it is followed, and what lies there cannot be a directory; one
             // byte past, the directory itself finds it unreasonable.
             B b;
             b.pages.push_back(B::MakePage({B::Long(256, {1})}));
             const uint32_t size = static_cast<uint32_t>(b.Build().size());
             b.pages[0].nextOffset = size - 1 + past;
             return b.Build();
         },
         [](TIFF_FileReader& reader, int past) {
             ASSERT_EQ(reader.GetIFDCount(), 1);
             const TIFF_ImageFileDirectory& ifd = *reader.GetIFD(1);
             const std::string text = "[Next IFD Offset] is invalid (" + std::to_string(ifd.GetNextIFDOffset()) + ")";
             EXPECT_EQ(ifd.NextIFDOffsetIsReasonable(), past == 0);
             EXPECT_EQ(ErrorsOf(reader), past == 0 ? std::vector<std::string>{text} : std::vector<std::string>{});
             EXPECT_EQ(ErrorsOf(ifd), past == 0 ? std::vector<std::string>{} : std::vector<std::string>{text});
         }},
        {"the only directory",
         [](int past) {
             B b;
             b.pages.push_back(B::MakePage({B::Long(256, {1}), B::Long(257, {2})}));
             Bytes file = b.Build();
             file.resize(file.size() - static_cast<size_t>(past));
             return file;
         },
         [](TIFF_FileReader& reader, int past) {
             ASSERT_EQ(reader.GetIFDCount(), past == 0 ? 1 : 0);
             if (past == 0) {
                 EXPECT_EQ(TagIds(*reader.GetIFD(1)), (std::vector<int>{256, 257}));
                 EXPECT_EQ(reader.GetErrorCount(), 0);
             } else {
                 EXPECT_EQ(ErrorsOf(reader), std::vector<std::string>{"[Offset to 1st IFD] is invalid (8)"});
             }
         }},
        {"the second directory",
         [](int past) {
             B b;
             b.pages.push_back(B::MakePage({B::Long(256, {1})}));
             b.pages.push_back(B::MakePage({B::Long(256, {2}), B::Long(257, {3})}));
             Bytes file = b.Build();
             file.resize(file.size() - static_cast<size_t>(past));
             return file;
         },
         [](TIFF_FileReader& reader, int past) {
             ASSERT_EQ(reader.GetIFDCount(), past == 0 ? 2 : 1);
             if (past == 0) {
                 EXPECT_EQ(reader.GetIFD(2)->GetTag(TIFF_ImageLength)->GetValueAsLong(), 3u);
                 EXPECT_EQ(reader.GetErrorCount(), 0);
             } else {
                 EXPECT_EQ(ErrorsOf(reader).size(), 1u);
             }
         }},
    };
    for (const Case& c : cases) {
        for (int past : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (past ? ", one byte past the end" : ", ending at the end"));
            TIFF_FileReader reader;
            ASSERT_TRUE(exactRead(reader, c.make(past)));
            c.check(reader, past);
        }
    }
}

TEST(TiffReader, EveryTruncationOfRealFilesStaysInside) {
    std::vector<Bytes> files = {
        WriteWithLibtiff({Page(96, 40, 1), Page(64, 20, 2)}),
        WriteWithLibtiff({Page(96, 40, 3)}, /*bigEndian=*/true),
    };
    B b;
    b.pages.push_back(CompliantPage(SmallG4Sample().strip, 320, 120));
    SetEntry(b.pages[0], B::Ascii(305, "a longer software name"));
    b.pages.push_back(CompliantPage(SmallG4Sample().strip, 320, 120));
    files.push_back(b.Build());
    for (const Bytes& full : files) {
        for (size_t length = 0; length <= full.size(); ++length) {
            std::unique_ptr<uint8_t[]> exact(new uint8_t[length]);
            std::copy(full.begin(), full.begin() + static_cast<long>(length), exact.get());
            TIFF_FileReader reader;
            bool read = reader.Read(exact.get(), static_cast<int>(length));
            ASSERT_EQ(read, length >= 8) << length;
            for (int i = 1; i <= reader.GetIFDCount(); ++i) {
                TIFF_ImageFileDirectory* ifd = reader.GetIFD(i);
                for (int t = 1; t <= ifd->GetTagCount(); ++t) {
                    TIFF_Tag* tag = ifd->GetTag(t);
                    EXPECT_FALSE(tag->GetName().empty());
                    tag->GetValueAsString();
                }
            }
        }
    }
}

TEST(TiffReader, ASecondReadReplacesTheFirst) {
    TIFF_FileReader reader;
    ASSERT_TRUE(ReadBytes(reader, WriteWithLibtiff({Page(100, 40, 1), Page(200, 40, 2), Page(300, 40, 3)})));
    ASSERT_TRUE(ReadBytes(reader, WriteWithLibtiff({Page(50, 40, 4)})));
    ASSERT_EQ(reader.GetIFDCount(), 1);
    EXPECT_EQ(reader.GetIFD(1)->GetTag(TIFF_ImageWidth)->GetValueAsLong(), 50u);

    Bytes tooShort = {'I', 'I', 42};
    EXPECT_FALSE(ReadBytes(reader, tooShort));
    EXPECT_EQ(reader.GetIFDCount(), 0);
    EXPECT_EQ(reader.GetFileHeader(), nullptr);
    EXPECT_TRUE(reader.WasRead()); // set by the first good header, and kept
}
