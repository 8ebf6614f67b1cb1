// readrapi: hands each card reader call to the remote client or to the local
// serial port, as the last init_cr chose. The first argument of the three later
// calls (callers pass the TCP port or 0) is not looked at.
#include "readrapi/readrapi.h"

#include "rdrclien/rdrclien.h"

namespace {
bool remoteMode = false;
}

short init_cr(const char* host, unsigned short tcp_port, unsigned short com_port, unsigned short line_speed,
              const unsigned char* line_params, char* error_text) {
    remoteMode = tcp_port != 0;
    if (remoteMode) return init_rcom(host, tcp_port, line_speed, line_params, error_text);
    return init_com(host, com_port, line_speed, line_params, 0, error_text);
}

short read_cr(unsigned short, unsigned short com_port, char* buffer, short* length, unsigned short attempts,
              char* error_text) {
    if (remoteMode) return read_rcom(buffer, reinterpret_cast<unsigned short*>(length), attempts, error_text);
    return read_com(buffer, length, attempts, com_port, 0, error_text);
}

short write_cr(unsigned short, unsigned short com_port, char* buffer, short* length, char* error_text) {
    if (remoteMode) return write_rcom(buffer, reinterpret_cast<unsigned short*>(length), error_text);
    return write_com(buffer, length, com_port, 0, error_text);
}

short close_cr(unsigned short, unsigned short com_port, char* error_text) {
    if (remoteMode) return close_rcom(error_text);
    return close_com(com_port, 0, error_text);
}
