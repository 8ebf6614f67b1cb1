// The include-criteria library: keeps the operator's include criteria of the
// relationship list in his profile and turns them into one read-only SELECT
// over the key record table (joined with the key data table where a criterion
// needs it). The library touches no database itself.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

extern "C" {
// Runs the include dialog and returns a new copy (malloc) of the selection
// text; on confirmation saves the choices and sets *flag to 1. On cancel the
// text is rebuilt from the saved choices and *flag is left as it was.
char* StartIncludeDialog(const char* ownKma, void* reserved, unsigned char* flag, int32_t extraDays);
// The selection text built from the saved choices (a new copy, malloc); always
// sets *flag to 1 and saves nothing.
char* GetIncludeStmt(const char* ownKma, void* reserved, unsigned char* flag, int32_t extraDays);
// Releases a text returned by the two calls above.
void FreeIncludeStmt(char* text);
}

class CIncludeDialog2Dlg;

// The choices of one call and the builders of the statement.
class CIncludeDialog2App {
public:
    static constexpr int kConditions = 23;
    static constexpr int kKinds = 7;
    static const char* const kConditionNames[kConditions];
    static const char* const kKindNames[kKinds];
    static const char* const kJoinWords[2];

    CIncludeDialog2App(const char* ownKma, void* reserved, unsigned char* flag, int32_t extraDays);

    bool InitInstance();
    // Runs the include dialog (no parent window) modally. Confirmed: takes
    // its values, builds the statement, saves the profile and sets the result
    // flag. Cancelled, or no dialog could be made (no running GUI kit): the
    // statement of the saved choices, the flag untouched. 0.
    int StartDialog();
    // Copies the confirmed include dialog's values into the fields.
    void TakeDialogValues(const CIncludeDialog2Dlg& dlg);
    // Builds the statement from the saved choices and sets the result flag.
    void RebuildStmt();
    void LoadProfile();
    // Writes the 42 profile values in their fixed order (file mode 0600).
    bool SaveProfile() const;
    std::string BuildIncludeStmt();
    std::string BuildSelectHead() const;
    std::string GetConditionSql(int index);
    const char* GetAndOrName(int index) const;
    std::string BuildUserMaskSql() const;
    std::string BuildUserLike(const std::string& kind, const std::string& user) const;
    std::string BuildPreagMaskSql(const char* p, const char* q) const;
    std::string BuildExchangeSql();
    static int FindCondition(const std::string& name);
    static const char* GetUserIdColumn(const std::string& kind);
    std::string GetStmt() const { return statement; }

    // The profile file: $HOME/.config/zibol/jux/ZIBOLBkeSlct/bkeslct.ini.
    static std::string ProfilePath();

    // Fields in the order of the application object.
    std::string fromDateText;   // "ST_DAY", dd.mm.yyyy
    bool userMaskTaken = false;
    bool preagMaskTaken = false;
    unsigned char* resultFlag = nullptr;
    void* reserved = nullptr;
    CIncludeDialog2Dlg* includeDialog = nullptr;  // while it runs
    std::string dayCountText;   // "FR_DAYS"
    time_t fromDate = 0;
    int32_t extraDays = 0;
    std::string ownKmaText;
    std::string statement;      // "SELECT_STMT"
    std::string corDestMask, ownDestMask, corKmaMask, ownKmaMask;
    std::string condName[3];
    std::string joinWord[2];
    int condIndex[3] = {0, 0, 0};
    int joinIndex[2] = {0, 0};
    bool userSearchOn = false, preagOn = false, approved = false, unapproved = false;
    bool exchangeOn = false, receive = false, send = false, oldKeys = false;
    bool joinNeeded = false;
    bool viaPaper = false, viaBke = false, ownBank = false, corBank = false;
    bool manually = false, automatically = false, uniDir = false, biDir = false;
    std::string userJoin[4];
    std::string userId[5];
    std::string kindName[5];

    // The time of the call: "today" of conditions 14 and 15 and the from-date
    // when none was picked.
    time_t now = 0;
    std::string helpPath;
    std::string appName;
};
