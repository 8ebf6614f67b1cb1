// The message templates of the client message API: the records through which
// the message server lists, reads and stores templates, and the exports.
#pragma once

#include <cstdint>

#include "clmsgapi/mcalists.h"
#include "clmsgapi/mcarecords.h"

extern "C" {

struct McaTemplateHeader {
    char id[9];
    char description[101];
    char lt[13];  // empty: usable from every LT
};

struct McaTemplateData {
    char text[28001];
    char additionalData[1401];
};

// The last change: user id and date.
struct McaTemplateRData {
    char user[9];
    char date[11];
};

struct McaTemplateListEntry {
    char id[9];
    char description[101];
    char lt[13];
    char application[9];
    char category[9];
    char type[9];
    McaTemplateListEntry* next;
};

// The templates the signed-on user may use (right 2501, his LT or none, one of
// his message types), in ascending id; *psTHdrLst null first. 0; 204 for none;
// 211 without the right, 209 without an LT, 104 without a user; 9999 when the
// template server does not answer.
int32_t MCAGetTemplateList(const char* QNAME, McaTemplateListEntry** psTHdrLst);
// Frees a list of MCAGetTemplateList; 0.
int32_t MCAFreeTemplateList(McaTemplateListEntry* psTHdrLst);
// Reads a template: 0 with the four records; 203 no such template; 210
// another LT's; 208 not of the user's types. Without fLock from the template
// server; with fLock (right 3301 too, else 212) from the template table, its
// row then locked for this process until replace, delete or release: 213
// while another is locked, 200 while another session has it locked.
int32_t MCAGetTemplate(const char* pszFunctionID, const char* pszTmpltId, int32_t fLock, McaTemplateHeader* psTmpltHdr,
                       MsgType* psMsgType, McaTemplateData* psTmpltData, McaTemplateRData* psTmpltRData);
// Stores a new template under the user's LT (a basic header in the text takes
// it too): 0; 214 for an id that is empty, longer than 8 or holds a blank; 202
// when the id exists; 208 for a type that is not the user's.
int32_t MCAPutTemplate(const char* pszFunctionID, const McaTemplateHeader* psTmpltHdr, const MsgType* psMsgType,
                       const McaTemplateData* psTmpltData);
// The locked template again, as the template server holds it; 201 for
// another id.
int32_t MCAGetTemplateData(const char* pszTmpltId, McaTemplateHeader* psTmpltHdr, MsgType* psMsgType,
                           McaTemplateData* psTmpltData, McaTemplateRData* psTmpltRData);
// Replaces the locked template named in psTmpltHdr (its message type stays)
// and ends the lock: 0; 201 not the locked one; 210 a header LT that is
// neither empty nor the user's (the lock stays); 212 without right 3301.
int32_t MCAReplaceTemplate(const char* pszTmpltId, const McaTemplateHeader* psTmpltHdr,
                           const McaTemplateData* psTmpltData);
// Deletes the locked template and ends the lock: 0; 201 not the locked one.
int32_t MCADeleteTemplate(const char* pszTmpltId);
// Ends the lock of the locked template: 0; 201 not the locked one.
int32_t MCAReleaseTemplate(const char* pszTmpltId);
// Nothing to stop; 0.
int32_t MCAStopDBServerProcess();
}

// Whether the type is one of a message-type tree's (the rule of CheckMsgType).
bool mcaTypeAccepted(const McaApplEntry* tree, const char* application, const char* category, const char* type);
