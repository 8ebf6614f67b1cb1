// Message text authentication and encryption over the system's keystream
// scrambler, and the slot scrambler of the partner passwords.
#include "hlnkcomn/textsec.h"

#include <cstdlib>
#include <string.h>  // explicit_bzero: a cleared secret stays cleared

#include <cstring>

#include "hlconst.h"
#include "hlnkcomn/pdu.h"
#include "loglibry/loglibry.h"
#include "osfacet/osutil.h"
#include "pdu_prefix.h"

using namespace ozw;

namespace {

// Seed 1 the microsecond clock, seed 2 a second reading with the mask, both
// little-endian, as the receiver uses the 8 bytes as they stand.
void freshSeeds(unsigned char* seeds) {
    uint32_t first = static_cast<uint32_t>(OSGetMicroSecs());
    uint32_t second = static_cast<uint32_t>(OSGetMicroSecs()) | ozwconst::kSeedMask;
    for (int i = 0; i < 4; ++i) {
        seeds[i] = static_cast<unsigned char>(first >> (8 * i));
        seeds[4 + i] = static_cast<unsigned char>(second >> (8 * i));
    }
}

uint32_t u32At(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

bool clearBody(uint16_t id) { return id == 0x8122 || id == 0x8132 || id == 0x8136; }
bool encryptedBody(uint16_t id) { return id == 0x8123 || id == 0x8133 || id == 0x8137; }

}  // namespace

int ozwamt(P2_MH_PRM_AREA* p2, const unsigned char* data, uint32_t length) {
    unsigned char* element = p2 ? p2->authControl : nullptr;
    if (length == 0 || !element) return 0;
    uint16_t elementLength = deLength(element);
    if (elementLength != 0 && elementLength != 28) return 0;
    unsigned char state[8], value[16];
    if (elementLength == 0) {
        freshSeeds(element + 4);
        mixedState(element + 4, p2->securityKeyInfo, true, state);
        authenticationValue(state, data, length, value);
        std::memcpy(element + 12, value, 16);
        putPrefix(element, OZW_ID_AUTH_VALUE, 28);
        return 1;
    }
    mixedState(element + 4, p2->securityKeyInfo, true, state);
    authenticationValue(state, data, length, value);
    return std::memcmp(value, element + 12, 16) == 0 ? 1 : 0;
}

int ozwemt(P2_MH_PRM_AREA* p2, PDU_BPD* body) {
    unsigned char* element = p2 ? p2->encControl : nullptr;
    if (!element || !body || !body->record) return 0;
    uint32_t recordLength = u32At(body->record + 4);
    if (recordLength <= 4) return 0;
    uint32_t length = recordLength - 4;
    unsigned char* data = body->record + 8;
    uint16_t elementLength = deLength(element);
    unsigned char state[8];
    if (elementLength == 0 && clearBody(body->bodyId)) {
        freshSeeds(element + 4);
        putPrefix(element, OZW_ID_ENC_CONTROL, 12);
        mixedState(element + 4, p2->securityKeyInfo, false, state);
        keystreamXor(state, data, length);
        body->bodyId = static_cast<uint16_t>(body->bodyId + 1);
        return 1;
    }
    if (elementLength == 12 && encryptedBody(body->bodyId)) {
        mixedState(element + 4, p2->securityKeyInfo, false, state);
        keystreamXor(state, data, length);
        body->bodyId = static_cast<uint16_t>(body->bodyId - 1);
        return 1;
    }
    return 0;
}

// --- the slot scrambler ---

namespace {

void slotKeystream(const char* keyText, const unsigned char* keyPair, unsigned char* keystream) {
    std::size_t n = strnlen(keyText, 8);
    for (int i = 0; i < 8; ++i) {
        std::size_t k = static_cast<std::size_t>(i / 2 + 1);
        unsigned char c = k < n ? static_cast<unsigned char>(keyText[k]) : 0;
        keystream[i] = keyPair[i % 2] ^ c;
    }
}

// The key text of node and user: the node name followed by the user id; when
// that is longer than 8, the last four characters of the node name instead.
void keyText(const char* node, const char* user, char* text) {
    char n[9] = {}, u[9] = {};
    std::strncpy(n, node, 8);
    std::strncpy(u, user, 8);
    std::size_t nl = std::strlen(n), ul = std::strlen(u);
    char joined[17] = {};
    if (nl + ul > 8 && nl > 4)
        std::memcpy(joined, n + nl - 4, 4), std::memcpy(joined + 4, u, ul);
    else
        std::memcpy(joined, n, nl), std::memcpy(joined + nl, u, ul);
    std::memset(text, 0, 9);
    std::memcpy(text, joined, 8);
}

bool validSlot(int slot) { return slot >= 1 && slot <= 3; }

}  // namespace

void ozwCenc(unsigned char* state, unsigned char* out, const unsigned char* clear, const char* keyText,
             const unsigned char* keyPair) {
    if (*state == OZW_CSI_STATE_DES) {
        *state = OZW_CSI_STATE_NONE;
        return;
    }
    unsigned char keystream[8];
    slotKeystream(keyText, keyPair, keystream);
    for (int i = 0; i < 8; ++i) out[i] = clear[i] ^ keystream[i];
    *state = OZW_CSI_STATE_SCRAMBLED;
    explicit_bzero(keystream, sizeof keystream);
}

void ozwCdec(unsigned char* state, const unsigned char* scrambled, unsigned char* out, const char* keyText,
             const unsigned char* keyPair) {
    if (*state != OZW_CSI_STATE_SCRAMBLED) {
        *state = OZW_CSI_STATE_NONE;
        std::memset(out, 0, 8);
        return;
    }
    unsigned char keystream[8];
    slotKeystream(keyText, keyPair, keystream);
    for (int i = 0; i < 8; ++i) out[i] = scrambled[i] ^ keystream[i];
    explicit_bzero(keystream, sizeof keystream);
}

void ozwAkey(ACT_HEADER* act, ACT_ISC_ENTRY* isc, char* text, unsigned char* keyPair, int slot) {
    keyText(isc->partnerNode, isc->csi[validSlot(slot) ? slot - 1 : 0].userId, text);
    const unsigned char* section = reinterpret_cast<const unsigned char*>(act) + act->iscOffset;
    long position = (reinterpret_cast<const unsigned char*>(isc) - section) / static_cast<long>(sizeof(ACT_ISC_ENTRY)) + 1;
    uint32_t sum = act->createTime + static_cast<uint32_t>(position);
    keyPair[0] = static_cast<unsigned char>(sum >> 16);
    keyPair[1] = static_cast<unsigned char>(sum >> 24);
    for (int i = 0; i < 2; ++i)
        if (keyPair[i] == 0) keyPair[i] = static_cast<unsigned char>(ozwconst::kActPairLetters[i]);
}

void ozwAenc(ACT_HEADER* act, ACT_ISC_ENTRY* isc, const char* password, int slot) {
    if (!validSlot(slot)) return;
    char text[9];
    unsigned char pair[2], clear[8] = {};
    ozwAkey(act, isc, text, pair, slot);
    std::memcpy(clear, password, strnlen(password, 8));
    ACT_CSI_SLOT& s = isc->csi[slot - 1];
    ozwCenc(&s.state, s.password, clear, text, pair);
    explicit_bzero(clear, sizeof clear);
    explicit_bzero(text, sizeof text);
}

void ozwAdec(ACT_HEADER* act, ACT_ISC_ENTRY* isc, char* out, int slot) {
    out[8] = 0;
    if (!validSlot(slot)) return;
    char text[9];
    unsigned char pair[2];
    ozwAkey(act, isc, text, pair, slot);
    ACT_CSI_SLOT& s = isc->csi[slot - 1];
    ozwCdec(&s.state, s.password, reinterpret_cast<unsigned char*>(out), text, pair);
    explicit_bzero(text, sizeof text);
}

// --- database form ---

namespace {

void dbKey(const ACT_ISC_ENTRY* isc, char* text, unsigned char* pair) {
    keyText(isc->partnerNode, isc->csi[0].userId, text);
    std::size_t n = std::strlen(text);
    if (n < 5) {
        for (int i = 0; i < 4 && n + i < 8; ++i) text[n + i] = ozwconst::kDbFiller[i];
        text[8] = 0;
    }
    static bool warned = false;
    const char* setting = std::getenv("OZW_CSI_DB_KEYPAIR");
    if (setting && std::strlen(setting) == 2) {
        pair[0] = static_cast<unsigned char>(setting[0]);
        pair[1] = static_cast<unsigned char>(setting[1]);
    } else {
        pair[0] = static_cast<unsigned char>(ozwconst::kDbKeyPairDefault[0]);
        pair[1] = static_cast<unsigned char>(ozwconst::kDbKeyPairDefault[1]);
    }
    if (!warned && pair[0] == static_cast<unsigned char>(ozwconst::kDbKeyPairDefault[0]) &&
        pair[1] == static_cast<unsigned char>(ozwconst::kDbKeyPairDefault[1])) {
        warned = true;
        QRXDiagLog("HLNKCOMN", "OzwCsiToDbForm",
                   "Warning: the built-in key pair of the stored partner passwords is in use; "
                   "the installation should set OZW_CSI_DB_KEYPAIR.",
                   "ZLINK", 4, 4);
    }
}

}  // namespace

void OzwCsiToDbForm(ACT_ISC_ENTRY* isc) {
    char text[9];
    unsigned char pair[2], clear[8];
    dbKey(isc, text, pair);
    std::memcpy(clear, isc->csi[0].password, 8);
    isc->csi[0].state = OZW_CSI_STATE_NONE;
    ozwCenc(&isc->csi[0].state, isc->csi[0].password, clear, text, pair);
    explicit_bzero(clear, sizeof clear);
    explicit_bzero(text, sizeof text);
}

int OzwCsiFromDbForm(ACT_ISC_ENTRY* isc) {
    unsigned char state = isc->csi[0].state;
    if (state != OZW_CSI_STATE_NONE && state != OZW_CSI_STATE_SCRAMBLED) {
        std::memset(isc->csi[0].password, 0, 8);
        isc->csi[0].state = OZW_CSI_STATE_NONE;
        return 8;
    }
    if (state == OZW_CSI_STATE_NONE) {
        std::memset(isc->csi[0].password, 0, 8);
        return 0;
    }
    char text[9];
    unsigned char pair[2], clear[8];
    dbKey(isc, text, pair);
    ozwCdec(&isc->csi[0].state, isc->csi[0].password, clear, text, pair);
    std::memcpy(isc->csi[0].password, clear, 8);
    explicit_bzero(clear, sizeof clear);
    explicit_bzero(text, sizeof text);
    return 0;
}
