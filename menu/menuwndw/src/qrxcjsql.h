// The main menu's statement module on the control database: its connection
// and the cursors over the program groups (QRXPRGGP) and the programs of one
// group (QRXPRG). Every call returns the SQL code (100: no more rows).
#pragma once

#include <cstdint>

// Connects to the database (a restart first when the connect asks for one).
long start_using_db(const char* database);
// Ends the connection (connect reset).
long stop_using_db();

long OpenGroupCursor();
// The next group: its id and name (at most 24 characters, name >= 25 bytes).
long FetchGroupCursor(int32_t* groupId, char* groupName);
long CloseGroupCursor();
long OpenProgramCursor(int32_t groupId);
// The next program of the group: title (39 characters, >= 40 bytes), program
// name (24, >= 25 bytes) and component id.
long FetchProgramCursor(char* title, char* program, int32_t* componentId);
long CloseProgramCursor();
