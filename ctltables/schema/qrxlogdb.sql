-- The log database QRXLOGDB: the one schema of the tables the log server
-- writes. A subsystem that needs a table of this database adds it here.
--
-- The columns follow the log server's host variables in their order. Character
-- columns are VARCHAR and give back exactly the bytes stored: each row carries a
-- CRC-16 checksum over its character values, which a reader can only recompute
-- from the exact bytes. CHECKSUM holds the 16-bit sum as a signed value.

-- User log, action indexes 1 to 63 (the text split at characters 16, 27 and 31).
CREATE TABLE IF NOT EXISTS QRXUALMF (
  HOST VARCHAR(8) NOT NULL,
  PROGRAM VARCHAR(8) NOT NULL,
  USERID VARCHAR(8) NOT NULL,
  ACTION VARCHAR(2) NOT NULL,
  TEXT1 VARCHAR(16) NOT NULL,
  TEXT2 VARCHAR(12) NOT NULL,
  TEXT3 VARCHAR(4) NOT NULL,
  CHECKSUM INTEGER NOT NULL,
  TEXTREST VARCHAR(240) NOT NULL
);

-- User log, action indexes 64 to 79.
CREATE TABLE IF NOT EXISTS QRXUALPS (
  HOST VARCHAR(8) NOT NULL,
  PROGRAM VARCHAR(8) NOT NULL,
  USERID VARCHAR(8) NOT NULL,
  ACTION VARCHAR(2) NOT NULL,
  TEXT VARCHAR(240) NOT NULL,
  CHECKSUM INTEGER NOT NULL
);

-- User log, action indexes 80 to 191.
CREATE TABLE IF NOT EXISTS QRXUALOF (
  HOST VARCHAR(8) NOT NULL,
  PROGRAM VARCHAR(8) NOT NULL,
  USERID VARCHAR(8) NOT NULL,
  ACTION VARCHAR(2) NOT NULL,
  TEXT VARCHAR(240) NOT NULL,
  CHECKSUM INTEGER NOT NULL
);

-- Structured user log, action indexes 192 to 254.
CREATE TABLE IF NOT EXISTS QRXCLUALMF (
  HOST VARCHAR(8) NOT NULL,
  PROGRAM VARCHAR(8) NOT NULL,
  ACTION VARCHAR(2) NOT NULL,
  FIELD1 VARCHAR(16) NOT NULL,
  FIELD2 VARCHAR(34) NOT NULL,
  FIELD3 VARCHAR(8) NOT NULL,
  FIELD4 VARCHAR(8) NOT NULL,
  FIELD5 VARCHAR(8) NOT NULL,
  FIELD6 VARCHAR(256) NOT NULL,
  FIELD7 VARCHAR(256) NOT NULL,
  FIELD8 VARCHAR(8) NOT NULL,
  FIELD9 VARCHAR(107) NOT NULL,
  USERID VARCHAR(8) NOT NULL,
  TEXT VARCHAR(240) NOT NULL,
  CHECKSUM INTEGER NOT NULL
);

-- Message log: a copy of each message handled, its text binary-safe.
CREATE TABLE IF NOT EXISTS MSGLOG (
  HOST VARCHAR(8) NOT NULL,
  PROGRAM VARCHAR(8) NOT NULL,
  SENDER VARCHAR(12) NOT NULL,
  RECEIVER VARCHAR(12) NOT NULL,
  SEQNUM VARCHAR(6) NOT NULL,
  MESSAGE BLOB NOT NULL,                         -- up to 32698 bytes
  MSGID VARCHAR(16) NOT NULL,
  CHECKSUM INTEGER NOT NULL,
  KIND CHAR(1) NOT NULL,                         -- "S", "T", "O" or a blank
  FLAG VARCHAR(127) NOT NULL
);

-- Customization log: one row per change of a customization, committed or
-- rolled back with the customizer's unit.
CREATE TABLE IF NOT EXISTS QRXCUSTLOG (
  HOST VARCHAR(8) NOT NULL,
  PROGRAM VARCHAR(8) NOT NULL,
  FUNCNAME VARCHAR(8) NOT NULL,
  TEXT VARCHAR(240) NOT NULL,
  CHECKSUM INTEGER NOT NULL
);
