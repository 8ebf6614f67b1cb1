// The message list: one statement over the message table for a page of the
// messages in the user's queues under the client's search keys, each row
// summarised by parse, and the number of all matching messages when the page
// is full. Every value the client gives is bound.
#include "clmsgapi/mcamsglist.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "clmsgapi/mcacodes.h"
#include "clmsgapi/mcainner.h"
#include "clmsgapi/mcarecords.h"
#include "clmsgapi/mcastate.h"
#include "mcalog.h"
#include "msgfrmts/msgfields.h"
#include "procapi/procapi.h"
#include "rdx/connection.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "sqlconct/sqlconct.h"
#include "ufmclnt/ufmclnt.h"

namespace {

constexpr const char* kFunction = "MCAMsgList";
constexpr const char* kOperators[] = {"<>", ">=", "<=", ">", "<", "="};
constexpr std::size_t kMaxCondition = 3900;
// LIKE patterns escape the characters that would be wildcards of the
// database with this one.
constexpr char kEscape = '!';
constexpr const char* kHeadLines[] = {"MRN", "Msg_Type", "Sender", "Receiver", "Printed"};

constexpr std::size_t kMaxText = 28000;
constexpr std::size_t kMaxTxt4 = 1000;

template <std::size_t N>
void put(char (&to)[N], const char* from, std::size_t length) {
    const std::size_t n = strnlen(from, length < N - 1 ? length : N - 1);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

template <std::size_t N>
void put(char (&to)[N], const std::string& from) {
    put(to, from.data(), from.size());
}

std::string text(const char* field, std::size_t width) { return std::string(field, strnlen(field, width)); }

bool knownOperator(const std::string& op) {
    for (const char* o : kOperators)
        if (op == o) return true;
    return false;
}

// The column (or expression) a key type compares; null for another type.
const char* leftSide(int16_t type) {
    switch (type) {
        case MCA_KEY_SPECIAL1: return "SPEC_KEY1";
        case MCA_KEY_MRN: return "SUBSTR(PRIM_KEY, 1, 16)";
        case MCA_KEY_TRN: return "zibol2.QRXGetTRN(MSGTEXTLG)";
        case MCA_KEY_SPECIAL2: return "SPEC_KEY2";
        default: return nullptr;
    }
}

// fncCheckParameter
int32_t fncCheckParameter(const McaQueueName* queues, uint16_t newestFirst, uint16_t sort) {
    if (!queues) {
        mca::trace(kFunction, "no queue list");
        return 1;
    }
    if (sort != 0 || newestFirst > 1) {
        mca::trace(kFunction, "usSort %d or usnewestfirst %d not allowed", sort, newestFirst);
        return 45;
    }
    return MCA_RC_OK;
}

// SetUpSearchBuf: one comparison per queue of the list that is one of the
// user's client queues; the others are left out, so that the list never
// reaches a queue the user may not see.
int32_t SetUpSearchBuf(const McaQueueName* queues, McaSearch* search) {
    UFMUserData user{};
    if (UFMGetUserData(&user) != 0) {
        mca::fail(mca::kError, MCA_RC_NOT_LOGGED_ON, MCA_MSG_NOT_LOGGED_ON, kFunction, "unknown");
        return MCA_RC_NOT_LOGGED_ON;
    }
    std::string part;
    for (const McaQueueName* q = queues; q; q = q->next) {
        const std::string name = text(q->name, 8);
        if (!mcaIsClientQueue(name.c_str())) {
            mca::trace(kFunction, "queue %s is not among the user's client queues", name.c_str());
            continue;
        }
        part += part.empty() ? "(MSGQUEUE = ?" : " OR MSGQUEUE = ?";
        search->values.push_back(name);
    }
    if (part.empty()) {
        mca::fail(mca::kError, MCA_RC_WRONG_KIND, MCA_MSG_GENERAL, kFunction, "No queue of the user in the queue list");
        return MCA_RC_WRONG_KIND;
    }
    search->condition += part + ")";
    return MCA_RC_OK;
}

// fncSetUpSQLSearchString: the queue part, the key part and the part that
// continues after LastPrimKey, joined by AND.
int32_t fncSetUpSQLSearchString(const McaQueueName* queues, KeyListEntry* keys, uint16_t newestFirst,
                                const char* lastPrimKey, McaSearch* search) {
    int32_t rc = SetUpSearchBuf(queues, search);
    if (rc != MCA_RC_OK) return rc;
    if (keys) {
        McaSearch keyPart;
        rc = fncExpandKeyList(keys, &keyPart);
        if (rc != MCA_RC_OK) return rc;
        if (!keyPart.condition.empty()) {
            search->condition += " AND " + keyPart.condition;
            search->values.insert(search->values.end(), keyPart.values.begin(), keyPart.values.end());
        }
    }
    search->condition += newestFirst == 1 ? " AND PRIM_KEY > ?" : " AND PRIM_KEY < ?";
    search->values.push_back(text(lastPrimKey, 42));
    return MCA_RC_OK;
}

void bindAll(rdx::Statement& st, const McaSearch& search) {
    for (std::size_t i = 0; i < search.values.size(); ++i) st.bindVarchar(static_cast<int>(i + 1), search.values[i]);
}

int32_t sqlFailure(const char* function) {
    const sqlca area = rdx::lastSqlca();
    SqlCheckError(mca::kModule, function, __FILE__, __LINE__, &area);
    return MCA_RC_FAILED;
}

const char* kindName(int32_t network) {
    switch (network) {
        case 2: return "SWIFT";
        case 3: return "TELEX";
        case 4: return "USER";
        default: return "UNDEF";
    }
}

// doKeyValuesList: one value per search key, as the element's row gives it.
int32_t doKeyValuesList(const KeyListEntry* keys, const std::string& specKey1, const std::string& specKey2,
                        const s_messagefields& fields, MsgListEntry* element) {
    KeyValueEntry** tail = &element->keyValues;
    for (const KeyListEntry* k = keys; k; k = k->next) {
        auto* v = static_cast<KeyValueEntry*>(std::calloc(1, sizeof(KeyValueEntry)));
        if (!v) {
            mca::fail(mca::kSevere, MCA_RC_NO_MEMORY, MCA_MSG_GENERAL, kFunction, "Error null malloc()");
            return MCA_RC_FAILED;
        }
        v->type = k->type;
        switch (k->type) {
            case MCA_KEY_SPECIAL1: put(v->value, specKey1); break;
            case MCA_KEY_MRN: put(v->value, element->primKey, 16); break;
            case MCA_KEY_TRN: put(v->value, fields.reference, sizeof fields.reference); break;
            case MCA_KEY_SPECIAL2: put(v->value, specKey2); break;
            default: break;
        }
        *tail = v;
        tail = &v->next;
    }
    return MCA_RC_OK;
}

// One row of the cursor as a list element (appended before its key values
// are built, so that the caller frees whatever was built).
int32_t appendRow(const rdx::Statement& st, const KeyListEntry* keys, MsgListEntry*** tail) {
    std::string primKey, user, body, queue, specKey1, specKey2, txt4;
    int16_t null = 0;
    int32_t printed = 0, network = 0;
    st.columnText(1, &primKey, &null);
    st.columnText(2, &user, &null);
    st.columnBlob(3, &body, &null);
    st.column(6, &printed, &null);
    st.column(7, &network, &null);
    st.columnText(9, &specKey1, &null);
    st.columnText(10, &specKey2, &null);
    st.columnText(11, &queue, &null);
    st.columnText(12, &txt4, &null);
    if (body.size() > kMaxText) body.resize(kMaxText);

    s_messagefields fields{};
    fields.network = network;
    put(fields.queue_name, queue);
    put(fields.prim_key, primKey);
    put(fields.tr_user, user);
    const int32_t parsed = parse(body.c_str(), &fields);
    if (parsed != QRX_PARSE_OK && parsed != QRX_PARSE_ADDRESS)
        mca::fail(mca::kWarning, parsed, MCA_MSG_GENERAL, kFunction, "Error from parse");
    if (network == 3) {
        BUFTELEX telex{};
        std::memcpy(&telex, txt4.data(), std::min({txt4.size(), sizeof telex, kMaxTxt4}));
        QrxGetTelexSndRcv(&telex, &fields);
    }

    auto* e = static_cast<MsgListEntry*>(std::calloc(1, sizeof(MsgListEntry)));
    if (!e) {
        mca::fail(mca::kSevere, MCA_RC_NO_MEMORY, MCA_MSG_GENERAL, kFunction, "Error null malloc()");
        return MCA_RC_FAILED;
    }
    **tail = e;
    *tail = &e->next;
    put(e->queue, queue);
    put(e->primKey, primKey);
    put(e->user, user);
    put(e->mrn, primKey.data(), 16);
    const std::string type = std::string(kindName(network)) + text(fields.msg_type, 3);
    put(e->msgType, type);
    put(e->sender, fields.sender, sizeof fields.sender);
    put(e->receiver, fields.receiver, sizeof fields.receiver);
    put(e->printed, printed != 0 ? "Y" : "N", 1);
    return doKeyValuesList(keys, specKey1, specKey2, fields, e);
}

// fncGetCount: the number of all rows under the condition.
int32_t fncGetCount(const McaSearch& search, uint32_t* count) {
    rdx::Statement st("SELECT COUNT(*) FROM ZIBOL2.QRXQTAB1 WHERE " + search.condition);
    bindAll(st, search);
    int64_t n = 0;
    if (st.selectRow() != 0 || st.column(1, &n) != 0) return sqlFailure("fncGetCount");
    *count = static_cast<uint32_t>(n);
    return MCA_RC_OK;
}

// SqlQueryMsgList
int32_t SqlQueryMsgList(const McaSearch& search, const KeyListEntry* keys, uint16_t newestFirst, char* lastPrimKey,
                        uint32_t maxEntries, uint32_t* entire, MsgListEntry** list) {
    if (SqlSetConnection("QRXQMSGC") != 0) {
        mca::fail(mca::kError, MCA_RC_FAILED, MCA_MSG_GENERAL, kFunction, "Error from SqlSetConnection");
        return MCA_RC_FAILED;
    }
    if (search.condition.size() > kMaxCondition) {
        mca::fail(mca::kError, MCA_RC_FAILED, MCA_MSG_GENERAL, kFunction, "Search string too long");
        return MCA_RC_FAILED;
    }
    rdx::Statement st(
        "SELECT PRIM_KEY, MSGTRUID, MSGTEXTLG, QUEUEENTRY, MSGACK, MSGPRT, MSGNETW, MSGOK, SPEC_KEY1, SPEC_KEY2, "
        "MSGQUEUE, MSGTXT4 FROM ZIBOL2.QRXQTAB1 WHERE " +
        search.condition + " ORDER BY PRIM_KEY " + (newestFirst == 1 ? "ASC" : "DESC"));
    bindAll(st, search);
    int32_t rc = MCA_RC_OK;
    uint32_t built = 0;
    MsgListEntry** tail = list;
    MsgListEntry* last = nullptr;
    if (st.open() != 0) {
        rc = sqlFailure("SqlQueryMsgList");
    } else {
        for (;;) {
            const int32_t fetched = st.fetch();
            if (fetched == RDX_SQL_NOT_FOUND) break;
            if (fetched != 0) {
                rc = sqlFailure("SqlQueryMsgList");
                break;
            }
            MsgListEntry** at = tail;
            rc = appendRow(st, keys, &tail);
            if (*at) {
                last = *at;
                ++built;
            }
            if (rc != MCA_RC_OK || built >= maxEntries) break;
        }
        st.close();
    }
    if (rc == MCA_RC_OK && last) {
        std::memset(lastPrimKey, 0, MCA_PRIMKEY_SIZE);
        std::memcpy(lastPrimKey, last->primKey, strnlen(last->primKey, MCA_PRIMKEY_SIZE - 1));
    }
    if (rc == MCA_RC_OK) {
        if (built < maxEntries)
            *entire = built;
        else
            rc = fncGetCount(search, entire);
    }
    // No cursor and no unit of work stays open between calls.
    rdx::connection("QRXQMSGC").rollback();
    return rc;
}

void traceParameters(const McaQueueName* queues, const KeyListEntry* keys, uint16_t newestFirst, uint16_t sort,
                     const char* lastPrimKey, uint32_t maxEntries) {
    unsigned long n = 0;
    std::string names;
    for (const McaQueueName* q = queues; q; q = q->next, ++n)
        if (n < 4) names += text(q->name, 8) + " ";
    mca::trace(kFunction, "Param: pQList: Elements = %lu, %s", n, names.c_str());
    n = 0;
    for (const KeyListEntry* k = keys; k; k = k->next) ++n;
    if (keys)
        mca::trace(kFunction, "Param: pKeyList: Elements = %lu, (%d, %s, %s, %c, %c)", n, keys->type,
                   text(keys->value, 16).c_str(), text(keys->op, 3).c_str(), keys->oneWildcard ? keys->oneWildcard : ' ',
                   keys->manyWildcard ? keys->manyWildcard : ' ');
    else
        mca::trace(kFunction, "Param: pKeyList: Elements = %lu", n);
    mca::trace(kFunction, "Param: usnewestfirst = %d, usSort = %d, LastPrimKey = %s, ulMaxEntries = %lu", newestFirst,
               sort, lastPrimKey ? text(lastPrimKey, 42).c_str() : "(null)", static_cast<unsigned long>(maxEntries));
}

void traceResult(int32_t rc, uint32_t entire, const char* headLines, const MsgListEntry* list) {
    auto head = [&](int i) { return headLines ? text(headLines + i * MCA_HEADLINE_SIZE, 20) : std::string("(null)"); };
    mca::trace(kFunction, "Return: lRcValue = %ld, ulEntireEntries = %lu, HeadLines = (%s, %s, %s, %s, %s)",
               static_cast<long>(rc), static_cast<unsigned long>(entire), head(0).c_str(), head(1).c_str(),
               head(2).c_str(), head(3).c_str(), head(4).c_str());
    unsigned long n = 0;
    for (const MsgListEntry* e = list; e; e = e->next) ++n;
    if (list)
        mca::trace(kFunction, "Return: MsgList: Elements = %lu, (%s, %s, %s, %s, %s, %s, %s, %s)", n, list->queue,
                   list->primKey, list->user, list->mrn, list->msgType, list->sender, list->receiver, list->printed);
    else
        mca::trace(kFunction, "Return: MsgList: Elements = %lu", n);
}

}  // namespace

int32_t fncExpandKeyList(KeyListEntry* keys, McaSearch* search) {
    int32_t rc = MCA_RC_OK;
    for (KeyListEntry* k = keys; k; k = k->next) {
        const char* left = leftSide(k->type);
        if (!left) continue;
        const std::string op = text(k->op, sizeof k->op);
        if (!knownOperator(op)) {
            mca::trace("fncExpandKeyList", "operator <%s> refused", op.c_str());
            rc = 46;
            continue;
        }
        const bool like = op == "=" || op == "<>";
        const std::string value = text(k->value, 16);
        const bool wildcard = (k->oneWildcard && value.find(k->oneWildcard) != std::string::npos) ||
                              (k->manyWildcard && value.find(k->manyWildcard) != std::string::npos);
        // Wildcards belong to "=" alone; "<>" compares the value as it stands.
        if (op != "=" && wildcard) {
            mca::trace("fncExpandKeyList", "wildcard in <%s> with operator <%s> refused", value.c_str(), op.c_str());
            rc = 46;
            continue;
        }
        if (!search->condition.empty()) search->condition += " AND ";
        if (!like) {
            search->condition += std::string(left) + " " + op + " ?";
            search->values.push_back(value);
            continue;
        }
        const bool anyValue = k->manyWildcard && value == std::string(1, k->manyWildcard);
        std::string pattern(anyValue ? "_%" : ""), rewritten(pattern);
        if (!anyValue) {
            for (char c : value) {
                if (k->oneWildcard && c == k->oneWildcard) {
                    pattern += '_';
                    rewritten += '_';
                } else if (k->manyWildcard && c == k->manyWildcard) {
                    pattern += '%';
                    rewritten += '%';
                } else {
                    if (c == '_' || c == '%' || c == kEscape) pattern += kEscape;
                    pattern += c;
                    rewritten += c;
                }
            }
        }
        put(k->value, rewritten);
        search->condition += std::string(left) + (op == "=" ? " LIKE ? ESCAPE '!'" : " NOT LIKE ? ESCAPE '!'");
        search->values.push_back(pattern);
    }
    return rc;
}

extern "C" int32_t MCAMsgList(const McaQueueName* pQList, KeyListEntry* pKeyList, uint16_t usnewestfirst,
                              uint16_t usSort, char* LastPrimKey, uint32_t ulMaxEntries, uint32_t* pulEntireEntries,
                              char* HeadLines, MsgListEntry** ppMsgList) {
    traceParameters(pQList, pKeyList, usnewestfirst, usSort, LastPrimKey, ulMaxEntries);
    uint32_t entire = 0;
    int32_t rc = fncCheckParameter(pQList, usnewestfirst, usSort);
    // The out-parameters must be there, and the list must start empty, so
    // that no list of the caller is lost.
    if (rc == MCA_RC_OK && (!LastPrimKey || !pulEntireEntries || !HeadLines || !ppMsgList || *ppMsgList)) {
        mca::trace(kFunction, "an out-parameter is missing or *ppMsgList is not null");
        rc = 1;
    }
    McaSearch search;
    if (rc == MCA_RC_OK) rc = fncSetUpSQLSearchString(pQList, pKeyList, usnewestfirst, LastPrimKey, &search);
    if (rc == MCA_RC_OK)
        rc = SqlQueryMsgList(search, pKeyList, usnewestfirst, LastPrimKey, ulMaxEntries, &entire, ppMsgList);
    if (rc != MCA_RC_OK) entire = 0;
    if (pulEntireEntries) *pulEntireEntries = entire;
    if (HeadLines) {
        std::memset(HeadLines, 0, MCA_HEADLINES_SIZE);
        for (int i = 0; i < 5; ++i) std::strcpy(HeadLines + i * MCA_HEADLINE_SIZE, kHeadLines[i]);
    }
    traceResult(rc, entire, HeadLines, ppMsgList ? *ppMsgList : nullptr);
    return rc;
}

extern "C" int32_t MCAGetKeyOperators(KeyOperatorEntry** ppKeyOperators) {
    int32_t rc = MCA_RC_OK;
    unsigned long n = 0;
    if (!ppKeyOperators) {
        rc = MCA_RC_FAILED;
    } else {
        *ppKeyOperators = nullptr;
        KeyOperatorEntry** tail = ppKeyOperators;
        for (const char* op : kOperators) {
            auto* e = static_cast<KeyOperatorEntry*>(std::calloc(1, sizeof(KeyOperatorEntry)));
            if (!e) {
                mca::fail(mca::kSevere, MCA_RC_NO_MEMORY, MCA_MSG_GENERAL, "MCAGetKeyOperators", "Error out of memory");
                rc = MCA_RC_FAILED;
                break;
            }
            std::strcpy(e->op, op);
            *tail = e;
            tail = &e->next;
            ++n;
        }
    }
    mca::trace("MCAGetKeyOperators", "Return: lRcValue = %ld, pKeyOperators: Elements = %lu, %s", static_cast<long>(rc), n,
               ppKeyOperators && *ppKeyOperators ? (*ppKeyOperators)->op : "");
    return rc;
}

extern "C" int32_t MCAFreeMsgList(MsgListEntry* pMsgList) {
    mca::trace("MCAFreeMsgList", "Param: pMsgList = %p", static_cast<void*>(pMsgList));
    while (pMsgList) {
        MsgListEntry* next = pMsgList->next;
        for (KeyValueEntry* v = pMsgList->keyValues; v;) {
            KeyValueEntry* after = v->next;
            std::free(v);
            v = after;
        }
        std::free(pMsgList);
        pMsgList = next;
    }
    mca::trace("MCAFreeMsgList", "Return: lRc = %ld", 0L);
    return MCA_RC_OK;
}

extern "C" int32_t MCAFreeKeyOperators(KeyOperatorEntry* pKeyOperators) {
    mca::trace("MCAFreeKeyOperators", "Param: pKeyOperators = %p", static_cast<void*>(pKeyOperators));
    while (pKeyOperators) {
        KeyOperatorEntry* next = pKeyOperators->next;
        std::free(pKeyOperators);
        pKeyOperators = next;
    }
    mca::trace("MCAFreeKeyOperators", "Return: lRcValue = %ld", 0L);
    return MCA_RC_OK;
}

extern "C" int32_t MCAFreeKeySearchList(KeyListEntry* pKeyList) {
    mca::trace("MCAFreeKeySearchList", "Param: pKeyList = %p", static_cast<void*>(pKeyList));
    while (pKeyList) {
        KeyListEntry* next = pKeyList->next;
        GxtMPAPIFree(reinterpret_cast<char*>(pKeyList));
        pKeyList = next;
    }
    mca::trace("MCAFreeKeySearchList", "Return: lRc = %ld", 0L);
    return MCA_RC_OK;
}
