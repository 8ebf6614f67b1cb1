-- The control database QRXCNTRL: the one schema of its tables, run by the
-- installation before the fill writes the data. A subsystem that needs a table
-- of this database adds it here, so that every program sees the same columns.
--
-- Each control table holds the records of one table of the control table
-- segment, byte for byte, as BLOBs: the records are binary (little-endian words,
-- NUL-padded texts) and must come back unchanged. ROWNO is the row's position as
-- the save writes it; the load reads every table ORDER BY ROWNO, so the records
-- return in the order in which they stood in the segment.

-- The directory record (315 bytes), one row.
CREATE TABLE IF NOT EXISTS TABCON (
  ROWNO INTEGER NOT NULL PRIMARY KEY,
  RECORD BLOB NOT NULL
);

-- Products and their purposes (4100 bytes per record).
CREATE TABLE IF NOT EXISTS PRODUCTS (
  ROWNO INTEGER NOT NULL PRIMARY KEY,
  RECORD BLOB NOT NULL
);

-- The system data record (1560 bytes), one row.
CREATE TABLE IF NOT EXISTS SYSDATA (
  ROWNO INTEGER NOT NULL PRIMARY KEY,
  RECORD BLOB NOT NULL
);

-- Routing names: queues, message fields, constants (150 bytes).
CREATE TABLE IF NOT EXISTS NAMES (
  ROWNO INTEGER NOT NULL PRIMARY KEY,
  RECORD BLOB NOT NULL
);

-- The workstation record (117 bytes), one row.
CREATE TABLE IF NOT EXISTS WSTAB (
  ROWNO INTEGER NOT NULL PRIMARY KEY,
  RECORD BLOB NOT NULL
);

-- Menu records (306 bytes).
CREATE TABLE IF NOT EXISTS MENU (
  ROWNO INTEGER NOT NULL PRIMARY KEY,
  RECORD BLOB NOT NULL
);

-- Routing conditions (165 bytes): the header row (group key 0, sequence 0),
-- then one row per routing record with its group number and its position in
-- the run of records of that group, counted from 1.
CREATE TABLE IF NOT EXISTS ROUTE (
  ROWNO INTEGER NOT NULL PRIMARY KEY,
  GROUPKEY INTEGER NOT NULL,
  SEQNO INTEGER NOT NULL,
  RECORD BLOB NOT NULL
);

-- The six purpose tables (730 bytes per record), each row with the record's
-- group number.
CREATE TABLE IF NOT EXISTS ZBASE (
  ROWNO INTEGER NOT NULL PRIMARY KEY,
  GROUPNO INTEGER NOT NULL,
  RECORD BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS SMSGPROC (
  ROWNO INTEGER NOT NULL PRIMARY KEY,
  GROUPNO INTEGER NOT NULL,
  RECORD BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS TMSGPROC (
  ROWNO INTEGER NOT NULL PRIMARY KEY,
  GROUPNO INTEGER NOT NULL,
  RECORD BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS ZLINK (
  ROWNO INTEGER NOT NULL PRIMARY KEY,
  GROUPNO INTEGER NOT NULL,
  RECORD BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS SLINK (
  ROWNO INTEGER NOT NULL PRIMARY KEY,
  GROUPNO INTEGER NOT NULL,
  RECORD BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS TLINK (
  ROWNO INTEGER NOT NULL PRIMARY KEY,
  GROUPNO INTEGER NOT NULL,
  RECORD BLOB NOT NULL
);
