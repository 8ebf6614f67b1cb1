// QMGTBUF: the queue request and reply buffer of queue management, 32790
// bytes, sent whole between processes (packed, little-endian). Queue
// management owns this record; this header holds its byte layout so that the
// header-number service here can work on it, and gives way to queue
// management's own definition once that exists. The communication area and
// the status answer are kept as byte areas here.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct QMGTBUF {
    uint16_t request;
    uint16_t option;
    uint16_t next;
    uint16_t key_kind;
    char queues[108];
    char qmgtca[165];    // QMGTCA, the communication area
    char qmgtstat[41];   // QMGTSTAT, the STATUS answer
    uint16_t inuse_override;
    char queuetime[27];
    char mrn[17];
    char key1[25];
    char key2[25];
    char key3[25];
    char queue[9];
    char tid[13];
    char createtime[27];
    char sent[27];
    int16_t prt;
    char truid[9];
    char trfun[9];
    char trerr[5];
    char trdat[9];
    char trtim[7];
    int16_t netw;
    char ok[9];
    char ack[128];
    char route[20];
    char comment[2000];
    char txt1[9];
    char txt2[50];
    char txt3[9];
    char txt4[1000];
    char txt5[1000];
    uint16_t length;
    char text[28001];
};
#pragma pack(pop)

static_assert(sizeof(QMGTBUF) == 32790);
static_assert(offsetof(QMGTBUF, qmgtca) == 116);
static_assert(offsetof(QMGTBUF, qmgtstat) == 281);
static_assert(offsetof(QMGTBUF, inuse_override) == 322);
static_assert(offsetof(QMGTBUF, mrn) == 351);
static_assert(offsetof(QMGTBUF, key1) == 368);
static_assert(offsetof(QMGTBUF, key2) == 393);
static_assert(offsetof(QMGTBUF, key3) == 418);
static_assert(offsetof(QMGTBUF, createtime) == 465);
static_assert(offsetof(QMGTBUF, netw) == 560);
static_assert(offsetof(QMGTBUF, txt4) == 2787);
static_assert(offsetof(QMGTBUF, txt5) == 3787);
static_assert(offsetof(QMGTBUF, length) == 4787);
static_assert(offsetof(QMGTBUF, text) == 4789);
