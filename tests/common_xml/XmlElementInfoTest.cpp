#include "Util/XmlElementInfo.h"
#include "Util/XmlFileInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string TextOf(const XmlFileInfo& doc) {
    std::string out = "garbage that Write must replace";
    EXPECT_TRUE(doc.Write(out));
    return out;
}

// A document read from text; the test fails when the text does not read.
struct Doc {
    XmlFileInfo doc;
    explicit Doc(const std::string& text) { EXPECT_TRUE(doc.Read(text)) << text; }
};

TEST(XmlBuild, PassThroughCallIsWrittenAsThreeIndentedLines) {
    XmlFileInfo doc;
    std::string path;
    ASSERT_TRUE(doc.AddContainer("/PassThroughCall", path));
    EXPECT_EQ(path, "/PassThroughCall[1]");
    ASSERT_TRUE(doc.AddValue(path, "Method", "%s", "Reset"));
    EXPECT_EQ(TextOf(doc), "<PassThroughCall>\n  <Method>Reset</Method>\n</PassThroughCall>\n");
    EXPECT_EQ(doc.GetValue("/PassThroughCall/Method", true), "Reset");
}

TEST(XmlBuild, AddContainerReturnsAnIndexedPathToTheNewContainer) {
    XmlFileInfo doc;
    std::string path = "left over";
    ASSERT_TRUE(doc.AddContainer("/Options", path));
    EXPECT_EQ(path, "/Options[1]");
    ASSERT_TRUE(doc.AddContainer("/Options", path));
    EXPECT_EQ(path, "/Options[2]");
    ASSERT_TRUE(doc.AddContainer("/Options/Item", path));
    EXPECT_EQ(path, "/Options[1]/Item[1]") << "a step without an index reaches into the first";
    ASSERT_TRUE(doc.AddContainer(" Options[2]/Item/ ", path));
    EXPECT_EQ(path, "/Options[2]/Item[1]") << "an existing step is given as written";
    EXPECT_EQ(doc.GetElementCount("/Options[1]/Item"), 1);
    EXPECT_EQ(doc.GetElementCount("Options[2]/Item"), 1);

    XmlFileInfo ini;
    ASSERT_TRUE(ini.AddContainer("Ini/Section", path));
    EXPECT_EQ(path, "/Ini[1]/Section[1]");
    ASSERT_TRUE(ini.AddContainer("Ini/Section", path));
    EXPECT_EQ(path, "/Ini[1]/Section[2]");
    ASSERT_TRUE(ini.AddValue(path, "Key", "%d", 7));
    EXPECT_EQ(ini.GetValue("/Ini/Section[2]/Key", false), "7");

    // Below an element that is no document the steps are appended to what the caller holds.
    std::string step = "/Ini";
    XmlElementInfo* section = ini.GetSubElement(step);
    ASSERT_NE(section, nullptr);
    path = "/Ini[1]";
    ASSERT_TRUE(section->AddContainer("Deeper", path));
    EXPECT_EQ(path, "/Ini[1]/Deeper[1]");
    EXPECT_TRUE(ini.PathExists(path));
}

TEST(XmlBuild, AddContainerRefusesWhatItCannotCreate) {
    XmlFileInfo doc;
    std::string path;
    EXPECT_FALSE(doc.AddContainer("", path));
    EXPECT_FALSE(doc.AddContainer(" / ", path));
    EXPECT_FALSE(doc.AddContainer("Two Words", path));
    EXPECT_FALSE(doc.AddContainer("Item[3]", path)) << "a new element cannot carry an index";
    EXPECT_FALSE(doc.AddContainer("Bad>Name", path));
    EXPECT_EQ(TextOf(doc), "");

    // Containers made for the steps before the failing one stay.
    EXPECT_FALSE(doc.AddContainer("A/B C/D", path));
    EXPECT_EQ(TextOf(doc), "<A>\n</A>\n");
    EXPECT_FALSE(doc.AddContainer("A/Item[2]", path));

    // Brackets that hold no number are part of the name.
    ASSERT_TRUE(doc.AddContainer("A/Item[x]", path));
    EXPECT_EQ(path, "/A[1]/Item[x][1]");
    EXPECT_TRUE(doc.AddValue(path, "V", "1"));
    EXPECT_EQ(doc.GetValue("A/Item[x]/V", false), "1");
}

TEST(XmlBuild, AddValueAppendsAndRefusesWhatWouldNotReadBack) {
    XmlFileInfo doc;
    std::string root;
    ASSERT_TRUE(doc.AddContainer("R", root));
    EXPECT_FALSE(doc.AddValue("R", "Two words", "x"));
    EXPECT_FALSE(doc.AddValue("R/Missing", "Name", "x"));
    EXPECT_FALSE(doc.AddValue("R", "a>b", "x")) << "the name must read back as itself";
    EXPECT_FALSE(doc.AddValue("R", "\tlead", "x"));
    EXPECT_EQ(doc.GetElementCount("R"), 1);
    EXPECT_EQ(TextOf(doc), "<R>\n</R>\n");

    ASSERT_TRUE(doc.AddValue("R", "Item", "%s-%d", "a", 1));
    EXPECT_FALSE(doc.AddValue("R/", "Item", "%s", "")) << "a trailing slash is no element";
    ASSERT_TRUE(doc.AddValue(" /R ", "Item", "%s", ""));
    ASSERT_TRUE(doc.AddValue("/R", "Opt#1", "%.2f", 1.5));
    EXPECT_EQ(doc.GetElementCount("/R/Item"), 2) << "repeated names make repeated elements";
    EXPECT_EQ(doc.GetValue("R/Item[2]", true), "");
    EXPECT_EQ(TextOf(doc), "<R>\n  <Item>a-1</Item>\n  <Item></Item>\n  <Opt#1>1.50</Opt#1>\n</R>\n");

    // Below a value element holding text nothing is added.
    EXPECT_FALSE(doc.AddValue("R/Item", "Sub", "x"));
    EXPECT_EQ(doc.GetElementType(), XmlElementInfo::XmlElementDocument);

    // Text added without encoding is read as markup.
    ASSERT_TRUE(doc.AddValueTranslated("R", "Raw", "<b>1</b><b>2</b>", false));
    EXPECT_EQ(doc.GetElementCount("R/Raw/b"), 2);
    EXPECT_EQ(doc.GetValue("R/Raw/b[2]", false), "2");
}

TEST(XmlBuild, NamesHoldingWhiteSpaceAreRefusedWhereverItStands) {
    const char* names[] = {"Scan\t", "Scan\n", "Scan\r", "Sc\tan", "Sc\nan", "Sc\van", "Sc\fan", "\nLead", "A\n  "};
    for (const char* name : names) {
        SCOPED_TRACE(::testing::PrintToString(std::string(name)));
        XmlFileInfo doc;
        std::string root;
        ASSERT_TRUE(doc.AddContainer("R", root));
        std::string path;
        EXPECT_FALSE(doc.AddContainer(std::string("R/") + name, path));
        EXPECT_FALSE(doc.AddValueTranslated(root, name, "5", true));
        EXPECT_FALSE(doc.AddValue(root, name, "%d", 5));
        EXPECT_EQ(TextOf(doc), "<R>\n</R>\n");
    }
}

TEST(XmlBuild, SetValueReplacesTheValueOnce) {
    Doc d("<R>\n  <A>old</A>\n  <C>\n    <X>1</X>\n  </C>\n</R>\n");
    EXPECT_TRUE(d.doc.SetValue("/R/A", "%d%%", 50));
    EXPECT_EQ(d.doc.GetValue("R/A", false), "50%");
    EXPECT_TRUE(d.doc.SetValue("R/A", "%s", "a<b"));
    EXPECT_EQ(d.doc.GetValue("R/A", false), "a&lt;b");
    EXPECT_TRUE(d.doc.SetValueTranslated("R/A", "%s <raw>", false));
    EXPECT_EQ(d.doc.GetValue("R/A", false), "%s <raw>");
    EXPECT_FALSE(d.doc.SetValue("R/B", "x"));
    EXPECT_FALSE(d.doc.SetValue("R/A/", "x"));
    // A container keeps its kind; its value is not written.
    EXPECT_TRUE(d.doc.SetValue("R/C", "hidden"));
    EXPECT_EQ(TextOf(d.doc), "<R>\n  <A>%s <raw></A>\n  <C>\n    <X>1</X>\n  </C>\n</R>\n");
}

TEST(XmlEntities, EncodingIsIdempotentAndDecodingUndoesItOnce) {
    struct Case {
        std::string text, encoded;
        bool encodeAnswer;
        std::string decoded;
    };
    const std::vector<Case> cases = {
        {"a<b & c", "a&lt;b &amp; c", true, "a<b & c"},
        {"x&lt;y", "x&lt;y", false, "x<y"},
        {"it's \"q\" >", "it&apos;s &quot;q&quot; &gt;", true, "it's \"q\" >"},
        {"a & b", "a &amp; b", false, "a & b"},
        {"&x; &lt &;", "&amp;x; &amp;lt &amp;;", false, "&x; &lt &;"},
        {"&amp;&quot;&apos;&gt;", "&amp;&quot;&apos;&gt;", false, "&\"'>"},
        {"&", "&amp;", false, "&"},
        {"plain", "plain", false, "plain"},
        {"", "", false, ""},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(XmlElementInfo::encodeSpecialCharacters(text), c.encodeAnswer) << c.text;
        EXPECT_EQ(text, c.encoded) << c.text;
        std::string twice = text;
        XmlElementInfo::encodeSpecialCharacters(twice);
        EXPECT_EQ(twice, c.encoded) << "encoding twice equals encoding once: " << c.text;
        XmlElementInfo::decodeSpecialCharacters(text);
        EXPECT_EQ(text, c.decoded) << c.text;
    }
    std::string text = "&amp;lt;";
    EXPECT_TRUE(XmlElementInfo::decodeSpecialCharacters(text));
    EXPECT_EQ(text, "<");
    text = "&amp;amp;";
    EXPECT_TRUE(XmlElementInfo::decodeSpecialCharacters(text));
    EXPECT_EQ(text, "&amp;");
    text = "no & reference";
    EXPECT_FALSE(XmlElementInfo::decodeSpecialCharacters(text));
    EXPECT_EQ(text, "no & reference");
}

TEST(XmlEntities, EscapingAndUnescapingAHugeTextTakeOnePass) {
    // Millions of characters to escape: moving the rest of the text at every one of them would take
    // far longer than a test may run.
    const std::string piece = "<a x=\"1\" y='2'>R&D &x</a>";
    const std::string escapedPiece = "&lt;a x=&quot;1&quot; y=&apos;2&apos;&gt;R&amp;D &amp;x&lt;/a&gt;";
    std::string text, escaped;
    for (int i = 0; i < 300000; ++i) {
        text += piece;
        escaped += escapedPiece;
    }
    std::string value = text;
    EXPECT_TRUE(XmlElementInfo::encodeSpecialCharacters(value));
    EXPECT_TRUE(value == escaped);
    EXPECT_TRUE(XmlElementInfo::decodeSpecialCharacters(value));
    EXPECT_TRUE(value == text);

    // Only ampersands: escaped alone, the answer is false.
    std::string ampersands(4000000, '&');
    EXPECT_FALSE(XmlElementInfo::encodeSpecialCharacters(ampersands));
    EXPECT_EQ(ampersands.size(), 20000000u);
    EXPECT_EQ(ampersands.compare(0, 10, "&amp;&amp;"), 0);
    EXPECT_TRUE(XmlElementInfo::decodeSpecialCharacters(ampersands));
    EXPECT_TRUE(ampersands == std::string(4000000, '&'));
}

TEST(XmlBuild, ADocumentNestedAMillionDeepTravelsAsAPassThroughValueAndBack) {
    // The text an application passes through: carried as an escaped value, never read as markup.
    const int levels = 1000000;
    std::string nested;
    nested.reserve(size_t(levels) * 7 + 1);
    for (int i = 0; i < levels; ++i)
        nested += "<a>";
    nested += "1";
    for (int i = 0; i < levels; ++i)
        nested += "</a>";
    XmlFileInfo call;
    std::string path;
    ASSERT_TRUE(call.AddContainer("/PassThroughCall", path));
    ASSERT_TRUE(call.AddValue(path, "Method", "%s", "Load"));
    ASSERT_TRUE(call.AddValueTranslated(path, "Argument", nested, true));
    XmlFileInfo received;
    ASSERT_TRUE(received.Read(TextOf(call)));
    EXPECT_TRUE(received.GetValue("/PassThroughCall/Argument", true) == nested);
    // Read as markup it is refused at once.
    XmlFileInfo asMarkup;
    EXPECT_FALSE(asMarkup.Read(nested));
}

TEST(XmlEntities, ValuesAreEncodedWhenAddedAndDecodedOnceWhenRead) {
    XmlFileInfo doc;
    std::string path;
    ASSERT_TRUE(doc.AddContainer("A/B", path));
    ASSERT_TRUE(doc.AddValue(path, "Text", "%s", "a<b & c"));
    ASSERT_TRUE(doc.AddValue(path, "Ref", "%s", "x&lt;y"));
    ASSERT_TRUE(doc.AddValueTranslated(path, "Twice", "&amp;amp;", false));
    EXPECT_EQ(TextOf(doc), "<A>\n  <B>\n    <Text>a&lt;b &amp; c</Text>\n    <Ref>x&lt;y</Ref>\n"
                           "    <Twice>&amp;amp;</Twice>\n  </B>\n</A>\n");
    XmlFileInfo back;
    ASSERT_TRUE(back.Read(TextOf(doc)));
    EXPECT_EQ(back.GetValue("/A/B/Text", true), "a<b & c");
    EXPECT_EQ(back.GetValue("/A/B/Text", false), "a&lt;b &amp; c");
    EXPECT_EQ(back.GetValue("/A/B/Ref", true), "x<y");
    EXPECT_EQ(back.GetValue("/A/B/Twice", true), "&amp;");
}

TEST(XmlPaths, StepsSelectChildrenByExactNameAndIndex) {
    Doc d("<R>\n  <Item>1</Item>\n  <Other>o</Other>\n  <Item>2</Item>\n  <Item>3</Item>\n"
          "  <Item[x]>lit</Item[x]>\n</R>\n");
    const XmlFileInfo& doc = d.doc;
    struct Case {
        const char* path;
        bool exists;
        const char* value;
    };
    const std::vector<Case> cases = {
        {"R/Item", true, "1"},       {"/R/Item[1]", true, "1"},   {"R/Item[2]", true, "2"},
        {" /R/Item[3] ", true, "3"}, {"R/Item[4]", false, ""},    {"R/Item[0]", false, ""},
        {"R/Item[x]", true, "lit"},  {"R/Item[]", false, ""},     {"R/Item[ 2]", false, ""},
        {"R/ITEM", false, ""},       {"R[1]/Other", true, "o"},   {"R//Item", false, ""},
        {"//R", false, ""},          {"R/Item/", true, ""},       {"", true, ""},
        {"   ", true, ""},           {"/", true, ""},             {"R/Item[99999999999999999999999]", false, ""},
        {"R/Item/Deeper", false, ""}, {"[2]", false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(doc.PathExists(c.path), c.exists) << c.path;
        EXPECT_EQ(doc.GetValue(c.path, true), c.value) << c.path;
    }
    EXPECT_EQ(doc.GetElementCount("/R/Item/"), 3);
    EXPECT_EQ(doc.GetElementCount("R/Item[2]"), 0) << "an index in the last step is part of the name";
    EXPECT_EQ(doc.GetElementCount("R/Item[x]"), 1);
    EXPECT_EQ(doc.GetElementCount("Nope/Item"), 0);
    EXPECT_EQ(doc.GetElementCount("R"), 1);
}

TEST(XmlPaths, ManySiblingsAreAddressedByNameAndIndexAsFewAre) {
    // Enough children for the element to index them by name; each change must keep that true.
    XmlFileInfo doc;
    std::string root;
    ASSERT_TRUE(doc.AddContainer("/R", root));
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(doc.AddValue(root, i % 3 == 0 ? "Item" : "Other", "%d", i));
    EXPECT_EQ(doc.GetElementCount("R/Item"), 34);
    EXPECT_EQ(doc.GetValue("R/Item[1]", false), "0");
    EXPECT_EQ(doc.GetValue("R/Item[34]", false), "99");
    EXPECT_FALSE(doc.PathExists("R/Item[35]"));
    EXPECT_EQ(doc.GetValue("R/Other[66]", false), "98");

    ASSERT_TRUE(doc.Delete("R/Item[2]"));
    EXPECT_EQ(doc.GetValue("R/Item[2]", false), "6");
    EXPECT_EQ(doc.GetElementCount("R/Item"), 33);
    ASSERT_TRUE(doc.AddValue(root, "Item", "%s", "last"));
    EXPECT_EQ(doc.GetValue("R/Item[34]", false), "last");
    std::string path;
    ASSERT_TRUE(doc.AddContainer("R/Item", path));
    EXPECT_EQ(path, "/R[1]/Item[35]");

    // A child read anew under another name is found by its new name only.
    std::string rest = "R/Other[1]";
    XmlElementInfo* r = doc.GetSubElement(rest);
    ASSERT_NE(r, nullptr);
    XmlElementInfo* other = r->GetSubElement(rest);
    ASSERT_NE(other, nullptr);
    std::string text = "<Renamed>new</Renamed>";
    ASSERT_TRUE(other->Read(text, false));
    EXPECT_EQ(doc.GetValue("R/Renamed", false), "new");
    EXPECT_EQ(doc.GetValue("R/Other[1]", false), "2");
    EXPECT_EQ(doc.GetElementCount("R/Other"), 65);

    // A declaration goes in front of every other top-level node.
    XmlFileInfo many;
    std::string unused;
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(many.AddContainer("xml", unused));
    EXPECT_TRUE(many.PathExists("xml[40]"));
    ASSERT_TRUE(many.AddXmlDescription("xml version=\"1.0\""));
    EXPECT_EQ(many.GetElementCount("xml"), 40);
    EXPECT_EQ(TextOf(many).rfind("<?xml version=\"1.0\"?>\n<xml>\n</xml>\n", 0), 0u);
}

TEST(XmlBuild, ManySectionsAreAddedAndAddressedOneByOneInLinearTime) {
    // An option file of many sections becomes one container each, every one addressed by its
    // indexed path right after it was made. Scanning the siblings at each step would not end in time.
    const int sections = 200000;
    XmlFileInfo doc;
    std::string root;
    ASSERT_TRUE(doc.AddContainer("/IniOptions", root));
    for (int i = 0; i < sections; ++i) {
        std::string section;
        ASSERT_TRUE(doc.AddContainer(root + "/S" + std::to_string(i % 1000), section));
        ASSERT_EQ(section, "/IniOptions[1]/S" + std::to_string(i % 1000) + "[" + std::to_string(i / 1000 + 1) + "]");
        ASSERT_TRUE(doc.AddValue(section, "Key", "%d", i));
    }
    EXPECT_EQ(doc.GetElementCount("IniOptions/S7"), sections / 1000);
    EXPECT_EQ(doc.GetValue("IniOptions/S7[200]/Key", false), "199007");
    XmlFileInfo back;
    ASSERT_TRUE(back.Read(TextOf(doc)));
    for (int i = 0; i < sections; i += 997)
        ASSERT_EQ(back.GetValue("/IniOptions/S" + std::to_string(i % 1000) + "[" + std::to_string(i / 1000 + 1) +
                                    "]/Key",
                                true),
                  std::to_string(i));
}

TEST(XmlPaths, GetSubElementLeavesTheRestOfThePath) {
    Doc d("<R><Item>1</Item><Item>2</Item></R>");
    std::string path = " /R/Item[2]/V";
    XmlElementInfo* r = d.doc.GetSubElement(path);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetName(), "R");
    EXPECT_EQ(path, "/Item[2]/V");
    XmlElementInfo* item = r->GetSubElement(path);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetValue("", false), "2");
    EXPECT_EQ(path, "/V");
    EXPECT_EQ(item->GetSubElement(path), nullptr);
    EXPECT_EQ(path, "/V");

    path = "/R/Nope[3]/X";
    EXPECT_EQ(d.doc.GetSubElement(path)->GetSubElement(path), nullptr);
    EXPECT_EQ(path, "Nope");
    path = "R/[2]";
    EXPECT_EQ(d.doc.GetSubElement(path)->GetSubElement(path), nullptr);
    EXPECT_EQ(path, "[2]") << "a missing step must not read as the end of the path";
    path = " ";
    EXPECT_EQ(d.doc.GetSubElement(path), nullptr);
}

TEST(XmlPaths, DeleteRemovesOneElementWithItsSubtree) {
    Doc d("<R><Item>1</Item><Item><Sub>2</Sub></Item><Item>3</Item></R>");
    EXPECT_FALSE(d.doc.Delete(""));
    EXPECT_FALSE(d.doc.Delete("R/Item/"));
    EXPECT_FALSE(d.doc.Delete("R/Item[4]"));
    EXPECT_TRUE(d.doc.Delete("R/Item[2]"));
    EXPECT_EQ(d.doc.GetValue("R/Item[2]", false), "3");
    EXPECT_FALSE(d.doc.PathExists("R/Item/Sub"));
    EXPECT_EQ(d.doc.GetElementCount("R/Item"), 2);
    EXPECT_TRUE(d.doc.Delete("/R"));
    EXPECT_EQ(TextOf(d.doc), "");
}

TEST(XmlRead, ReaderKeepsItsDialect) {
    struct Case {
        const char* text;
        const char* written;
    };
    const std::vector<Case> cases = {
        // Text between children is dropped.
        {"<a>x<b>1</b>y</a>", "<a>\n  <b>1</b>\n</a>\n"},
        // Value elements lose their attributes when written; containers keep them.
        {"<a x=\"1\">t</a>", "<a>t</a>\n"},
        {"<a  x = \"1\"  y=\"\" /><b>2</b></a>", "<a x=\"1\" y=\"\">\n  <b>2</b>\n</a>\n"},
        // No empty-element form: "a/" is a name and waits for its closing tag.
        {"<a/>text<b>1</b>", "<a/>\n  <b>1</b>\n</a/>\n"},
        {"<a />", "<a>\n</a>\n"},
        // A missing closing tag is accepted at the end of the text.
        {"<a><b>1</b>", "<a>\n  <b>1</b>\n</a>\n"},
        {"lead<a>1</a >trail", "<a>1</a>\n"},
        {"<a>1</ a>", "<a>\n  </>\n  <//>\n</a>\n"},
        {"<!--  spaced  --><!----><!--->", "<!-- spaced -->\n<!--  -->\n<!--  -->\n"},
        {"<?xml?>", "<?xml?>\n</?xml?>\n"},
        {"<?xml version=\"1.0\"?><?xml-stylesheet href=\"s.css\"?><!DOCTYPE r><r>1</r>",
         "<?xml version=\"1.0\"?>\n<?xml-stylesheet href=\"s.css\"?>\n<!DOCTYPE r>\n<r>1</r>\n"},
        {"<\tname\tx>v</name\tx>", "<name\tx>v</name\tx>\n"},
        {"<>v</>", "<>v</>\n"},
        {"no tags at all", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        XmlFileInfo doc;
        EXPECT_TRUE(doc.Read(c.text)) << c.text;
        EXPECT_EQ(TextOf(doc), c.written) << c.text;
    }
}

TEST(XmlRead, MalformedTextFailsAndKeepsWhatWasReadBefore) {
    const std::vector<std::string> malformed = {
        "<a x='1'>t</a>", "<a x=>t</a>", "<a x=\"1>t</a>", "<a x= >t</a>", "<a><b x='1'></b></a>",
        "<?xml version=\"1.0\">",
    };
    for (const std::string& text : malformed) {
        XmlFileInfo doc;
        EXPECT_FALSE(doc.Read(text)) << text;
    }
    // An element needs a tag; a document is merely empty without one.
    for (std::string text : {"<a", "a>", ""}) {
        XmlFileInfo doc;
        EXPECT_TRUE(doc.Read(text)) << text;
        XmlElementInfo element;
        EXPECT_FALSE(element.Read(text, false)) << text;
    }
    XmlFileInfo doc;
    EXPECT_FALSE(doc.Read("<A>1</A>\n<B x='2'>2</B>\n"));
    EXPECT_EQ(TextOf(doc), "<A>1</A>\n");
    EXPECT_TRUE(doc.Read("<C>3</C>"));
    EXPECT_EQ(TextOf(doc), "<C>3</C>\n") << "a second read replaces the content";
}

TEST(XmlRead, DeepNestingFailsCleanlyBeyondTheBound) {
    auto nested = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += "<a>";
        text += "1";
        for (int i = 0; i < levels; ++i)
            text += "</a>";
        return text;
    };
    XmlFileInfo ok;
    ASSERT_TRUE(ok.Read(nested(XmlElementInfo::kMaxReadDepth)));
    std::string path;
    for (int i = 0; i < XmlElementInfo::kMaxReadDepth; ++i)
        path += "/a";
    EXPECT_EQ(ok.GetValue(path, false), "1");
    XmlFileInfo again;
    EXPECT_TRUE(again.Read(TextOf(ok)));
    EXPECT_EQ(TextOf(again), TextOf(ok));

    for (int levels : {XmlElementInfo::kMaxReadDepth + 1, 100000}) {
        XmlFileInfo deep;
        EXPECT_FALSE(deep.Read(nested(levels))) << levels;
        std::string openOnly(static_cast<size_t>(levels) * 3, ' ');
        for (size_t i = 0; i < openOnly.size(); i += 3)
            openOnly.replace(i, 3, "<a>");
        EXPECT_FALSE(deep.Read(openOnly)) << levels;
    }
}

TEST(XmlBuild, VeryDeepTreesAreBuiltWalkedWrittenAndFreed) {
    auto steps = [](size_t count) {
        std::string path;
        for (size_t i = 0; i < count; ++i)
            path += "/n";
        return path;
    };
    XmlFileInfo doc;
    std::string path;
    ASSERT_TRUE(doc.AddContainer(steps(100000), path));
    EXPECT_EQ(path.size(), 100000u * 5);
    EXPECT_TRUE(doc.PathExists(path));
    EXPECT_EQ(doc.GetElementCount(steps(100000)), 1);
    EXPECT_TRUE(doc.AddValue(steps(100000), "v", "deep"));
    EXPECT_EQ(doc.GetValue(steps(100000) + "/v", false), "deep");
    EXPECT_TRUE(doc.Delete("n/n"));
    EXPECT_FALSE(doc.PathExists("n/n"));

    // Indentation makes the text grow with the square of the depth.
    const size_t depth = 2000;
    ASSERT_TRUE(doc.AddContainer(steps(depth), path));
    EXPECT_EQ(TextOf(doc).size(), 2 * depth * (depth - 1) + 9 * depth);
}

TEST(XmlRead, EmptyContainerReadsBackAsWhiteSpaceValueThatTakesChildren) {
    XmlFileInfo built;
    std::string path;
    ASSERT_TRUE(built.AddContainer("R/E", path));
    const std::string text = "<R>\n  <E>\n  </E>\n</R>\n";
    ASSERT_EQ(TextOf(built), text);

    XmlFileInfo doc;
    ASSERT_TRUE(doc.Read(text));
    EXPECT_EQ(doc.GetValue("R/E", false), "\n  ");
    EXPECT_EQ(TextOf(doc), text);
    ASSERT_TRUE(doc.AddValue("R/E", "X", "1"));
    EXPECT_EQ(TextOf(doc), "<R>\n  <E>\n    <X>1</X>\n  </E>\n</R>\n");

    // An attribute read on an element survives once the element holds children.
    ASSERT_TRUE(doc.Read("<a x=\"1\">  </a>"));
    ASSERT_TRUE(doc.AddValue("a", "b", "1"));
    EXPECT_EQ(TextOf(doc), "<a x=\"1\">\n  <b>1</b>\n</a>\n");
}

TEST(XmlRead, ElementReadConsumesOneElementAndTellsItsKind) {
    XmlElementInfo element;
    EXPECT_EQ(element.GetElementType(), XmlElementInfo::XmlElementNone);
    std::string text = "junk<a>1</a><b>2</b>";
    ASSERT_TRUE(element.Read(text, false));
    EXPECT_EQ(text, "<b>2</b>");
    EXPECT_EQ(element.GetName(), "a");
    EXPECT_EQ(element.GetElementType(), XmlElementInfo::XmlElementValue);

    text = "<a>t</a>";
    ASSERT_TRUE(element.Read(text, true));
    EXPECT_EQ(element.GetElementType(), XmlElementInfo::XmlElementContainer);
    EXPECT_EQ(element.GetValue("", false), "") << "with the container flag on the text is dropped";

    struct Kind {
        std::string text;
        int32_t type;
        std::string name;
    };
    const std::vector<Kind> kinds = {
        {"<?xml version=\"1.0\"?>", XmlElementInfo::XmlElementDeclaration, "xml"},
        {"<!-- c -->", XmlElementInfo::XmlElementComment, "-comment-"},
        {"<!DOCTYPE x>", XmlElementInfo::XmlElementDocumentType, "DOCTYPE"},
        {"<?xml-stylesheet href=\"a\"?>", XmlElementInfo::XmlElementStyleSheet, "xml-stylesheet"},
        {"<c><d>1</d></c>", XmlElementInfo::XmlElementContainer, "c"},
    };
    for (const Kind& k : kinds) {
        text = k.text;
        ASSERT_TRUE(element.Read(text, false)) << k.text;
        EXPECT_EQ(element.GetElementType(), k.type) << k.text;
        EXPECT_EQ(element.GetName(), k.name) << k.text;
    }
    EXPECT_EQ(element.GetValue("", false), "");
    text = "<!DOCTYPE x>";
    ASSERT_TRUE(element.Read(text, false));
    EXPECT_EQ(element.GetValue("", false), "DOCTYPE x");

    XmlElementInfo documentElement(true);
    EXPECT_EQ(documentElement.GetElementType(), XmlElementInfo::XmlElementDocument);
    text = "<a>1</a><b>2</b>";
    ASSERT_TRUE(documentElement.Read(text, false));
    EXPECT_EQ(documentElement.GetElementCount("b"), 1);
}

TEST(XmlBuild, AttributesCommentsAndHeaderNodes) {
    XmlFileInfo doc;
    std::string root;
    ASSERT_TRUE(doc.AddContainer("R", root));
    EXPECT_TRUE(doc.AddAttribute("R", "id", "7"));
    EXPECT_TRUE(doc.AddAttribute("R", "cut", "a\"b"));
    EXPECT_FALSE(doc.AddAttribute("R", "a=b", "1"));
    EXPECT_FALSE(doc.AddAttribute("R", "", "1"));
    EXPECT_FALSE(doc.AddAttribute("Missing", "id", "1"));
    EXPECT_TRUE(doc.AddComment("R/", "  note  "));
    EXPECT_FALSE(doc.AddComment("Missing", "x"));
    EXPECT_TRUE(doc.AddComment("", "top"));
    EXPECT_TRUE(doc.AddXmlDescription("xml version=\"0.9\""));
    EXPECT_TRUE(doc.AddXmlDescription("xml version=\"1.0\""));
    EXPECT_TRUE(doc.AddDocumentTypeDefinition("DOCTYPE R"));
    EXPECT_TRUE(doc.AddStyleSheet("xml-stylesheet href=\"a.css\""));
    EXPECT_TRUE(doc.AddStyleSheet("xml-stylesheet href=\"b.css\""));
    EXPECT_FALSE(doc.AddXmlDescription("xml version='1.0'")) << "a fragment that does not read is refused";
    const std::string expected = "<?xml version=\"1.0\"?>\n<R id=\"7\" cut=\"a\">\n  <!-- note -->\n</R>\n"
                                 "<!-- top -->\n<!DOCTYPE R>\n<?xml-stylesheet href=\"b.css\"?>\n";
    EXPECT_EQ(TextOf(doc), expected);
    EXPECT_EQ(doc.GetValue("R/-comment-", false), "note");

    XmlFileInfo back;
    ASSERT_TRUE(back.Read(expected));
    EXPECT_EQ(TextOf(back), expected);
    back.Clear();
    EXPECT_EQ(TextOf(back), "");
}

TEST(XmlRoundTrip, DocumentTextsReadAndWriteBackUnchanged) {
    const std::vector<std::string> texts = {
        "<PassThroughCall>\n  <Method>Reset</Method>\n</PassThroughCall>\n",
        "<Root a=\"1\" b=\"\">\n  <Item>x</Item>\n  <Item>y &amp; z &lt;w&gt;</Item>\n  <Sub>\n"
        "    <Deep>1</Deep>\n  </Sub>\n</Root>\n",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root>\n  <A>1</A>\n</Root>\n",
        "<Opt#1>\n  <Key#2>v</Key#2>\n  <Empty></Empty>\n  <Blank>\n  </Blank>\n</Opt#1>\n",
        "<!DOCTYPE note SYSTEM \"x.dtd\">\n<?xml-stylesheet href=\"s.css\" type=\"text/css\"?>\n<!-- hello -->\n"
        "<R>\n  <!-- inner -->\n  <A>1</A>\n</R>\n",
        "<A>1</A>\n<B>2</B>\n",
        "<ItemProcessInstructions>\n  <ItemState>PellixItemInPocket</ItemState>\n  <Bytes>\xC3\xA9\x01</Bytes>\n"
        "</ItemProcessInstructions>\n",
    };
    for (const std::string& text : texts) {
        XmlFileInfo doc;
        ASSERT_TRUE(doc.Read(text)) << text;
        EXPECT_EQ(TextOf(doc), text);
    }
}

} // namespace
