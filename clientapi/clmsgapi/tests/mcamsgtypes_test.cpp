// The parser of UFM's message-type text: the tree of well-formed texts, and
// no tree (9999) for malformed ones, whose reads stay inside the text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "clmsgapi/mcacodes.h"
#include "clmsgapi/mcalists.h"

namespace {

// The tree written back in the text form, which well-formed input round-trips to.
std::string render(const McaApplEntry* appl) {
    // Only types are parted by a blank; applications and categories follow each other directly.
    // Comparing the result with the input therefore checks names, nesting and order in one step.
    std::string out;
    for (; appl; appl = appl->next) {
        out += std::string(appl->name) + "(";
        for (const McaCategoryEntry* cat = appl->categories; cat; cat = cat->next) {
            out += std::string(cat->name) + "(";
            for (const McaTypeEntry* type = cat->types; type; type = type->next) {
                out += type->name;
                if (type->next) out += " ";
            }
            out += ")";
        }
        out += ")";
    }
    return out;
}

}  // namespace

TEST(McaMessageTypes, WellFormedTextsGiveTheirTree) {
    const char* texts[] = {
        "APPL1(CAT1(T1 T2)CAT2(T3))APPL2(CAT3(T4))",
        "APPL1(CAT1(T1 T2))",
        "APPL1(CAT1())",
        "ABCDEFGH(CATEGORY(TYPENAME T))",
    };
    for (const char* text : texts) {
        // A junk start value proves that the parser sets the root itself; if it did not, render
        // would follow address 1.
        McaApplEntry* root = reinterpret_cast<McaApplEntry*>(1);
        // The length here includes the terminating zero, which the parser has to take as the end
        // of the text. CountsOfTheExample passes the same kind of text without it. ASSERT rather
        // than EXPECT keeps a failed parse from reaching render.
        ASSERT_EQ(mcaParseMessageTypes(text, std::strlen(text) + 1, &root), MCA_RC_OK) << text;
        EXPECT_EQ(render(root), text);
        mcaFreeTypeTree(root);
    }
}

TEST(McaMessageTypes, CountsOfTheExample) {
    const char* text = "APPL1(CAT1(T1 T2)CAT2(T3))APPL2(CAT3(T4))";
    McaApplEntry* root = nullptr;
    ASSERT_EQ(mcaParseMessageTypes(text, std::strlen(text), &root), MCA_RC_OK);
    int appls = 0, cats = 0, types = 0;
    // The increments sit in the loop headers, so each counter moves together with its pointer and
    // an application without categories would still be counted.
    for (McaApplEntry* a = root; a; a = a->next, ++appls)
        for (McaCategoryEntry* c = a->categories; c; c = c->next, ++cats)
            for (McaTypeEntry* t = c->types; t; t = t->next) ++types;
    EXPECT_EQ(appls, 2);
    EXPECT_EQ(cats, 3);
    EXPECT_EQ(types, 4);
    // T4 hangs under the second application, which shows that CAT3 was not attached to APPL1.
    EXPECT_STREQ(root->next->categories->types->name, "T4");
    mcaFreeTypeTree(root);
}

TEST(McaMessageTypes, EmptyTextIsAnEmptyTree) {
    McaApplEntry* root = reinterpret_cast<McaApplEntry*>(1);
    EXPECT_EQ(mcaParseMessageTypes("", 0, &root), MCA_RC_OK);
    EXPECT_EQ(root, nullptr);
    // A null text is accepted as long as the length is 0, and freeing a null tree below is allowed
    // too.
    EXPECT_EQ(mcaParseMessageTypes(nullptr, 0, &root), MCA_RC_OK);
    EXPECT_EQ(root, nullptr);
    mcaFreeTypeTree(nullptr);
}

TEST(McaMessageTypes, MalformedTextsGiveNoTree) {
    const std::string longName(20, 'N');
    // The texts break off early, lack or repeat a bracket, leave a name out, or use a 20-character
    // name on each of the three levels. "APPL1()" is refused although "APPL1(CAT1())" is well
    // formed: a category may be empty, an application may not.
    const std::vector<std::string> texts = {
        "APPL1(CAT1(T1",
        "APPL1(CAT1(T1 T2)",
        "APPL1",
        "xyz",
        "APPL1()",
        "(CAT1(T1))",
        "APPL1(CAT1(T1)))",
        ")",
        longName + "(CAT1(T1))",
        "APPL1(" + longName + "(T1))",
        "APPL1(CAT1(" + longName + "))",
        "APPL1(CAT1 X(T1))",
    };
    for (const std::string& text : texts) {
        // The text exactly as long as given, without a terminator after it.
        std::vector<char> bytes(text.begin(), text.end());
        McaApplEntry* root = reinterpret_cast<McaApplEntry*>(1);
        EXPECT_EQ(mcaParseMessageTypes(bytes.data(), bytes.size(), &root), MCA_RC_FAILED) << text;
        // Several texts fail only after entries were read, such as "APPL1(CAT1(T1", so a partly
        // built tree must not be handed out.
        EXPECT_EQ(root, nullptr) << text;
    }
}

TEST(McaMessageTypes, StopsAtTheGivenLength) {
    const char text[] = "APPL1(CAT1(T1))APPL2(";
    McaApplEntry* root = nullptr;
    // The first 15 bytes end exactly after "APPL1(CAT1(T1))". Reading one byte more would start
    // the unfinished APPL2 and turn the result into a failure.
    ASSERT_EQ(mcaParseMessageTypes(text, 15, &root), MCA_RC_OK);
    EXPECT_EQ(render(root), "APPL1(CAT1(T1))");
    mcaFreeTypeTree(root);
}
