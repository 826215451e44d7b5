/*
 * Answers the configuration getters from one global map under a mutex, through a table of plain
 * functions installed by the constructor. The destructor puts the previous table back before it
 * empties the map. Loading a file is refused, so values come only from Set or from code that
 * writes through the table.
 */
#include "support/scoped_settings.h"

#include <map>
#include <mutex>

#include "base/number_text.h"

namespace qztest {

namespace {

std::mutex g_mutex;
std::map<std::string, std::string> g_values;

bool LoadFile(const char*) { return false; }

bool KeyExists(const char* key) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return key != nullptr && g_values.count(key) != 0;
}

std::string GetValue(const char* key, const char* defaultValue) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto found = key != nullptr ? g_values.find(key) : g_values.end();
    // A key set to an empty text counts as present, so it gives "" and not the default.
    if (found != g_values.end()) return found->second;
    return defaultValue != nullptr ? defaultValue : "";
}

int32_t GetInt(const char* key, int32_t defaultValue) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto found = key != nullptr ? g_values.find(key) : g_values.end();
    if (found == g_values.end()) return defaultValue;
    // A stored text is parsed whatever it holds; the default serves absent keys only.
    return QZAPI::ParseInt32Prefix(found->second);
}

void SetValue(const char* key, const char* value) {
    if (key == nullptr) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_values[key] = value != nullptr ? value : "";
}

// Entries go by position and must keep the order of the provider's fields.
const QZAPI::qz_cfg_provider kProvider = {LoadFile, KeyExists, GetValue, GetInt, GetInt, SetValue};

}  // namespace

ScopedSettings::ScopedSettings() : m_previous(QZAPI::SetConfigProvider(&kProvider)) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_values.clear();
}

ScopedSettings::~ScopedSettings() {
    QZAPI::SetConfigProvider(m_previous);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_values.clear();
}

ScopedSettings& ScopedSettings::Set(const std::string& key, const std::string& value) {
    SetValue(key.c_str(), value.c_str());
    return *this;
}

ScopedSettings& ScopedSettings::Set(const std::string& key, int value) {
    // Stored as decimal text, so 8000 reads back as "8000" through GetValue and as a number
    // through GetInt.
    return Set(key, std::to_string(value));
}

void ScopedSettings::Remove(const std::string& key) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_values.erase(key);
}

}  // namespace qztest
