#pragma once
// CConfigFileThread: the configuration store, and the thread that reloads
// its file when the file's modification time changes.
//
// Entries are key=value texts (keys up to 127 characters, values up to 511),
// only ever added or overwritten. Every operation takes the store mutex, so
// any thread may read while the configuration thread reloads; values are
// handed out as copies, so a reload never changes a text a reader holds.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "base/CBaseThread.h"
#include "base/CMutex.h"
#include "base/log.h"
#include "base/safe_str.h"

namespace QZAPI {

struct qz_cfg_entry {
    char key[kConfigKeySize] = {};
    char value[kConfigValueSize] = {};
};

class CConfigFileThread : public CBaseThread, public CQZLogInterface {
public:
    explicit CConfigFileThread(uint32_t reloadIntervalMs);
    ~CConfigFileThread() override;

    // Reads the file into the store and remembers its path; false (nothing
    // changed) when it cannot be opened.
    virtual bool Load(const char* path);
    // Reads key=value lines from an open file: pieces of at most 2047
    // characters, "//" and "#" cut the line wherever they stand, blanks, tabs
    // and line ends trimmed, lines without "=" or without a key skipped.
    virtual bool Parse(FILE* file);
    virtual bool KeyExists(const char* key);
    // A copy of the value, or of the default (null reads "") when absent.
    virtual std::string GetValue(const char* key, const char* defaultValue);
    // Overwrites the key's value or adds the entry (key cut to 127
    // characters, before look-up too; value cut to 511).
    virtual void SetValue(const char* key, const char* value);
    // The value as a decimal number (0 when it is not one, saturated to the
    // 32-bit range); the default when the key is absent.
    virtual int32_t GetInt(const char* key, int32_t defaultValue);
    virtual int32_t GetLong(const char* key, int32_t defaultValue);

    // The reload check: when the file's modification time moved, load it again.
    bool DoUnblockedLoop() override;

    std::string GetLoadedPath();
    // A copy of every entry, in the order they were added.
    std::vector<qz_cfg_entry> GetEntries();

private:
    struct FileStatus {
        int64_t size = 0;
        time_t modified = 0;
    };

    // Must be locked.
    qz_cfg_entry* FindEntry(const char* key);
    void ReadStatus();

    CMutex m_storeMutex;
    std::vector<qz_cfg_entry> m_entries;
    std::string m_path;
    FileStatus m_status;
    const uint32_t m_reloadIntervalMs;
    time_t m_rememberedModified = 0;
};

}  // namespace QZAPI
