// The workstation and domain id of the instance, from the first field of the
// system data record, as a probe process reads them from the control tables
// that this test process loaded.
#include "daemnapi/daemnapi.h"
#include "probe.h"

using namespace qtest;

namespace {

class DomainId : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        daemon = startDaemon();
        ASSERT_EQ(QRXDOpen(), 0);
    }
    std::string domainOf(const std::string& name, uint16_t level = 4) {
        loadTables(name, level);
        Probe probe;
        EXPECT_EQ(probe.run("open"), "open rc=0");
        std::string answer = probe.run("domain");
        EXPECT_TRUE(probe.quit());
        BTDetachShrSeg();
        return answer;
    }
    zibol::test::Child daemon;
};

TEST_F(DomainId, NameIsCutOrPaddedWithXToEightCharacters) {
    const struct {
        std::string name, answer;
    } cases[] = {
        {"AB", "domain rc=0 workstation=AB domain=ABXXXXXX"},
        {"ABC", "domain rc=0 workstation=ABC domain=ABCXXXXX"},
        {"ABCDEFGH", "domain rc=0 workstation=ABCDEFGH domain=ABCDEFGH"},
        // The name field holds nine bytes: a longer name is cut like one of nine.
        {"ABCDEFGHIJ", "domain rc=0 workstation=ABCDEFGH domain=ABCDEFGH"},
        {"", "domain rc=0 workstation= domain=XXXXXXXX"},
    };
    for (const auto& c : cases) EXPECT_EQ(domainOf(c.name), c.answer) << c.name;
    EXPECT_NE(qmgtTrace(inst).find("Domain: ABXXXXXX, Workstation: AB"), std::string::npos) << qmgtTrace(inst);
}

TEST_F(DomainId, TheTraceIsAProgressEntryOfLevelTwo) {
    EXPECT_EQ(domainOf("LEVEL1", 1), "domain rc=0 workstation=LEVEL1 domain=LEVEL1XX");
    EXPECT_EQ(domainOf("LEVEL2", 2), "domain rc=0 workstation=LEVEL2 domain=LEVEL2XX");
    const std::string trace = qmgtTrace(inst);
    EXPECT_EQ(trace.find("Domain: LEVEL1XX"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Domain: LEVEL2XX, Workstation: LEVEL2"), std::string::npos) << trace;
}

TEST_F(DomainId, WithoutControlTablesTheReadFails) {
    Probe probe;
    EXPECT_EQ(probe.run("open"), "open rc=0");
    EXPECT_EQ(probe.run("domain"), "domain rc=12 workstation= domain=");
    EXPECT_TRUE(probe.quit());
    EXPECT_NE(qmgtTrace(inst).find("could not access SYSDATA"), std::string::npos) << qmgtTrace(inst);
}

}  // namespace
