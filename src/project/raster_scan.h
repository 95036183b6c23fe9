#pragma once
// A look at a project text, before it is decoded, for the sample text of raster layers: the
// decoder leases memory for the text less those samples, which the pixel stores lease again.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tsr::json {
class TextReader;
}

namespace tsr::project {

struct RasterSampleScan {
    std::uint64_t total_bytes = 0;  // byte length of the counted `samples` strings
    bool regular = true;            // false: the text strayed from the usual shape; ignore the total
};

// Walks the root value along doc → layers → kind → Raster → pixels → native → samples and adds
// up the unescaped sample texts. `scan` holds what was found whether or not the walk succeeds.
std::expected<void, std::string> scan_raster_samples(json::TextReader& reader, RasterSampleScan& scan);

// The decoder's lease for a project text: its length less the raster sample text when the
// scan walked the whole text cleanly, else the whole length.
std::uint64_t decode_lease_bytes(std::string_view text);

}  // namespace tsr::project
