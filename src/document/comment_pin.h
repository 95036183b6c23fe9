#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "document/schema_decl.h"
#include "geom/primitives.h"

namespace tsr {

struct CommentMsg {
    std::string author;
    std::string body;
    std::uint64_t created = 0;  // seconds since the Unix epoch
    friend bool operator==(const CommentMsg&, const CommentMsg&) = default;
};

// A review comment pinned to the canvas or to a frame.
struct CommentPin {
    std::uint64_t id = 0;
    std::optional<std::uint64_t> frame_id;
    Pt pos;
    std::string author;
    std::uint64_t created = 0;
    bool resolved = false;
    std::vector<CommentMsg> thread;
    friend bool operator==(const CommentPin&, const CommentPin&) = default;
};

const schema::RecordDesc& describe(schema::tag<CommentMsg>);
const schema::RecordDesc& describe(schema::tag<CommentPin>);

}  // namespace tsr
