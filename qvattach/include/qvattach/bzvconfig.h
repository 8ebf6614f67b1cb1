// BZVConfiguration_Control: the attachment's profile read and checked in both
// processes, the command-line overrides, the two libraries loaded by name, the
// logon in the parent and the configuration report; afterwards it answers the
// item queries of the links by item number.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qvattach/bzvkeywords.h"
#include "qvattach/bzvlog.h"
#include "qvattach/bzvoptions.h"
#include "qvattach/bzvos.h"
#include "qvattach/bzvsync.h"

// Row of the common section in the item calls.
constexpr int BZV_ROW_COMMON = 65535;
// "No such link" of the find calls.
constexpr int BZV_NO_LINK = 65534;

class BZVConfiguration_Control : public BZVOS {
public:
    // Reads and checks the profile of option F. Throws BZVQVIA_PrimException 14
    // (no logger) or BZVQVIA_Exception 4579 "Error loading configuration data."
    // or 4580 "ZIBOL Logon was canceled by user, QVIA terminates.". Fills option D
    // from LogLevel when it was not given.
    BZVConfiguration_Control(BzvOptionParser& options, int processType, unsigned long parentPid);
    ~BZVConfiguration_Control() override;
    BZVConfiguration_Control(const BZVConfiguration_Control&) = delete;
    BZVConfiguration_Control& operator=(const BZVConfiguration_Control&) = delete;

    // Items: row BZV_ROW_COMMON for the common items, else the link index.
    std::string text(int row, int item) const;
    long number(int row, int item) const;
    std::string sendQueueText(int link, int queue, int item) const;
    long sendQueueNumber(int link, int queue, int item) const;
    // 0, or the message number of the misuse.
    int set(int row, int item, const std::string& value, bool replaceIsError);
    bool isY(int row, int item) const;
    int links() const { return static_cast<int>(links_.size()); }
    int sendQueues() const { return allSendQueues_; }
    // Link index of a name (without regard to case), or 65534.
    int findLink(const std::string& name) const;
    // Index of a send queue of a link, or -1.
    int findSendQueue(int link, const std::string& name) const;
    // The link whose queue items hold name, or 65534 (65535: a common item).
    int findQueue(const std::string& name) const;
    // Writes the configuration report through the logger.
    void report();
    const std::string& profile() const { return profile_; }
    BzvMultiSema* semaphores() { return semaphores_.get(); }
    BzvLogClient& logger() { return *logger_; }

    static void CreateDefCfgFilename(char* buffer, int size);

    struct SendQueue {
        std::string name, semaphore;
        long priority = 0, report = 0, fields = 511;
    };
    struct Link {
        std::string text[8];  // items 18 to 25
        long number[7] = {};  // items 26 to 32
        std::vector<SendQueue> sendQueues;
        bool lkNameSet = false;
    };

private:
    void misuse(int number, int row, int item) const;
    void log(int flags, int number, const std::string& kind, const std::string& section, const std::string& key,
             const std::string& value);
    bool readSections(const class BzvIniFile& ini);
    bool readCommon(const class BzvIniFile& ini);
    bool readLink(const class BzvIniFile& ini, size_t link, bool parse);
    bool checkLinks();
    bool loadLibraries();
    void overrides(BzvOptionParser& options);
    void logon();

    int processType_;
    unsigned long parentPid_;
    std::unique_ptr<BzvLogClient> logger_;
    std::string profile_;
    std::string common_[12];
    long commonNumber_[6] = {};  // items 12 to 17
    std::vector<Link> links_;
    std::vector<size_t> linkSection_;  // section index of each link
    int allSendQueues_ = 0;
    std::unique_ptr<BzvMultiSema> semaphores_;
};

// The no-password marker: eight bytes 0xFF.
extern const std::string BZV_NO_PASSWORD;
