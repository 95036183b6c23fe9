#pragma once
// The native project container: the format revision the content needs, the document, and
// the SVG source texts the document refers to.
#include <cstdint>
#include <expected>
#include <map>
#include <string>

#include "document/schema/schema.h"
#include "resources/leased_output.h"

namespace tsr::project {

// SVG resources by the reference string the document uses; texts are shared by copies.
using SvgSources = std::map<std::string, schema::SharedText, std::less<>>;

template <class Doc>
struct BasicProject {
    std::uint32_t version = 0;
    Doc doc{};
    SvgSources svg_sources;
};

template <class Doc>
const schema::RecordDesc& describe(schema::tag<BasicProject<Doc>>) {
    using P = BasicProject<Doc>;
    static const schema::Record r{"Project", schema::field<&P::version>("version"), schema::field<&P::doc>("doc"),
                                  schema::field<&P::svg_sources, schema::dflt | schema::omit_empty>("svg_sources")};
    return r.desc;
}

// Counts the record's compact text, takes an output buffer of exactly that many bytes from
// the pixel budget and writes the text into it. A writer that does not produce the counted
// bytes again fails with "Project changed during encoding".
std::expected<resources::LeasedOutput, std::string> encode_two_pass_erased(schema::WriteFn write, const void* record);

template <class P>
std::expected<resources::LeasedOutput, std::string> encode_two_pass(const P& project) {
    return encode_two_pass_erased(&schema::write_erased<P>, &project);
}

}  // namespace tsr::project
