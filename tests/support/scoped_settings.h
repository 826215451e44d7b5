#pragma once
// A settings table of the test's own in place of the global configuration
// store, for as long as the object lives: keys not set here are absent, so
// every getter answers its default. One instance at a time; set keys before
// the engine's threads start reading them.

#include <string>

#include "base/config.h"

namespace qztest {

class ScopedSettings {
public:
    ScopedSettings();
    ~ScopedSettings();
    ScopedSettings(const ScopedSettings&) = delete;
    ScopedSettings& operator=(const ScopedSettings&) = delete;

    ScopedSettings& Set(const std::string& key, const std::string& value);
    ScopedSettings& Set(const std::string& key, int value);
    void Remove(const std::string& key);

private:
    const QZAPI::qz_cfg_provider* m_previous;
};

}  // namespace qztest
