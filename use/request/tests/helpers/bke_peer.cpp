// A program of a test instance that uses the key exchange functions of the
// library, driven line by line through its standard input; every command
// answers one line "<command> rc=<result> name=<requester>".
//   open NAME                  signs on to the daemon as NAME, connects the ZOV tables
//   start OWN COR              tpz_start_bke
//   reset OWN COR              tpz_reset_bke
//   dist OWN COR               tpz_dist_bk of the stored record
//   del OWN COR                tpz_del_cor of the stored record
//   disc OWN COR ID...         tpz_discontinue_key with the key ids (16 characters
//                              each; none: all keys)
//   hostdel OWN COR            the host's key update "DEL-RECORD" of the two destinations
//   from QUEUE                 the send queues (queue_snd_m, queue_snd_c) become QUEUE
//   detach                     tpz_detach_q
//   batch                      attaches as "USEBTCH1" itself and sets the attach indicator
//   cmd999 FILE                proc_cmd_999 of the text in FILE with a queue buffer
//                              attached as "USEBTCH1"; the answer into FILE.out
//   blackcv DEST               msg_req_blacklist_cv
//   blackrdr DEST SERIAL...    msg_req_blacklist_rdr2 (no serial: count 0)
//   ukmo DEST CARD...          msg_req_blacklist_ukmo1
//   delivery DEST VALUE CARD...  msg_delivery_icc (cards of 19 characters)
//   revoke SENDER RECEIVER FLAG LINE2 CERT...  msg_cv_revoke, empty first line
//   cvgen DEST VALUE READER    tpzcvgen
//   tryattach NAME             attaches and detaches NAME: the attach's result
//   quit                       detaches, signs off and ends
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "authkydb/authkydb.h"
#include "daemnapi/daemnapi.h"
#include "qmanager/qmanager.h"
#include "usereqs/bkedisc.h"
#include "usereqs/bkequeue.h"
#include "usereqs/bkestart.h"
#include "usereqs/cmd999.h"
#include "usereqs/netmsgs.h"
#include "usereqs/keys.h"
#include "usereqs/mt999key.h"
#include "usetabls/usetabls.h"

namespace {

void say(const std::string& word, int rc) {
    std::printf("%s rc=%d name=%s\n", word.c_str(), rc, tpz_requester());
    std::fflush(stdout);
}

auth_sxxx stored(const std::string& own, const std::string& cor) {
    auth_sxxx r{};
    std::strncpy(r.own_dest, own.c_str(), 8);
    std::strncpy(r.cor_dest, cor.c_str(), 8);
    tpz_open_db();
    dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1, DBM_EQUAL);
    return r;
}

}  // namespace

int main() {
    std::string line;
    QMGTCA batch{};
    // The request buffer of the host commands, attached at the first.
    QMGTBUF* request = nullptr;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd, own, cor;
        in >> cmd;
        if (cmd == "open" && in >> own) {
            int rc = QRXDOpen();
            if (rc == 0) rc = QRXDSignon(own.c_str());
            if (rc == 0) rc = static_cast<int>(init_use_sql());
            say(cmd, rc);
        } else if (cmd == "start" && in >> own >> cor) {
            say(cmd, tpz_start_bke(own.c_str(), cor.c_str()));
        } else if (cmd == "reset" && in >> own >> cor) {
            say(cmd, tpz_reset_bke(own.c_str(), cor.c_str()));
        } else if (cmd == "dist" && in >> own >> cor) {
            auth_sxxx r = stored(own, cor);
            say(cmd, tpz_dist_bk(&r));
        } else if (cmd == "del" && in >> own >> cor) {
            auth_sxxx r = stored(own, cor);
            say(cmd, tpz_del_cor(&r));
        } else if (cmd == "disc" && in >> own >> cor) {
            std::vector<bk_id_s> ids;
            for (std::string id; in >> id;) {
                bk_id_s k{};
                std::memcpy(&k, id.data(), id.size() < 16 ? id.size() : 16);
                ids.push_back(k);
            }
            say(cmd, tpz_discontinue_key(own.c_str(), cor.c_str(), ids.data(), static_cast<int16_t>(ids.size())));
        } else if (cmd == "hostdel" && in >> own >> cor) {
            auth_sxxx r{};
            std::strncpy(r.own_dest, own.c_str(), 8);
            std::strncpy(r.cor_dest, cor.c_str(), 8);
            fjkmt999k_s report;
            gen_mt999del(&report, &r);
            tpz_open_db();
            say(cmd, tpz_host_key_update(report.text, tpz_mt999_length(&report), "        "));
        } else if (cmd == "from" && in >> own) {
            std::memset(queue_snd_m, 0, sizeof queue_snd_m);
            std::memset(queue_snd_c, 0, sizeof queue_snd_c);
            std::strncpy(queue_snd_m, own.c_str(), 8);
            std::strncpy(queue_snd_c, own.c_str(), 8);
            say(cmd, 0);
        } else if (cmd == "detach") {
            say(cmd, tpz_detach_q());
        } else if (cmd == "batch") {
            qmgt_init_ca(batch, "USEBTCH1");
            const int rc = qmgt_attach(&batch);
            tpz_set_attach_ind();
            say(cmd, rc);
        } else if (cmd == "cmd999" && in >> own) {
            std::ifstream f(own, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            static apdu01tx_s m;
            std::memset(&m, 0, sizeof m);
            std::memcpy(m.text, text.data(), text.size() < sizeof m.text ? text.size() : sizeof m.text);
            m.length = static_cast<int16_t>(text.size() + 4);
            int rc = 0;
            if (!request) {
                request = static_cast<QMGTBUF*>(my_alloc(33790));
                qmgt_init_ca(request->qmgtca, "USEBTCH1");
                rc = qmgt_attach(&request->qmgtca);
            }
            // As the link delivers it: over the host's LT.
            if (rc == 0) rc = proc_cmd_999(&m, "        ", request, "ZIBOLWYBX");
            std::ofstream out(own + ".out", std::ios::binary);
            out.write(m.text, m.length - 4);
            say(cmd, rc);
        } else if (cmd == "blackcv" && in >> own) {
            char message[256] = {};
            say(cmd, msg_req_blacklist_cv(own.c_str(), message));
        } else if ((cmd == "blackrdr" || cmd == "ukmo") && in >> own) {
            std::string entries;
            int16_t count = 0;
            for (std::string e; in >> e; ++count) entries += e;
            char message[256] = {};
            say(cmd, cmd == "ukmo" ? msg_req_blacklist_ukmo1(own.c_str(), entries.c_str(), count, message)
                                   : msg_req_blacklist_rdr2(own.c_str(), entries.c_str(), count, message));
        } else if (cmd == "delivery" && in >> own >> cor) {
            std::string entries;
            int16_t count = 0;
            for (std::string e; in >> e; ++count) entries += e;
            char message[256] = {};
            say(cmd, msg_delivery_icc(cor.c_str(), entries.c_str(), count, own.c_str(), message));
        } else if (cmd == "revoke" && in >> own >> cor) {
            int flag = 0;
            std::string line2, entries;
            in >> flag >> line2;
            int16_t count = 0;
            for (std::string e; in >> e; ++count) entries += e;
            char message[256] = {};
            say(cmd, msg_cv_revoke(own.c_str(), cor.c_str(), "1", "20261217", "BANKDEFF", "", line2.c_str(),
                                   entries.c_str(), count, flag, message));
        } else if (cmd == "cvgen" && in >> own >> cor) {
            std::string reader;
            in >> reader;
            reader.resize(8, ' ');
            char message[256] = {};
            const int rc = tpzcvgen(own.c_str(), cor.c_str(), reader.c_str(), message);
            std::printf("cvgen message=%s\n", message);
            say(cmd, rc);
        } else if (cmd == "tryattach" && in >> own) {
            QMGTCA ca{};
            qmgt_init_ca(ca, own.c_str());
            const int rc = qmgt_attach(&ca);
            if (rc == 0) qmgt_detach(0, &ca);
            say(cmd, rc);
        } else if (cmd == "quit") {
            tpz_detach_q();
            if (batch.requester[0]) qmgt_detach(0, &batch);
            // The host commands' attachment too: the next peer of a suite's
            // instance attaches the same requester.
            if (request) qmgt_detach(0, &request->qmgtca);
            QRXDSignoff();
            say(cmd, 0);
            return 0;
        } else {
            say("unknown", 8);
        }
    }
    return 0;
}
