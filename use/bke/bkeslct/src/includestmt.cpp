// The selection text of the relationship list: the head, the status
// conditions, the masks, the user search, the pre-agreement masks and the
// keys-to-be-exchanged window, in the exact spelling the list and its tests
// rely on. Every text the operator typed is placed between quotes with its
// quotes doubled, so it can only ever be a literal.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "bkeslct/bkeslct.h"

namespace {

// Turns the criteria held in the application object into one SELECT text. BuildIncludeStmt
// collects the criteria in a body first and puts the head in front last, because GetConditionSql
// and BuildExchangeSql set joinNeeded on the way and BuildSelectHead picks its FROM clause by that
// flag. Both heads already contain a WHERE, so each criterion appended to the body starts with
// AND. In the text B is the relationship row, A the joined BK_DATA row, and C and D are BK_DATA
// rows inside subqueries; a criterion that names A must therefore set joinNeeded.
const std::string kOne(1, '\x01');  // the character with code 1

// Doubles the quotes but leaves the surrounding ones to the caller: O'BRIEN becomes O''BRIEN. A
// text that has a length limit is cut before this call, since a cut afterwards could split a
// doubled quote and leave the literal open.
std::string quoted(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

std::string upper(std::string text) {
    // The cast is needed because toupper is undefined for negative values, which a plain char can
    // have for bytes above 0x7F.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string localDate(time_t when, const char* format) {
    struct tm t;
    localtime_r(&when, &t);
    // Room for 15 characters and the terminator; the longest format used here, %Y-%m-%d, takes 10
    // with a four-digit year.
    char out[16];
    std::strftime(out, sizeof out, format, &t);
    return out;
}

// 1 January 2000, 00:00:00 local time.
time_t year2000() {
    struct tm t = {};
    t.tm_year = 100;
    t.tm_mday = 1;
    // -1 lets mktime find out by itself whether summer time applied on that day.
    t.tm_isdst = -1;
    return mktime(&t);
}

// The leading decimal digits of a text; 0 when it does not start with one.
long leadingNumber(const std::string& text) {
    long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
        // Keeps the number bounded: the result cannot exceed 10000009, so its later product with
        // 86400 fits a 64-bit long.
        if (n > 1000000) break;
    }
    return n;
}

}  // namespace

// The position of a name is the case number in GetConditionSql, so both must be changed together.
// The profile stores the name and not the number: a reworded entry no longer matches a saved one,
// and FindCondition then returns 0.
const char* const CIncludeDialog2App::kConditionNames[kConditions] = {
    "<no value specified>",
    "Active BKE",
    "Active Relationships (not suspended)",
    "Any Errors occured",
    "Approved Suspend",
    "Await Status",
    "BKE Keys",
    "Discontinued Keys",
    "Exclusions",
    "Keys",
    "Manual Keys",
    "No active BKE",
    "No await status",
    "No errors occurred",
    "No future send key",
    "No future receive key",
    "No keys",
    "Only send keys",
    "Only receive keys",
    "Pending Delete",
    "Pending Suspend",
    "Pending Re-Activate",
    "Timeouts",
};

// Runs parallel to the column table in GetUserIdColumn; entry 0 stands for no choice and has no
// column.
const char* const CIncludeDialog2App::kKindNames[kKinds] = {
    "<no value specified>",
    "pre-agreement was updated",
    "pre-agreement was approved",
    "delete pending was set/reset",
    "key information was updated",
    "suspend information was set/reset",
    "suspend information was approved",
};

const char* const CIncludeDialog2App::kJoinWords[2] = {"and", "or"};

// Starts at 1, so the "no value" entry and an unknown name give the same result, 0, which
// BuildIncludeStmt takes as no condition. The match is exact: "Exclusions" gives 8, with a
// trailing blank it gives 0.
int CIncludeDialog2App::FindCondition(const std::string& name) {
    for (int i = 1; i < kConditions; ++i)
        if (name == kConditionNames[i]) return i;
    return 0;
}

// Returns nullptr for "no value" and for unknown names. BuildUserLike puts the result straight
// into a string, so a caller has to test for nullptr first, as BuildUserMaskSql does.
const char* CIncludeDialog2App::GetUserIdColumn(const std::string& kind) {
    static const char* const columns[kKinds] = {nullptr,       "USERID_UPD",  "USERID_APPR",  "USERID_DEL",
                                                "USERID_KEY_UPD", "USERID_SUSP", "USERID_S_APPR"};
    for (int i = 1; i < kKinds; ++i)
        if (kind == kKindNames[i]) return columns[i];
    return nullptr;
}

// Any index other than 1 gives "and", so an unset or negative selection cannot read outside the
// table.
const char* CIncludeDialog2App::GetAndOrName(int index) const { return kJoinWords[index == 1 ? 1 : 0]; }

// DISTINCT matters with the join: a relationship with several BK_DATA rows would otherwise come
// back once per matching row, as the list of columns is taken from B alone.
std::string CIncludeDialog2App::BuildSelectHead() const {
    std::string head = "SELECT DISTINCT B.BK_USER_SPEC_COR, "
                       "B.KMA_COR, B.BK_USER_SPEC_USR, B.KMA_USR, "
                       "B.F_SUSP_APPR, B.F_SUSPEND, B.F_DELETE, "
                       "B.SUSP_DATE_APPR, B.EFF_DATE_VAL, B.END_DATE_VAL ";
    // Compared with the first eight characters of KMA_USR, so a longer value has to be cut too:
    // BANKBEBBAXXX is searched as BANKBEBB.
    const std::string lt = quoted(ownKmaText.substr(0, 8));
    if (joinNeeded) {
        head += "FROM ZIBOL2.BK_DATA A, ZIBOL2.QRXXAUTK B "
                "WHERE A.BK_USER_SPEC_USR = B.BK_USER_SPEC_USR "
                "AND A.BK_USER_SPEC_COR = B.BK_USER_SPEC_COR "
                "AND B.F_DEL_APPR = 'N' ";
        if (!ownKmaText.empty()) head += "AND SUBSTR(B.KMA_USR,1,8) = '" + lt + "' ";
    } else {
        head += "FROM ZIBOL2.QRXXAUTK B ";
        if (!ownKmaText.empty())
            head += "WHERE SUBSTR(B.KMA_USR,1,8) = '" + lt + "' AND B.F_DEL_APPR = 'N' ";
        else
            head += "WHERE B.F_DEL_APPR = 'N' ";
    }
    return head;
}

// Gives the parenthesised predicate for one entry of kConditionNames and, as a side effect, sets
// joinNeeded where the predicate uses alias A. It never clears the flag, so one condition cannot
// undo the need of another.
std::string CIncludeDialog2App::GetConditionSql(int index) {
    // True when one of six single characters equals the given letter: positions 19, 63 and 107,
    // which lie 44 apart, in both SND_KEYS and RCV_KEYS.
    auto keyOrigin = [](char origin) {
        const std::string o(1, origin);
        return " ( SUBSTR(B.SND_KEYS, 19,1) = '" + o + "' OR " + " SUBSTR(B.SND_KEYS, 63,1) = '" + o + "' OR " +
               " SUBSTR(B.SND_KEYS, 107,1) = '" + o + "' OR " + " SUBSTR(B.RCV_KEYS, 19,1) = '" + o + "' OR " +
               " SUBSTR(B.RCV_KEYS, 63,1) = '" + o + "' OR " + " SUBSTR(B.RCV_KEYS, 107,1) = '" + o + "') ";
    };
    // Opens a subquery and leaves its parenthesis open; each case that uses it adds its own
    // conditions and the closing ones. It is tied to B, so these cases work without the join.
    const std::string rowsOfB = " (SELECT C.BK_USER_SPEC_USR FROM ZIBOL2.BK_DATA C "
                                " WHERE B.BK_USER_SPEC_USR = C.BK_USER_SPEC_USR ";
    // Year first with leading zeros, so that comparing the texts in cases 14 and 15 orders them by
    // date.
    const std::string today = localDate(now, "%Y-%m-%d");
    switch (index) {
    case 1:
        joinNeeded = true;
        return " (A.BK_STATUS_SND BETWEEN 1 AND 3 "
               " OR A.BK_STATUS_SND BETWEEN 8 AND 10 "
               " OR A.BK_STATUS_RCV BETWEEN 1 AND 3 "
               " OR A.BK_STATUS_RCV BETWEEN 8 AND 10) ";
    case 2: return " (B.F_SUSP_APPR = 'N') ";
    case 3:
        joinNeeded = true;
        return " (A.BK_STATUS_SND BETWEEN 11 AND 13 "
               " OR A.BK_STATUS_RCV BETWEEN 11 AND 13) ";
    case 4: return " (B.F_SUSP_APPR = 'S') ";
    case 5:
        joinNeeded = true;
        return " (A.BK_STATUS_SND BETWEEN 1 AND 4 "
               " OR A.BK_STATUS_RCV BETWEEN 1 AND 4) ";
    case 6: return keyOrigin('B');
    case 7:
        joinNeeded = true;
        return " (A.BK_STATUS_SND BETWEEN 4 AND 7 "
               " OR A.BK_STATUS_RCV BETWEEN 4 AND 7) ";
    case 8: return " (B.F_EXCLUSION_VAL = '" + kOne + "') ";
    // The two cases are exact opposites and share their text: a row with status 0 and a non-empty
    // effective date, for either direction, exists or does not exist.
    case 9:
    case 16:
        return std::string(index == 9 ? " (EXISTS " : " (NOT EXISTS ") + rowsOfB +
               " AND B.BK_USER_SPEC_COR = C.BK_USER_SPEC_COR AND ("
               " (C.BK_STATUS_RCV = 0 "
               " AND C.BK_EFF_DATE_RCV NOT LIKE '') "
               " OR (C.BK_STATUS_SND = 0 "
               " AND C.BK_EFF_DATE_SND NOT LIKE ''))))";
    case 10: return keyOrigin('M');
    // Cases 11, 12 and 13 negate cases 1, 5 and 3 and must keep the same status ranges. They use
    // NOT EXISTS over all BK_DATA rows of the relationship, because negating the test on the
    // joined row A would accept a relationship as soon as one of its rows lies outside the range.
    case 11:
    case 12:
    case 13: {
        std::string s = " (NOT EXISTS " + rowsOfB + " AND B.BK_USER_SPEC_COR = C.BK_USER_SPEC_COR AND";
        if (index == 11)
            s += " (C.BK_STATUS_SND BETWEEN 1 AND 3 "
                 " OR C.BK_STATUS_SND BETWEEN 8 AND 10 "
                 " OR C.BK_STATUS_RCV BETWEEN 1 AND 3 "
                 " OR C.BK_STATUS_RCV BETWEEN 8 AND 10))) ";
        else if (index == 12)
            s += " (C.BK_STATUS_SND BETWEEN 1 AND 4 "
                 " OR C.BK_STATUS_RCV BETWEEN 1 AND 4))) ";
        else
            s += " (C.BK_STATUS_SND BETWEEN 11 AND 13 "
                 " OR C.BK_STATUS_RCV BETWEEN 11 AND 13))) ";
        return s;
    }
    case 14:
    case 15:
        return " (NOT EXISTS " + rowsOfB + " AND B.BK_USER_SPEC_COR = C.BK_USER_SPEC_COR " +
               (index == 14 ? " AND C.BK_STATUS_SND = 0 AND C.BK_EFF_DATE_SND > '"
                            : " AND C.BK_STATUS_RCV = 0 AND C.BK_EFF_DATE_RCV > '") +
               today + "'))";
    // One text serves both directions with the column suffixes swapped: the joined row has a
    // status 0 entry with a date in its own direction, and no row of the same relationship has one
    // in the other. The subquery is tied to A here and not to B, so the join is required.
    case 17:
    case 18: {
        const char* mine = index == 17 ? "SND" : "RCV";
        const char* other = index == 17 ? "RCV" : "SND";
        joinNeeded = true;
        return std::string(" (A.BK_STATUS_") + mine + " = 0 " + " AND A.BK_EFF_DATE_" + mine + " NOT LIKE '' " +
               " AND NOT EXISTS " + " (SELECT C.BK_USER_SPEC_USR FROM ZIBOL2.BK_DATA C " +
               " WHERE A.BK_USER_SPEC_USR = C.BK_USER_SPEC_USR " + " AND A.BK_USER_SPEC_COR = C.BK_USER_SPEC_COR " +
               " AND C.BK_STATUS_" + other + " = 0 " + " AND C.BK_EFF_DATE_" + other + " NOT LIKE '')) ";
    }
    case 19: return " (B.F_DELETE = 'D') ";
    // Selects rows whose suspend flag has the wanted value while the flag or its date still
    // differs from the approved one.
    case 20:
    case 21:
        return std::string(index == 20 ? " (B.F_SUSPEND = 'S' AND" : " (B.F_SUSPEND = 'N' AND") +
               " ((B.F_SUSPEND <> B.F_SUSP_APPR) OR"
               " (B.SUSPEND_DATE <> B.SUSP_DATE_APPR))) ";
    case 22:
        joinNeeded = true;
        return " (A.BK_STATUS_SND BETWEEN 7 AND 10"
               " OR A.BK_STATUS_RCV BETWEEN 7 AND 10) ";
    // An empty predicate would leave " AND ( )" in the statement, so BuildIncludeStmt does not
    // call this method with index 0.
    default: return "";
    }
}

std::string CIncludeDialog2App::BuildUserLike(const std::string& kind, const std::string& user) const {
    // The table keeps user ids without trailing blanks: the id is cut to eight
    // characters and not padded, so that it matches the stored value.
    return std::string("(B.") + GetUserIdColumn(kind) + " LIKE '" + quoted(user.substr(0, 8)) + "') ";
}

// Chains up to five kind and user pairs from left to right and stops at the first incomplete one,
// so a later complete pair is ignored. The pairs are not bracketed among themselves, so SQL binds
// "and" tighter than "or".
std::string CIncludeDialog2App::BuildUserMaskSql() const {
    if (!userSearchOn) return "";
    // A pair counts when it has a user id and a kind with a column; this test also keeps nullptr
    // away from BuildUserLike.
    auto set = [&](int n) { return !userId[n].empty() && GetUserIdColumn(kindName[n]) != nullptr; };
    if (!set(0)) return "";
    std::string s = " AND (" + BuildUserLike(kindName[0], userId[0]);
    // userJoin[n - 1] is the word between pairs n - 1 and n. Anything but the exact text "and"
    // joins with "or", the empty text included.
    for (int n = 1; n < 5 && set(n); ++n)
        s += std::string(userJoin[n - 1] == "and" ? "and" : "or") + BuildUserLike(kindName[n], userId[n]);
    return s + " ) ";
}

// Tests single characters of the agreement column p and the value of column q. The caller passes
// matching names, VAL_PR with PR_TECH_VAL or NEW_PR with PR_TECH_NEW. The first condition is added
// without regard to the flags and demands a first character above code 1.
std::string CIncludeDialog2App::BuildPreagMaskSql(const char* p, const char* q) const {
    const std::string P(p);
    std::string s = " AND ( SUBSTR(B." + P + ",1,1) >'" + kOne + "')";
    // Of two opposite choices, both ticked or both clear means no restriction, so a pair adds text
    // when its flags differ. The pairs below follow the same rule.
    if (uniDir != biDir) {
        s += " AND (";
        s += uniDir ? " SUBSTR(B." + P + ",1,1) > '1') " : " SUBSTR(B." + P + ",1,1) < '2') ";
    }
    if (automatically != manually) {
        s += " AND (";
        s += automatically ? " SUBSTR(B." + P + ",16,1) ='" + kOne + "') " : " SUBSTR(B." + P + ",16,1) <'" + kOne + "') ";
    }
    if (ownBank != corBank) {
        s += " AND (";
        if (ownBank)
            s += " (SUBSTR(B." + P + ",1,1) > '1') OR" + " ((SUBSTR(B." + P + ",1,1) = '0') AND" +
                 " (B.KMA_USR < B.KMA_COR)) OR" + " ((SUBSTR(B." + P + ",1,1) = '1') AND" +
                 " (B.KMA_USR >= B.KMA_COR)))";
        else
            s += " (SUBSTR(B." + P + ",1,1) < '2') AND" + " ((SUBSTR(B." + P + ",1,1) = '0') AND" +
                 " (B.KMA_USR > B.KMA_COR)) OR" + " ((SUBSTR(B." + P + ",1,1) = '1') AND" +
                 " (B.KMA_USR <= B.KMA_COR)))";
    }
    if (viaBke != viaPaper) s += std::string(" AND (  ") + q + (viaBke ? " = '1')" : " = '0')");
    return s;
}

// Builds the window from F, the from-date, to T, which is F plus the typed days plus extraDays.
// Agreement dates have two-digit years and are compared as text, so 991231 sorts after 240101; the
// variants of the send part exist to put the 1900s before the 2000s. It uses alias A in both
// parts, hence the flag.
std::string CIncludeDialog2App::BuildExchangeSql() {
    joinNeeded = true;
    const time_t F = fromDate;
    // With F on 2 January 2024, "30" typed and 30 extra days, T is 60 days later, 2 March 2024. A
    // typed text that does not start with a digit adds 0.
    const time_t T = F + (leadingNumber(dayCountText) + static_cast<long>(extraDays)) * 86400L;
    const time_t Y = year2000();
    // The short forms are compared with the agreement date, the long forms with the key end dates.
    const std::string Ts = localDate(T, "%y%m%d"), Tl = localDate(T, "%Y-%m-%d");
    const std::string Fs = localDate(F, "%y%m%d"), Fl = localDate(F, "%Y-%m-%d");
    // Neither direction ticked is treated like both ticked.
    const bool both = send == receive;
    const bool withSend = send || both, withReceive = receive || both;

    // The pre-agreement date of the relationship: its own row's, which is the
    // one row of the key records with its two destinations (their key). Read
    // from the row itself, not by a subquery on its key, which PostgreSQL runs
    // as an index lookup per relationship and twice per row.
    const std::string prDate = "SUBSTR(B.VAL_PR,4,6)";
    // Ends inside the quoted date: each variant below continues with the closing quote and the
    // status range. The condition drops a relationship that already has a key with status 0 to 3
    // ending after T.
    const std::string noLaterSend = " AND NOT EXISTS"
                                    " (SELECT D.BK_USER_SPEC_USR FROM ZIBOL2.BK_DATA D"
                                    " WHERE A.BK_USER_SPEC_USR = D.BK_USER_SPEC_USR"
                                    " AND A.BK_USER_SPEC_COR = D.BK_USER_SPEC_COR"
                                    " AND D.BK_END_DATE_SND > '" + Tl;
    // A pre-agreement date of the 1900s: its year begins with 7, 8 or 9. Taken
    // by SUBSTR rather than LIKE over the whole byte column, which on SQLite
    // ends the value at its first zero byte (the one before the date).
    const std::string in1900s = " SUBSTR(B.VAL_PR,4,1) IN ('7','8','9')";
    const std::string notIn1900s = " SUBSTR(B.VAL_PR,4,1) NOT IN ('7','8','9')";
    std::string sendPart;
    // With old keys wanted the window has no lower bound, so F does not appear in this branch; the
    // receive part drops it in the same way.
    if (oldKeys) {
        if (T >= Y)
            sendPart = " ((" + in1900s + " OR '" + Ts + "' >= " + prDate + ")" +
                       noLaterSend + "' AND D.BK_STATUS_SND BETWEEN 0 AND 3 ))";
        else
            sendPart = " (((" + in1900s + ")" + " AND '" + Ts + "' >= " + prDate + ")" +
                       noLaterSend + "' AND D.BK_STATUS_SND BETWEEN 0 AND 3 ))";
    } else if (T >= Y && F >= Y) {
        sendPart = " ((( '" + Ts + "' >=  " + prDate + ")" + noLaterSend +
                   "' AND D.BK_STATUS_SND BETWEEN 0 AND 3 ))" + " AND(" + notIn1900s + " AND '" + Fs +
                   "' <=  " + prDate + " OR(" + " A.BK_END_DATE_SND >= '" + Fl +
                   "' AND A.BK_STATUS_SND BETWEEN 0 AND 3)))";
    } else if (T >= Y) {
        // Here the window crosses the turn of the century: a date from the 1900s satisfies the
        // upper bound outright, and one from the 2000s satisfies the lower bound outright. The
        // text comparison then decides the rest.
        sendPart = " (((" + in1900s + ")" + " OR '" + Ts + "' >=  " + prDate + ")" +
                   noLaterSend + "' AND D.BK_STATUS_SND BETWEEN 0 AND 3 )" + " AND (((" + notIn1900s + ")" +
                   " OR '" + Fs + "' <=  " + prDate + ")" + " OR(" +
                   "A.BK_END_DATE_SND >= '" + Fl + "' AND A.BK_STATUS_SND BETWEEN 0 AND 3)))";
    } else if (F < Y) {
        sendPart = " ((((" + in1900s + ")" + " AND '" + Ts + "' >=  " + prDate + ")" +
                   noLaterSend + "' AND D.BK_STATUS_SND BETWEEN 0 AND 3 ))" + " AND('" + Fs +
                   "' <=  " + prDate + " AND (A.BK_END_DATE_SND >= '" + Fl +
                   "' AND A.BK_STATUS_SND BETWEEN 0 AND 3)))";
    }
    // T before 2000 with F after it (a negative day count) has no send part.

    const std::string noLaterReceive = " (SELECT D.BK_USER_SPEC_USR FROM ZIBOL2.BK_DATA D"
                                       " WHERE A.BK_USER_SPEC_USR = D.BK_USER_SPEC_USR"
                                       " AND A.BK_USER_SPEC_COR = D.BK_USER_SPEC_COR"
                                       " AND D.BK_END_DATE_RCV > '" + Tl + "' AND D.BK_STATUS_RCV BETWEEN 0 AND 3 )";
    // Built from ISO dates with four-digit years, so it needs no distinction by century.
    const std::string receivePart =
        oldKeys ? " NOT EXISTS" + noLaterReceive
                : " (NOT EXISTS" + noLaterReceive + " AND A.BK_END_DATE_RCV >= '" + Fl +
                      "' AND A.BK_STATUS_RCV BETWEEN 0 AND 3)";

    // Without a send part the window is the receive part alone, or nothing
    // when only send keys were asked for (a false predicate keeps the text
    // valid SQL).
    std::string window;
    if (withSend && !sendPart.empty()) window += sendPart;
    // The OR is written when a send part stands before it, so the receive part can also open the
    // window alone.
    if (withReceive) window += (window.empty() ? "" : " OR") + receivePart;
    if (window.empty()) window = " 1 = 0";
    return " AND (" + window + ") AND (B.F_EXCLUSION_VAL <> '" + kOne + "') ";
}

// Each call starts from the current fields and can be repeated after they change. It has one
// lasting effect besides joinNeeded: the four masks are turned to upper case in the object.
std::string CIncludeDialog2App::BuildIncludeStmt() {
    // Must be cleared before the body is built, or a condition used in an earlier call would still
    // force the join.
    joinNeeded = false;
    std::string body;
    // The conditions are nested: the second counts when the first is set, and the third when the
    // second is set as well. A gap therefore ends the chain.
    if (condIndex[0] != 0) {
        body += " AND (" + GetConditionSql(condIndex[0]);
        if (condIndex[1] != 0) {
            body += std::string(" ") + GetAndOrName(joinIndex[0]) + " " + GetConditionSql(condIndex[1]);
            if (condIndex[2] != 0)
                body += std::string(" ") + GetAndOrName(joinIndex[1]) + " " + GetConditionSql(condIndex[2]);
        }
        body += " ) ";
    }
    // Holds pointers to the members, not copies, so that the upper-case form also reaches the
    // profile when it is saved.
    struct Mask {
        std::string* mask;
        const char* column;
    } masks[] = {{&corDestMask, "B.BK_USER_SPEC_COR"},
                 {&ownDestMask, "B.BK_USER_SPEC_USR"},
                 {&corKmaMask, "B.KMA_COR"},
                 {&ownKmaMask, "B.KMA_USR"}};
    for (Mask& m : masks) {
        // An empty mask must be skipped, as LIKE '' would match nothing but empty values.
        if (m.mask->empty()) continue;
        *m.mask = upper(*m.mask);
        body += std::string("AND ( ") + m.column + " LIKE '" + quoted(*m.mask) + "' ) ";
    }
    body += BuildUserMaskSql();
    if (preagOn) {
        if (approved) body += BuildPreagMaskSql("VAL_PR", "PR_TECH_VAL");
        if (unapproved) body += BuildPreagMaskSql("NEW_PR", "PR_TECH_NEW");
    }
    if (exchangeOn) body += BuildExchangeSql();
    body += " ORDER BY B.BK_USER_SPEC_USR, B.BK_USER_SPEC_COR ";
    // The head comes last in time though first in the text: joinNeeded is final only now.
    return BuildSelectHead() + body;
}
