// The ZOV tables library: typed access of the ZOV programs to the ZOV tables of
// the control database QRXCNTRL, one family of plain functions per table that
// moves one row at a time between the database and a fixed-layout record of
// the caller. Every function returns the database's SQL code unchanged: 0 done,
// 100 no (more) rows, -803 duplicate key, other negative codes errors.
//
// The families work on the calling process's connection to the control
// database: init_use_sql makes it (or another library of the process did).
// Not thread-safe: one thread of the process uses the library.
//
// A family's cursor walk: the first get_ call opens the cursor on the key
// fields of the caller's record and fetches; the following calls fetch (the
// key given at the opening stays in force); the term_ function ends the walk,
// also after 100 or an error. Records are owned by the caller and filled in
// place; a failing call leaves the record as it was unless a function says
// otherwise.
#pragma once

extern "C" {

// Connects the process to the control database "QRXCNTRL" and returns the SQL
// code of the connect (0 = connected; also when the process was connected
// already, whose connection then serves the families).
long init_use_sql(void);

// Closes every cursor of all families, ends the connection (connect reset)
// and returns its SQL code.
long term_use_sql(void);

// Turns the trailing blanks of a field of size bytes whose last byte is its
// terminator into zero bytes, from position size-2 down to the first non-blank.
// Nothing before the field is touched.
void strip_ending_blanks(char* field, short size);

}  // extern "C"
