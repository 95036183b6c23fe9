#include "project/raster_scan.h"

#include <string>

#include "json/number.h"
#include "json/text_reader.h"

namespace tsr::project {
namespace {

enum class State { Root, Document, LayerList, Layer, Kind, Raster, Pixels, Native };

// The key each state follows and the state it leads into.
std::string_view followed_key(State s) {
    switch (s) {
        case State::Root: return "doc";
        case State::Document: return "layers";
        case State::Layer: return "kind";
        case State::Kind: return "Raster";
        case State::Raster: return "pixels";
        case State::Pixels: return "native";
        case State::Native: return "samples";
        case State::LayerList: break;
    }
    return {};
}

State next_state(State s) {
    switch (s) {
        case State::Root: return State::Document;
        case State::Document: return State::LayerList;
        case State::LayerList: return State::Layer;
        case State::Layer: return State::Kind;
        case State::Kind: return State::Raster;
        case State::Raster: return State::Pixels;
        case State::Pixels: return State::Native;
        case State::Native: break;
    }
    return State::Native;
}

class Scanner {
public:
    Scanner(json::TextReader& r, RasterSampleScan& scan) : r_(r), scan_(scan) {}

    bool walk(State state) {
        const int c = r_.peek();
        switch (c) {
            case -1: return r_.fail_here("EOF while parsing a value");
            case '{':
                if (state == State::LayerList) return r_.fail_peek("Unexpected layer map");
                return walk_object(state);
            case '[':
                if (state != State::LayerList) return r_.fail_peek("Unexpected root sequence");
                return walk_layers();
            case 'n':
                r_.bump();
                if (!r_.read_ident("ull")) return false;
                if (state == State::Native) return true;
                return r_.fail_here("Unexpected root structure");
            default: return wrong_type("root raster structure");
        }
    }

private:
    // Reads the scalar under the reader and fails naming what it was.
    bool wrong_type(std::string_view expected) {
        std::string found;
        if (!r_.describe_value_here(found, scratch_)) return false;
        return r_.fail_here("invalid type: " + found + ", expected " + std::string(expected));
    }

    bool count_samples() {
        if (r_.peek() != '"') return wrong_type("sample text");
        std::string_view sv;
        if (!r_.read_string(sv, scratch_)) return false;
        if (sv.data() == scratch_.data()) return true;  // escaped: its decoded length is not its text
        if (scan_.total_bytes > UINT64_MAX - sv.size()) {
            scan_.regular = false;
            return true;
        }
        scan_.total_bytes += sv.size();
        return true;
    }

    bool walk_object(State state) {
        if (!r_.enter()) return false;
        r_.bump();
        const std::string_view follow = followed_key(state);
        std::size_t keys = 0;
        bool followed = false;
        int c = r_.peek();
        if (c < 0) return r_.fail_here("EOF while parsing an object");
        if (c != '}') {
            for (;;) {
                if (c != '"') return r_.fail_peek("key must be a string");
                std::string_view key;
                if (!r_.read_string(key, scratch_) || !r_.read_colon()) return false;
                ++keys;
                const bool escaped = key.data() == scratch_.data();
                if (escaped) {
                    scan_.regular = false;
                    if (!r_.skip_value()) return false;
                } else if (key == follow) {
                    if (followed) scan_.regular = false;
                    followed = true;
                    if (!(state == State::Native ? count_samples() : walk(next_state(state)))) return false;
                } else if (!r_.skip_value()) {
                    return false;
                }
                bool more = false;
                if (!r_.next_in_container('}', more)) return false;
                if (!more) break;
                c = r_.peek();
            }
        }
        r_.bump();
        if (state == State::Kind && keys != 1) scan_.regular = false;
        r_.leave();
        return true;
    }

    bool walk_layers() {
        if (!r_.enter()) return false;
        r_.bump();
        int c = r_.peek();
        if (c < 0) return r_.fail_here("EOF while parsing a list");
        if (c != ']') {
            for (;;) {
                if (!walk(State::Layer)) return false;
                bool more = false;
                if (!r_.next_in_container(']', more)) return false;
                if (!more) break;
            }
        }
        r_.bump();
        r_.leave();
        return true;
    }

    json::TextReader& r_;
    RasterSampleScan& scan_;
    std::string scratch_;
};

}  // namespace

std::expected<void, std::string> scan_raster_samples(json::TextReader& reader, RasterSampleScan& scan) {
    Scanner s(reader, scan);
    if (!s.walk(State::Root)) return std::unexpected(reader.error_message());
    return {};
}

std::uint64_t decode_lease_bytes(std::string_view text) {
    json::TextReader reader(text);
    RasterSampleScan scan;
    if (!scan_raster_samples(reader, scan) || !reader.finish()) return text.size();
    if (!scan.regular || scan.total_bytes > text.size()) return text.size();
    return text.size() - scan.total_bytes;
}

}  // namespace tsr::project
