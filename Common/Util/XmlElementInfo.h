#pragma once
// A small tree of XML elements addressed by slash-separated paths ("/Root/Item[2]/Name"). It reads the
// restricted dialect its own writer produces and writes an indented text form, two blanks a level, LF
// line ends. Values added with encoding get the five entity references; reading with decoding undoes
// them; reading and writing text move values unchanged.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class XmlElementInfo {
public:
    enum ElementType : int32_t {
        XmlElementNone = 0,
        XmlElementDocument = 1,
        XmlElementDeclaration = 2,  // <?xml ...?>, named "xml"
        XmlElementAttribute = 3,
        XmlElementComment = 4,      // named "-comment-"
        XmlElementValue = 5,        // an element holding text
        XmlElementContainer = 6,    // an element holding elements
        XmlElementDocumentType = 7, // named "DOCTYPE"
        XmlElementStyleSheet = 8,   // named "xml-stylesheet"
    };

    // Elements nest at most this deep when read from text; deeper text fails to read.
    static constexpr int kMaxReadDepth = 256;

    XmlElementInfo();
    explicit XmlElementInfo(bool document);
    virtual ~XmlElementInfo();
    XmlElementInfo(const XmlElementInfo&) = delete;
    XmlElementInfo& operator=(const XmlElementInfo&) = delete;

    // Value of the element the path names, decoded once when asked; empty when a step is missing.
    std::string GetValue(const std::string& path, bool decode) const;
    bool PathExists(const std::string& path) const;

    // Appends a new value element `name` below the element the path names (printf-style text, encoded).
    bool AddValue(const std::string& path, const std::string& name, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    bool AddValueTranslated(const std::string& path, const std::string& name, const std::string& text,
                            bool encode);
    // Replaces the value of the element the path names (printf-style text, encoded).
    bool SetValue(const std::string& path, const char* format, ...) __attribute__((format(printf, 3, 4)));
    bool SetValueTranslated(const std::string& path, const std::string& text, bool encode);

    // Creates the containers of the path (earlier steps are reused, the last is always new) and gives
    // in `outPath` the path of the new one with an index on every step, e.g. "/Ini[1]/Section[2]".
    bool AddContainer(const std::string& path, std::string& outPath);
    bool AddAttribute(const std::string& path, const std::string& name, const std::string& value);
    bool AddComment(const std::string& path, const std::string& text);
    bool Delete(const std::string& path);
    // Number of children named like the path's last step, below the element its other steps name.
    int32_t GetElementCount(const std::string& path) const;
    // The child the path's first step names; `path` is left holding the rest.
    XmlElementInfo* GetSubElement(std::string& path);

    void Clear();
    std::string GetName() const { return m_Name; }
    int32_t GetElementType() const { return m_Type; }

    bool AddXmlDescription(const std::string& text);
    bool AddDocumentTypeDefinition(const std::string& text);
    bool AddStyleSheet(const std::string& text);

    // Reads one element (a document: all of its nodes) from the front of `text`, which keeps the rest.
    bool Read(std::string& text, bool containerFlag);
    // Appends the text form at the given indentation depth.
    bool Write(std::string& out, int depth) const;

    static bool encodeSpecialCharacters(std::string& text);
    static bool decodeSpecialCharacters(std::string& text);

protected:
    void AppendChild(std::unique_ptr<XmlElementInfo> child);
    // Reads from text[pos]; pos ends behind what was read.
    bool ReadAt(const std::string& text, size_t& pos, bool containerFlag, int depth);

private:
    enum class WalkEnd { Found, TrailingSlash, Missing };

    // Follows the path from this element; `unwalked` gets what could not be followed.
    const XmlElementInfo* Walk(const std::string& path, WalkEnd& end, const XmlElementInfo** parent = nullptr,
                               std::string* unwalked = nullptr) const;
    XmlElementInfo* Walk(const std::string& path, WalkEnd& end, XmlElementInfo** parent = nullptr,
                         std::string* unwalked = nullptr);
    XmlElementInfo* FindChild(const std::string& name, size_t index) const;
    size_t CountChildren(const std::string& name) const;
    bool RemoveChild(const XmlElementInfo* child);
    // Whether a new element may carry the name: no white space, and it reads back as itself.
    static bool NameReadsBack(const std::string& name);
    XmlElementInfo* AddContainerElement(const std::string& step, std::string& outPath);
    bool ReadSubElements(const std::string& text, size_t& pos, bool containerFlag, int depth);
    bool ReadAttributes(const std::string& attributes);
    static std::unique_ptr<XmlElementInfo> ReadAttribute(const std::string& attributes, size_t& pos);
    static std::unique_ptr<XmlElementInfo> ReadFragment(const std::string& fragment, bool containerFlag);
    void WriteAttributes(std::string& out) const;

    void InsertFirstChild(std::unique_ptr<XmlElementInfo> child);
    // The children of one name in document order (null for none) from the index, made when there
    // are enough children; false when the children are to be scanned instead.
    bool IndexedChildren(const std::string& name, const std::vector<XmlElementInfo*>*& named) const;

    std::vector<std::unique_ptr<XmlElementInfo>> m_Children;
    std::vector<std::unique_ptr<XmlElementInfo>> m_Attributes;
    std::string m_Name;
    std::string m_Value;
    int32_t m_Type = XmlElementNone;

    // Children by name, made when an element with many children is first searched and kept up to
    // date from then on, so that long lists of siblings are not scanned at every step of a path.
    struct ChildIndex;
    mutable std::unique_ptr<ChildIndex> m_ChildIndex;
    // The element this one is a child of; told when this one's name changes.
    XmlElementInfo* m_Parent = nullptr;
};
