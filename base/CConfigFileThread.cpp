/*
 * Keeps configuration as an in-memory list of key and value texts and rereads its file from a
 * background thread. Load opens the file and hands it to Parse, which stores each pair through
 * SetValue; the getters search the same list. One recursive mutex guards entries, path and file
 * status, so these methods can call one another while holding it. The loop has nothing to check
 * until a Load has recorded a path.
 */
#include "base/CConfigFileThread.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>

#include "base/number_text.h"

namespace QZAPI {
namespace {

constexpr size_t kPieceSize = 2048;  // 2047 characters and the terminator
constexpr const char* kTrimSet = " \t\r\n";

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};

void CutAtMark(char* text, const char* mark) {
    if (char* hit = strstr(text, mark))
        *hit = '\0';
}

// The key as stored: at most 127 characters.
void CutKey(const char* key, char (&out)[kConfigKeySize]) { SafeStrCopy(out, sizeof out, key); }

}  // namespace

CConfigFileThread::CConfigFileThread(uint32_t reloadIntervalMs)
    : m_reloadIntervalMs(reloadIntervalMs) {}

CConfigFileThread::~CConfigFileThread() {
    // Ends the loop while the store and path it uses still exist; the base destructor runs only
    // after they are gone.
    RequestStop();
    Join();
}

bool CConfigFileThread::Load(const char* path) {
    if (!path)
        return false;
    std::unique_ptr<FILE, FileCloser> file(fopen(path, "re"));
    if (!file)
        return false;
    WriteLog(QZ_LOG_DETAIL, "CConfigFileThread::Load() - loading{%s}", path);
    // Mode 0640 & 077 leaves 040 and warns, 0600 leaves 0; the file is loaded either way.
    struct stat st {};
    // The file may hold account passwords: say so when others can read it.
    if (fstat(fileno(file.get()), &st) == 0 && (st.st_mode & 077) != 0)
        WriteLog(QZ_LOG_WARNING, "Configuration file %s can be read by other users", path);
    const bool parsed = Parse(file.get());
    CMutexLock lock(m_storeMutex);
    m_path = path;
    file.reset();
    ReadStatus();
    return parsed;
}

bool CConfigFileThread::Parse(FILE* file) {
    if (!file)
        return false;
    CMutexLock lock(m_storeMutex);
    char piece[kPieceSize];
    while (fgets(piece, sizeof piece, file)) {
        CutAtMark(piece, "//");
        CutAtMark(piece, "#");
        char* line = TrimChars(piece, kTrimSet);
        // Splits at the first '=' only: "a = b=c" stores "b=c" under "a".
        char* equals = strchr(line, '=');
        if (*line == '\0' || !equals)
            continue;
        *equals = '\0';
        const char* key = TrimChars(line, kTrimSet);
        if (*key == '\0')
            continue;
        // A repeated key ends with its last value; a key deleted from the file keeps its old value
        // after a reload.
        SetValue(key, TrimChars(equals + 1, kTrimSet));
    }
    return true;
}

// The result points into m_entries: use it under the lock and before another entry is added, which
// may move them all.
qz_cfg_entry* CConfigFileThread::FindEntry(const char* key) {
    char cut[kConfigKeySize];
    CutKey(key, cut);
    for (qz_cfg_entry& entry : m_entries) {
        if (strcmp(entry.key, cut) == 0)
            return &entry;
    }
    return nullptr;
}

bool CConfigFileThread::KeyExists(const char* key) {
    if (!key)
        return false;
    CMutexLock lock(m_storeMutex);
    return FindEntry(key) != nullptr;
}

std::string CConfigFileThread::GetValue(const char* key, const char* defaultValue) {
    if (key) {
        CMutexLock lock(m_storeMutex);
        if (const qz_cfg_entry* entry = FindEntry(key))
            return entry->value;
    }
    return defaultValue ? defaultValue : "";
}

void CConfigFileThread::SetValue(const char* key, const char* value) {
    if (!key)
        return;
    CMutexLock lock(m_storeMutex);
    qz_cfg_entry* entry = FindEntry(key);
    if (!entry) {
        entry = &m_entries.emplace_back();
        CutKey(key, entry->key);
    }
    SafeStrCopy(entry->value, sizeof entry->value, value ? value : "");
}

int32_t CConfigFileThread::GetInt(const char* key, int32_t defaultValue) {
    if (!key)
        return defaultValue;
    CMutexLock lock(m_storeMutex);
    const qz_cfg_entry* entry = FindEntry(key);
    return entry ? ParseInt32Prefix(entry->value) : defaultValue;
}

int32_t CConfigFileThread::GetLong(const char* key, int32_t defaultValue) {
    return GetInt(key, defaultValue);
}

void CConfigFileThread::ReadStatus() {
    struct stat st {};
    // Cleared first, so a file that cannot be examined shows time 0.
    m_status = FileStatus();
    if (!m_path.empty() && stat(m_path.c_str(), &st) == 0) {
        m_status.size = static_cast<int64_t>(st.st_size);
        m_status.modified = st.st_mtime;
    }
}

bool CConfigFileThread::DoUnblockedLoop() {
    {
        CMutexLock lock(m_storeMutex);
        if (!m_path.empty()) {
            // With both times at T1, a changed file gives T2 here and is loaded below. After a
            // first Load they differ already, so the file is loaded again without this look. A
            // vanished file gives 0: that Load fails, 0 is remembered, and the file's return
            // counts as a change.
            if (m_rememberedModified == m_status.modified)
                ReadStatus();
            if (m_rememberedModified != m_status.modified) {
                const std::string path = m_path;
                Load(path.c_str());
                m_rememberedModified = m_status.modified;
            }
        }
    }
    // Outside the lock, or readers would wait out the whole interval.
    SleepUnlessStopped(m_reloadIntervalMs);
    return true;
}

std::string CConfigFileThread::GetLoadedPath() {
    CMutexLock lock(m_storeMutex);
    return m_path;
}

std::vector<qz_cfg_entry> CConfigFileThread::GetEntries() {
    CMutexLock lock(m_storeMutex);
    return m_entries;
}

}  // namespace QZAPI
