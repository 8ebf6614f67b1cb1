// The performance trace. Seconds come from the time of day; processor ticks from
// clock(), scaled to milliseconds so that figures keep the scale of 1000 ticks per
// second (POSIX clock() counts microseconds and would wrap a 32-bit field after 36
// minutes of CPU time).
#include "osfacet/perftrace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <streambuf>

namespace {

std::mutex prefixLock;
std::string globalPrefix;
bool globalPrefixSet = false;

int32_t secondsNow() { return static_cast<int32_t>(time(nullptr)); }

int32_t ticksNow() {
    clock_t c = clock();
    return static_cast<int32_t>(static_cast<long long>(c) * 1000 / CLOCKS_PER_SEC);
}

// An unbuffered output buffer on a file descriptor; closes it only when it owns it.
class FdOutBuf : public std::streambuf {
public:
    FdOutBuf(int fd, bool owns) : fd_(fd), owns_(owns) {}
    ~FdOutBuf() override {
        if (owns_ && fd_ >= 0) close(fd_);
    }

protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        char c = traits_type::to_char_type(ch);
        return writeAll(&c, 1) ? ch : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        return writeAll(s, static_cast<size_t>(n)) ? n : 0;
    }

private:
    bool writeAll(const char* s, size_t n) {
        while (n > 0) {
            ssize_t w = write(fd_, s, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            s += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }
    int fd_;
    bool owns_;
};

}  // namespace

void QRXNPerfTrace::SetGlobalEntryPrefix(const char* prefix) {
    std::lock_guard<std::mutex> g(prefixLock);
    globalPrefix = prefix ? prefix : "";
    globalPrefixSet = prefix != nullptr;
}

QRXNPerfTrace::QRXNPerfTrace() { init(MODE_SECONDS, STATE_READY, 0, nullptr); }

QRXNPerfTrace::QRXNPerfTrace(FILE* file, int mode, int startNow, const char* text) {
    file_ = file;
    init(mode, file ? STATE_READY : STATE_NO_DESTINATION, startNow, text);
}

QRXNPerfTrace::QRXNPerfTrace(int fileDescriptor, int mode, int startNow, const char* text) {
    if (fileDescriptor != 0 && fcntl(fileDescriptor, F_GETFD) != -1) {
        ownBuf_ = std::make_unique<FdOutBuf>(fileDescriptor, false);
        ownStream_ = std::make_unique<std::ostream>(ownBuf_.get());
        stream_ = ownStream_.get();
    }
    init(mode, fileDescriptor != 0 ? STATE_READY : STATE_NO_DESTINATION, startNow, text);
}

QRXNPerfTrace::QRXNPerfTrace(std::ofstream& stream, int mode, int startNow, const char* text) {
    bool usable = !stream.fail() && !stream.bad();
    if (usable) stream_ = &stream;
    init(mode, usable ? STATE_READY : STATE_NO_DESTINATION, startNow, text);
}

QRXNPerfTrace::QRXNPerfTrace(const char* fileName, int mode, int startNow, const char* text) {
    bool named = fileName && *fileName;
    if (named) {
        // Appending to an existing file only: no O_CREAT.
        int fd = open(fileName, O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd >= 0) {
            ownBuf_ = std::make_unique<FdOutBuf>(fd, true);
            ownStream_ = std::make_unique<std::ostream>(ownBuf_.get());
            stream_ = ownStream_.get();
        }
    }
    init(mode, named ? STATE_READY : STATE_NO_DESTINATION, startNow, text);
}

QRXNPerfTrace::~QRXNPerfTrace() {
    if (state_ == STATE_RUNNING) EndTrace();
    if (stream_) stream_->flush();
}

void QRXNPerfTrace::init(int mode, int state, int startNow, const char* text) {
    {
        std::lock_guard<std::mutex> g(prefixLock);
        prefix_ = globalPrefixSet ? globalPrefix : "QRXNPerfTrace";
    }
    mode_ = mode;
    state_ = state;
    if (startNow == 1 && state_ == STATE_READY) StrTrace(text);
}

void QRXNPerfTrace::StrTrace(const char* text) {
    if (state_ == STATE_ENDED) {
        state_ = STATE_READY;
        startTime_ = endTime_ = elapsedTime_ = 0;
        startTicks_ = endTicks_ = elapsedTicks_ = 0;
    }
    if (state_ != STATE_READY) return;
    text_ = text ? text : "";
    if (mode_ == MODE_SECONDS || mode_ == MODE_BOTH) startTime_ = secondsNow();
    if (mode_ == MODE_TICKS || mode_ == MODE_BOTH) startTicks_ = ticksNow();
    state_ = STATE_RUNNING;
}

void QRXNPerfTrace::EndTrace() {
    if (state_ == STATE_RUNNING) {
        if (mode_ == MODE_TICKS || mode_ == MODE_BOTH) {
            endTicks_ = ticksNow();
            elapsedTicks_ = endTicks_ - startTicks_;
        }
        if (mode_ == MODE_SECONDS || mode_ == MODE_BOTH) {
            endTime_ = secondsNow();
            elapsedTime_ = endTime_ - startTime_;
        }
        if (mode_ == MODE_TICKS || mode_ == MODE_BOTH) writeLine(" processor ticks", elapsedTicks_);
        if (mode_ == MODE_SECONDS || mode_ == MODE_BOTH) writeLine(" seconds", elapsedTime_);
        if (mode_ != MODE_SECONDS && mode_ != MODE_TICKS && mode_ != MODE_BOTH) elapsedTime_ = -1;
    }
    // An object without destination stays so.
    if (state_ != STATE_NO_DESTINATION) state_ = STATE_ENDED;
}

void QRXNPerfTrace::EndTrace(long* seconds) {
    EndTrace();
    if (seconds) *seconds = elapsedTime_;
}

void QRXNPerfTrace::writeLine(const char* unit, long value) {
    if (file_) {
        fprintf(file_, "\n%s: %s needed %ld%s\n", prefix_.c_str(), text_.c_str(), value, unit);
        fflush(file_);
    } else if (stream_) {
        *stream_ << "\n" << prefix_ << ": " << text_ << " needed " << value << unit << std::endl;
    }
}

void QRXNPerfTrace::GetResult(int mode, long* seconds) {
    if (mode == MODE_SECONDS && seconds) *seconds = elapsedTime_;
}

void QRXNPerfTrace::GetResultTick(int mode, long* ticks) {
    if (mode == MODE_TICKS && ticks) *ticks = elapsedTicks_;
}

void QRXNPerfTrace::GetResult(int mode, long* ticks, long* seconds) {
    if (mode != MODE_BOTH) return;
    if (ticks) *ticks = elapsedTicks_;
    if (seconds) *seconds = elapsedTime_;
}

char* QRXNPerfTrace::GetTraceEntryPrefix() { return prefix_.data(); }
