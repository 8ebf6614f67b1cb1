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

-- Alarm definitions: one row per alarm. Names are CHAR and blank-padded; the
-- other texts are VARCHAR and come back as stored. Automatic-print alarms are
-- named "QRXP" and four digits, host link alarms "OZWS" and four digits.
CREATE TABLE IF NOT EXISTS QRXOADT (
  ALARMNAME CHAR(8) NOT NULL PRIMARY KEY,
  ENABLED SMALLINT NOT NULL,
  SWITCH2 SMALLINT NOT NULL,
  RECEIVER VARCHAR(17) NOT NULL,
  PRGSWITCH SMALLINT NOT NULL,
  PRGFIELD VARCHAR(12) NOT NULL,
  PRGDIR VARCHAR(64) NOT NULL,
  FLAG CHAR(1) NOT NULL,
  EVENTNAME VARCHAR(64) NOT NULL,               -- the event semaphore, or the printer queue of a print alarm
  TEXT64 VARCHAR(64) NOT NULL,
  TEXT8 VARCHAR(8) NOT NULL,
  TEXT32 VARCHAR(32) NOT NULL
);

-- Queue events: a message put into the queue raises the alarm.
CREATE TABLE IF NOT EXISTS QRXOQEDT (
  ALARMNAME CHAR(8) NOT NULL,
  QUEUENAME CHAR(8) NOT NULL,
  PRIMARY KEY (ALARMNAME, QUEUENAME)
);

-- The customization log records of the customizer's last save, written in the
-- save's own unit of work and handed to the log server after its commit; rows
-- that a customizer ending in between leaves are handed over by the next one.
CREATE TABLE IF NOT EXISTS QRXCUSTPEND (
  SEQNO INTEGER NOT NULL PRIMARY KEY,
  USERID VARCHAR(8) NOT NULL,
  CATEGORY VARCHAR(12) NOT NULL,
  TEXT VARCHAR(240) NOT NULL
);

-- Currencies: the three-letter code and the 269-byte stored currency record.
CREATE TABLE IF NOT EXISTS QRXCCURR (
  CURRCODE CHAR(3) NOT NULL PRIMARY KEY,
  CURRDATA BLOB NOT NULL
);

-- FIN Copy service definitions: one row per service id and activation (the
-- 26-character time stamp text), their message types and the field tags of each.
CREATE TABLE IF NOT EXISTS QRXFINCOPYID (
  ID CHAR(3) NOT NULL,
  ACTIVATION CHAR(26) NOT NULL,
  TEXT8 CHAR(8) NOT NULL,
  FLAG1 CHAR(1) NOT NULL,
  NUMBER1 SMALLINT NOT NULL,
  FLAG2 CHAR(1) NOT NULL,
  CODE2 CHAR(2) NOT NULL,
  CODE3 CHAR(3) NOT NULL,
  NUMBER2 SMALLINT NOT NULL,
  PRIMARY KEY (ID, ACTIVATION)
);
CREATE TABLE IF NOT EXISTS QRXFINCOPYMSGTYPE (
  ID CHAR(3) NOT NULL,
  ACTIVATION CHAR(26) NOT NULL,
  MSGTYPE CHAR(3) NOT NULL,
  TEXT1 CHAR(3) NOT NULL,
  TEXT2 CHAR(3) NOT NULL,
  TEXT3 CHAR(3) NOT NULL,
  PRIMARY KEY (ID, ACTIVATION, MSGTYPE)
);
CREATE TABLE IF NOT EXISTS QRXFINCOPYFIELD (
  ID CHAR(3) NOT NULL,
  ACTIVATION CHAR(26) NOT NULL,
  MSGTYPE CHAR(3) NOT NULL,
  FIELDTAG CHAR(3) NOT NULL,
  PRIMARY KEY (ID, ACTIVATION, MSGTYPE, FIELDTAG)
);

-- ZOV definitions: a single row; every column may be NULL.
CREATE TABLE IF NOT EXISTS QRXUSEDEF (
  CERTTIMEOUT SMALLINT,                          -- days
  BKETIMEOUT SMALLINT,                           -- days
  CERTEXPIRY SMALLINT,                           -- months
  BKESTART SMALLINT,                             -- days
  KEYCERTCENTER CHAR(12),
  CARDMGMTCENTER CHAR(12),
  SUPPORTCENTER CHAR(12)
);

-- The queues of the ZOV background process per workstation.
CREATE TABLE IF NOT EXISTS QRXUSEPROCESS (
  WKSTNAME CHAR(8),
  QRCVMSG CHAR(8),
  QNAKMSG CHAR(8),
  QRCVCMD CHAR(8)
);

-- Message header defaults of the ZOV messages per destination.
CREATE TABLE IF NOT EXISTS TPZDESTTAB1 (
  ROWSTAMP CHAR(26),
  DEST CHAR(8),
  DEST2 CHAR(8),
  RDRNICK CHAR(8),
  EMITLT CHAR(12),
  PRIORITY CHAR(1),
  DELIVNOTIF CHAR(1),
  OBSOLPERIOD CHAR(3),                           -- three digits
  DESTEXT10 CHAR(10),
  DESTEXT3 CHAR(2)
);

-- Rights: their definitions (the import fills them from qrxfkdef.del) and the
-- product and purpose group pairs of each right (qrxrinfo.del).
CREATE TABLE IF NOT EXISTS QRXFKDEF (
  RIGHTNAME VARCHAR(40) NOT NULL,
  RIGHTID INTEGER NOT NULL PRIMARY KEY,
  QUEUEFLAG SMALLINT NOT NULL
);
CREATE TABLE IF NOT EXISTS QRXRINFO (
  RIGHTID INTEGER NOT NULL PRIMARY KEY,
  RINFO VARCHAR(200) NOT NULL
);

-- Program groups and the programs of each (qrxprggp.del, qrxprg.del), as the
-- main menu lists them: PRGNAME is the program started from the installation's
-- bin directory; COMPID the component whose rights the user needs to see it
-- (0 and 19: every user).
CREATE TABLE IF NOT EXISTS QRXPRGGP (
  GROUPID INTEGER NOT NULL PRIMARY KEY,
  GROUPNAME VARCHAR(40) NOT NULL
);
CREATE TABLE IF NOT EXISTS QRXPRG (
  PRGNAME VARCHAR(24) NOT NULL,
  GROUPID INTEGER NOT NULL,
  TITLE VARCHAR(80) NOT NULL,
  COMPID INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (GROUPID, PRGNAME)
);

-- Users. QRXUSER holds the approved users; QRXUSRSD the user records as the
-- user administration keeps them for approval. PASSWORD is the whole 16-byte
-- password digest, NULL for none; logons check the one of QRXUSRSD (the
-- installation and the import write it there). A user may log on while his
-- QRXUSER row has the status 0, 1 or 2. The check values are CRC-16 values stored as
-- signed 16-bit numbers: the user value over the user id, the LT and a zero
-- byte; the right value over the user id, a zero byte and the user's right ids
-- of QRXRIGHT in ascending order, two bytes each, high byte first; the queue
-- value over the user id and the user's queue names of QRXQEUSR ordered by
-- right id and queue name, blank-padded to 8, without separators.
CREATE TABLE IF NOT EXISTS QRXUSER (
  USERID CHAR(8) NOT NULL PRIMARY KEY,
  LTID CHAR(12),
  STATUS SMALLINT NOT NULL DEFAULT 0,            -- 0 approved, 1 updated, 2 marked for deletion, 3 added
  REVOKECOUNT SMALLINT NOT NULL DEFAULT 0,       -- failed password checks; negative: revoked
  INUSE SMALLINT NOT NULL DEFAULT 0,
  APPROVEBY CHAR(8) NOT NULL DEFAULT '',
  APPROVEDATE CHAR(10),
  UPDATEBY CHAR(8) NOT NULL DEFAULT '',
  UPDATEDATE CHAR(10),
  PASSWORD BLOB,
  CRCUSER SMALLINT NOT NULL DEFAULT 0,
  CRCRIGHT SMALLINT NOT NULL DEFAULT 0,
  CRCQUEUE SMALLINT NOT NULL DEFAULT 0,
  CRCMSGTYPE SMALLINT NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS QRXUSRSD (
  USERID CHAR(8) NOT NULL PRIMARY KEY,
  LTID CHAR(12),
  NUMBER1 SMALLINT NOT NULL DEFAULT 0,
  STATUS SMALLINT NOT NULL DEFAULT 0,
  UPDATEBY CHAR(8) NOT NULL DEFAULT '',
  APPROVEBY CHAR(8) NOT NULL DEFAULT '',
  CRCUSER SMALLINT NOT NULL DEFAULT 0,
  CRCRIGHT SMALLINT NOT NULL DEFAULT 0,
  CRCQUEUE SMALLINT NOT NULL DEFAULT 0,
  CRCMSGTYPE SMALLINT NOT NULL DEFAULT 0,
  PASSWORD BLOB,
  NUMBER2 SMALLINT
);
-- The rights of the approved users and of the users awaiting approval; the
-- right group is the right id divided by 100.
CREATE TABLE IF NOT EXISTS QRXRIGHT (
  USERID CHAR(8) NOT NULL,
  RIGHTID INTEGER NOT NULL,
  RIGHTGROUP SMALLINT NOT NULL,
  PRIMARY KEY (USERID, RIGHTID)
);
CREATE TABLE IF NOT EXISTS QRXRGHSD (
  USERID CHAR(8) NOT NULL,
  RIGHTID INTEGER NOT NULL,
  RIGHTGROUP SMALLINT NOT NULL,
  PRIMARY KEY (USERID, RIGHTID)
);
-- The queues of each right of an approved user.
CREATE TABLE IF NOT EXISTS QRXQEUSR (
  USERID CHAR(8) NOT NULL,
  RIGHTID INTEGER NOT NULL,
  QUEUENAME CHAR(8) NOT NULL,
  PRIMARY KEY (USERID, RIGHTID, QUEUENAME)
);
-- The queues of each right of the users awaiting approval: the second set of
-- right-queue rows, whose queue value is QRXUSRSD.CRCQUEUE (the same rule as
-- QRXQEUSR's over QRXUSER.CRCQUEUE).
CREATE TABLE IF NOT EXISTS QRXQURSD (
  USERID CHAR(8) NOT NULL,
  RIGHTID INTEGER NOT NULL,
  QUEUENAME CHAR(8) NOT NULL,
  PRIMARY KEY (USERID, RIGHTID, QUEUENAME)
);
-- The message types of the approved users (QRXMSGT) and of the users awaiting
-- approval (QRXSGTSD): per category of an application the message-type text,
-- and the filter that counts only when INCLUDENEW is not 0. Application and
-- category come back as stored (no padding): they are read into texts and
-- answers as they are. The message-type value of QRXUSER.CRCMSGTYPE is taken
-- over the user id and its zero byte, then per row of QRXMSGT ordered by
-- application and category: application, category, text, the filter without
-- trailing blanks (empty when INCLUDENEW is 0 or the filter is NULL) and
-- INCLUDENEW in decimal digits, each with its zero byte; 0 without rows.
CREATE TABLE IF NOT EXISTS QRXMSGT (
  USERID CHAR(8) NOT NULL,
  APPLID VARCHAR(8) NOT NULL,
  CATID VARCHAR(8) NOT NULL,
  MSGTYPES VARCHAR(2000) NOT NULL,
  FILTER CHAR(8),
  INCLUDENEW SMALLINT NOT NULL DEFAULT 0,
  PRIMARY KEY (USERID, APPLID, CATID)
);
CREATE TABLE IF NOT EXISTS QRXSGTSD (
  USERID CHAR(8) NOT NULL,
  APPLID VARCHAR(8) NOT NULL,
  CATID VARCHAR(8) NOT NULL,
  MSGTYPES VARCHAR(2000),
  FILTER CHAR(8),
  INCLUDENEW SMALLINT,
  NUMBER1 SMALLINT,
  PRIMARY KEY (USERID, APPLID, CATID)
);

-- The message counters of the control database QRXCNTRL: one row per day with
-- four counters of handled messages, which the message tally report sums over a
-- period. The date is the text YYYY-MM-DD, so that text order is date order.
CREATE TABLE IF NOT EXISTS QRXMSGCC (
  MSGDATE CHAR(10) NOT NULL,
  COUNT1 INTEGER NOT NULL,
  COUNT2 INTEGER NOT NULL,
  COUNT3 INTEGER NOT NULL,
  COUNT4 INTEGER NOT NULL
);

-- Message templates of the client front ends, which the template server keeps
-- in the shared area of the instance. The identifier is CHAR and blank-padded;
-- the other texts are VARCHAR and come back as stored. USERSTAMP is the
-- 10-character text stored with the owner; TMPLTTEXT, the second text, may be
-- NULL (read as an empty text).
CREATE TABLE IF NOT EXISTS QRXTMPLT (
  TMPLTID CHAR(8) NOT NULL PRIMARY KEY,
  DESCRIPTION VARCHAR(100) NOT NULL,
  LTNAME VARCHAR(12) NOT NULL,
  APPLICATION VARCHAR(8) NOT NULL,
  CATEGORY VARCHAR(8) NOT NULL,
  MSGTYPE VARCHAR(8) NOT NULL,
  USERID VARCHAR(8) NOT NULL,
  USERSTAMP VARCHAR(10) NOT NULL,
  TMPLTDATA VARCHAR(28000) NOT NULL,
  TMPLTTEXT VARCHAR(1400)
);

-- The bilateral key records: one row per pair of own and correspondent
-- destination, the fields of the 1780-byte key record column by column in this
-- order. Texts hold their characters without terminator or padding, so that
-- keys compare by byte value; byte columns hold the record areas as they stand.
-- The columns that may be NULL came with a later version of the record: rows
-- of the earlier version hold NULL there. ROW_STAMP changes with every
-- write; a rewrite names the stamp it read, so that it cannot overwrite a change
-- made in between. RECORD_CHECK protects the row against changes made outside
-- the system.
CREATE TABLE IF NOT EXISTS QRXXAUTK (
  BK_USER_SPEC_USR VARCHAR(8) NOT NULL,
  BK_USER_SPEC_COR VARCHAR(8) NOT NULL,
  UPD_USER VARCHAR(8) NOT NULL,
  UPD_DATE VARCHAR(6) NOT NULL,
  UPD_TIME VARCHAR(4) NOT NULL,
  SND_KEYS VARBINARY(180) NOT NULL,
  RCV_KEYS VARBINARY(180) NOT NULL,
  OWN_COUNTER INTEGER NOT NULL,
  COR_COUNTER INTEGER NOT NULL,
  CURR_DATE_INIT VARCHAR(6) NOT NULL,
  CURR_DATE_RESP VARCHAR(6) NOT NULL,
  TRN_INIT_SND VARCHAR(16) NOT NULL,
  TRN_INIT_RCV VARCHAR(16) NOT NULL,
  TRN_RESP_SND VARCHAR(16) NOT NULL,
  TRN_RESP_RCV VARCHAR(16) NOT NULL,
  DISC_CURR_DATE VARCHAR(6) NOT NULL,
  REF_EXT VARCHAR(16) NOT NULL,
  NUM_EXT SMALLINT NOT NULL,
  KMA_USR VARCHAR(11) NOT NULL,
  KMA_COR VARCHAR(11) NOT NULL,
  PREAG_STATE SMALLINT NOT NULL,
  VAL_PR VARBINARY(20) NOT NULL,
  NEW_PR VARBINARY(20) NOT NULL,
  KMA_ADDR VARBINARY(200) NOT NULL,
  KMA_ADDR_NEW VARBINARY(200),
  RECORD_CHECK VARBINARY(8) NOT NULL,
  ROW_STAMP CHAR(26) NOT NULL,
  PR_TECH_VAL CHAR(1) NOT NULL,
  PR_TECH_NEW CHAR(1) NOT NULL,
  PR_SEND_VAL CHAR(1) NOT NULL,
  PR_SEND_NEW CHAR(1) NOT NULL,
  PR_DISTR_VAL CHAR(1) NOT NULL,
  PR_DISTR_NEW CHAR(1) NOT NULL,
  EFF_DATE_NEW VARCHAR(8),
  EFF_DATE_VAL VARCHAR(8),
  END_DATE_NEW VARCHAR(8),
  END_DATE_VAL VARCHAR(8),
  F_VERSION CHAR(1),
  KMA_USR_EXT VARCHAR(11),
  KMA_COR_EXT VARCHAR(11),
  F_SUSPEND CHAR(1),
  F_SUSP_APPR CHAR(1),
  SUSPEND_DATE VARCHAR(8),
  SUSP_DATE_APPR VARCHAR(8),
  F_DELETE CHAR(1),
  F_DEL_APPR CHAR(1),
  DEL_DATE VARCHAR(8),
  F_EXT CHAR(1),
  KEYS_COR_VALID_NEW SMALLINT,
  KEYS_COR_VALID_VAL SMALLINT,
  F_EXCLUSION_NEW CHAR(1),
  F_EXCLUSION_VAL CHAR(1),
  EXT_NEW VARBINARY(16),
  EXT_VAL VARBINARY(16),
  OWN_COUNTER_EXT INTEGER,
  COR_COUNTER_EXT INTEGER,
  DISC_DATE_RESP VARCHAR(8),
  TRN_EXT_1 VARCHAR(16),
  TRN_EXT_2 VARCHAR(16),
  TRN_EXT_3 VARCHAR(16),
  TRN_EXT_4 VARCHAR(16),
  SND_KEYS_NEW VARBINARY(180),
  RCV_KEYS_NEW VARBINARY(180),
  USERID_KEY_UPD VARCHAR(8),
  USER_EXT_2 VARCHAR(8),
  USERID_UPD VARCHAR(8),
  USERID_APPR VARCHAR(8),
  USERID_DEL VARCHAR(8),
  USER_DEL_APPROVED VARCHAR(8),
  USERID_SUSP VARCHAR(8),
  USERID_S_APPR VARCHAR(8),
  ERROR_INFO VARBINARY(250),
  PRIMARY KEY (BK_USER_SPEC_USR, BK_USER_SPEC_COR)
);

-- The key slot dates of the active key records, one row per slot pair written
-- (at least one per record), with the slot dates as "YYYY-MM-DD" for queries.
CREATE TABLE IF NOT EXISTS BK_DATA (
  BK_PAIR SMALLINT NOT NULL,
  BK_USER_SPEC_USR VARCHAR(8) NOT NULL,
  BK_USER_SPEC_COR VARCHAR(8) NOT NULL,
  BK_STATUS_SND SMALLINT NOT NULL,
  BK_EFF_DATE_SND VARCHAR(10) NOT NULL,
  BK_END_DATE_SND VARCHAR(10) NOT NULL,
  BK_STATUS_RCV SMALLINT NOT NULL,
  BK_EFF_DATE_RCV VARCHAR(10) NOT NULL,
  BK_END_DATE_RCV VARCHAR(10) NOT NULL,
  PRIMARY KEY (BK_USER_SPEC_USR, BK_USER_SPEC_COR, BK_PAIR)
);

-- Chip card sets: one row per set ordered for a destination, received,
-- activated and replaced. LASTCHANGE is new with every write of the row and
-- names the row (a set is ordered without its SETID, so several ordered sets
-- of a destination have the same SETID of blanks). The defaults are padded to
-- their widths, as every CHAR value is.
CREATE TABLE IF NOT EXISTS QRXICCSET (
  SETID CHAR(2) NOT NULL DEFAULT '  ',
  RECEIPTVAL CHAR(6),
  STATUS CHAR(15) NOT NULL DEFAULT 'ORDERED        ',
  DEST CHAR(8) NOT NULL,
  ORDERDATE CHAR(8) NOT NULL,
  RECEIPTDATE CHAR(8),
  ACTDATE CHAR(8),
  ACTTIME CHAR(6),
  CARDSKIND0 CHAR(2) NOT NULL,                   -- decimal counts of the card kinds
  CARDSKIND2 CHAR(2) NOT NULL,
  CARDSKIND1 CHAR(2) NOT NULL,
  LASTCHANGE CHAR(26) NOT NULL PRIMARY KEY,
  USOFCARD CHAR(19),
  CURMARK CHAR(2),
  ORDERNO SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS QRXICCSET_DEST ON QRXICCSET (DEST, SETID);

-- Chip cards: the card number in its 19-character form, its set (characters
-- 14 and 15 of the number) and destination, kind ("USOF", "USER", "UKMO"),
-- state, holders and the values the card reader reports.
CREATE TABLE IF NOT EXISTS QRXICCCARD (
  CARDNO CHAR(19) NOT NULL PRIMARY KEY,
  SETID CHAR(2) NOT NULL,
  DEST CHAR(8) NOT NULL,
  CARDKIND CHAR(4) NOT NULL,
  CARDSTATE CHAR(15) NOT NULL DEFAULT 'IN_STOCK       ',
  HOLDER CHAR(30),
  HOLDER2 CHAR(30),
  CARDINFO1 CHAR(3),
  CARDINFO2 CHAR(4),
  CARDINFO3 CHAR(4),
  CARDINFO4 CHAR(1),
  CARDINFO5 CHAR(1),
  CARDINFO6 CHAR(2),
  CARDINFO7 CHAR(3),
  CARDINFO8 CHAR(4),
  WHITELIST CHAR(2),
  LASTCHANGE CHAR(26) NOT NULL
);
CREATE INDEX IF NOT EXISTS QRXICCCARD_SET ON QRXICCCARD (SETID, DEST);

-- The rights of a chip card on the LTs of its destination: one row per card
-- and LT letter (the ninth character of the LT name), the two rights
-- "AUTHORIZED", "DENIED" or "REVOKED" blank-padded to 10.
CREATE TABLE IF NOT EXISTS QRXICCLTACC (
  SETID CHAR(2) NOT NULL,
  DEST CHAR(8) NOT NULL,
  CARDNO CHAR(19) NOT NULL,
  LTLETTER CHAR(1) NOT NULL,
  RIGHT1 CHAR(10) NOT NULL,
  RIGHT2 CHAR(10) NOT NULL,
  PRIMARY KEY (CARDNO, LTLETTER)
);
CREATE INDEX IF NOT EXISTS QRXICCLTACC_SET ON QRXICCLTACC (SETID, DEST);

-- Secure card readers: type ("SCR", "BCR"), number, name (the key), where the
-- reader is reached (a local COM port, or the card reader server at host and
-- TCP port), its line (speed; line settings: data bits, parity, stop bits),
-- references, description and the certificate identification data read from
-- it. A NULL reads as the column's default of the ZOV tables library.
CREATE TABLE IF NOT EXISTS TPZRDRTAB1 (
  ROWSTAMP CHAR(26),
  RDRTYPE CHAR(3),
  RDRNO CHAR(6),
  RDRVAR8 VARCHAR(8),
  RDRNAME CHAR(8) NOT NULL PRIMARY KEY,
  COMPORT SMALLINT,
  TCPPORT SMALLINT,
  RDRHOST VARCHAR(255),
  LINESPEED SMALLINT,
  LINEPARAMS VARBINARY(3),
  RDRREF1 CHAR(6),
  RDRREF2 CHAR(6),
  RDRREF3 CHAR(6),
  RDRDESCR VARCHAR(40),
  RDRINFO3 CHAR(3),
  RDRINFO2 CHAR(2),
  RDRREF4 CHAR(6),
  RDRREF5 CHAR(8),
  RDRREF6 CHAR(6),
  RDRCVDATA VARCHAR(700)
);

-- The ZOV parameters: a single row; every column may be NULL. STK is the
-- secure transmission key, enciphered, as 32 upper-case hexadecimal digits.
CREATE TABLE IF NOT EXISTS QRXUSEPARAM (
  STK CHAR(32),
  STKKCV CHAR(8),                                -- its check value; blank: no key installed
  PARAMA CHAR(8),
  PARAMB CHAR(8),
  BLVAL1 CHAR(4),                                -- the last certificate blacklist distribution
  BLVAL2 CHAR(4),
  BLDATE CHAR(8),
  PARAMTEXT VARCHAR(288),                        -- the BKE version: 3 digits, its length the version number
  AUTOSTART VARCHAR(256),                        -- the ZOV batch process's automatic BKE start state
  PARAMC CHAR(4),
  PARAMD CHAR(4)
);

-- The operators' decisions on the discontinuation requests (MT 966) of
-- correspondents, one row per message: the ZOV batch process answers a
-- request only once its row exists.
CREATE TABLE IF NOT EXISTS QRXUSEDECISION (
  MRN CHAR(16) NOT NULL PRIMARY KEY,
  DECISION CHAR(1) NOT NULL,                     -- A accepted, R refused
  USERID CHAR(8) NOT NULL,
  DECIDED CHAR(26) NOT NULL
);

-- The destination table holds one row per destination.
CREATE UNIQUE INDEX IF NOT EXISTS TPZDESTTAB1_DEST ON TPZDESTTAB1 (DEST);

-- Certificates of the installation's secure card readers: destination and the
-- two parts of the identification name one; CVSTATUS and CVSTATUSTEXT are its
-- state in the certificate life cycle.
CREATE TABLE IF NOT EXISTS QRXUSECV (
  ROWSTAMP CHAR(26),
  CVDEST CHAR(8) NOT NULL,
  CVID1 CHAR(4) NOT NULL,
  CVID2 CHAR(4) NOT NULL,
  CVREQREF CHAR(6),
  CVRDRNO CHAR(6),                               -- the card reader holding the certificate
  CVDATA8 CHAR(8),
  CVSTATUS SMALLINT,
  CVSTATUSTEXT VARCHAR(49),
  CVDATE CHAR(6),                                -- YYMMDD of the last state change
  CVDATA VARCHAR(288),
  PRIMARY KEY (CVDEST, CVID1, CVID2)
);
CREATE INDEX IF NOT EXISTS QRXUSECV_RDR ON QRXUSECV (CVRDRNO);

-- The users of the ZOV tables library.
CREATE TABLE IF NOT EXISTS QRXUSEUSR (
  ROWSTAMP CHAR(26),
  USRID CHAR(8) NOT NULL PRIMARY KEY,
  USRTEXT1 VARCHAR(100),
  USRTEXT2 VARCHAR(16),
  USRTEXT3 VARCHAR(80),
  USRTEXT4 VARCHAR(40),
  USRTEXT5 VARCHAR(40)
);

-- Logical terminals for the secure login and select: the card reader serving
-- each, its two session sequence numbers and its session parameters.
CREATE TABLE IF NOT EXISTS QRXUSELT (
  ROWSTAMP CHAR(26),
  LTNAME CHAR(9) NOT NULL PRIMARY KEY,
  LTRDRNAME CHAR(8),
  LTSEQ1 CHAR(4),
  LTSEQ2 CHAR(4),
  LTNUM1 SMALLINT,
  LTNUM2 SMALLINT,
  LTNUM3 SMALLINT,
  LTCODE CHAR(2),
  LTFLAG CHAR(1),
  LTPARAMS VARCHAR(181)
);

-- Pregenerated session keys of the LTs, 16 bytes each, numbered per LT, kind
-- and selection numbers.
CREATE TABLE IF NOT EXISTS QRXUSESK (
  ROWSTAMP CHAR(26),
  SKLTNAME CHAR(9),
  SKKIND CHAR(1),
  SKNUM1 SMALLINT,
  SKNUM2 SMALLINT,
  SKNUM3 SMALLINT,
  SKSEQ SMALLINT,
  SKKEY BLOB,
  PRIMARY KEY (SKLTNAME, SKKIND, SKNUM1, SKNUM2, SKNUM3, SKSEQ)
);

-- Correspondents (BICs): one row per correspondent, every column but the BIC
-- may be null. Multi-line texts hold their 35-character lines one after the
-- other; LAST_UPDATE is YYMMDDHHMMSS and the user id; TESTKEY_LINE the test
-- key indicator and the line.
CREATE TABLE IF NOT EXISTS QRXCORRR (
  SADD CHAR(11) NOT NULL PRIMARY KEY,
  NICKNAME VARCHAR(8),
  FIN_INST VARCHAR(105),
  BRANCHINFO VARCHAR(70),
  CITY VARCHAR(35),
  SUBTYPE VARCHAR(4),
  VALUE_ADDED VARCHAR(60),
  EXTRA_INFO VARCHAR(35),
  ADDRESS VARCHAR(140),
  LOCATION VARCHAR(105),
  COUNTRY VARCHAR(70),
  POB_NUMBER VARCHAR(35),
  POB_LOCATION VARCHAR(105),
  POB_COUNTRY VARCHAR(70),
  TELEX_NO VARCHAR(40),
  ANSWERBACK VARCHAR(40),
  ALT_TELEX_NO VARCHAR(40),
  ALT_ANSWERBACK VARCHAR(40),
  LAST_UPDATE VARCHAR(20),
  TESTKEY_LINE VARCHAR(3)
);
CREATE INDEX IF NOT EXISTS QRXCORRR_NICKNAME ON QRXCORRR (NICKNAME);

-- Host link definitions: the local node (one row), the partner nodes and the
-- ASPs. Single-byte flags and letters are stored as their byte value; the
-- slot 1 password of a node is held in its scrambled database form (8 bytes)
-- with its state and method bytes.
CREATE TABLE IF NOT EXISTS QRXMLL (
  NODENAME CHAR(8) NOT NULL PRIMARY KEY,
  TRACEDIR VARCHAR(64),
  MSGACCESS VARCHAR(128),
  CMDACCESS VARCHAR(128),
  TPITRACE SMALLINT NOT NULL,
  SLEEPINT INTEGER NOT NULL,
  TCITRACE SMALLINT NOT NULL,
  RETRYINT INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS QRXMLISC (
  NODENAME CHAR(8) NOT NULL PRIMARY KEY,
  SYMDEST VARCHAR(8),
  GATEWAY VARCHAR(8),
  CSIUSER VARCHAR(8),
  CSIPASSWORD BLOB,
  CSISTATE SMALLINT NOT NULL,
  PWMETHOD SMALLINT NOT NULL,
  HOSTNAME VARCHAR(64),
  MSGPORT INTEGER NOT NULL,
  TPNAME VARCHAR(8),
  ISCFLAGS SMALLINT NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS QRXMLASP (
  ASPNAME CHAR(8) NOT NULL PRIMARY KEY,
  TRACELEVEL SMALLINT NOT NULL,
  FFN VARCHAR(60),
  LOCALMTP VARCHAR(8),
  SENDQ1 VARCHAR(8),
  SENDQ2 VARCHAR(8),
  SENDQ3 VARCHAR(8),
  RECVQ VARCHAR(8),
  ACKWAITQ VARCHAR(8),
  PARTNERASP VARCHAR(8),
  PARTNERMTP VARCHAR(8),
  PARTNERNODE VARCHAR(8),
  ALARMNAME VARCHAR(8),
  PREFCONN SMALLINT NOT NULL,
  AUTOSTART SMALLINT NOT NULL,
  INHOLD SMALLINT NOT NULL,
  DISABLED SMALLINT NOT NULL,
  ENCRYPT SMALLINT NOT NULL,
  AUTHENTICATE SMALLINT NOT NULL,
  TRANSFERFMT SMALLINT NOT NULL,
  TEXTENC SMALLINT NOT NULL,
  UXFLAG1 SMALLINT NOT NULL,
  UXFLAG2 SMALLINT NOT NULL,
  AUDIT SMALLINT NOT NULL,
  APPLEXIT VARCHAR(8),
  SECEXIT VARCHAR(8),
  KEYMOD VARCHAR(8),
  RECVDIAG VARCHAR(6),
  SENDDIAG VARCHAR(6),
  RECVSTATUS SMALLINT NOT NULL,
  SENDSTATUS SMALLINT NOT NULL,
  LASTDELIVERED INTEGER NOT NULL,
  LASTCONFIRMED INTEGER NOT NULL,
  SENDLAST INTEGER NOT NULL,
  RECVLAST INTEGER NOT NULL,
  MSGACCESS VARCHAR(32),
  CMDACCESS VARCHAR(32)
);
