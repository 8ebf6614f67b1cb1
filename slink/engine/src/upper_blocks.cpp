// What the upper layers share: the authentication block, the resume
// counters, session keys and control blocks, timers, status reports, the
// error codes that end the engine, their masked trace entries, and the list
// of expiry times that the main loop checks.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "slengine/fjkai.h"
#include "slengine/fjklayer.h"
#include "slengine/fjkupper.h"
#include "usereqs/abend.h"
#include "usereqs/codepage.h"
#include "usereqs/fjkmac.h"
#include "usereqs/timers.h"
#include "usereqs/trace.h"

namespace {

constexpr uint8_t kEbcdicBlank = 0x40;
constexpr uint8_t kEbcdicZero = 0xF0;

}  // namespace

int fjkAuthBuild(FjkAuthKind kind, const fjkauth_s& f, uint8_t* block) {
    std::memset(block, kEbcdicBlank, FJKUL_AUTH_SIZE);
    std::memcpy(block, f.auth_ref, 8);
    const bool hasValue = f.auth_value && f.auth_value[0] != 0;
    int macLength = 16;
    if (kind == FjkAuthKind::AssocRequest) {
        if (hasValue) mematoe(block + 8, f.auth_value, 8);
        macLength = hasValue ? 16 : 8;
    } else {
        std::memcpy(block + 8, f.own_count, 4);
        std::memcpy(block + 12, f.peer_count, 4);
        if (kind == FjkAuthKind::ResumeResponse) {
            if (hasValue) {
                mematoe(block + 16, f.auth_value, 8);
                std::memcpy(block + 24, f.last_mac, 8);
                macLength = 32;
            } else {
                std::memcpy(block + 16, f.last_mac, 8);
                macLength = 24;
            }
        } else if (kind == FjkAuthKind::ResumeRequest) {
            if (hasValue) mematoe(block + 16, f.auth_value, 8);
            macLength = hasValue ? 24 : 16;
        }
    }
    // On the block itself: a text shorter than 32 bytes is extended in
    // place, and the receiver checks the first 32 bytes as they arrive.
    char mac[8];
    fjkmac(f.session_key, f.key_length, reinterpret_cast<char*>(block), macLength, mac);
    std::memcpy(f.last_mac, mac, 8);
    std::memcpy(block + FJKUL_AUTH_MAC_AT, mac, 8);
    return macLength;
}

bool fjkAuthVerify(const fjkauth_s& f, const uint8_t* block) {
    char text[32];
    std::memcpy(text, block, sizeof text);
    char mac[8];
    fjkmac(f.session_key, f.key_length, text, sizeof text, mac);
    return std::memcmp(mac, block + FJKUL_AUTH_MAC_AT, 8) == 0;
}

void fjkCountUp(char* count, bool finForm) {
    char text[5] = {};
    memetoa(text, count, 4);
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
    }
    value = (value + 1) & 0xFFFF;
    std::string digits = std::to_string(value);
    if (digits.size() > 4) digits = finForm ? digits.substr(0, 4) : digits.substr(digits.size() - 4);
    char ascii[4] = {'0', '0', '0', '0'};
    std::memcpy(ascii + 4 - digits.size(), digits.data(), digits.size());
    mematoe(count, ascii, 4);
}

void fjkTakeSessionKey(const fjkdint_s* record, char* key, int16_t* keyLength) {
    std::memset(key, 0, 16);
    if (record->rand_resp[0] != 0) {
        std::memcpy(key, record->rand_resp, 8);
        *keyLength = 8;
    } else {
        std::memcpy(key, record->session_key, 16);
        *keyLength = 16;
    }
}

FJKAPCCB* fjkNewApplBlock(fjkcbtcb_s* cbt, const fjkdint_s* record) {
    auto* b = static_cast<FJKAPCCB*>(std::calloc(1, sizeof(FJKAPCCB)));
    if (!b) return nullptr;
    std::memcpy(b->lt_id, record->data + 6, 9);
    fjkSetText(b->assoc_state, sizeof b->assoc_state, "CLOSED");
    fjkSetText(b->login_state, sizeof b->login_state, "APC-CL");
    std::memcpy(b->assoc_name, record->name2, 20);
    fjkTimerStop(b->assoc_timer);
    fjkTimerStop(b->login_timer);
    fjkTakeSessionKey(record, b->session_key, &b->key_length);
    std::memcpy(b->auth_ref, record->data + 27, 8);
    std::memset(b->own_count, kEbcdicZero, 4);
    std::memset(b->peer_count, kEbcdicZero, 4);
    std::memcpy(b->auth_value, record->seq_rec, 8);
    FJKAPCCB** at = reinterpret_cast<FJKAPCCB**>(&cbt->appl_list);
    while (*at) at = &(*at)->next;
    *at = b;
    // The key itself never goes into a trace.
    const int16_t length = b->key_length;
    fjkntrac("APCK", "INF", '1', 1, 0, "apc-makey ", b->lt_id, 9, "key_len ", &length, sizeof length);
    return b;
}

FJKFINCB* fjkNewFinBlock(FJKAPCCB* lt, const fjkdint_s* record) {
    auto* b = static_cast<FJKFINCB*>(std::calloc(1, sizeof(FJKFINCB)));
    if (!b) return nullptr;
    std::memcpy(b->lt_id, record->data + 6, 9);
    b->appl_id[0] = record->data[37];
    fjkSetText(b->assoc_state, sizeof b->assoc_state, "CLOSED");
    fjkSetText(b->select_state, sizeof b->select_state, "AP-CL");
    std::memcpy(b->assoc_name, record->name2, 20);
    fjkTimerStop(b->assoc_timer);
    fjkTakeSessionKey(record, b->session_key, &b->key_length);
    std::memcpy(b->auth_ref, record->data + 44, 8);
    std::memset(b->own_count, kEbcdicZero, 4);
    std::memset(b->peer_count, kEbcdicZero, 4);
    std::memcpy(b->auth_value, record->seq_rec, 8);
    FJKFINCB** at = &lt->fin_list;
    while (*at) at = &(*at)->next;
    *at = b;
    return b;
}

void fjkFreeFinBlock(FJKAPCCB* lt, FJKFINCB* block) {
    for (FJKFINCB** at = &lt->fin_list; *at; at = &(*at)->next)
        if (*at == block) {
            *at = block->next;
            break;
        }
    std::free(block->saved_record);
    for (fjkheld_s* h = block->held_more; h;) {
        fjkheld_s* next = h->next;
        std::free(h->record);
        std::free(h);
        h = next;
    }
    std::free(block);
}

void fjkTimerStart(char* timer, long seconds) {
    extim_s at{};
    fjkextim(seconds, &at);
    std::memcpy(timer, &at, sizeof at);
}

void fjkTimerStop(char* timer) { std::memset(timer, 0xFF, sizeof(extim_s)); }

long fjkAssocSeconds(fjkcbtcb_s* cbt) {
    const auto* p = cbt ? static_cast<const fjklayerparams_s*>(cbt->layer_params) : nullptr;
    return p ? p->assoc_timer_seconds : 10;
}

long fjkLoginSeconds(fjkcbtcb_s* cbt) {
    const auto* p = cbt ? static_cast<const fjklayerparams_s*>(cbt->layer_params) : nullptr;
    return p ? p->lt_abort_ack_seconds : 300;
}

void fjkClearStatus(fjkcbtcb_s* cbt) {
    cbt->status_code = 0;
    cbt->status_companion = 0;
    std::memset(cbt->status_name, 0, sizeof cbt->status_name);
}

void fjkSetStatus(fjkcbtcb_s* cbt, int16_t code, const char* name) {
    fjkClearStatus(cbt);
    cbt->status_code = code;
    if (name) std::memcpy(cbt->status_name, name, sizeof cbt->status_name);
}

void fjkulError(int error, const char* module) {
    const char* code = "217";
    const char* text = "error in the table";
    switch (error) {
    case FJKUL_ERR_PRIMITIVE: return;
    case FJKUL_ERR_EVENT: code = "211", text = "event not known"; break;
    case FJKUL_ERR_STATE: code = "212", text = "control block state not known"; break;
    case FJKUL_ERR_NOT_ALLOWED: code = "213", text = "event not allowed in state"; break;
    case FJKUL_ERR_NO_APPL: code = "214", text = "no application control block"; break;
    case FJKUL_ERR_NO_FIN: code = "215", text = "no FIN control block"; break;
    case FJKUL_ERR_MEMORY: code = "216", text = "no memory for a control block"; break;
    case FJKUL_ERR_CLOSE: code = "218", text = "association could not be closed"; break;
    default: break;
    }
    const std::string abend = std::string(code) + " - " + (module ? module : "") + " " + text;
    fjkulTrace("ULAY", "ERR", "abend   ", abend.data(), abend.size());
    fjknabnd(abend.c_str());
}

int fjkAiRequest(fjkcbtcb_s* cbt, const char* tag, const char* name, const char* primitive, const uint8_t* params,
                 const uint8_t* data, uint16_t length) {
    auto* r = static_cast<FJKNAIB*>(cbt->assoc_request);
    std::memset(r, 0, sizeof *r);
    fjkSetText(r->primitive, sizeof r->primitive, primitive);
    std::memcpy(r->upper, tag, 3);
    std::memcpy(r->name_a, name, 20);
    if (params) std::memcpy(r->params, params, FJKUL_AUTH_SIZE);
    r->user_data = const_cast<uint8_t*>(data);
    r->user_data_len = data ? length : 0;
    FJKNAIPA p{cbt, {'A', 'I', '-', 'A', 'I', 'P', 'D', 'U'}};
    FJKNAI00(&p);
    if (!(r->error1 & FJKAI_ERR_REFUSED)) return 0;
    return (r->error2 & FJKAI_ERR_REFUSED) ? 2 : 1;
}

fjkdint_s* fjkCopyRecord(const fjkdint_s* record) {
    auto* copy = static_cast<fjkdint_s*>(std::calloc(1, sizeof(fjkdint_s)));
    if (!copy) return nullptr;
    size_t size = sizeof(fjkdint_s);
    if (record->buf_len > 0 && record->buf_len <= FJK_DINT_SIZE) size = static_cast<size_t>(record->buf_len);
    std::memcpy(copy, record, size);
    copy->buf_len = static_cast<int16_t>(size);
    return copy;
}

void fjkRestoreRecord(fjkdint_s* copy, fjkdint_s* messageBuffer) {
    if (!copy) return;
    std::memcpy(messageBuffer, copy, static_cast<size_t>(copy->buf_len));
    messageBuffer->buf_len = FJK_DINT_SIZE;
    std::free(copy);
}

void fjkHoldMore(fjkheld_s** list, uint32_t kind, fjkdint_s* copy) {
    auto* node = static_cast<fjkheld_s*>(std::calloc(1, sizeof(fjkheld_s)));
    if (!node) {
        std::free(copy);
        fjkulError(FJKUL_ERR_MEMORY, "HELD    ");
    }
    node->kind = kind;
    node->record = copy;
    while (*list) list = &(*list)->next;
    *list = node;
}

fjkheld_s* fjkTakeHeld(fjkheld_s** list) {
    fjkheld_s* h = *list;
    if (h) *list = h->next;
    return h;
}

void fjkFreeHeld(fjkheld_s** list) {
    while (fjkheld_s* h = fjkTakeHeld(list)) {
        std::free(h->record);
        std::free(h);
    }
}

void fjkSetText(char* field, size_t width, const char* text) {
    std::memset(field, ' ', width);
    std::memcpy(field, text, std::min(width, std::strlen(text)));
}

bool fjkIsText(const char* field, size_t width, const char* text) {
    const size_t n = std::strlen(text);
    if (n > width || std::memcmp(field, text, n) != 0) return false;
    for (size_t i = n; i < width; ++i)
        if (field[i] != ' ') return false;
    return true;
}

void fjkulTrace(const char* component, const char* kind, const char* label, const void* data, size_t length) {
    fjkntrac(component, kind, '1', 1, 0, label, data, static_cast<uint16_t>(std::min<size_t>(length, 0xFFFF)));
}

void fjkulTraceRecord(const char* component, const char* kind, const char* label, const fjkdint_s* record) {
    if (!record || log_level < 3) return;
    long length = FJK_DINT_HEADER + std::clamp<long>(record->data_len, 0, FJK_DINT_DATA_SIZE);
    static fjkdint_s masked;
    fjkMaskRecord(record, length, &masked, false);
    fjkulTrace(component, kind, label, &masked, static_cast<size_t>(length));
}

void fjkulTraceFin(const char* component, const char* kind, const FJKFINCB* block) {
    if (!block || log_level < 3) return;
    FJKFINCB copy = *block;
    std::memset(copy.session_key, '*', sizeof copy.session_key);
    fjkulTrace(component, kind, "FJKFINCB", &copy, sizeof copy);
}

void fjkulTraceAppl(const char* component, const char* kind, const FJKAPCCB* block) {
    if (!block || log_level < 3) return;
    FJKAPCCB copy = *block;
    std::memset(copy.session_key, '*', sizeof copy.session_key);
    fjkulTrace(component, kind, "FJKAPCCB", &copy, sizeof copy);
}

int fjkExpiryTimes(fjkcbtcb_s* cbt, fjkexpiry_s* list, int max) {
    int n = 0;
    if (!cbt) return 0;
    if (auto* lt = static_cast<FJKLTCCB*>(cbt->lt_control); lt && n < max)
        list[n++] = {FJK_EXPIRY_LT, {lt->assoc_timer, nullptr}, lt->assoc_name, false};
    for (auto* a = static_cast<FJKAPCCB*>(cbt->appl_list); a; a = a->next) {
        if (n >= max) break;
        list[n++] = {FJK_EXPIRY_APPL, {a->assoc_timer, a->login_timer}, a->lt_id, false};
        for (FJKFINCB* f = a->fin_list; f && n < max; f = f->next)
            list[n++] = {FJK_EXPIRY_FIN, {f->assoc_timer, nullptr}, f->lt_id, f == a->fin_list};
    }
    return n;
}
