// What slinkop builds without a display or an instance: the command records,
// the INIT command from the control table records, the network data check,
// the list lines and their menu logic, the key transform and the paper table.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "slinkgpa/gpacmd.h"
#include "slinkop.h"
#include "usereqs/cardframe.h"
#include "usereqs/keycheck.h"

fjkdint_s slo_cmd{};
fjkdint_s slo_ret{};

void clear_cmd(int n) { std::memset(slo_cmd.data, 0, static_cast<size_t>(n)); }

void put_i16(int offset, int16_t v) { std::memcpy(slo_cmd.data + offset, &v, 2); }
void put_i32(int offset, int32_t v) { std::memcpy(slo_cmd.data + offset, &v, 4); }

void put_text(int offset, const char* text, int width) {
    std::memcpy(slo_cmd.data + offset, text, strnlen(text, static_cast<size_t>(width)));
}

namespace {

// The sample LT of a new installation, which must be replaced before use.
const char kSampleLt[] = "JUXZIBOLX";

bool queueEmpty(const char* name) { return name[0] == 0 || std::strncmp(name, "--None", 6) == 0; }

// A numeric text of at most width characters.
long textNumber(const char* text, int width) {
    char copy[16] = {};
    std::memcpy(copy, text, strnlen(text, static_cast<size_t>(width)));
    return std::atol(copy);
}

// A send queue name whose first character is '-' stays eight zero bytes.
void sendQueue(char* field, const char* name) {
    if (name[0] != '-') std::memcpy(field, name, strnlen(name, 8));
}

void setName(char* field, const char* name) { std::memcpy(field, name, strnlen(name, 9)); }

ltinit_s* entryAt(int i) {
    return reinterpret_cast<ltinit_s*>(slo_cmd.data + GPA_OFF_INIT_ENTRIES + i * static_cast<int>(sizeof(ltinit_s)));
}

}  // namespace

int check_network_data(const slinkdata_s* s, char* text) {
    auto fail = [&](const char* field) {
        std::strcpy(text, field);
        return 0;
    };
    if (strnlen(s->destinat, sizeof s->destinat) < 8) return fail("Symbolic address (destination)");
    if (strnlen(s->connid, sizeof s->connid) != 2) return fail("Symbolic address (connection ID)");
    if (s->line_type == 1 && s->localadr[0] == 0) return fail("Local phone number");
    if (s->line_type == 3 && s->remotedte[0] == 0) return fail("Remote DTE");
    if (s->dirname[0] == 0) return fail("Link name");
    if (s->acktime[0] == 0 || textNumber(s->acktime, 4) < 1) return fail("Acknowledge timeout");
    if (s->asstime[0] == 0 || textNumber(s->asstime, 4) < 1) return fail("Association timeout");
    if (s->retries > 40 || s->delay < 20 || s->delay > 300 || s->maxdelay > 60) return fail("Resynchronization data");
    text[0] = 0;
    return 1;
}

int build_init(const slinkdata_s* s, const mvadata_s* m, TidQListFn queues, std::string* text) {
    clear_cmd(GPA_INIT_SIZE);
    slo_cmd.max_data_len = GPA_INIT_MAX;
    slo_cmd.data_len = GPA_INIT_SIZE;
    char field[64];
    if (!check_network_data(s, field)) {
        *text = field;
        return INIT_NETWORK;
    }
    const char* raw = reinterpret_cast<const char*>(s);
    put_i32(0, GPA_CMD_INIT);
    put_i16(GPA_OFF_INIT_ACKTIME, static_cast<int16_t>(textNumber(s->acktime, 4)));
    put_i16(GPA_OFF_INIT_ACKTIME + 2, static_cast<int16_t>(textNumber(s->asstime, 4)));
    put_i32(GPA_OFF_INIT_PDU1, s->pdu_size);
    put_i32(GPA_OFF_INIT_PDU2, s->pdu_size);
    put_i32(GPA_OFF_INIT_LINE, s->line_type);
    std::memcpy(cmd_data() + 32, raw + 34, 8);
    std::memcpy(cmd_data() + GPA_OFF_INIT_TEXT40, raw + 47, 5);
    std::memcpy(cmd_data() + GPA_OFF_INIT_PHONE, raw + 2, 30);
    std::memset(cmd_data() + GPA_OFF_INIT_TEXT75, ' ', 30);
    std::memcpy(cmd_data() + GPA_OFF_INIT_TEXT75, raw + 41, strnlen(raw + 41, 30));
    put_i16(GPA_OFF_INIT_DIAL, static_cast<int16_t>(s->dial_type));
    std::memcpy(cmd_data() + GPA_OFF_INIT_T2603, s->text68, 3);
    std::memcpy(cmd_data() + GPA_OFF_INIT_LINK, s->dirname, 8);
    std::memcpy(cmd_data() + GPA_OFF_INIT_LOCAL, s->localadr, 15);
    std::memcpy(cmd_data() + GPA_OFF_INIT_DEST, s->destinat, 8);
    std::memcpy(cmd_data() + GPA_OFF_INIT_CONNID, s->connid, 2);
    std::memcpy(cmd_data() + GPA_OFF_INIT_LDTE, s->localdte, 15);
    std::memcpy(cmd_data() + GPA_OFF_INIT_RDTE, s->remotedte, 15);
    put_i16(GPA_OFF_INIT_SUSPEND, static_cast<int16_t>(s->suspend));
    put_i32(GPA_OFF_INIT_RETRIES, static_cast<int32_t>(s->retries));
    put_i32(GPA_OFF_INIT_DELAY, s->delay);
    put_i32(GPA_OFF_INIT_MAXDELAY, static_cast<int32_t>(s->maxdelay));

    if (std::strncmp(m->tid[0], kSampleLt, 9) == 0) {
        *text = kSampleLt;
        return INIT_SAMPLE_LT;
    }
    int last = -1;  // index of the last entry written
    const char* master = "";
    for (int j = 0; j < 16; ++j) {
        const char* tid = m->tid[j];
        if (j > 0 && tid[0] == 0) break;
        char name[10] = {};
        std::memcpy(name, tid, strnlen(tid, 9));
        if (m->flag[j] == 1) {
            bstr_tidq q{};
            char key[14] = {};
            std::memcpy(key, tid, strnlen(tid, 13));
            if (queues(key, &q) != 0) {
                *text = name;
                return INIT_QUEUE_LIST;
            }
            char why[128];
            if (queueEmpty(q.queue[10])) {
                std::snprintf(why, sizeof why, "No receive queue specified for RERID Avod (LT: %s)", name);
                *text = why;
                return INIT_NO_RECEIVE;
            }
            if (queueEmpty(q.queue[7]) && queueEmpty(q.queue[6]) && queueEmpty(q.queue[8]) && queueEmpty(q.queue[9])) {
                std::snprintf(why, sizeof why, "No send queue specified for RERID Avod (LT: %s)", name);
                *text = why;
                return INIT_NO_SEND;
            }
            ltinit_s* lt = entryAt(last + 1);
            lt->type = LTINIT_LT;
            setName(lt->lt_name, name);
            for (int k = 0; k < 4; ++k) sendQueue(lt->snd_queue[k], q.queue[6 + k]);
            std::memcpy(lt->empty_queue, q.queue[7], 8);
            std::memcpy(lt->rcv_queue, q.queue[10], 8);
            ltinit_s* ap = entryAt(last + 2);
            ap->type = LTINIT_FIN;
            setName(ap->lt_name, name);
            std::memcpy(ap->ap_field, "F       ", 8);
            setName(ap->owner_name, name);
            for (int k = 0; k < 4; ++k) sendQueue(ap->snd_queue[k], q.queue[k]);
            std::memcpy(ap->empty_queue, q.queue[1], 8);
            std::memcpy(ap->rcv_queue, q.queue[4], 8);
            last += 2;
            master = lt->lt_name;
        } else {
            ltinit_s* alias = entryAt(last + 1);
            alias->type = LTINIT_ALIAS;
            setName(alias->lt_name, name);
            std::memcpy(alias->owner_name, master, strnlen(master, 9));
            last += 1;
        }
    }
    if (last + 1 < GPA_INIT_ENTRIES) entryAt(last + 1)->type = LTINIT_END;
    return INIT_OK;
}

void build_terminate() {
    clear_cmd(8);
    put_i32(0, GPA_CMD_TERMINATE);
}

void build_quit(const char* lt, const char* stamp) {
    clear_cmd(28);
    put_i32(0, GPA_CMD_QUIT);
    put_text(GPA_OFF_LT, lt, 9);
    put_text(GPA_OFF_QUIT_AP, "FIN", 3);
    put_text(GPA_OFF_QUIT_STAMP, stamp, 6);
}

void build_logout(const char* lt, const char* stamp) {
    clear_cmd(19);
    put_i32(0, GPA_CMD_LOGOUT);
    put_text(GPA_OFF_LT, lt, 9);
    put_text(GPA_OFF_LOGOUT_STAMP, stamp, 6);
}

void build_abort(const char* lt, const char* ap) {
    clear_cmd(21);
    put_i32(0, GPA_CMD_ABORT);
    put_text(GPA_OFF_LT, lt, 9);
    put_text(GPA_OFF_ABORT_AP, ap, 8);
}

void prepare_login(const slo_lt_s* lt, const char* seq) {
    clear_cmd(82);
    put_text(GPA_OFF_LT, lt->name, 9);
    std::memcpy(cmd_data() + GPA_OFF_LOGIN_SEQ, seq, 4);
    put_i16(GPA_OFF_LOGIN_WHL, lt->whitelist);
    put_i16(GPA_OFF_LOGIN_KERNEL, lt->kernel);
    put_i16(GPA_OFF_LOGIN_ICC, lt->icc_set);
}

void prepare_select(const slo_lt_s* lt, const char* seq) {
    clear_cmd(270);
    put_text(GPA_OFF_LT, lt->name, 9);
    std::memcpy(cmd_data() + GPA_OFF_SELECT_SEQ, seq, 4);
    std::memcpy(cmd_data() + GPA_OFF_SELECT_STATE, lt->select_state, 3);
    std::memcpy(cmd_data() + GPA_OFF_SELECT_DELIVERY, lt->delivery, 181);
    put_i16(GPA_OFF_SELECT_WHL, lt->whitelist);
    put_i16(GPA_OFF_SELECT_KERNEL, lt->kernel);
    put_i16(GPA_OFF_SELECT_ICC, lt->icc_set);
}

void finish_login() {
    put_i32(0, GPA_CMD_LOGIN);
    put_i16(25, 10);
}

void finish_select() {
    put_i32(0, GPA_CMD_SELECT);
    put_text(GPA_OFF_SELECT_AP, "FIN", 3);
    put_i32(GPA_OFF_SELECT_WINDOW, 10);
}

void put_paper_keys(int16_t kind, const char* seq, const char* rand, const char* resp) {
    const bool login = kind == DLG_LOGIN;
    std::memcpy(cmd_data() + (login ? GPA_OFF_LOGIN_SEQ : GPA_OFF_SELECT_SEQ), seq, 4);
    std::memcpy(cmd_data() + (login ? GPA_OFF_LOGIN_RAND : GPA_OFF_SELECT_RAND), rand, 4);
    std::memcpy(cmd_data() + (login ? GPA_OFF_LOGIN_RESP : GPA_OFF_SELECT_RESP), resp, 4);
}

void put_session_key(int16_t kind, const unsigned char* key) {
    const bool login = kind == DLG_LOGIN;
    std::memcpy(cmd_data() + (login ? GPA_OFF_LOGIN_KEY : GPA_OFF_SELECT_KEY), key, 16);
    char hex[40] = {};
    short written = 0;
    trans_to_rdr(key, 16, hex, &written);
    std::memcpy(cmd_data() + (login ? 27 : 216), hex, 32);
}

namespace {

// A key field as a trace shows it: masked once set.
std::string masked(const char* field) {
    bool set = false;
    for (int i = 0; i < 4; ++i) set = set || field[i] != 0;
    return set ? "****" : "";
}

int16_t i16At(int offset) {
    int16_t v = 0;
    std::memcpy(&v, cmd_data() + offset, 2);
    return v;
}

}  // namespace

std::string login_trace_text() {
    char text[256];
    std::snprintf(text, sizeof text,
                  "LOGIN initiated\n(LT:%9.9s, LSN:%4.4s, rand:%4.4s, resp:%4.4s, whl:%d, kernel:%d, icc-set:%d)",
                  cmd_data() + GPA_OFF_LT, cmd_data() + GPA_OFF_LOGIN_SEQ,
                  masked(cmd_data() + GPA_OFF_LOGIN_RAND).c_str(), masked(cmd_data() + GPA_OFF_LOGIN_RESP).c_str(),
                  i16At(GPA_OFF_LOGIN_WHL), i16At(GPA_OFF_LOGIN_KERNEL), i16At(GPA_OFF_LOGIN_ICC));
    return text;
}

std::string select_trace_text() {
    char delivery[182] = {};
    std::memcpy(delivery, cmd_data() + GPA_OFF_SELECT_DELIVERY, 180);
    char text[512];
    std::snprintf(text, sizeof text,
                  "SELECT initiated\n(LT:%9.9s, AP:%3.3s, SSN:%4.4s, rand:%4.4s, resp:%4.4s, sel_state:%3.3s,\n"
                  "delivery:%s,\nwhl:%d, kernel:%d, icc-set:%d)",
                  cmd_data() + GPA_OFF_LT, cmd_data() + GPA_OFF_SELECT_AP, cmd_data() + GPA_OFF_SELECT_SEQ,
                  masked(cmd_data() + GPA_OFF_SELECT_RAND).c_str(), masked(cmd_data() + GPA_OFF_SELECT_RESP).c_str(),
                  cmd_data() + GPA_OFF_SELECT_STATE, delivery, i16At(GPA_OFF_SELECT_WHL),
                  i16At(GPA_OFF_SELECT_KERNEL), i16At(GPA_OFF_SELECT_ICC));
    return text;
}

void key_transform(const unsigned char* in, unsigned char* out) { tpz_session_key_transform(in, out); }

int reader_key_result(int16_t sent, const resp00_s* reply, char* text) {
    const int rc = sent != 0 ? sent : get_error(reply, 0, text);
    return rc > 4 ? rc : 0;
}

// ---- list lines ------------------------------------------------------------------

std::string padded_state(const char* text) {
    char field[32];
    std::snprintf(field, sizeof field, "    %-17.17s", text);
    return field;
}

std::string state_text(const lttentry_s* e, int kind) {
    static const struct {
        int word;
        const char* lt;
        const char* ap;
    } order[] = {
        {0, "login pending", "select pending"},   {1, "login proceeding", "select proceeding"},
        {4, "logout proceeding", "quit proceeding"}, {3, "logout pending", "quit pending"},
        {5, "abort pending", "abort pending"},    {6, "abort proceeding", "abort proceeding"},
        {2, "logged in", "ap open"},
    };
    for (const auto& o : order)
        if (e->lsst[o.word] != 0) return padded_state(kind == 0 ? o.lt : o.ap);
    return padded_state(kind == 0 ? "logged out" : "ap closed");
}

namespace {

std::string sequenceField(const char* field) {
    bool empty = true;
    for (int i = 0; i < 6; ++i) empty = empty && (field[i] == 0 || field[i] == ' ');
    return empty ? "000000" : std::string(field, 6);
}

std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

}  // namespace

std::string format_lt_line(const lttentry_s* lt, const lttentry_s* ap) {
    char name[10] = {};
    std::memcpy(name, lt->lt_name, 9);
    for (char& c : name)
        if (c == 0) c = ' ';
    name[9] = 0;
    return std::string(name) + state_text(lt, 0) + state_text(ap, 1) + "    " + sequenceField(ap->last_isn) + "    " +
           sequenceField(ap->last_osn);
}

std::string reset_line(const std::string& line) {
    std::string l = line;
    l.resize(71, ' ');
    return l.substr(0, 9) + padded_state("logged out") + padded_state("ap closed") + l.substr(51);
}

std::string line_lt_state(const std::string& line) { return line.size() < 30 ? "" : trimmed(line.substr(9, 21)); }
std::string line_ap_state(const std::string& line) { return line.size() < 51 ? "" : trimmed(line.substr(30, 21)); }

MenuState menu_state_for(const std::string& l, const std::string& a) {
    auto begins = [](const std::string& s, const char* p) { return s.rfind(p, 0) == 0; };
    MenuState m{};
    m.abortLt = l != "logged out" && !begins(l, "abort p");
    m.abortAp = a != "ap closed" && !begins(a, "abort p");
    m.login = l == "logged out";
    m.quit = a != "ap closed" && !begins(a, "quit p") && !begins(a, "abort p");
    m.logout = l != "logged out" && !begins(l, "logout p") && !begins(l, "abort p");
    m.select = m.logout && a != "ap open" && !begins(a, "select p");
    return m;
}

int wait_answer(const std::function<int()>& read, const std::function<void(std::chrono::milliseconds)>& pause,
                const std::function<std::chrono::steady_clock::time_point()>& now) {
    using namespace std::chrono;
    for (int i = 0; i < 60; ++i) {
        const auto start = now();
        if (read() == 0) return 0;
        const auto spent = duration_cast<milliseconds>(now() - start);
        if (spent < seconds(1)) pause(duration_cast<milliseconds>(seconds(1)) - spent);
    }
    return 4;
}
