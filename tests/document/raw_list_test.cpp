#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/page.h"
#include "document/raw_list.h"
#include "document/records_schema.h"
#include "tree_cases.h"

namespace rawtest {
struct Holder {
    std::vector<tsr::Artboard> artboards;
};
const tsr::schema::RecordDesc& describe(tsr::schema::tag<Holder>) {
    using namespace tsr;
    static const schema::Record r{
        "Holder", schema::field<&Holder::artboards, schema::dflt, document::RawList<Artboard>>("artboards")};
    return r.desc;
}
}  // namespace rawtest

using namespace tsr;

TEST(RawArtboardCount, BoundedBeforeAnyBoardIsMade) {
    struct Case {
        std::string count;
        std::size_t boards;  // 0: refused
    };
    for (const Case& c : std::initializer_list<Case>{{"10000", 10000}, {"10001", 0}, {"100000", 0}}) {
        const std::string in = "{\"artboards\":" + c.count + "}";
        auto text = schema::from_text<rawtest::Holder>(in);
        auto tree = tree_cases::from_tree<rawtest::Holder>(in);
        for (const auto* r : {&text, &tree}) {
            if (c.boards) {
                ASSERT_TRUE(*r) << r->error();
                EXPECT_EQ((*r)->artboards.size(), c.boards);
            } else {
                ASSERT_FALSE(*r) << c.count;
                EXPECT_EQ(r->error().substr(0, r->error().find(" at line")),
                          "Document stores " + c.count + " artboards; at most 10000 are supported");
            }
        }
    }
}
