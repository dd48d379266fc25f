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
        picojson::parse(value, text.begin(), text.end(), &error);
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
