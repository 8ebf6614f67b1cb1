// The lists of "mtypelib", built on each query from one fixed table of the SWIFT
// FIN message types with their categories, so that every list a caller holds is
// its own until it frees it.
#include "mtypelib/mtypelib.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

struct Type {
    const char* name;
    const char* description;
};

struct Category {
    const char* id;
    const char* title;
    const Type* types;
};

const Type kCat0[] = {{"010", "Undeliverable Message Report"}, {"011", "Delivery Notification"},
                      {"012", "Sender Notification"},          {"015", "Delayed Message"},
                      {"019", "Abort Notification"},           {"020", "Retrieval Request (Text)"},
                      {"021", "Retrieved Message (Text)"},     {"082", "Undelivered Message Report"},
                      {"083", "Delivery Status Report"},       {nullptr, nullptr}};
const Type kCat1[] = {{"101", "Request for Transfer"},         {"102", "Multiple Customer Credit Transfer"},
                      {"103", "Single Customer Credit Transfer"}, {"104", "Direct Debit and Request for Debit Transfer"},
                      {"110", "Advice of Cheque(s)"},          {"111", "Request for Stop Payment of a Cheque"},
                      {"112", "Status of a Request for Stop Payment"}, {"190", "Advice of Charges, Interest and Other Adjustments"},
                      {"191", "Request for Payment of Charges"}, {"192", "Request for Cancellation"},
                      {"195", "Queries"},                      {"196", "Answers"},
                      {"199", "Free Format Message"},          {nullptr, nullptr}};
const Type kCat2[] = {{"200", "Financial Institution Transfer for its Own Account"},
                      {"202", "General Financial Institution Transfer"},
                      {"203", "Multiple General Financial Institution Transfer"},
                      {"204", "Financial Markets Direct Debit Message"},
                      {"205", "Financial Institution Transfer Execution"},
                      {"210", "Notice to Receive"},            {"292", "Request for Cancellation"},
                      {"295", "Queries"},                      {"296", "Answers"},
                      {"299", "Free Format Message"},          {nullptr, nullptr}};
const Type kCat3[] = {{"300", "Foreign Exchange Confirmation"}, {"320", "Fixed Loan/Deposit Confirmation"},
                      {"330", "Call/Notice Loan/Deposit Confirmation"}, {"340", "Forward Rate Agreement Confirmation"},
                      {"360", "Single Currency Interest Rate Derivative Confirmation"},
                      {"399", "Free Format Message"},          {nullptr, nullptr}};
const Type kCat4[] = {{"400", "Advice of Payment"},            {"410", "Acknowledgement"},
                      {"412", "Advice of Acceptance"},         {"416", "Advice of Non-Payment/Non-Acceptance"},
                      {"420", "Tracer"},                       {"430", "Amendment of Instructions"},
                      {"499", "Free Format Message"},          {nullptr, nullptr}};
const Type kCat5[] = {{"502", "Order to Buy or Sell"},         {"509", "Trade Status Message"},
                      {"515", "Client Confirmation of Purchase or Sale"}, {"518", "Market-Side Securities Trade Confirmation"},
                      {"540", "Receive Free"},                 {"541", "Receive Against Payment"},
                      {"542", "Deliver Free"},                 {"543", "Deliver Against Payment"},
                      {"599", "Free Format Message"},          {nullptr, nullptr}};
const Type kCat6[] = {{"600", "Precious Metal Trade Confirmation"}, {"601", "Precious Metal Option Confirmation"},
                      {"604", "Precious Metal Transfer/Delivery Order"}, {"605", "Precious Metal Notice to Receive"},
                      {"699", "Free Format Message"},          {nullptr, nullptr}};
const Type kCat7[] = {{"700", "Issue of a Documentary Credit"}, {"701", "Issue of a Documentary Credit"},
                      {"705", "Pre-Advice of a Documentary Credit"}, {"707", "Amendment to a Documentary Credit"},
                      {"710", "Advice of a Third Bank's Documentary Credit"}, {"720", "Transfer of a Documentary Credit"},
                      {"760", "Guarantee"},                    {"767", "Guarantee Amendment"},
                      {"799", "Free Format Message"},          {nullptr, nullptr}};
const Type kCat8[] = {{"800", "T/C Sales and Settlement Advice"}, {"801", "T/C Multiple Sales Advice"},
                      {"802", "T/C Settlement Advice"},        {"810", "T/C Refund Request"},
                      {"899", "Free Format Message"},          {nullptr, nullptr}};
const Type kCat9[] = {{"900", "Confirmation of Debit"},        {"910", "Confirmation of Credit"},
                      {"920", "Request Message"},              {"940", "Customer Statement Message"},
                      {"941", "Balance Report"},               {"942", "Interim Transaction Report"},
                      {"950", "Statement Message"},            {"970", "Netting Statement"},
                      {"999", "Free Format Message"},          {nullptr, nullptr}};

const Category kCategories[] = {
    {"0", "System Messages", kCat0},
    {"1", "Customer Payments and Cheques", kCat1},
    {"2", "Financial Institution Transfers", kCat2},
    {"3", "Treasury Markets - Foreign Exchange, Money Markets and Derivatives", kCat3},
    {"4", "Collections and Cash Letters", kCat4},
    {"5", "Securities Markets", kCat5},
    {"6", "Treasury Markets - Precious Metals", kCat6},
    {"7", "Documentary Credits and Guarantees", kCat7},
    {"8", "Travellers Cheques", kCat8},
    {"9", "Cash Management and Customer Status", kCat9},
};

const char* const kApplication = "SWIFT";
const char* const kApplicationTitle = "SWIFT FIN";

char* copyText(const char* text) {
    size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

void setId(char (&field)[9], const char* text) {
    std::memset(field, 0, sizeof field);
    std::strncpy(field, text, sizeof field - 1);
}

void freeTypes(MTLIST* node) {
    while (node) {
        MTLIST* next = node->next;
        std::free(node->description);
        delete node;
        node = next;
    }
}

void freeCategories(CATLIST* node) {
    while (node) {
        CATLIST* next = node->next;
        freeTypes(node->first);
        std::free(node->title);
        delete node;
        node = next;
    }
}

// "*" any run, "?" one character; everything else stands for itself.
bool matches(const char* pattern, const char* text) {
    if (*pattern == '\0') return *text == '\0';
    if (*pattern == '*') return matches(pattern + 1, text) || (*text && matches(pattern, text + 1));
    if (*text == '\0') return false;
    if (*pattern != '?' && *pattern != *text) return false;
    return matches(pattern + 1, text + 1);
}

// The chain of the category's types that match filter; false without memory.
bool buildTypes(const Category& category, const char* filter, MTLIST** out) {
    *out = nullptr;
    MTLIST** tail = out;
    for (const Type* t = category.types; t->name; ++t) {
        if (filter && *filter && !matches(filter, t->name)) continue;
        auto* node = new (std::nothrow) MTLIST{};
        if (!node || !(node->description = copyText(t->description))) {
            delete node;
            freeTypes(*out);
            *out = nullptr;
            return false;
        }
        setId(node->name, t->name);
        *tail = node;
        tail = &node->next;
    }
    return true;
}

long buildApplication(bool finOnly, APPLLIST** list) {
    if (!list) return GXT_RC_BAD_ARGUMENT;
    auto* appl = new (std::nothrow) APPLLIST{};
    if (!appl || !(appl->title = copyText(kApplicationTitle))) {
        delete appl;
        return GXT_RC_NO_MEMORY;
    }
    setId(appl->id, kApplication);
    CATLIST** tail = &appl->first;
    for (const Category& c : kCategories) {
        if (finOnly && c.id[0] == '0') continue;
        auto* cat = new (std::nothrow) CATLIST{};
        if (!cat || !(cat->title = copyText(c.title)) || !buildTypes(c, nullptr, &cat->first)) {
            if (cat) std::free(cat->title);
            delete cat;
            GXTFreeApplList(appl);
            return GXT_RC_NO_MEMORY;
        }
        setId(cat->id, c.id);
        *tail = cat;
        tail = &cat->next;
    }
    *list = appl;
    return GXT_RC_OK;
}

}  // namespace

long GXTQueryAllMT(APPLLIST** list) { return buildApplication(false, list); }

long GXTQueryFINMT(APPLLIST** list) { return buildApplication(true, list); }

long GXTQueryFilterMT(char* filter, char* applId, char* categoryId, MTLIST** list) {
    if (!list || !applId || !categoryId) return GXT_RC_BAD_ARGUMENT;
    if (std::strcmp(applId, kApplication) != 0) return GXT_RC_NOT_FOUND;
    for (const Category& c : kCategories) {
        if (std::strcmp(c.id, categoryId) != 0) continue;
        MTLIST* chain = nullptr;
        if (!buildTypes(c, filter, &chain)) return GXT_RC_NO_MEMORY;
        *list = chain;
        return GXT_RC_OK;
    }
    return GXT_RC_NOT_FOUND;
}

long GXTFreeApplList(APPLLIST* list) {
    while (list) {
        APPLLIST* next = list->next;
        freeCategories(list->first);
        std::free(list->title);
        delete list;
        list = next;
    }
    return GXT_RC_OK;
}

long GXTFreeMTList(MTLIST* list) {
    freeTypes(list);
    return GXT_RC_OK;
}
