// An unnamed inheritable event: a child started with its descriptor's number
// opens the same event, sees what the parent set and is woken by it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "kobj/kobj.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"

using zibol::test::Child;
using zibol::test::helperPath;

TEST(KobjInheritable, ChildSeesTheParentsEventAndIsWokenByIt) {
    kobj::Event e;
    ASSERT_EQ(e.createInheritable(), kobj::Rc::Ok);
    const int fd = e.inheritableFd();
    ASSERT_GE(fd, 0);
    {
        // Set before the child starts: it shows signalled and stays so.
        ASSERT_EQ(e.signal(), kobj::Rc::Ok);
        Child child(helperPath("kobj_inheritchild"), {std::to_string(fd)});
        ASSERT_TRUE(child.waitForOutput("AFTERWAIT", std::chrono::seconds(30)));
        const std::string out = child.output();
        EXPECT_NE(out.find("SIGNALLED\n"), std::string::npos) << out;
        EXPECT_NE(out.find("AFTERWAIT SIGNALLED"), std::string::npos) << out;
    }
    {
        // Clear at the start: the child waits until the parent sets it.
        ASSERT_EQ(e.reset(), kobj::Rc::Ok);
        Child child(helperPath("kobj_inheritchild"), {std::to_string(fd)});
        ASSERT_TRUE(child.waitForOutput("CLEAR", std::chrono::seconds(30)));
        ASSERT_EQ(e.signal(), kobj::Rc::Ok);
        ASSERT_TRUE(child.waitForOutput("AFTERWAIT SIGNALLED", std::chrono::seconds(30)));
    }
    // A descriptor that is not an inheritable event is refused.
    kobj::Event other;
    EXPECT_EQ(other.openInherited(0), kobj::Rc::NotFound);
    EXPECT_EQ(other.openInherited(-1), kobj::Rc::NotFound);
}
