// QRXTrapHandler: the process-wide handler of fatal faults. Every program that
// crashes appends one report (time, exception, process and thread, fault address
// with registers, call stack, active functions) to the shared trap file.
#pragma once

// Installs the handlers of SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT (on an
// alternate stack for the installing thread, so that a stack overflow is
// reported too) and remembers the actions they replace. The report goes to
// $QRX_LOG_DIR/<name>, else to <temp>/qrxtrap-<uid>/<name> (a private directory),
// under the named lock <path with each "/" turned into "_">, in one write(2) on an
// O_APPEND descriptor. After the report the replaced action runs: a replaced
// handler is called with the same signal, the default action ends the process
// with the signal.
//
// Report layout (each line ends with CR LF; 64-bit values as 16 hex digits):
//   //=====================================================
//   Exception at Date/Time: dd.mm.yy/hh:mm:ss
//   Exception code: C0000005 ACCESS_VIOLATION
//   PID/TID: <pid>/<tid>
//   Fault address:  <rip> <segment>:<offset> <module path>     (only when the
//                                                        instruction lies in a module,
//   <empty line>Registers:                                 and so the lines below)
//   RAX: RBX: RCX: RDX: RSI: RDI: R8: ... R15:  (one a line)
//   CS:RIP:<cs>:<rip>
//   SS:RSP:<ss>:<rsp>  RBP:<rbp>
//   DS:<ds>  ES:<es>  FS:<fs>  GS:<gs>
//   Flags:<eflags, 8 digits>
//   <empty line>Call stack:
//   Address           Frame             Logical addr  Module
//   <code address>  <frame (CFA)>  <segment 4 digits>:<offset 8 digits> <module>
//   ...the active functions, when libfnctrace.so is installed...
//   //=====================================================
// The logical address of a code address is its loadable ELF segment (PT_LOAD,
// counted from 1) and the offset from that segment's start; 0000:00000000 and an
// empty module when it lies in no module.
//
// Signals and the exception codes they are reported with:
//   SIGSEGV            C0000005 ACCESS_VIOLATION (C00000FD STACK_OVERFLOW when the
//                      faulting address lies within 64 KiB of the stack pointer)
//   SIGBUS             C0000006 IN_PAGE_ERROR for a mapped object beyond its end or an
//                      I/O error, 80000002 DATATYPE_MISALIGNMENT for BUS_ADRALN,
//                      else C0000005 ACCESS_VIOLATION
//   SIGFPE             C0000094 INT_DIVIDE_BY_ZERO, C0000095 INT_OVERFLOW,
//                      C000008E FLT_DIVIDE_BY_ZERO, C0000091 FLT_OVERFLOW,
//                      C0000093 FLT_UNDERFLOW, C000008F FLT_INEXACT_RESULT,
//                      C0000090 FLT_INVALID_OPERATION, C000008C ARRAY_BOUNDS_EXCEEDED
//                      (by si_code; others as INT_DIVIDE_BY_ZERO)
//   SIGILL             C0000096 PRIV_INSTRUCTION for a privileged opcode or register,
//                      else C000001D ILLEGAL_INSTRUCTION
//   SIGABRT            40000015 with the system's text of the signal ("Aborted")
class QRXTrapHandler {
public:
    // Same as QRXTrapHandler("").
    QRXTrapHandler();
    // Installs the handlers (once per process; a later construction only replaces
    // the file name). An empty or null name means "qrxtrap.log".
    explicit QRXTrapHandler(const char* name);
    // Does nothing: the handlers stay installed for the life of the process.
    ~QRXTrapHandler();

    QRXTrapHandler(const QRXTrapHandler&) = delete;
    QRXTrapHandler& operator=(const QRXTrapHandler&) = delete;
};

// The entry of libfnctrace.so that writes the process's active functions into an
// open file descriptor; looked up by this name when the handler is installed.
extern "C" typedef void QRXDumpTraceStackToTrapFileFn(int fd);
