#include "Util/XmlElementInfo.h"

#include "Util/stdString.h"

#include <climits>
#include <cstdarg>
#include <string>
#include <utility>

namespace {

using QDR::Util::stdString::replace;

using QDR::Util::stdString::isWhite;
using QDR::Util::stdString::startsWith;
using QDR::Util::stdString::trimWhite;

bool IsBlankText(const std::string& text) {
    for (char c : text) {
        if (!isWhite(c))
            return false;
    }
    return true;
}

// Blanks and "/" off both ends of a path.
std::string CleanupPath(std::string path) { return QDR::Util::stdString::trim(path, " /"); }

// A step "Name[n]" with n all digits gives (Name, n); any other step is a plain name with index 1.
bool GetNodeIndex(const std::string& step, std::string& name, size_t& index) {
    name = step;
    index = 1;
    if (step.empty() || step.back() != ']')
        return false;
    size_t open = step.rfind('[');
    if (open == std::string::npos || open + 2 > step.size() - 1)
        return false;
    size_t value = 0;
    for (size_t i = open + 1; i + 1 < step.size(); ++i) {
        char c = step[i];
        if (c < '0' || c > '9')
            return false;
        size_t digit = static_cast<size_t>(c - '0');
        value = value > (SIZE_MAX - digit) / 10 ? SIZE_MAX : value * 10 + digit;
    }
    name = step.substr(0, open);
    index = value;
    return true;
}

// The next tag at or behind `from`: its "<" and the first ">" behind that.
bool FindNextTag(const std::string& text, size_t from, size_t& open, size_t& close) {
    open = text.find('<', from);
    if (open == std::string::npos)
        return false;
    close = text.find('>', open + 1);
    return close != std::string::npos;
}

std::string Indent(int depth) { return depth > 0 ? std::string(static_cast<size_t>(depth) * 2, ' ') : std::string(); }

int Deeper(int depth) { return depth == INT_MAX ? depth : depth + 1; }

const char* const kEntities[] = {"&gt;", "&lt;", "&quot;", "&apos;", "&amp;"};

// Fewer children than this are searched by scanning them.
constexpr size_t kIndexedChildCount = 32;

} // namespace

struct XmlElementInfo::ChildIndex {
    std::unordered_map<std::string, std::vector<XmlElementInfo*>> byName;
};

XmlElementInfo::XmlElementInfo() = default;

XmlElementInfo::XmlElementInfo(bool document) : m_Type(document ? XmlElementDocument : XmlElementNone) {}

XmlElementInfo::~XmlElementInfo() {
    // Frees the subtree without recursing, however deep it is.
    m_ChildIndex.reset();
    std::vector<std::unique_ptr<XmlElementInfo>> pending = std::move(m_Children);
    while (!pending.empty()) {
        std::unique_ptr<XmlElementInfo> node = std::move(pending.back());
        pending.pop_back();
        node->m_ChildIndex.reset();
        for (auto& child : node->m_Children)
            pending.push_back(std::move(child));
        node->m_Children.clear();
    }
}

void XmlElementInfo::Clear() {
    m_ChildIndex.reset();
    m_Children.clear(); // each child frees its own subtree without recursing
    m_Attributes.clear();
}

void XmlElementInfo::AppendChild(std::unique_ptr<XmlElementInfo> child) {
    child->m_Parent = this;
    if (m_ChildIndex)
        m_ChildIndex->byName[child->m_Name].push_back(child.get());
    m_Children.push_back(std::move(child));
}

void XmlElementInfo::InsertFirstChild(std::unique_ptr<XmlElementInfo> child) {
    child->m_Parent = this;
    if (m_ChildIndex) {
        auto& named = m_ChildIndex->byName[child->m_Name];
        named.insert(named.begin(), child.get());
    }
    m_Children.insert(m_Children.begin(), std::move(child));
}

bool XmlElementInfo::IndexedChildren(const std::string& name, const std::vector<XmlElementInfo*>*& named) const {
    named = nullptr;
    if (!m_ChildIndex) {
        if (m_Children.size() < kIndexedChildCount)
            return false;
        auto index = std::make_unique<ChildIndex>();
        for (const auto& child : m_Children)
            index->byName[child->m_Name].push_back(child.get());
        m_ChildIndex = std::move(index);
    }
    auto found = m_ChildIndex->byName.find(name);
    if (found != m_ChildIndex->byName.end())
        named = &found->second;
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Paths

const XmlElementInfo* XmlElementInfo::Walk(const std::string& path, WalkEnd& end, const XmlElementInfo** parent,
                                           std::string* unwalked) const {
    // Works on positions in the one path text, so that long paths cost no more than their length.
    const XmlElementInfo* current = this;
    if (parent)
        *parent = nullptr;
    size_t stop = path.size();
    while (stop > 0 && isWhite(path[stop - 1]))
        --stop;
    size_t pos = 0;
    auto finish = [&](WalkEnd how) {
        end = how;
        if (unwalked)
            *unwalked = pos < stop ? path.substr(pos, stop - pos) : std::string();
        return current;
    };
    for (;;) {
        while (pos < stop && isWhite(path[pos]))
            ++pos;
        if (pos >= stop)
            return finish(WalkEnd::Found);
        if (path[pos] == '/' && pos + 1 == stop)
            return finish(WalkEnd::TrailingSlash);
        if (current->m_Children.empty())
            return finish(WalkEnd::Missing);
        size_t start = path[pos] == '/' ? pos + 1 : pos;
        size_t slash = path.find('/', start);
        if (slash == std::string::npos || slash > stop)
            slash = stop;
        if (slash == start)
            return finish(WalkEnd::Missing);
        std::string name;
        size_t index = 1;
        GetNodeIndex(path.substr(start, slash - start), name, index);
        const XmlElementInfo* child = current->FindChild(name, index);
        if (child == nullptr)
            return finish(WalkEnd::Missing);
        if (parent)
            *parent = current;
        current = child;
        pos = slash;
    }
}

XmlElementInfo* XmlElementInfo::Walk(const std::string& path, WalkEnd& end, XmlElementInfo** parent,
                                     std::string* unwalked) {
    const XmlElementInfo* constParent = nullptr;
    const XmlElementInfo* target =
        static_cast<const XmlElementInfo*>(this)->Walk(path, end, &constParent, unwalked);
    if (parent)
        *parent = const_cast<XmlElementInfo*>(constParent);
    return const_cast<XmlElementInfo*>(target);
}

XmlElementInfo* XmlElementInfo::FindChild(const std::string& name, size_t index) const {
    if (index == 0)
        return nullptr;
    const std::vector<XmlElementInfo*>* named = nullptr;
    if (IndexedChildren(name, named))
        return named && index <= named->size() ? (*named)[index - 1] : nullptr;
    size_t seen = 0;
    for (const auto& child : m_Children) {
        if (child->m_Name == name && ++seen == index)
            return child.get();
    }
    return nullptr;
}

size_t XmlElementInfo::CountChildren(const std::string& name) const {
    const std::vector<XmlElementInfo*>* named = nullptr;
    if (IndexedChildren(name, named))
        return named ? named->size() : 0;
    size_t count = 0;
    for (const auto& child : m_Children) {
        if (child->m_Name == name)
            ++count;
    }
    return count;
}

bool XmlElementInfo::RemoveChild(const XmlElementInfo* child) {
    for (auto it = m_Children.begin(); it != m_Children.end(); ++it) {
        if (it->get() == child) {
            if (m_ChildIndex) {
                auto& named = m_ChildIndex->byName[child->m_Name];
                std::erase(named, child);
                if (named.empty())
                    m_ChildIndex->byName.erase(child->m_Name);
            }
            std::unique_ptr<XmlElementInfo> removed = std::move(*it);
            m_Children.erase(it);
            return true;
        }
    }
    return false;
}

XmlElementInfo* XmlElementInfo::GetSubElement(std::string& path) {
    if (IsBlankText(path))
        return nullptr;
    path = trimWhite(path);
    if (path == "/" || m_Children.empty())
        return nullptr;
    size_t start = path[0] == '/' ? 1 : 0;
    size_t slash = path.find('/', start);
    std::string step = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (step.empty())
        return nullptr;
    std::string name;
    size_t index = 1;
    GetNodeIndex(step, name, index);
    XmlElementInfo* child = FindChild(name, index);
    if (child == nullptr) {
        // A missing step must not look like the end of the path, even when its name is empty ("[2]").
        path = name.empty() ? step : name;
        return nullptr;
    }
    path = slash == std::string::npos ? std::string() : path.substr(slash);
    return child;
}

std::string XmlElementInfo::GetValue(const std::string& path, bool decode) const {
    WalkEnd end;
    const XmlElementInfo* target = Walk(path, end);
    if (end != WalkEnd::Found)
        return std::string();
    std::string value = target->m_Value;
    if (decode)
        decodeSpecialCharacters(value);
    return value;
}

bool XmlElementInfo::PathExists(const std::string& path) const {
    WalkEnd end;
    Walk(path, end);
    return end != WalkEnd::Missing;
}

int32_t XmlElementInfo::GetElementCount(const std::string& path) const {
    std::string cleaned = CleanupPath(path);
    size_t slash = cleaned.rfind('/');
    const XmlElementInfo* target = this;
    std::string last = cleaned;
    if (slash != std::string::npos) {
        WalkEnd end;
        target = Walk(cleaned.substr(0, slash), end);
        if (end == WalkEnd::Missing)
            return 0;
        last = cleaned.substr(slash + 1);
    }
    size_t count = target->CountChildren(last);
    return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}

// ---------------------------------------------------------------------------------------------------
// Building

std::unique_ptr<XmlElementInfo> XmlElementInfo::ReadFragment(const std::string& fragment, bool containerFlag) {
    auto element = std::make_unique<XmlElementInfo>();
    size_t pos = 0;
    if (!element->ReadAt(fragment, pos, containerFlag, 0))
        return nullptr;
    return element;
}

bool XmlElementInfo::AddValue(const std::string& path, const std::string& name, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = QDR::Util::stdString::typeUnsafe::FormatV(format ? format : "", arguments);
    va_end(arguments);
    return AddValueTranslated(path, name, text, true);
}

bool XmlElementInfo::NameReadsBack(const std::string& name) {
    if (name.empty())
        return false;
    for (char c : name) {
        if (isWhite(c))
            return false;
    }
    // Read back exactly: one empty value element of that very name, closed by its own end tag.
    const std::string fragment = "<" + name + "></" + name + ">";
    XmlElementInfo element;
    size_t pos = 0;
    return element.ReadAt(fragment, pos, false, 0) && pos == fragment.size() &&
           element.m_Type == XmlElementValue && element.m_Name == name && element.m_Value.empty() &&
           element.m_Children.empty() && element.m_Attributes.empty();
}

bool XmlElementInfo::AddValueTranslated(const std::string& path, const std::string& name, const std::string& text,
                                        bool encode) {
    if (!NameReadsBack(name))
        return false;
    std::string value = text;
    if (encode)
        encodeSpecialCharacters(value);
    WalkEnd end;
    XmlElementInfo* target = Walk(path, end);
    if (end != WalkEnd::Found)
        return false;
    std::unique_ptr<XmlElementInfo> element = ReadFragment("<" + name + ">" + value + "</" + name + ">", false);
    // A name that does not read back as itself would put other markup into the tree.
    if (!element || element->m_Name != name)
        return false;
    if (target->m_Type == XmlElementValue) {
        if (!IsBlankText(target->m_Value))
            return false;
        target->m_Type = XmlElementContainer;
        target->m_Value.clear();
    }
    target->AppendChild(std::move(element));
    return true;
}

bool XmlElementInfo::SetValue(const std::string& path, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = QDR::Util::stdString::typeUnsafe::FormatV(format ? format : "", arguments);
    va_end(arguments);
    return SetValueTranslated(path, text, true);
}

bool XmlElementInfo::SetValueTranslated(const std::string& path, const std::string& text, bool encode) {
    WalkEnd end;
    XmlElementInfo* target = Walk(path, end);
    if (end != WalkEnd::Found)
        return false;
    target->m_Value = text;
    if (encode)
        encodeSpecialCharacters(target->m_Value);
    return true;
}

XmlElementInfo* XmlElementInfo::AddContainerElement(const std::string& step, std::string& outPath) {
    std::string name;
    size_t index = 1;
    // A step with an index names an existing element; one to be created cannot carry one.
    if (GetNodeIndex(step, name, index) || !NameReadsBack(step))
        return nullptr;
    std::unique_ptr<XmlElementInfo> element = ReadFragment("<" + step + "></" + step + ">", true);
    if (!element || element->m_Name != step)
        return nullptr;
    XmlElementInfo* added = element.get();
    AppendChild(std::move(element));
    outPath += "/" + step + "[" + std::to_string(CountChildren(step)) + "]";
    return added;
}

bool XmlElementInfo::AddContainer(const std::string& path, std::string& outPath) {
    if (m_Type == XmlElementDocument)
        outPath.clear();
    const std::string cleaned = CleanupPath(path);
    if (cleaned.empty())
        return false;
    XmlElementInfo* current = this;
    size_t pos = 0;
    for (;;) {
        size_t slash = cleaned.find('/', pos);
        if (slash == std::string::npos)
            return current->AddContainerElement(cleaned.substr(pos), outPath) != nullptr;
        std::string step = cleaned.substr(pos, slash - pos);
        // What follows is cleaned again at its front; its end is clean already.
        pos = slash;
        while (pos < cleaned.size() && (cleaned[pos] == '/' || cleaned[pos] == ' '))
            ++pos;
        std::string lookup = step;
        XmlElementInfo* child = current->GetSubElement(lookup);
        if (child != nullptr) {
            outPath += "/" + step + (step.find('[') == std::string::npos ? "[1]" : "");
        } else {
            child = current->AddContainerElement(step, outPath);
            if (child == nullptr)
                return false;
        }
        current = child;
    }
}

bool XmlElementInfo::AddAttribute(const std::string& path, const std::string& name, const std::string& value) {
    WalkEnd end;
    XmlElementInfo* target = Walk(path, end);
    if (end != WalkEnd::Found)
        return false;
    std::string text = name + "=\"" + value + "\"";
    if (text[0] == '=')
        return false;
    size_t pos = 0;
    std::unique_ptr<XmlElementInfo> attribute = ReadAttribute(text, pos);
    if (!attribute)
        return false;
    target->m_Attributes.push_back(std::move(attribute));
    return true;
}

bool XmlElementInfo::AddComment(const std::string& path, const std::string& text) {
    WalkEnd end;
    std::string unwalked;
    XmlElementInfo* target = Walk(path, end, nullptr, &unwalked);
    if (end == WalkEnd::Missing && !CleanupPath(unwalked).empty())
        return false;
    std::unique_ptr<XmlElementInfo> comment = ReadFragment("<!-- " + text + " -->", false);
    if (!comment)
        return false;
    target->AppendChild(std::move(comment));
    return true;
}

bool XmlElementInfo::Delete(const std::string& path) {
    WalkEnd end;
    XmlElementInfo* parent = nullptr;
    XmlElementInfo* target = Walk(path, end, &parent);
    if (end != WalkEnd::Found || parent == nullptr)
        return false;
    return parent->RemoveChild(target);
}

bool XmlElementInfo::AddXmlDescription(const std::string& text) {
    std::unique_ptr<XmlElementInfo> node = ReadFragment("<?" + text + "?>", false);
    if (!node)
        return false;
    if (XmlElementInfo* old = FindChild("xml", 1))
        RemoveChild(old);
    InsertFirstChild(std::move(node));
    return true;
}

bool XmlElementInfo::AddDocumentTypeDefinition(const std::string& text) {
    std::unique_ptr<XmlElementInfo> node = ReadFragment("<!" + text + ">", false);
    if (!node)
        return false;
    if (XmlElementInfo* old = FindChild("DOCTYPE", 1))
        RemoveChild(old);
    AppendChild(std::move(node));
    return true;
}

bool XmlElementInfo::AddStyleSheet(const std::string& text) {
    std::unique_ptr<XmlElementInfo> node = ReadFragment("<?" + text + "?>", false);
    if (!node)
        return false;
    if (XmlElementInfo* old = FindChild("xml-stylesheet", 1))
        RemoveChild(old);
    AppendChild(std::move(node));
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Entity references

bool XmlElementInfo::encodeSpecialCharacters(std::string& text) {
    // One pass into a new text: escaping in place would move the rest of the text at every match.
    // An "&" that already begins one of the five references stays; every other one is escaped.
    const bool markup = text.find_first_of("<>\"'") != std::string::npos;
    if (text.find('&') == std::string::npos && !markup)
        return false;
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (size_t pos = 0; pos < text.size();) {
        const char c = text[pos];
        if (c == '&') {
            size_t length = 0;
            for (const char* entity : kEntities) {
                const size_t entityLength = std::char_traits<char>::length(entity);
                if (text.compare(pos, entityLength, entity) == 0) {
                    length = entityLength;
                    break;
                }
            }
            if (length != 0) {
                out.append(text, pos, length);
                pos += length;
            } else {
                out += "&amp;";
                ++pos;
            }
            continue;
        }
        // The four others are escaped only together, and only when one of them is there; none of
        // their references holds another, so one pass does what four passes would.
        if (markup && c == '<')
            out += "&lt;";
        else if (markup && c == '>')
            out += "&gt;";
        else if (markup && c == '"')
            out += "&quot;";
        else if (markup && c == '\'')
            out += "&apos;";
        else
            out += c;
        ++pos;
    }
    text = std::move(out);
    return markup;
}

bool XmlElementInfo::decodeSpecialCharacters(std::string& text) {
    bool any = false;
    for (const char* entity : kEntities)
        any = any || text.find(entity) != std::string::npos;
    if (!any)
        return false;
    // Five passes in this order ("&amp;lt;" gives "<"), each of them linear.
    replace(text, "&amp;", "&");
    replace(text, "&lt;", "<");
    replace(text, "&gt;", ">");
    replace(text, "&quot;", "\"");
    replace(text, "&apos;", "'");
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Reading

bool XmlElementInfo::Read(std::string& text, bool containerFlag) {
    size_t pos = 0;
    bool ok = ReadAt(text, pos, containerFlag, 0);
    text.erase(0, pos);
    return ok;
}

bool XmlElementInfo::ReadAt(const std::string& text, size_t& pos, bool containerFlag, int depth) {
    Clear();
    // The name may change: the parent's index of its children by name no longer holds.
    if (m_Parent)
        m_Parent->m_ChildIndex.reset();
    if (m_Type == XmlElementDocument)
        return ReadSubElements(text, pos, containerFlag, depth);

    size_t open = 0;
    size_t close = 0;
    if (!FindNextTag(text, pos, open, close))
        return false;
    std::string inner = text.substr(open + 1, close - open - 1);
    pos = close + 1;

    if (startsWith(inner, "!--")) {
        m_Type = XmlElementComment;
        m_Name = "-comment-";
        m_Value = inner.size() >= 5 ? trimWhite(inner.substr(3, inner.size() - 5)) : std::string();
        return true;
    }
    if (startsWith(inner, "!DOCTYPE ")) {
        m_Type = XmlElementDocumentType;
        m_Name = "DOCTYPE";
        m_Value = inner.substr(1);
        return true;
    }
    int32_t type = XmlElementContainer;
    if (startsWith(inner, "?xml-stylesheet ") || startsWith(inner, "?xml ")) {
        type = startsWith(inner, "?xml ") ? XmlElementDeclaration : XmlElementStyleSheet;
        inner = inner.substr(1, inner.size() - 2);
    }

    size_t nameStart = 0;
    while (nameStart < inner.size() && isWhite(inner[nameStart]))
        ++nameStart;
    size_t blank = inner.find(' ', nameStart);
    m_Name = inner.substr(nameStart, blank == std::string::npos ? std::string::npos : blank - nameStart);
    m_Value.clear();
    m_Type = type;
    if (blank != std::string::npos && !ReadAttributes(inner.substr(blank)))
        return false;
    if (type != XmlElementContainer)
        return true;
    return ReadSubElements(text, pos, containerFlag, depth);
}

bool XmlElementInfo::ReadSubElements(const std::string& text, size_t& pos, bool containerFlag, int depth) {
    for (;;) {
        size_t open = 0;
        size_t close = 0;
        if (!FindNextTag(text, pos, open, close))
            return true; // the end of the text closes every open element
        if (m_Type != XmlElementDocument &&
            trimWhite(text.substr(open + 1, close - open - 1)) == "/" + m_Name) {
            if (!containerFlag && m_Children.empty()) {
                m_Type = XmlElementValue;
                m_Value = text.substr(pos, open - pos);
            }
            pos = close + 1;
            return true;
        }
        if (depth >= kMaxReadDepth)
            return false;
        auto child = std::make_unique<XmlElementInfo>();
        if (!child->ReadAt(text, pos, containerFlag, depth + 1))
            return false;
        AppendChild(std::move(child));
    }
}

bool XmlElementInfo::ReadAttributes(const std::string& attributes) {
    const size_t lastEquals = attributes.rfind('=');
    size_t pos = 0;
    // Whatever is left without an "=" (such as a "/") is ignored.
    while (pos < attributes.size() && lastEquals != std::string::npos && lastEquals >= pos &&
           attributes[pos] != '=') {
        std::unique_ptr<XmlElementInfo> attribute = ReadAttribute(attributes, pos);
        if (!attribute)
            return false;
        m_Attributes.push_back(std::move(attribute));
    }
    return true;
}

std::unique_ptr<XmlElementInfo> XmlElementInfo::ReadAttribute(const std::string& attributes, size_t& pos) {
    while (pos < attributes.size() && isWhite(attributes[pos]))
        ++pos;
    size_t equals = attributes.find('=', pos);
    if (equals == std::string::npos)
        return nullptr;
    size_t nameEnd = equals;
    while (nameEnd > pos && isWhite(attributes[nameEnd - 1]))
        --nameEnd;
    size_t quote = equals + 1;
    while (quote < attributes.size() && isWhite(attributes[quote]))
        ++quote;
    if (quote >= attributes.size() || attributes[quote] != '"')
        return nullptr;
    size_t closing = attributes.find('"', quote + 1);
    if (closing == std::string::npos)
        return nullptr;
    auto attribute = std::make_unique<XmlElementInfo>();
    attribute->m_Type = XmlElementAttribute;
    attribute->m_Name = attributes.substr(pos, nameEnd - pos);
    attribute->m_Value = attributes.substr(quote + 1, closing - quote - 1);
    pos = closing + 1;
    return attribute;
}

// ---------------------------------------------------------------------------------------------------
// Writing

void XmlElementInfo::WriteAttributes(std::string& out) const {
    for (const auto& attribute : m_Attributes)
        out += " " + attribute->m_Name + "=\"" + attribute->m_Value + "\"";
}

bool XmlElementInfo::Write(std::string& out, int depth) const {
    // An explicit stack, so that a tree of any depth is written without deep recursion.
    struct Pending {
        const XmlElementInfo* element;
        int depth;
        bool closing;
    };
    std::vector<Pending> stack{{this, depth, false}};
    auto pushChildren = [&stack](const XmlElementInfo* element, int childDepth) {
        for (auto it = element->m_Children.rbegin(); it != element->m_Children.rend(); ++it)
            stack.push_back({it->get(), childDepth, false});
    };
    while (!stack.empty()) {
        Pending item = stack.back();
        stack.pop_back();
        const XmlElementInfo* e = item.element;
        if (item.closing) {
            out += Indent(item.depth) + "</" + e->m_Name + ">\n";
            continue;
        }
        switch (e->m_Type) {
        case XmlElementDocument:
            pushChildren(e, 0);
            break;
        case XmlElementDeclaration:
            out += "<?" + e->m_Name;
            e->WriteAttributes(out);
            out += "?>\n";
            break;
        case XmlElementStyleSheet:
            out += Indent(item.depth) + "<?" + e->m_Name;
            e->WriteAttributes(out);
            out += "?>\n";
            break;
        case XmlElementContainer:
            out += Indent(item.depth) + "<" + e->m_Name;
            e->WriteAttributes(out);
            out += ">\n";
            stack.push_back({e, item.depth, true});
            pushChildren(e, Deeper(item.depth));
            break;
        case XmlElementValue:
            out += Indent(item.depth) + "<" + e->m_Name + ">" + e->m_Value + "</" + e->m_Name + ">\n";
            break;
        case XmlElementAttribute:
            out += " " + e->m_Name + "=\"" + e->m_Value + "\"";
            break;
        case XmlElementComment:
            out += Indent(item.depth) + "<!-- " + e->m_Value + " -->\n";
            break;
        case XmlElementDocumentType:
            out += Indent(item.depth) + "<!" + e->m_Value + ">\n";
            break;
        default:
            pushChildren(e, Deeper(item.depth));
            break;
        }
    }
    return true;
}
