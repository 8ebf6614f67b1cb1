-- The message database QRXQMSGC: the one schema of its tables, run by the
-- installation before the fill writes the first counter row. A subsystem that
-- needs a table of this database adds it here.
--
-- Character columns are VARCHAR/TEXT, never CHAR(n): they give back exactly the
-- bytes stored, and the row checksums of the queue store are computed over
-- exactly those bytes. The message text is a BLOB, binary-safe. Time stamps are
-- the application's 26-character "YYYY-MM-DD-HH.MM.SS.NNNNNN" texts.

-- The messages of all queues, one row per message in a queue.
CREATE TABLE IF NOT EXISTS QRXQTAB1 (
  PRIM_KEY TEXT NOT NULL PRIMARY KEY,            -- MRN (16) followed by the creation time (26)
  SPEC_KEY1 TEXT NOT NULL DEFAULT '',
  SPEC_KEY2 TEXT NOT NULL DEFAULT '',
  SPEC_KEY3 TEXT NOT NULL DEFAULT '',
  MSGQUEUE TEXT NOT NULL,
  MSGTID TEXT NOT NULL DEFAULT '',
  MSGSENT TEXT NOT NULL DEFAULT '',
  MSGPRT INTEGER NOT NULL DEFAULT 0,
  MSGNETW INTEGER NOT NULL DEFAULT 0,
  MSGTRUID TEXT NOT NULL DEFAULT '',
  MSGTRFUN TEXT NOT NULL DEFAULT '',
  MSGTRERR TEXT NOT NULL DEFAULT '',
  MSGTRDAT TEXT NOT NULL DEFAULT '',
  MSGTRTIM TEXT NOT NULL DEFAULT '',
  MSGOK TEXT NOT NULL DEFAULT '',
  MSGACK TEXT NOT NULL DEFAULT '',
  MSGROUTE TEXT NOT NULL DEFAULT '',
  MSGTXT1 TEXT NOT NULL DEFAULT '',
  MSGTXT2 TEXT NOT NULL DEFAULT '',
  MSGTXT3 TEXT NOT NULL DEFAULT '',
  MSGTXT4 TEXT NOT NULL DEFAULT '',
  MSGTXT5 TEXT NOT NULL DEFAULT '',
  MSGCOMM TEXT NOT NULL DEFAULT '',
  MSGTEXTLG BLOB NOT NULL DEFAULT x'',
  CRC_QUEUE INTEGER NOT NULL,                    -- the 16-bit sums as signed values
  CRC_KEYS INTEGER NOT NULL,
  CRC_MSGSTATS INTEGER NOT NULL,
  CRC_TRACE INTEGER NOT NULL,
  CRC_CONTROL INTEGER NOT NULL,
  CRC_TEXT INTEGER NOT NULL,
  QUEUEENTRY TEXT NOT NULL,                      -- time stamp of the last queue change
  INUSE INTEGER NOT NULL DEFAULT 0,
  INUSE_REQ TEXT NOT NULL DEFAULT '',
  INUSE_WS TEXT NOT NULL DEFAULT '',
  INUSE_TIME TEXT,                               -- time stamp of the in-use mark, or NULL
  INUSE_XXX TEXT NOT NULL DEFAULT ''
);
-- The queue indexes end with PRIM_KEY as well: whichever index a server's
-- planner picks for a walk by (QUEUEENTRY, PRIM_KEY), it reads in that order
-- and stops at the first row, instead of sorting the whole queue on each GET
-- (as it does when its statistics of the table say the queue is empty).
DROP INDEX IF EXISTS QRXQTAB1_QE;
CREATE INDEX IF NOT EXISTS QRXQTAB1_QEP ON QRXQTAB1 (MSGQUEUE, QUEUEENTRY, PRIM_KEY);
-- The free rows of each queue: in use is the value 1 of INUSE only.
DROP INDEX IF EXISTS QRXQTAB1_QEF;
DROP INDEX IF EXISTS QRXQTAB1_QFREE;
CREATE INDEX IF NOT EXISTS QRXQTAB1_QFREEP ON QRXQTAB1 (MSGQUEUE, QUEUEENTRY, PRIM_KEY) WHERE INUSE <> 1;
-- A walk by a key within a queue goes by (QUEUEENTRY, PRIM_KEY): the index
-- gives that order, so its first free row is found without sorting the queue.
DROP INDEX IF EXISTS QRXQTAB1_K1;
DROP INDEX IF EXISTS QRXQTAB1_K2;
DROP INDEX IF EXISTS QRXQTAB1_K3;
CREATE INDEX IF NOT EXISTS QRXQTAB1_K1Q ON QRXQTAB1 (SPEC_KEY1, MSGQUEUE, QUEUEENTRY, PRIM_KEY);
CREATE INDEX IF NOT EXISTS QRXQTAB1_K2Q ON QRXQTAB1 (SPEC_KEY2, MSGQUEUE, QUEUEENTRY, PRIM_KEY);
CREATE INDEX IF NOT EXISTS QRXQTAB1_K3Q ON QRXQTAB1 (SPEC_KEY3, MSGQUEUE, QUEUEENTRY, PRIM_KEY);
CREATE INDEX IF NOT EXISTS QRXQTAB1_IU ON QRXQTAB1 (INUSE_REQ, INUSE_WS) WHERE INUSE <> 0;
-- The client message list walks a queue in primary key order from the last
-- key of its previous page: this index gives that order and the page's start
-- without sorting the queue.
CREATE INDEX IF NOT EXISTS QRXQTAB1_QPK ON QRXQTAB1 (MSGQUEUE, PRIM_KEY);

-- The message reference number counter: exactly one row, 0 until the
-- installation fill sets it.
CREATE TABLE IF NOT EXISTS QRXQTAB4 (
  MRN_COUNTER INTEGER NOT NULL
);
INSERT INTO QRXQTAB4 (MRN_COUNTER) SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM QRXQTAB4);
-- The counter value up to which reference numbers may be handed out without
-- their draw waiting for the disk: exactly one row.
CREATE TABLE IF NOT EXISTS QRXQMRNR (
  MRN_RESERVED INTEGER NOT NULL
);
INSERT INTO QRXQMRNR (MRN_RESERVED) SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM QRXQMRNR);
