// The printable rendering of a telex's control data: the header in two
// columns (the right one from column 45) and one dotted line per information
// field.
#include <algorithm>
#include <cstring>
#include <string>

#include "fnctrace/fnctrace.h"
#include "msgfrmts/ctldata.h"

namespace {

constexpr size_t kRightColumn = 44;
constexpr char kLeader[] = ".......................: ";  // 23 dots, colon, blank
constexpr size_t kLongestRendering = QRX_TLXPRINT_SIZE - 1;

class Lines {
public:
    Lines& add(const char* text) {
        line_ += text;
        return *this;
    }
    Lines& pad() {
        if (line_.size() < kRightColumn) line_.append(kRightColumn - line_.size(), ' ');
        return *this;
    }
    void end() {
        out_ += line_;
        out_ += "\r\n";
        line_.clear();
    }
    // The label written over the start of the dotted leader, then the value.
    void info(const char* label, const char* value) {
        std::string leader = kLeader;
        leader.replace(0, strlen(label), label);
        add(leader.c_str()).add(value).end();
    }
    const std::string& text() const { return out_; }

private:
    std::string line_, out_;
};

}  // namespace

void QRXTlxHeadPrint(const BUFTELEX* buffer, char* out) {
    QRXFuncTrace trace("ZUSYS", "QRXTlxHeadPrint", __FILE__, __LINE__);
    TELEX telex;
    QRXReadTelex16(&telex, buffer);
    const TXHEADER& h = telex.header;
    const TXINFO& i = telex.info;

    Lines l;
    l.add("From :").add(h.sender_addr0).pad().add("Date:").add(h.date).end();
    l.add("      ").add(h.sender_addr1).pad().add("Test:").add(h.testkey_cal).end();
    l.add("      ").add(h.sender_addr2).end();
    l.add("      ").add(h.sender_addr3).end();
    l.add(" ").end();
    l.add("To ID:").add(h.to_id).pad().add("TX1 :").add(h.dial_up1).end();
    l.add("To   :").add(h.receiver_addr0).pad().add("AB1 :").add(h.answ_back1).end();
    l.add("      ").add(h.receiver_addr1).pad().add("TX2 :").add(h.dial_up2).end();
    l.add("      ").add(h.receiver_addr2).pad().add("AB2 :").add(h.answ_back2).end();
    l.add("      ").add(h.receiver_addr3).end();
    l.add(" ").end();
    l.pad().add("Line:").add(h.line).end();
    l.add("Ref  :").add(h.ref_text).pad().add("Type:").add(h.type).add(" Time/Date:").add(h.timed_time).add("/");
    l.add(h.timed_date).end();
    l.add("Note :").add(h.note).end();
    l.add("Telex Information:").end();
    l.info("Type of Acknowledgement", i.ack_type);
    l.info("Type", i.info_type);
    l.info("Report Sequence Number", i.report_seq_no);
    l.info("Dial-Up Number", i.dial_up_no);
    l.info("Received Answerback", i.rcv_answ_back);
    l.info("Transmission Start Time", i.trans_start_time);
    l.info("Transmission Duration", i.trans_duration);
    l.info("Reason Code", i.reason_code);
    l.info("Box used", i.box_used);
    l.info("Line used", i.line_used);
    l.info("Box Termination Code", i.box_term_code);
    l.info("Exceptions", i.exceptions);
    l.info("Possible in Duplic ?", i.poss_dup);
    l.info("Application Document No", i.appl_doc_no);

    // Every field is bounded by its width, so the full rendering is exactly the
    // longest one; the cut only guards the caller's buffer.
    size_t n = std::min(l.text().size(), kLongestRendering);
    memcpy(out, l.text().data(), n);
    out[n] = '\0';
}
