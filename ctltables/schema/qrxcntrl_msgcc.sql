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
