// The report data of status reports: generated from a sent SWIFT message (its
// acknowledgement, basic and application header and trailers), returned into
// the waiting message when the partner's report comes back, or logged when no
// message waits for it.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hlnksvc/hlnksvc.h"
#include "loglibry/loglibry.h"
#include "qmanager/qmgtbuf.h"

namespace {

constexpr size_t kMaxText = sizeof(QMGTBUF::text);
constexpr size_t kMaxTrailer = 52;
constexpr size_t kTag = 8;

// One block "{n:...}" of a SWIFT text: the offset of its "{", of its content
// (behind "{n:") and of its closing brace.
struct Block {
    bool found = false;
    size_t open = 0, content = 0, close = 0;
};

// The block behind from, closed where the brace count returns to 0. False when
// its closing brace is missing.
bool findBlock(const std::string& text, char n, size_t from, Block* b) {
    *b = Block{};
    const char head[4] = {'{', n, ':', 0};
    const size_t at = text.find(head, from);
    if (at == std::string::npos) return true;
    int depth = 0;
    for (size_t i = at; i < text.size(); ++i) {
        if (text[i] == '{') ++depth;
        if (text[i] == '}' && --depth == 0) {
            *b = Block{true, at, at + 3, i};
            return true;
        }
    }
    return false;
}

// Blocks 1, 2 (behind block 1) and 5 (behind block 2): false when one is
// unbalanced.
bool findBlocks(const std::string& text, Block* b1, Block* b2, Block* b5) {
    if (!findBlock(text, '1', 0, b1)) return false;
    if (!findBlock(text, '2', b1->found ? b1->close + 1 : 0, b2)) return false;
    const size_t from = b2->found ? b2->close + 1 : b1->found ? b1->close + 1 : 0;
    return findBlock(text, '5', from, b5);
}

void clearList(unsigned char** list) {
    for (int i = 0; i < OZW_SR_DATA_MAX; ++i) {
        std::free(list[i]);
        list[i] = nullptr;
    }
}

// A report data element (id X'9503', OZW_ID_REPORT_DATA of hlnkcomn, which
// builds on this library and so cannot be included here): its prefix holds a
// 16-bit length.
constexpr uint16_t kIdReportData = 0x9503;
constexpr size_t kElementMax = 0xFFFF, kPrefix = 4;

unsigned char* newElement(const std::string& data) {
    const size_t n = data.size() > kElementMax - kPrefix ? kElementMax - kPrefix : data.size();
    auto* e = static_cast<unsigned char*>(std::malloc(n + kPrefix + 1));
    if (e == nullptr) return nullptr;
    const uint16_t length = static_cast<uint16_t>(n + kPrefix), id = kIdReportData;
    std::memcpy(e, &length, 2);
    std::memcpy(e + 2, &id, 2);
    std::memcpy(e + 4, data.data(), n);
    e[4 + n] = 0;
    return e;
}

std::string elementData(const unsigned char* e) {
    uint16_t length = 0;
    std::memcpy(&length, e, 2);
    return length < 4 ? std::string() : std::string(reinterpret_cast<const char*>(e + 4), length - 4u);
}

void setField(char* field, size_t width, const std::string& value) {
    const size_t n = value.size() < width - 1 ? value.size() : width - 1;
    std::memcpy(field, value.data(), n);
    field[n] = 0;
}

// The records of a SWIFT text: tag and content each. 0, or 8 unbalanced.
int32_t buildSwiftReportData(const std::string& text, std::vector<std::string>* records) {
    Block b1, b2, b5;
    if (!findBlocks(text, &b1, &b2, &b5)) {
        WriteDlog("BuildSwiftReportData", 8665, ' ', 'E', "Swift Message");
        return 8;
    }
    if (b1.found) records->push_back("SWBH    " + text.substr(b1.content, b1.close - b1.content));
    if (b2.found) records->push_back("SWAH    " + text.substr(b2.content, b2.close - b2.content));
    if (b5.found) {
        for (size_t i = b5.content; i < b5.close;) {
            if (text[i] != '{') {
                ++i;
                continue;
            }
            int depth = 0;
            size_t j = i;
            for (; j < b5.close; ++j) {
                if (text[j] == '{') ++depth;
                if (text[j] == '}' && --depth == 0) break;
            }
            records->push_back("SWTRAIL " + text.substr(i + 1, std::min(j - i - 1, kMaxTrailer)));
            i = j + 1;
        }
    }
    if (!b1.found && !b2.found && !b5.found) WriteDlog("GenerateSR", 8670, ' ', 'I');
    return 0;
}

// Replaces count characters at at by with, moving the blocks behind: 0, or 12
// when the text would grow beyond the message's room.
int32_t replaceData(std::string* text, size_t at, size_t count, const std::string& with, Block* later[], int n) {
    if (text->size() - count + with.size() > kMaxText) {
        WriteDlog("ReplaceData", 8666, ' ', 'E', std::to_string(kMaxText).c_str());
        return 12;
    }
    text->replace(at, count, with);
    const long delta = static_cast<long>(with.size()) - static_cast<long>(count);
    for (int i = 0; i < n; ++i) {
        Block* b = later[i];
        if (!b->found || b->open < at + count) continue;
        b->open += delta, b->content += delta, b->close += delta;
    }
    return 0;
}

int32_t extractSwiftReportData(QMGTBUF* msg, unsigned char** list) {
    std::string text(msg->text, msg->length > kMaxText ? kMaxText : msg->length);
    Block b1, b2, b5;
    if (!findBlocks(text, &b1, &b2, &b5)) {
        WriteDlog("ExtractSwiftReportData", 8665, ' ', 'E', "Swift Message");
        return 8;
    }
    Block* after1[] = {&b2, &b5};
    Block* after2[] = {&b5};
    if (b5.found && replaceData(&text, b5.content, b5.close - b5.content, "", nullptr, 0) != 0) return 12;
    if (b5.found) b5.close = b5.content;
    size_t inserted = 0;  // trailers put back into block 5 so far
    for (int i = 0; i < OZW_SR_DATA_MAX && list[i] != nullptr; ++i) {
        const std::string data = elementData(list[i]);
        const std::string tag = data.substr(0, kTag), content = data.size() > kTag ? data.substr(kTag) : "";
        if (tag == "SWBH    ") {
            if (!b1.found) continue;
            if (replaceData(&text, b1.content, b1.close - b1.content, content, after1, 2) != 0) return 12;
            b1.close = b1.content + content.size();
            if (content.size() >= 25) std::memcpy(msg->key1, content.data() + 19, 6);
        } else if (tag == "SWAH    ") {
            if (!b2.found) continue;
            if (replaceData(&text, b2.content, b2.close - b2.content, content, after2, 1) != 0) return 12;
            b2.close = b2.content + content.size();
        } else if (tag == "SWTRAIL ") {
            if (!b5.found) {
                const size_t tail = text.size() < 5 ? 0 : text.size() - 5;
                const size_t brace = text.rfind('}');
                if (brace == std::string::npos || brace < tail) {
                    WriteDlog("ExtractSwiftReportData", 8665, ' ', 'E', "Swift Message");
                    return 8;
                }
                if (replaceData(&text, brace + 1, 0, "{5:}", nullptr, 0) != 0) return 12;
                b5 = Block{true, brace + 1, brace + 4, brace + 4};
            }
            const std::string part = "{" + content + "}";
            if (replaceData(&text, b5.content + inserted, 0, part, nullptr, 0) != 0) return 12;
            inserted += part.size();
            b5.close += part.size();
        } else {
            setField(msg->ack, 128, data.substr(0, 127));
        }
    }
    std::memcpy(msg->text, text.data(), text.size());
    if (text.size() < kMaxText) msg->text[text.size()] = 0;
    msg->length = static_cast<uint16_t>(text.size());
    return 0;
}

}  // namespace

int32_t OZWGenerateSR(QMGTBUF* msg, unsigned char** list) {
    clearList(list);
    switch (msg->netw) {
        case 3:
        case 4: return 0;
        case 2: break;
        default:
            WriteDlog("GenerateSR", 8654, ' ', 'E', std::to_string(msg->netw).c_str());
            return 8;
    }
    std::vector<std::string> records;
    records.push_back(std::string(msg->ack, strnlen(msg->ack, sizeof msg->ack)));
    const size_t n = msg->length > kMaxText ? kMaxText : msg->length;
    if (buildSwiftReportData(std::string(msg->text, n), &records) != 0) return 8;
    int32_t result = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        if (i == OZW_SR_DATA_MAX) {
            WriteDlog("GenerateSR", 8669, ' ', 'W', std::to_string(records.size() - 1).c_str());
            result = 4;
            break;
        }
        list[i] = newElement(records[i]);
        if (list[i] == nullptr) {
            WriteDlog("GenerateSR", 4002, ' ', 'E');
            clearList(list);
            return 12;
        }
    }
    return result;
}

const char* ExtractSwiftAckNak(const char* ack, char* verdict) {
    const std::string text = ack != nullptr ? ack : "";
    char c = 'I';
    if (const size_t b4 = text.find("{4:"); b4 != std::string::npos) {
        // Tag 451 of SWIFT's block 4 holds the verdict; a block without it is
        // not recognised.
        Block block;
        const size_t end = findBlock(text, '4', b4, &block) && block.found ? block.close : text.size();
        const size_t tag = text.find("451:", b4);
        if (tag != std::string::npos && tag + 4 < end)
            c = text[tag + 4];
    } else if (!text.empty() && text[0] == '0') {
        c = '0';
    } else if (text.size() > 1 && static_cast<unsigned char>(text[1]) == 0xFF) {
        c = '1';
    } else if (text == "WQN00000") {
        c = '0';
    }
    *verdict = c;
    if (c != '0' && c != '1') {
        const std::string quoted = "'" + text.substr(0, 8) + "'";
        WriteDlog("ExtractSwiftAckNak", 8668, ' ', 'W', quoted.c_str());
    }
    return c == '0' ? "00" : "08";
}

const char* LogStringFromReportData(unsigned char** list) {
    static std::string out;
    out.clear();
    bool complete = list != nullptr && list[0] != nullptr;
    for (int i = 0; complete && i < OZW_SR_DATA_MAX && list[i] != nullptr; ++i) {
        const std::string data = elementData(list[i]);
        for (size_t at = 0; at < data.size() || at == 0; at += 56) {
            if (out.size() >= 399) {
                complete = false;
                break;
            }
            out += data.substr(at, 56);
            out += at + 56 < data.size() ? "\r\n         ..." : "\r\n            ";
            if (data.empty()) break;
        }
    }
    if (!complete) out += "\r\n        ... not all report data could be displayed";
    return out.c_str();
}

int32_t OZWIncomingSR(QMGTBUF* msg, unsigned char** list, const char* key) {
    if (msg == nullptr) {
        char* head = nullptr;
        const int32_t rc = GetLogMessage('M', 8664, &head, key != nullptr ? key : "");
        std::string text = std::string(head) + "\n" + LogStringFromReportData(list);
        if (text.size() > 1000) text.resize(1000);
        QRXDiagLog("OZWASI", "IncomingSR", text.c_str(), "     ", '.', '.');
        return rc;
    }
    switch (msg->netw) {
        case 2: {
            const int32_t rc = extractSwiftReportData(msg, list);
            return rc == 8 ? -3000 : rc;
        }
        case 3:
        case 4: {
            std::string joined;
            for (int i = 0; i < OZW_SR_DATA_MAX && list[i] != nullptr; ++i) {
                const std::string data = elementData(list[i]);
                if (joined.size() + data.size() > sizeof msg->ack - 1) return 8;
                joined += data;
            }
            setField(msg->ack, sizeof msg->ack, joined);
            return 0;
        }
    }
    return 0;
}
