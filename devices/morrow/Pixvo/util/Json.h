#pragma once
// One JSON object with typed get and put by key, keys in byte order, and the pipeline's own compact
// writer. Copies are deep.

#include <picojson.h>

#include <cstdint>
#include <string>
#include <vector>

class Json {
public:
    // Levels of objects and arrays a text may nest: the reader recurses once per level, so a deeper
    // text is refused ("nesting is deeper than 512 levels") instead of being read.
    static constexpr std::size_t kMaxDepth = 512;

    Json();
    Json(const Json& other);
    explicit Json(const std::string& text);
    Json& operator=(const Json& other);
    ~Json();

    bool empty() const;
    std::size_t size() const;
    const std::string& getKey(std::size_t index) const;
    bool isExist(const std::string& key) const;
    bool isExist(const char* key, std::size_t length) const { return isExist(std::string(key, length)); }

    const std::string& getString(const std::string& key);
    bool getBool(const std::string& key);
    std::int64_t getInt64(const std::string& key);
    double getDouble(const std::string& key);
    Json getJson(const std::string& key);
    const std::string& getString(const char* key, std::size_t length) { return getString(std::string(key, length)); }
    bool getBool(const char* key, std::size_t length) { return getBool(std::string(key, length)); }
    std::int64_t getInt64(const char* key, std::size_t length) { return getInt64(std::string(key, length)); }
    double getDouble(const char* key, std::size_t length) { return getDouble(std::string(key, length)); }
    Json getJson(const char* key, std::size_t length) { return getJson(std::string(key, length)); }

    void putString(const std::string& key, const std::string& text);
    void putBool(const std::string& key, bool value);
    void putInt64(const std::string& key, std::int64_t value);
    void putDouble(const std::string& key, double value);
    void putJson(const std::string& key, const Json& value);
    void putStringArray(const std::string& key, const std::vector<std::string>& values);
    void putJsonArray(const std::string& key, const std::vector<Json>& values);
    void putString(const char* key, std::size_t keyLength, const char* text, std::size_t textLength) {
        putString(std::string(key, keyLength), std::string(text, textLength));
    }
    void putBool(const char* key, std::size_t length, bool value) { putBool(std::string(key, length), value); }
    void putInt64(const char* key, std::size_t length, std::int64_t value) { putInt64(std::string(key, length), value); }
    void putDouble(const char* key, std::size_t length, double value) { putDouble(std::string(key, length), value); }
    void putJson(const char* key, std::size_t length, const Json& value) { putJson(std::string(key, length), value); }
    void putStringArray(const char* key, std::size_t length, const std::vector<std::string>& values) {
        putStringArray(std::string(key, length), values);
    }
    void putJsonArray(const char* key, std::size_t length, const std::vector<Json>& values) {
        putJsonArray(std::string(key, length), values);
    }

    void erase(const std::string& key);
    void erase(const char* key, std::size_t length) { erase(std::string(key, length)); }

    std::string getSerialization(bool useLibraryWriter = false) const;
    // The compact text of one member's value.
    std::string getMemberText(const std::string& key) const;

    // The members, for comparisons in tests and the re-reading of parameter objects.
    const picojson::object& object() const { return *m_object; }

    static void serializeJson(const picojson::object& object, std::string& out);
    static void serializeArray(const picojson::array& array, std::string& out);

private:
    void alloc();
    void clear();
    picojson::value& member(const std::string& key);

    picojson::object* m_object = nullptr;
};
