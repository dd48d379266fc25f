#include "Json.h"

#include "Logger.h"

#include <charconv>
#include <cmath>
#include <new>
#include <stdexcept>

namespace {

void SerializeString(const std::string& text, std::string& out) {
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
}

// Integral doubles below 2^53 without fraction, others with 17 significant digits; never the locale.
void SerializeDouble(double value, std::string& out) {
    char buffer[64];
    std::to_chars_result result;
    double whole = 0.0;
    if (std::modf(value, &whole) == 0.0 && std::fabs(value) < 9007199254740992.0)
        result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 0);
    else
        result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
    out.append(buffer, result.ptr);
}

void SerializeValue(const picojson::value& value, std::string& out) {
    if (value.is<picojson::null>()) {
        out += "null";
    } else if (value.is<bool>()) {
        out += value.get<bool>() ? "true" : "false";
    } else if (value.is<std::int64_t>()) {
        char buffer[32];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value.get<std::int64_t>());
        out.append(buffer, result.ptr);
    } else if (value.is<double>()) {
        SerializeDouble(const_cast<picojson::value&>(value).get<double>(), out);
    } else if (value.is<std::string>()) {
        SerializeString(value.get<std::string>(), out);
    } else if (value.is<picojson::array>()) {
        Json::serializeArray(value.get<picojson::array>(), out);
    } else {
        Json::serializeJson(value.get<picojson::object>(), out);
    }
}

// The library's reading of values, with every object and array level counted against the bound.
class BoundedContext {
public:
    BoundedContext(picojson::value* out, std::size_t depth, bool* tooDeep)
        : m_out(out), m_depth(depth), m_tooDeep(tooDeep) {}
    BoundedContext(const BoundedContext&) = delete;
    BoundedContext& operator=(const BoundedContext&) = delete;

    bool set_null() {
        *m_out = picojson::value();
        return true;
    }
    bool set_bool(bool b) {
        *m_out = picojson::value(b);
        return true;
    }
#ifdef PICOJSON_USE_INT64
    bool set_int64(std::int64_t i) {
        *m_out = picojson::value(i);
        return true;
    }
#endif
    bool set_number(double f) {
        *m_out = picojson::value(f);
        return true;
    }
    template <typename Iter> bool parse_string(picojson::input<Iter>& in) {
        *m_out = picojson::value(picojson::string_type, false);
        return picojson::_parse_string(m_out->get<std::string>(), in);
    }
    bool parse_array_start() { return enter(picojson::array_type); }
    template <typename Iter> bool parse_array_item(picojson::input<Iter>& in, std::size_t) {
        picojson::array& array = m_out->get<picojson::array>();
        array.push_back(picojson::value());
        BoundedContext child(&array.back(), m_depth, m_tooDeep);
        return picojson::_parse(child, in);
    }
    bool parse_array_stop(std::size_t) { return true; }
    bool parse_object_start() { return enter(picojson::object_type); }
    template <typename Iter> bool parse_object_item(picojson::input<Iter>& in, const std::string& key) {
        picojson::object& object = m_out->get<picojson::object>();
        BoundedContext child(&object[key], m_depth, m_tooDeep);
        return picojson::_parse(child, in);
    }
    bool parse_object_stop() { return true; }

private:
    bool enter(int type) {
        if (m_depth == 0) {
            *m_tooDeep = true;
            return false;
        }
        --m_depth;
        *m_out = picojson::value(type, false);
        return true;
    }

    picojson::value* m_out;
    std::size_t m_depth;
    bool* m_tooDeep;
};

} // namespace

void Json::alloc() {
    m_object = new (std::nothrow) picojson::object;
    if (m_object == nullptr) {
        PIXVO_ERROR("no memory");
        throw std::bad_alloc();
    }
}

void Json::clear() {
    delete m_object;
    m_object = nullptr;
}

Json::Json() { alloc(); }

Json::Json(const Json& other) {
    alloc();
    try {
        *m_object = *other.m_object;
    } catch (...) {
        clear();
        throw;
    }
}

Json::Json(const std::string& text) {
    alloc();
    try {
        if (text.empty())
            return;
        picojson::value value;
        std::string error;
        bool tooDeep = false;
        BoundedContext context(&value, kMaxDepth, &tooDeep);
        picojson::_parse(context, text.begin(), text.end(), &error);
        if (tooDeep)
            throw std::runtime_error("nesting is deeper than " + std::to_string(kMaxDepth) + " levels");
        if (!error.empty())
            throw std::runtime_error(error);
        *m_object = value.get<picojson::object>();
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        clear();
        throw;
    }
}

Json& Json::operator=(const Json& other) {
    if (this == &other)
        return *this;
    picojson::object copy = *other.m_object;
    clear();
    alloc();
    m_object->swap(copy);
    return *this;
}

Json::~Json() { clear(); }

bool Json::empty() const { return m_object->empty(); }

std::size_t Json::size() const { return m_object->size(); }

const std::string& Json::getKey(std::size_t index) const {
    auto it = m_object->begin();
    std::advance(it, index);
    return it->first;
}

bool Json::isExist(const std::string& key) const { return m_object->count(key) != 0; }

// A missing member fails as a null member would: with the type-mismatch text of the getter.
picojson::value& Json::member(const std::string& key) {
    static thread_local picojson::value missing;
    auto it = m_object->find(key);
    if (it == m_object->end()) {
        missing = picojson::value();
        return missing;
    }
    return it->second;
}

const std::string& Json::getString(const std::string& key) { return member(key).get<std::string>(); }

bool Json::getBool(const std::string& key) { return member(key).get<bool>(); }

std::int64_t Json::getInt64(const std::string& key) { return member(key).get<std::int64_t>(); }

double Json::getDouble(const std::string& key) { return member(key).get<double>(); }

Json Json::getJson(const std::string& key) {
    const picojson::object& nested = member(key).get<picojson::object>();
    Json copy;
    *copy.m_object = nested;
    return copy;
}

void Json::putString(const std::string& key, const std::string& text) { (*m_object)[key] = picojson::value(text); }

void Json::putBool(const std::string& key, bool value) { (*m_object)[key] = picojson::value(value); }

void Json::putInt64(const std::string& key, std::int64_t value) { (*m_object)[key] = picojson::value(value); }

void Json::putDouble(const std::string& key, double value) {
    if (!std::isfinite(value))
        throw std::overflow_error("");
    (*m_object)[key] = picojson::value(value);
}

void Json::putJson(const std::string& key, const Json& value) { (*m_object)[key] = picojson::value(*value.m_object); }

void Json::putStringArray(const std::string& key, const std::vector<std::string>& values) {
    picojson::array array;
    array.reserve(values.size());
    for (const std::string& text : values)
        array.emplace_back(text);
    (*m_object)[key] = picojson::value(array);
}

void Json::putJsonArray(const std::string& key, const std::vector<Json>& values) {
    picojson::array array;
    array.reserve(values.size());
    for (const Json& json : values)
        array.emplace_back(*json.m_object);
    (*m_object)[key] = picojson::value(array);
}

void Json::erase(const std::string& key) { m_object->erase(key); }

std::string Json::getSerialization(bool useLibraryWriter) const {
    if (useLibraryWriter)
        return picojson::value(*m_object).serialize();
    std::string out;
    serializeJson(*m_object, out);
    return out;
}

std::string Json::getMemberText(const std::string& key) const {
    std::string out;
    auto it = m_object->find(key);
    if (it != m_object->end())
        SerializeValue(it->second, out);
    return out;
}

void Json::serializeJson(const picojson::object& object, std::string& out) {
    out += '{';
    bool first = true;
    for (const auto& [key, value] : object) {
        if (!first)
            out += ',';
        first = false;
        SerializeString(key, out);
        out += ':';
        SerializeValue(value, out);
    }
    out += '}';
}

void Json::serializeArray(const picojson::array& array, std::string& out) {
    out += '[';
    for (std::size_t i = 0; i < array.size(); ++i) {
        if (i != 0)
            out += ',';
        SerializeValue(array[i], out);
    }
    out += ']';
}
