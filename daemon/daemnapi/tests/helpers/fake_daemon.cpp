// A stand-in daemon for the tests of the daemon API: creates the instance's
// command and reply queues, prints one line per command read, and answers by a
// script. Usage: fake_daemon <script file>
//
// Script lines ("#" starts a comment):
//   on <COMMAND> [<query id>]   a rule for the next such command, used once
//     reply [rc=N] [num=N] [counter=same|N|-N|+N] [pid=N] [repeat=N] [text=rest of line]
//     console <text>            a console line (usRc 1999, counter 0, lPid 0)
//     status [state=N] [text=rest of line]
//     sleep <ms>
//     none                      no reply
//     quit                      end the daemon (its queues go with it)
//   query <id> num=N | text=... the standing answer of a query
//   quiet <COMMAND>             no line for this command
// A command no rule matches: QUERY is answered from the query answers (4
// "IDLE", 8 $QRX_LOG_DIR, 12 0, 16 the group), any other waited command with
// rc 0, unwaited ones not at all. The queues get the group in $FAKE_DAEMON_GROUP
// (default "zibolsys"). Records longer than a QrxdMsg are dropped by
// ReadMsgPipe, which logs them on standard output.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "daemnapi/daemnapi.h"
#include "daemnapi/logfile.h"

namespace {

struct Action {
    std::string kind;
    std::map<std::string, std::string> args;
    std::string text;
};

struct Rule {
    int command = 0;
    int queryId = -1;
    std::vector<Action> actions;
    bool used = false;
};

struct Answer {
    bool isNumber = false;
    int number = 0;
    std::string text;
};

std::vector<Rule> rules;
std::map<int, Answer> queries;
std::set<int> quiet;

int commandCode(const std::string& name) {
    for (int code = 1; code <= 27; ++code)
        if (name == GetCmdString(static_cast<unsigned short>(code))) return code;
    return 0;
}

// "k=v k=v text=rest": the pairs before text=, and the text.
void parseArgs(const std::string& rest, Action& action) {
    size_t textAt = rest.find("text=");
    std::string head = textAt == std::string::npos ? rest : rest.substr(0, textAt);
    if (textAt != std::string::npos) action.text = rest.substr(textAt + 5);
    std::istringstream words(head);
    std::string word;
    while (words >> word) {
        size_t eq = word.find('=');
        if (eq != std::string::npos) action.args[word.substr(0, eq)] = word.substr(eq + 1);
    }
}

bool loadScript(const char* path) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        line = line.substr(start);
        std::string keyword = line.substr(0, line.find(' '));
        std::string rest = line.size() > keyword.size() ? line.substr(keyword.size() + 1) : "";
        if (keyword == "on") {
            Rule rule;
            std::istringstream words(rest);
            std::string name;
            words >> name;
            rule.command = commandCode(name);
            int id;
            if (words >> id) rule.queryId = id;
            rules.push_back(rule);
        } else if (keyword == "query") {
            Action parsed;
            std::istringstream words(rest);
            int id = 0;
            words >> id;
            std::string after;
            std::getline(words, after);
            parseArgs(after, parsed);
            Answer answer;
            if (parsed.args.count("num")) {
                answer.isNumber = true;
                answer.number = std::atoi(parsed.args["num"].c_str());
            }
            answer.text = parsed.text;
            queries[id] = answer;
        } else if (keyword == "quiet") {
            quiet.insert(commandCode(rest));
        } else if (!rules.empty()) {
            Action action;
            action.kind = keyword;
            if (keyword == "console" || keyword == "sleep")
                action.text = rest;
            else
                parseArgs(rest, action);
            rules.back().actions.push_back(action);
        }
    }
    return true;
}

std::string field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

void printCommand(const QrxdMsg& m) {
    if (quiet.count(m.usCommand)) return;
    std::printf("CMD %s counter=%u sync=%u type=%d pid=%d sender=%s name=%s alias=%s appendix=%s target=%s "
                "arg=%d args=%s value=%d flag=%d regflags=%u qid=%u signal=%d\n",
                GetCmdString(m.usCommand), m.usMsgCounter, m.usSync, m.lMsgType, m.lPid,
                QrxdSenderValid(m) ? "ok" : "bad", field(m.szProcessName, sizeof m.szProcessName).c_str(),
                field(m.szAlias, sizeof m.szAlias).c_str(), field(m.szAppendix, sizeof m.szAppendix).c_str(),
                field(m.szTargetName, sizeof m.szTargetName).c_str(), m.lArg, field(m.szArgs, sizeof m.szArgs).c_str(),
                m.sArgValue, m.sFlagValue, m.usRegFlags, m.usQueryId, m.iSignal);
    std::fflush(stdout);
}

QRXOSMessageQueue replyQueue;

void send(void* record) {
    long rc = WriteMsgPipe(static_cast<Mesg*>(record), replyQueue);
    if (rc != 0) {
        std::printf("REPLY-FAILED rc=%ld\n", rc);
        std::fflush(stdout);
    }
}

uint16_t counterFor(const QrxdMsg& m, const std::string& how) {
    if (how.empty() || how == "same") return m.usMsgCounter;
    int value = std::atoi(how.c_str());
    if (how[0] == '-' || how[0] == '+') return static_cast<uint16_t>(m.usMsgCounter + value);
    return static_cast<uint16_t>(value);
}

void reply(const QrxdMsg& m, uint16_t rc, int number, const std::string& text, uint16_t counter, int32_t pid) {
    QrxdReply r;
    std::memset(&r, 0, sizeof r);
    r.lMsgType = m.lPid;
    r.lLength = QRXD_REPLY_LENGTH;
    r.usMsgCounter = counter;
    r.usRc = rc;
    r.iNumber = number;
    std::strncpy(r.szReturnString, text.c_str(), sizeof r.szReturnString - 1);
    r.lPid = pid;
    send(&r);
}

void defaultAnswer(const QrxdMsg& m) {
    if (!m.usSync) return;
    if (m.usCommand != QRXD_CMD_QUERY) {
        reply(m, 0, 0, "", m.usMsgCounter, 0);
        return;
    }
    auto it = queries.find(m.usQueryId);
    if (it == queries.end()) {
        reply(m, 0, 0, "", m.usMsgCounter, 0);
        return;
    }
    reply(m, 0, it->second.number, it->second.text, m.usMsgCounter, 0);
}

// Runs the actions of a rule; false when the daemon is to end.
bool runActions(const QrxdMsg& m, const Rule& rule) {
    for (const Action& a : rule.actions) {
        auto arg = [&](const char* key, const char* fallback) {
            auto it = a.args.find(key);
            return it == a.args.end() ? std::string(fallback) : it->second;
        };
        if (a.kind == "reply") {
            int repeat = std::atoi(arg("repeat", "1").c_str());
            for (int i = 0; i < repeat; ++i)
                reply(m, static_cast<uint16_t>(std::atoi(arg("rc", "0").c_str())), std::atoi(arg("num", "0").c_str()),
                      a.text, counterFor(m, arg("counter", "same")), std::atoi(arg("pid", "0").c_str()));
        } else if (a.kind == "console") {
            QrxdReply r;
            std::memset(&r, 0, sizeof r);
            r.lMsgType = m.lPid;
            r.lLength = QRXD_REPLY_LENGTH;
            r.usRc = QRXD_RC_CONSOLE_LINE;
            std::memcpy(r.szReturnString, a.text.data(), std::min(a.text.size(), sizeof r.szReturnString));
            send(&r);
        } else if (a.kind == "status") {
            static QrxdStatusReply s;
            std::memset(&s, 0, sizeof s);
            s.lMsgType = m.lPid;
            s.lLength = QRXD_STATUS_LENGTH;
            s.usMsgCounter = counterFor(m, arg("counter", "same"));
            std::strncpy(s.szStatus, a.text.c_str(), sizeof s.szStatus - 1);
            s.usState = static_cast<uint16_t>(std::atoi(arg("state", "1").c_str()));
            send(&s);
        } else if (a.kind == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(a.text.empty() ? "0" : a.text.c_str())));
        } else if (a.kind == "quit") {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !loadScript(argv[1])) {
        std::fprintf(stderr, "usage: fake_daemon <script>\n");
        return 2;
    }
    const char* group = std::getenv("FAKE_DAEMON_GROUP");
    if (!group || !*group) group = "zibolsys";
    const char* logDir = std::getenv("QRX_LOG_DIR");
    queries.emplace(QRXD_QU_STATE, Answer{false, 0, "IDLE"});
    queries.emplace(QRXD_QU_LOG_DIRECTORY, Answer{false, 0, logDir ? logDir : ""});
    queries.emplace(QRXD_QU_LOGLEVEL, Answer{true, 0, ""});
    queries.emplace(QRXD_QU_USERGROUP, Answer{false, 0, group});

    const char* ipc = std::getenv("QRXD_IPC_DIR");
    std::string prefix = ipc ? ipc : "";
    QRXOSMessageQueue cmdQueue;
    long rc = cmdQueue.msgget((prefix + "/" QRXD_CMD_QUEUE_NAME).c_str(), MSGQ_IPC_CREAT | MSGQ_IPC_EXCL, group);
    if (rc == 0)
        rc = replyQueue.msgget((prefix + "/" QRXD_REPLY_QUEUE_NAME).c_str(), MSGQ_IPC_CREAT | MSGQ_IPC_EXCL, group);
    if (rc != 0) {
        std::printf("CREATE-FAILED rc=%ld\n", rc);
        return 1;
    }
    hLogFile = stdout;  // ReadMsgPipe's notes on dropped records
    std::printf("READY pid=%d\n", static_cast<int>(getpid()));
    std::fflush(stdout);

    QrxdMsg m;
    while (true) {
        std::memset(&m, 0, sizeof m);
        m.lLength = QRXD_MSG_LENGTH;
        long read = ReadMsgPipe(reinterpret_cast<Mesg*>(&m), cmdQueue, QRXD_READ_WAIT, QRXD_READ_ANY_TYPE, 30000);
        if (read == MSGQ_RCV_TIMEOUT) return 0;  // nobody talks to us any more
        if (read != 0) {
            std::printf("READ-FAILED rc=%ld\n", read);
            return 1;
        }
        printCommand(m);
        Rule* rule = nullptr;
        for (Rule& r : rules) {
            if (r.used || r.command != m.usCommand) continue;
            if (r.queryId >= 0 && r.queryId != m.usQueryId) continue;
            rule = &r;
            break;
        }
        if (!rule) {
            defaultAnswer(m);
            continue;
        }
        rule->used = true;
        if (!runActions(m, *rule)) {
            std::printf("QUIT\n");
            std::fflush(stdout);
            return 0;
        }
    }
}
