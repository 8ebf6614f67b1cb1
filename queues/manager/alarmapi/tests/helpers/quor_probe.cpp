// A process on the alarm command ring for the tests.
//   quor_probe read COUNT        creates the ring, prints READY, reads COUNT
//                                commands and checks that each writer's commands
//                                arrive once and in order; prints RESULT.
//   quor_probe write ID COUNT    attaches and queues COUNT QUEUE_PUT commands
//                                with data "ID:n"; prints RESULT.
// Names resolve in the process itself, as the daemon would resolve them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "../../../../../ctltables/ctltabls/tests/btdaemon.h"
#include "alarmapi/quor.h"

namespace {

int reader(int count) {
    quor_handle server{};
    quor_reason reason;
    if (create_q(&server, &reason) != 0) {
        std::printf("RESULT create %d %d\n", reason.code, reason.data2);
        return 1;
    }
    std::printf("READY\n");
    std::fflush(stdout);
    std::map<std::string, long> next;
    std::string problems;
    for (int i = 0; i < count; ++i) {
        quor_command c;
        if (read_q(&server, &c, 1, &reason) != 0) {
            std::printf("RESULT read %d %d after %d\n", reason.code, reason.data2, i);
            return 1;
        }
        std::string data(c.u.queue_put.data, strnlen(c.u.queue_put.data, sizeof c.u.queue_put.data));
        size_t colon = data.find(':');
        std::string writer = data.substr(0, colon);
        long seq = colon == std::string::npos ? -1 : std::atol(data.c_str() + colon + 1);
        if (c.command != QUOR_QUEUE_PUT || seq != next[writer]) problems += " " + data;
        next[writer] = seq + 1;
    }
    std::printf("RESULT %s", problems.empty() ? "ok" : ("out of order:" + problems.substr(0, 200)).c_str());
    for (const auto& [writer, n] : next) std::printf(" %s=%ld", writer.c_str(), n);
    std::printf("\n");
    close_q(&server, &reason);
    return 0;
}

int writer(const char* id, int count) {
    quor_command c;
    quor_reason reason;
    quor_attach(&c);
    if (quor(&c, &reason) != 0) {
        std::printf("RESULT attach %d %d\n", reason.code, reason.data2);
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        std::string data = std::string(id) + ":" + std::to_string(i);
        quor_queue_put(&c, "", "QUEUE", data.c_str());
        if (quor(&c, &reason) != 0) {
            std::printf("RESULT put %d %d %d at %d\n", reason.code, reason.data1, reason.data2, i);
            return 1;
        }
    }
    quor_detach(&c);
    std::printf("RESULT ok %d\n", quor(&c, &reason));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bttest::installSelfDaemon();
    query_or_set_mode(QUOR_TRACE_OFF);
    if (argc == 3 && std::strcmp(argv[1], "read") == 0) return reader(std::atoi(argv[2]));
    if (argc == 4 && std::strcmp(argv[1], "write") == 0) return writer(argv[2], std::atoi(argv[3]));
    std::fprintf(stderr, "usage: quor_probe read COUNT | write ID COUNT\n");
    return 2;
}
