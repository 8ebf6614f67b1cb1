// The card reader record frame (cardframe.h). Parsing takes what the reader or
// the remote card reader server sent: every position it reads is checked
// against the characters received and every copy against the reply area.
#include "usereqs/cardframe.h"

#include <cstring>

#include "readrapi/readrapi.h"
#include "usereqs/trace.h"

namespace {

void putHex(unsigned char byte, char* out) {
    short written = 0;
    trans_to_rdr(&byte, 1, out, &written);
}

// Decoding work area of a text record: its data and LRC, at most half the
// characters of a record.
unsigned char work[CARD_AREA_SIZE / 2 + 1];

}  // namespace

int16_t calc_lrc(card_rec_s* card) {
    unsigned char lrc = card->header;
    const int count = card->length_count < 0 ? 0 : (card->length_count > 3 ? 3 : card->length_count);
    for (int i = 0; i < count; ++i) lrc ^= card->length_bytes[i];
    for (int i = 0; i < card->data_length && card->data; ++i) lrc ^= card->data[i];
    card->lrc = lrc;
    return 0;
}

int16_t build_card_rec(char* buffer, card_rec_s* card) {
    card->header = card->control ? CARD_HDR_CONTROL : (card->raw ? CARD_HDR_BINARY : CARD_HDR_TEXT);
    const int n = card->data_length;
    if (n < 0) {
        card->serial_length = 0;
        return CARD_RC_UNPARSEABLE;
    }
    if (n < 128) {
        card->length_count = 1;
        card->length_bytes[0] = static_cast<unsigned char>(n);
    } else if (n < 256) {
        card->length_count = 2;
        card->length_bytes[0] = 0x81;
        card->length_bytes[1] = static_cast<unsigned char>(n);
    } else {
        card->length_count = 3;
        card->length_bytes[0] = 0x82;
        card->length_bytes[1] = static_cast<unsigned char>(n >> 8);
        card->length_bytes[2] = static_cast<unsigned char>(n);
    }
    const int dataChars = card->control ? 2 : (card->raw ? n : 2 * n);
    const int total = 2 + 2 * card->length_count + dataChars + 2 + 1;
    if (total > CARD_AREA_SIZE) {
        card->serial_length = 0;
        return CARD_RC_UNPARSEABLE;
    }
    int at = 0;
    putHex(card->header, buffer);
    at += 2;
    for (int i = 0; i < card->length_count; ++i, at += 2) putHex(card->length_bytes[i], buffer + at);
    if (card->control) {
        putHex(n > 0 ? card->data[0] : 0, buffer + at);
        at += 2;
    } else if (card->raw) {
        if (n > 0) std::memcpy(buffer + at, card->data, static_cast<size_t>(n));
        at += n;
    } else {
        short written = 0;
        trans_to_rdr(card->data, static_cast<short>(n), buffer + at, &written);
        at += 2 * n;
    }
    calc_lrc(card);
    putHex(card->lrc, buffer + at);
    at += 2;
    buffer[at++] = static_cast<char>(CR_ETX);
    card->serial_length = static_cast<int16_t>(at);
    fjkntrac("ZOV", "INF", '1', 1, 0, "Build_rec0", "p1         ", 11, "ioarea", buffer,
             static_cast<uint16_t>(at), "p_rec", card, sizeof *card);
    return 0;
}

int16_t set_struc_rec(char* buffer, card_rec_s* card) {
    const int received = card->serial_length < 0 ? 0 : (card->serial_length > CARD_AREA_SIZE ? CARD_AREA_SIZE
                                                                                             : card->serial_length);
    // The first eight characters as four bytes, never past what was received.
    unsigned char head[4] = {};
    short written = 0;
    const short headChars = static_cast<short>(received < 8 ? received : 8);
    long bad = trans_to_cbt(buffer, headChars, head, &written);
    if (bad == 0 && headChars < 8) bad = headChars + 1;

    int count = 1;
    int length = head[1];
    int dataAt = 4;  // 0-based character position of the data
    if (head[1] & 0x80) {
        const int more = head[1] & 0x7F;
        if (more != 1 && more != 2) return CARD_RC_UNPARSEABLE;
        count = more + 1;
        if (more == 1) {
            length = head[2];
            dataAt = 6;
        } else {
            length = head[2] * 256 + head[3];
            dataAt = 8;
        }
    }
    if (bad != 0 && bad < 2 * count + 3) return CARD_RC_UNPARSEABLE;
    if (length > CARD_AREA_SIZE) return CARD_RC_UNPARSEABLE;

    const bool raw = (head[0] & CARD_HDR_RAW_BIT) != 0;
    const int dataChars = raw ? length : 2 * length;
    // Data, LRC and the ETX behind them must lie within what was received.
    if (dataAt + dataChars + 3 > received) return CARD_RC_UNPARSEABLE;

    card->header = head[0];
    card->length_count = static_cast<int16_t>(count);
    for (int i = 0; i < 3; ++i) card->length_bytes[i] = i < count ? head[1 + i] : 0;
    card->data_length = static_cast<int16_t>(length);
    if (raw) {
        unsigned char lrc = 0;
        if (trans_to_cbt(buffer + dataAt + length, 2, &lrc, &written) != 0) return CARD_RC_UNPARSEABLE;
        card->data = reinterpret_cast<unsigned char*>(buffer + dataAt);
        card->lrc = lrc;
        return 0;
    }
    if (trans_to_cbt(buffer + dataAt, static_cast<short>(dataChars + 2), work, &written) != 0)
        return CARD_RC_UNPARSEABLE;
    std::memcpy(buffer + dataAt, work, static_cast<size_t>(length) + 1);
    card->data = reinterpret_cast<unsigned char*>(buffer + dataAt);
    card->lrc = work[length];
    return 0;
}

int16_t send_to_rdr(char* buffer, card_rec_s* card, uint16_t port, uint16_t spare, char* message) {
    if (build_card_rec(buffer, card) != 0) return CARD_RC_UNPARSEABLE;
    return write_cr(spare, port, buffer, &card->serial_length, message);
}

int16_t receive_from_rdr(char* buffer, card_rec_s* card, uint16_t readCount, unsigned char* target, uint16_t port,
                         uint16_t spare, char* message) {
    card->serial_length = 0;
    const int16_t rc = read_cr(spare, port, buffer, &card->serial_length, readCount, message);
    if (rc != 0) return rc;
    if (set_struc_rec(buffer, card) != 0) return CARD_RC_UNPARSEABLE;
    const unsigned char received = card->lrc;
    calc_lrc(card);
    if (card->lrc != received) return CARD_RC_LRC;
    std::memcpy(target, card->data, static_cast<size_t>(card->data_length));
    return 0;
}

int16_t send_nak(char* buffer, card_rec_s* card, uint16_t port, uint16_t spare, char* message) {
    static unsigned char nak = CARD_NAK;
    unsigned char* const data = card->data;
    const uint16_t control = card->control;
    card->control = 1;
    card->data_length = 1;
    card->data = &nak;
    send_to_rdr(buffer, card, port, spare, message);
    card->data = data;
    card->control = control;
    return 0;
}
