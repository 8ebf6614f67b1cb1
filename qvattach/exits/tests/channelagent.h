// A channel agent as far as an exit sees one: it loads an exit library by path,
// builds the channel exit parameters, the channel definition and an agent buffer
// of a transmission header, a descriptor and message data (or a segment), calls
// the exit the way a sender, receiver or connection channel does, and keeps the
// exit buffer between calls as the exit expects.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "vexline/qv.h"

namespace qvexit {

inline std::string libraryPath(const std::string& name) {
    const char* root = std::getenv("QRX_PATH");
    return std::string(root ? root : ".") + "/lib/" + name + ".so";
}

// One exit entry of a loaded library.
class ExitLibrary {
public:
    explicit ExitLibrary(const std::string& name) : handle_(dlopen(libraryPath(name).c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~ExitLibrary() {
        if (handle_) dlclose(handle_);
    }
    ExitLibrary(const ExitLibrary&) = delete;
    ExitLibrary& operator=(const ExitLibrary&) = delete;
    QVCHANNELEXIT* entry(const char* name) const {
        return handle_ ? reinterpret_cast<QVCHANNELEXIT*>(dlsym(handle_, name)) : nullptr;
    }

private:
    void* handle_;
};

inline void blankCopy(char* field, size_t size, std::string_view text) {
    std::memset(field, ' ', size);
    std::memcpy(field, text.data(), text.size() < size ? text.size() : size);
}

class ChannelAgent {
public:
    ChannelAgent(QVCHANNELEXIT* exit, QVLONG channelType, std::string_view userData = "", QVLONG exitId = QVXT_CHANNEL_MSG_EXIT)
        : exit_(exit) {
        blankCopy(cd.ChannelName, sizeof cd.ChannelName, "TO.PARTNER");
        cd.ChannelType = channelType;
        blankCopy(cd.MsgUserData, sizeof cd.MsgUserData, userData);
        cxp.ExitId = exitId;
    }
    ~ChannelAgent() { std::free(exitBuffer); }
    ChannelAgent(const ChannelAgent&) = delete;
    ChannelAgent& operator=(const ChannelAgent&) = delete;

    QVCXP cxp;
    QVCD cd;
    QVMD md;
    QVLONG dataLength = 0;
    QVLONG agentBufferLength = 0;
    std::vector<unsigned char> buffer;
    QVLONG exitBufferLength = 0;
    void* exitBuffer = nullptr;

    // A message: the header with md, then data, in a buffer spare bytes larger.
    void message(std::string_view data, size_t spare = 64) {
        QVXQH xqh;
        blankCopy(xqh.RemoteQName, sizeof xqh.RemoteQName, "ZIBOL.RECEIVE");
        blankCopy(xqh.RemoteQMgrName, sizeof xqh.RemoteQMgrName, "QMREMOTE");
        std::memcpy(xqh.MsgDesc, &md, QVMD_V1_LENGTH);
        raw(reinterpret_cast<const char*>(&xqh), sizeof xqh, data, spare);
    }
    // A buffer of the given bytes as it stands (a segment, or anything).
    void raw(const char* head, size_t headLength, std::string_view data, size_t spare) {
        buffer.assign(headLength + data.size() + spare, 0xEE);
        std::memcpy(buffer.data(), head, headLength);
        std::memcpy(buffer.data() + headLength, data.data(), data.size());
        dataLength = static_cast<QVLONG>(headLength + data.size());
        agentBufferLength = static_cast<QVLONG>(buffer.size());
    }
    void segment(std::string_view bytes, size_t spare = 64) { raw(bytes.data(), bytes.size(), "", spare); }

    // Calls the exit as the agent does, with fresh responses.
    void call(QVLONG reason) {
        cxp.ExitReason = reason;
        cxp.ExitResponse = QVXCC_OK;
        cxp.ExitResponse2 = 0;
        cxp.Feedback = QVFB_NONE;
        exit_(&cxp, &cd, &dataLength, &agentBufferLength, buffer.data(), &exitBufferLength, &exitBuffer);
    }
    // What the exit left: the exit buffer when it said so, else the agent's.
    const unsigned char* result() const {
        return cxp.ExitResponse2 == QVXR2_USE_EXIT_BUFFER ? static_cast<const unsigned char*>(exitBuffer)
                                                          : buffer.data();
    }
    std::string data() const {
        return std::string(reinterpret_cast<const char*>(result()) + sizeof(QVXQH), dataLength - sizeof(QVXQH));
    }
    std::string segmentBytes() const { return std::string(reinterpret_cast<const char*>(result()), dataLength); }
    QVMD resultMd() const {
        QVMD out;
        std::memcpy(static_cast<void*>(&out), result() + offsetof(QVXQH, MsgDesc), QVMD_V1_LENGTH);
        return out;
    }
    unsigned char mark() const { return result()[offsetof(QVXQH, MsgDesc) + offsetof(QVMD, ApplIdentityData) + 31]; }
    // Hands the result on as the agent of the other side receives it.
    void receiveFrom(const ChannelAgent& sender, size_t spare = 64) {
        raw(reinterpret_cast<const char*>(sender.result()), sender.dataLength, "", spare);
    }

private:
    QVCHANNELEXIT* exit_;
};

// Little-endian record chain: each record its 4-byte length, then its bytes.
inline std::string records(const std::vector<std::string>& bodies) {
    std::string out;
    for (const std::string& b : bodies) {
        const int32_t n = static_cast<int32_t>(b.size() + 4);
        out.append(reinterpret_cast<const char*>(&n), 4);
        out += b;
    }
    return out;
}

}  // namespace qvexit
