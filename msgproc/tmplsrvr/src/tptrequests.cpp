// The requests of the template server: the list reload, the load of one
// template, the two invalidations, the writer side of the reader protocol and
// the compaction of the text area.
//
// The entry table starts at byte 1296 and grows upwards; the texts are stored
// from the top of the area downwards. Before anything is written the server
// checks that it fits between the two, compacting the texts of the loaded
// entries when it does not; what still does not fit is not loaded. So texts
// and entries never overlap.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <new>
#include <unordered_map>
#include <vector>

#include "basetool/settingms.h"
#include "fnctrace/fnctrace.h"
#include "osfacet/osutil.h"
#include "rdx/sqlcode.h"
#include "tptserver.h"

namespace {

char* areaBytes() { return static_cast<char*>(tptServer.objects.area); }

std::atomic_ref<int32_t> writerMark() { return std::atomic_ref<int32_t>(TptRegistry(tptServer.objects.area)->writer_pid); }

int32_t nextChange(int32_t count) { return (count + 1) % TPT_CHANGE_MODULO; }

// Bytes between the end of a table of count entries and the lowest text.
int64_t freeSpace(int32_t textLow, int64_t count) {
    return static_cast<int64_t>(textLow) - (TPT_TABLE_START + TPT_ENTRY_SIZE * count);
}

void pause10ms() {
    struct timespec t = {0, 10000000};
    nanosleep(&t, nullptr);
}

void copyField(char* field, size_t size, const char* value) {
    size_t n = strnlen(value, size - 1);
    std::memcpy(field, value, n);
    std::memset(field + n, 0, size - n);
}

// Position of the entry with exactly this identifier, looked for from the
// first entry to the last (an entry appended by GetTmplt is not in order);
// the entry count when there is none.
int32_t findEntry(const char* templateId) {
    const int32_t count = TptArea()->entry_count;
    for (int32_t i = 0; i < count; ++i)
        if (std::strcmp(TptEntryAt(tptServer.objects.area, i)->template_id, templateId) == 0) return i;
    return count;
}

// The writer's wait for the read semaphore: TPT_SEM_WAIT_MS, unless
// QRX_TMPLSRVR_SEM_WAIT_MS sets 10 to 10000 (tests shorten it, so that a
// reader killed inside does not cost them ten seconds). Read once.
long semWaitMs() {
    static const long ms = SettingMs("QRX_TMPLSRVR_SEM_WAIT_MS", 10, TPT_SEM_WAIT_MS, TPT_SEM_WAIT_MS);
    return ms;
}

// Waits for the read semaphore. A reader that ended while the group held it
// must not block the server: when the semaphore is not granted in time, the
// readers that are gone are dropped from the registry and the count, and a
// unit they kept is given back; then the server waits again.
long TptSemWait(const char* user, const char* function) {
    QRXFuncTrace ft(TPT_COMPONENT, "TptSemWait", __FILE__, __LINE__);
    TptObjects& o = tptServer.objects;
    while (true) {
        long rc = o.readSem.request(semWaitMs());
        if (rc == 0) return 0;
        if (rc != QRX_OS_TIMEOUT) {
            TptLog(TPT_MODULE, 12, rc, function, "User: <%s>. Error when waiting for read semaphore %d.", user,
                   static_cast<int>(rc));
            return rc;
        }
        TptLog(TPT_MODULE, 12, rc, function, "Unable to request Resource semaphore <%d>.", static_cast<int>(rc));
        TptReclaimReaders(o, false, semWaitMs());
    }
}

// Begins a change of the area: holds new readers back (or, as the single
// invalidation does, lets them pass the write semaphore), marks the change,
// takes the read semaphore and waits until no registered reader is inside.
// A reader is inside without the group's unit only when the unit came back
// from a reader that ended, or when the count of an ended reader had kept a
// new one from taking it; the registry shows both.
long beginChange(const char* user, const char* function, bool holdBack) {
    TptObjects& o = tptServer.objects;
    long rc = holdBack ? o.writeSem.set() : o.writeSem.clear();
    if (rc != 0 && holdBack)
        TptLog(TPT_MODULE, 12, rc, function, "User: <%s>. Error when setting write semaphore %d. errno = %d.", user,
               static_cast<int>(rc), errno);
    long pid = 0;
    OsGetPid(&pid);
    writerMark().store(static_cast<int32_t>(pid));
    rc = TptSemWait(user, function);
    if (rc != 0) {
        writerMark().store(0);
        if (holdBack) o.writeSem.clear();
        return rc;
    }
    while (true) {
        long live = TptReclaimReaders(o, true, 50);
        if (live < 0) live = TptLiveReaders(o);
        if (live == 0) return 0;
        pause10ms();
    }
}

long endChange(const char* user, const char* function) {
    TptObjects& o = tptServer.objects;
    writerMark().store(0);
    long result = 0;
    if (o.readSem.clear() != 0) {
        TptLog(TPT_MODULE, 12, o.readSem.getLastError(), function,
               "User: <%s>. Error when clearing read semaphore %d. errno = %d.", user,
               static_cast<int>(o.readSem.getLastError()), errno);
        result = TPT_RC_SEM_CLEAR_FAILED;
    }
    if (o.writeSem.clear() != 0) {
        TptLog(TPT_MODULE, 12, o.writeSem.getLastError(), function,
               "User: <%s>. Error when clearing write semaphore %d. errno = %d.", user,
               static_cast<int>(o.writeSem.getLastError()), errno);
        result = TPT_RC_SEM_CLEAR_FAILED;
    }
    return result;
}

// Length of the text at offset including its terminator; 0 when the offset
// does not lie in the text area or the text runs to the end of the area.
size_t textSpan(int32_t offset) {
    if (offset < TPT_TABLE_START || offset >= TPT_TEXT_TOP) return 0;
    size_t n = strnlen(areaBytes() + offset, static_cast<size_t>(TPT_TEXT_TOP - offset));
    return offset + n < static_cast<size_t>(TPT_TEXT_TOP) ? n + 1 : 0;
}

// Compacts the text area: the texts of the loaded entries among keep are moved
// to the top of the area, in order of their offsets, and the entries are given
// their new offsets; the space of every other text is free again. A loaded
// entry whose texts cannot be found is marked not loaded. The caller holds the
// area for writing. Returns the new text_low.
int32_t ReorgShMem(const std::vector<TptEntry*>& keep) {
    QRXFuncTrace ft(TPT_COMPONENT, "ReorgShMem", __FILE__, __LINE__);
    TptLog(TPT_MODULE, 0, 0, "ReorgShMem", "Entry Function: <%s>.", "ReorgShMem");
    // Distinct texts, highest first: moving each up to the packed top never
    // overwrites a text that is still to be moved.
    std::map<int32_t, int32_t, std::greater<int32_t>> moved;
    for (TptEntry* e : keep) {
        if (e->loaded != 1) continue;
        if (textSpan(e->data_offset) == 0 || textSpan(e->text_offset) == 0) {
            e->loaded = 0;
            continue;
        }
        moved[e->data_offset] = 0;
        moved[e->text_offset] = 0;
    }
    int32_t top = TPT_TEXT_TOP;
    int32_t below = TPT_TEXT_TOP;  // start of the text moved last
    for (auto& [from, to] : moved) {
        const size_t span = textSpan(from);
        // Texts overlap only in a damaged area; such a text is given up.
        if (from + static_cast<int64_t>(span) > below) {
            to = -1;
            continue;
        }
        top -= static_cast<int32_t>(span);
        std::memmove(areaBytes() + top, areaBytes() + from, span);
        to = top;
        below = from;
    }
    for (TptEntry* e : keep) {
        if (e->loaded != 1) continue;
        if (moved[e->data_offset] < 0 || moved[e->text_offset] < 0) {
            e->loaded = 0;
            continue;
        }
        e->data_offset = moved[e->data_offset];
        e->text_offset = moved[e->text_offset];
    }
    return top;
}

std::vector<TptEntry*> loadedEntries(int32_t except) {
    std::vector<TptEntry*> keep;
    const int32_t count = TptArea()->entry_count;
    for (int32_t i = 0; i < count; ++i)
        if (i != except) keep.push_back(TptEntryAt(tptServer.objects.area, i));
    return keep;
}

void appendEntry(const TptEntry& e) {
    TptSharedArea* a = TptArea();
    *TptEntryAt(tptServer.objects.area, a->entry_count) = e;
    a->entry_count += 1;
    a->entries_end = TPT_ENTRY_OFFSET + TPT_ENTRY_SIZE * a->entry_count;
}

// Stores a template's two texts below text_low: the second text just below
// it, the data below that.
void storeTexts(TptEntry& e, const TptRow& row) {
    TptSharedArea* a = TptArea();
    const int32_t textAt = a->text_low - static_cast<int32_t>(row.text.size()) - 1;
    std::memcpy(areaBytes() + textAt, row.text.c_str(), row.text.size() + 1);
    const int32_t dataAt = textAt - static_cast<int32_t>(row.data.size()) - 1;
    std::memcpy(areaBytes() + dataAt, row.data.c_str(), row.data.size() + 1);
    a->text_low = dataAt;
    e.text_offset = textAt;
    e.data_offset = dataAt;
}

}  // namespace

TptSharedArea* TptArea() { return TptHeader(tptServer.objects.area); }

long GetList(const char* user) {
    QRXFuncTrace ft(TPT_COMPONENT, "GetList", __FILE__, __LINE__);
    int32_t count = 0;
    int32_t rc = TptDbCount(&count);
    if (rc != 0) {
        TptLog(TPT_MODULE, 12, rc, "GetList", "SQL error when counting templates.");
        TptDbRollback();
        return TPT_RC_SQL_FAILED;
    }
    if (count == 0) TptLog(TPT_MODULE, 3, 11, "GetList", "There are no templates in database.");

    std::vector<TptEntry> work;
    try {
        work.reserve(static_cast<size_t>(count) + 1);
    } catch (const std::bad_alloc&) {
        TptLog(TPT_MODULE, 12, TPT_RC_NO_MEMORY, "GetList", "User: <%s>. Record Counter: %ld. Not enough memory available.",
               user, static_cast<long>(count));
        return TPT_RC_NO_MEMORY;
    }
    if ((rc = TptDbOpenList()) != 0) {
        TptLog(TPT_MODULE, 12, rc, "GetList", "SQL error when open cursor.");
        TptDbRollback();
        return TPT_RC_SQL_FAILED;
    }
    do {
        TptEntry e{};
        rc = TptDbFetchList(&e);
        if (rc == 0) work.push_back(e);
    } while (rc == 0 && static_cast<int32_t>(work.size()) < count);
    if (rc != 0 && rc != RDX_SQL_NOT_FOUND) {
        TptLog(TPT_MODULE, 12, rc, "GetList", "SQL error when getting template list.");
        TptDbCloseList();
        TptDbRollback();
        return TPT_RC_SQL_FAILED;
    }
    if ((rc = TptDbCloseList()) != 0) {
        TptLog(TPT_MODULE, 12, rc, "GetList", "SQL error when closing cursor.");
        TptDbRollback();
    }
    if ((rc = TptDbCommit()) != 0) TptLog(TPT_MODULE, 12, rc, "GetList", "SQL error during commit.");

    long sem = beginChange(user, "GetList", true);
    if (sem != 0) return sem;
    // Templates that stay in the list keep their texts and show the change.
    TptSharedArea* a = TptArea();
    std::unordered_map<std::string, const TptEntry*> current;
    for (int32_t i = 0; i < a->entry_count; ++i) {
        const TptEntry* e = TptEntryAt(tptServer.objects.area, i);
        current.emplace(std::string(e->template_id, strnlen(e->template_id, sizeof e->template_id)), e);
    }
    for (TptEntry& w : work) {
        auto it = current.find(w.template_id);
        if (it == current.end()) continue;
        w.data_offset = it->second->data_offset;
        w.text_offset = it->second->text_offset;
        w.loaded = it->second->loaded;
        w.missing = it->second->missing;
        w.change_count = nextChange(it->second->change_count);
    }
    std::sort(work.begin(), work.end(),
              [](const TptEntry& x, const TptEntry& y) { return std::strcmp(x.template_id, y.template_id) < 0; });

    // The new table must end below every text that stays referenced.
    int32_t textLow = a->text_low;
    const int64_t tableEnd = TPT_TABLE_START + static_cast<int64_t>(TPT_ENTRY_SIZE) * work.size();
    if (tableEnd > textLow) {
        std::vector<TptEntry*> keep;
        for (TptEntry& w : work) keep.push_back(&w);
        textLow = ReorgShMem(keep);
        if (tableEnd > textLow) {
            for (TptEntry& w : work) w.loaded = 0;
            textLow = TPT_TEXT_TOP;
            const size_t room = (TPT_TEXT_TOP - TPT_TABLE_START) / TPT_ENTRY_SIZE;
            if (work.size() > room) {
                TptLog(TPT_MODULE, 12, TPT_RC_NO_MEMORY, "GetList",
                       "User: <%s>. Record Counter: %ld. Not enough memory available.", user,
                       static_cast<long>(work.size()));
                work.resize(room);
            }
        }
    }
    a->text_low = textLow;
    a->entry_count = static_cast<int32_t>(work.size());
    a->entries_end = TPT_ENTRY_OFFSET + TPT_ENTRY_SIZE * a->entry_count;
    a->list_invalid = 0;
    a->list_change = nextChange(a->list_change);
    if (!work.empty()) std::memcpy(TptEntryAt(tptServer.objects.area, 0), work.data(), work.size() * sizeof(TptEntry));
    return endChange(user, "GetList");
}

long GetTmplt(const char* user, const char* templateId) {
    QRXFuncTrace ft(TPT_COMPONENT, "GetTmplt", __FILE__, __LINE__);
    TptRow row;
    int32_t rc = TptDbSelect(templateId, &row);
    if (rc != 0 && rc != RDX_SQL_NOT_FOUND) {
        TptLog(TPT_MODULE, 12, rc, "GetTmplt", "User: <%s>. SQL error when selecting template <%s>.", user, templateId);
        TptDbRollback();
        return TPT_RC_SQL_FAILED;
    }
    long sem = beginChange(user, "GetTmplt", true);
    if (sem != 0) return sem;
    TptSharedArea* a = TptArea();
    const int32_t at = findEntry(templateId);
    const bool known = at < a->entry_count;
    TptEntry* e = known ? TptEntryAt(tptServer.objects.area, at) : nullptr;
    const int64_t entryRoom = known ? 0 : TPT_ENTRY_SIZE;

    if (rc == RDX_SQL_NOT_FOUND) {
        if (known) {
            std::memset(e->owner_stamp, 0, sizeof e->owner_stamp);
            std::memset(e->owner_user, 0, sizeof e->owner_user);
            e->data_offset = 0;
            e->text_offset = 0;
            e->change_count = nextChange(e->change_count);
            e->loaded = 0;
            e->missing = 1;
        } else {
            if (freeSpace(a->text_low, a->entry_count) < entryRoom) a->text_low = ReorgShMem(loadedEntries(-1));
            if (freeSpace(a->text_low, a->entry_count) < entryRoom) {
                TptLog(TPT_MODULE, 12, TPT_RC_NO_MEMORY, "GetTmplt",
                       "User: <%s>. Not enough memory available to return template.", user);
            } else {
                TptEntry added{};
                copyField(added.template_id, sizeof added.template_id, templateId);
                added.missing = 1;
                appendEntry(added);
            }
        }
    } else {
        const int64_t need = static_cast<int64_t>(row.data.size()) + row.text.size() + 2 + entryRoom;
        // The entry's own old texts are not kept: it gets new ones.
        if (freeSpace(a->text_low, a->entry_count) < need) {
            if (known) e->loaded = 0;
            a->text_low = ReorgShMem(loadedEntries(known ? at : -1));
        }
        TptEntry& target = known ? *e : row.entry;
        if (freeSpace(a->text_low, a->entry_count) < need) {
            TptLog(TPT_MODULE, 12, TPT_RC_NO_MEMORY, "GetTmplt",
                   "User: <%s>. Not enough memory available to return template.", user);
            target.loaded = 0;
            target.missing = 0;
            target.data_offset = 0;
            target.text_offset = 0;
            if (known)
                e->change_count = nextChange(e->change_count);
            else if (freeSpace(a->text_low, a->entry_count) >= TPT_ENTRY_SIZE)
                appendEntry(row.entry);
        } else {
            storeTexts(target, row);
            target.loaded = 1;
            target.missing = 0;
            if (known) {
                copyField(e->description, sizeof e->description, row.entry.description);
                copyField(e->template_lt, sizeof e->template_lt, row.entry.template_lt);
                copyField(e->owner_user, sizeof e->owner_user, row.entry.owner_user);
                copyField(e->owner_stamp, sizeof e->owner_stamp, row.entry.owner_stamp);
                e->change_count = nextChange(e->change_count);
            } else {
                row.entry.change_count = 0;
                appendEntry(row.entry);
            }
        }
    }
    long result = endChange(user, "GetTmplt");
    if ((rc = TptDbCommit()) != 0) {
        TptLog(TPT_MODULE, 12, rc, "GetTmplt", "SQL error during commit.");
        return TPT_RC_SQL_FAILED;
    }
    return result;
}

long InvTmplt(const char* user, const char* templateId) {
    QRXFuncTrace ft(TPT_COMPONENT, "InvTmplt", __FILE__, __LINE__);
    if (findEntry(templateId) == TptArea()->entry_count) return 0;
    // Readers are not held back for one entry.
    long sem = beginChange(user, "InvTmplt", false);
    if (sem != 0) return sem;
    const int32_t at = findEntry(templateId);
    if (at < TptArea()->entry_count) {
        TptEntry* e = TptEntryAt(tptServer.objects.area, at);
        e->change_count = nextChange(e->change_count);
        e->loaded = 0;
    }
    return endChange(user, "InvTmplt");
}

long InvList(const char* user, const char* templateId) {
    QRXFuncTrace ft(TPT_COMPONENT, "InvList", __FILE__, __LINE__);
    long sem = beginChange(user, "InvList", true);
    if (sem != 0) return sem;
    TptSharedArea* a = TptArea();
    a->list_invalid = 1;
    a->list_change += 1;
    if (templateId[0] != '\0') {
        const int32_t at = findEntry(templateId);
        if (at < a->entry_count) {
            TptEntry* e = TptEntryAt(tptServer.objects.area, at);
            e->change_count = nextChange(e->change_count);
            e->loaded = 0;
        }
    }
    return endChange(user, "InvList");
}
