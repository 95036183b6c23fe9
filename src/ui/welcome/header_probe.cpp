#include "ui/welcome/header_probe.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <bitset>
#include <cerrno>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>

#include "document/schema/schema.h"
#include "json/number.h"
#include "project/native_file.h"
#include "ui/welcome/json_stream.h"

namespace tsr::welcome {
namespace {

using json::Number;

// Keys longer than any key a header record matches are dropped while they stream past.
constexpr std::size_t kKeyKeep = 32;

std::string describe_number(const Number& n) {
    switch (n.kind) {
        case Number::Kind::PosInt: return "integer `" + std::to_string(n.u) + "`";
        case Number::Kind::NegInt: return "integer `" + std::to_string(n.i) + "`";
        case Number::Kind::Float: return "floating point `" + json::describe_float(n.f) + "`";
    }
    return {};
}

// A record read by the header probe: its texts, keys in declaration order and which of them
// must be present.
struct Spec {
    std::string_view shape;   // "struct DocHeader"
    std::string_view length;  // "struct DocHeader with 7 elements"
    std::span<const std::string_view> keys;
    std::uint32_t required = 0;  // bit i: key i is required
};

class Probe {
public:
    explicit Probe(JsonStream& r) : r_(r) {}

    bool doc_header(DocHeader& out) {
        static constexpr std::array<std::string_view, 7> keys = {"width",     "height", "workspace",    "layers",
                                                                  "artboards", "motion", "layout_tokens"};
        static constexpr Spec spec{"struct DocHeader", "struct DocHeader with 7 elements", keys, 0b11};
        return record(spec, [&](std::size_t i) {
            switch (i) {
                case 0: return f32(out.width);
                case 1: return f32(out.height);
                case 2: return workspace(out.workspace);
                case 3: return list(out.layers, [&](LayerHeader& l) { return layer(l); });
                case 4: return artboards(out.artboards);
                case 5: return motion(out.motion);
                default: return count(out.layout_tokens);
            }
        });
    }

    bool header(Header& out) {
        static constexpr std::array<std::string_view, 3> keys = {"version", "name", "doc"};
        static constexpr Spec spec{"struct Header", "struct Header with 3 elements", keys, 0b111};
        return record(spec, [&](std::size_t i) {
            if (i == 0) {
                std::uint64_t v = 0;
                if (!u64(v, std::numeric_limits<std::uint32_t>::max(), "u32")) return false;
                out.version = static_cast<std::uint32_t>(v);
                return true;
            }
            if (i == 1) return string(out.name);
            return doc_header(out.doc);
        });
    }

private:
    // ---- failures, in the wording of the record readers

    bool invalid_type(std::string_view found, std::string_view expected) {
        return r_.fail_here("invalid type: " + std::string(found) + ", expected " + std::string(expected));
    }
    // Reads the scalar under the reader to name it; containers are named unread.
    bool invalid_type_here(std::string_view expected) {
        std::string found;
        const int c = r_.peek();
        switch (c) {
            case -1: return r_.fail_here("EOF while parsing a value");
            case 'n':
                r_.bump();
                if (!r_.read_ident("ull")) return false;
                found = "null";
                break;
            case 't':
                r_.bump();
                if (!r_.read_ident("rue")) return false;
                found = "boolean `true`";
                break;
            case 'f':
                r_.bump();
                if (!r_.read_ident("alse")) return false;
                found = "boolean `false`";
                break;
            case '"': {
                std::string s;
                bool cut = false;
                // Only the start of a long text is named.
                if (!r_.read_string(&s, 256, nullptr, &cut)) return false;
                found = "string " + json::quote_for_message(s);
                break;
            }
            case '[': found = "sequence"; break;
            case '{': found = "map"; break;
            default: {
                if (c != '-' && (c < '0' || c > '9')) return r_.fail_peek("expected value");
                Number n;
                if (!r_.read_number(n)) return false;
                found = describe_number(n);
            }
        }
        return invalid_type(found, expected);
    }
    bool missing(std::string_view key) { return r_.fail_here("missing field `" + std::string(key) + "`"); }
    bool duplicate(std::string_view key) { return r_.fail_here("duplicate field `" + std::string(key) + "`"); }

    // ---- scalars

    bool f32(float& out) {
        const int c = r_.peek();
        if (c != '-' && (c < '0' || c > '9')) return invalid_type_here("f32");
        Number n;
        if (!r_.read_number(n)) return false;
        switch (n.kind) {
            case Number::Kind::PosInt: out = static_cast<float>(n.u); break;
            case Number::Kind::NegInt: out = static_cast<float>(n.i); break;
            case Number::Kind::Float: out = static_cast<float>(n.f); break;
        }
        return true;
    }

    bool u64(std::uint64_t& out, std::uint64_t max, std::string_view expect) {
        const int c = r_.peek();
        if (c != '-' && (c < '0' || c > '9')) return invalid_type_here(expect);
        Number n;
        if (!r_.read_number(n)) return false;
        if (n.kind == Number::Kind::Float) return invalid_type(describe_number(n), expect);
        if (n.kind == Number::Kind::NegInt || n.u > max)
            return r_.fail_here("invalid value: " + describe_number(n) + ", expected " + std::string(expect));
        out = n.u;
        return true;
    }

    bool boolean(bool& out) {
        const int c = r_.peek();
        if (c == 't' || c == 'f') {
            r_.bump();
            out = c == 't';
            return r_.read_ident(c == 't' ? "rue" : "alse");
        }
        return invalid_type_here("a boolean");
    }

    bool string(std::string& out) {
        if (r_.peek() != '"') return invalid_type_here("a string");
        return r_.read_string(&out, std::numeric_limits<std::size_t>::max());
    }

    // ---- records, lists and counts

    // One step of a list: 1 when an element follows, 0 at the closing bracket (unread).
    int next_element(bool& first) {
        int c = r_.peek();
        if (c < 0) return r_.fail_here("EOF while parsing a list") ? 0 : -1;
        if (c == ']') return 0;
        if (first) {
            first = false;
            return 1;
        }
        if (c != ',') return r_.fail_peek("expected `,` or `]`") ? 0 : -1;
        r_.bump();
        c = r_.peek();
        if (c < 0) return r_.fail_here("EOF while parsing a value") ? 0 : -1;
        if (c == ']') return r_.fail_peek("trailing comma") ? 0 : -1;
        return 1;
    }

    // A record in object or array form; `field(i)` reads the value of field i.
    template <class F>
    bool record(const Spec& spec, F&& field) {
        const int c = r_.peek();
        if (c == '{') {
            r_.bump();
            if (!r_.enter()) return false;
            std::bitset<8> seen;
            bool first = true;
            for (;;) {
                int k = r_.peek();
                if (k < 0) return r_.fail_here("EOF while parsing an object");
                if (k == '}') break;
                if (!first) {
                    if (k != ',') return r_.fail_peek("expected `,` or `}`");
                    r_.bump();
                    k = r_.peek();
                    if (k < 0) return r_.fail_here("EOF while parsing a value");
                    if (k == '}') return r_.fail_peek("trailing comma");
                }
                first = false;
                if (k != '"') return r_.fail_peek("key must be a string");
                std::string key;
                bool cut = false;
                if (!r_.read_string(&key, kKeyKeep, nullptr, &cut)) return false;
                std::size_t i = spec.keys.size();
                if (!cut)
                    for (std::size_t j = 0; j < spec.keys.size(); ++j)
                        if (spec.keys[j] == key) i = j;
                if (i == spec.keys.size()) {
                    if (!r_.read_colon() || !r_.skip_value()) return false;
                    continue;
                }
                if (seen.test(i)) return duplicate(spec.keys[i]);
                if (!r_.read_colon() || !field(i)) return false;
                seen.set(i);
            }
            r_.bump();
            r_.leave();
            for (std::size_t i = 0; i < spec.keys.size(); ++i)
                if ((spec.required >> i & 1) && !seen.test(i)) return missing(spec.keys[i]);
            return true;
        }
        if (c == '[') {
            r_.bump();
            if (!r_.enter()) return false;
            bool first = true;
            for (std::size_t i = 0; i < spec.keys.size(); ++i) {
                const int s = next_element(first);
                if (s < 0) return false;
                if (s == 0) {
                    if (r_.failed()) return false;
                    for (std::size_t j = i; j < spec.keys.size(); ++j)
                        if (spec.required >> j & 1)
                            return r_.fail_here("invalid length " + std::to_string(j) + ", expected " +
                                                std::string(spec.length));
                    r_.bump();
                    r_.leave();
                    return true;
                }
                if (!field(i)) return false;
            }
            const int e = r_.peek();
            if (e == ',') {
                r_.bump();
                return r_.fail_peek(r_.peek() == ']' ? "trailing comma" : "trailing characters");
            }
            if (e < 0) return r_.fail_here("EOF while parsing a list");
            if (e != ']') return r_.fail_peek("trailing characters");
            r_.bump();
            r_.leave();
            return true;
        }
        return invalid_type_here(spec.shape);
    }

    template <class T, class E>
    bool list(std::vector<T>& out, E&& element) {
        out.clear();
        if (r_.peek() != '[') return invalid_type_here("a sequence");
        r_.bump();
        if (!r_.enter()) return false;
        bool first = true;
        for (;;) {
            const int s = next_element(first);
            if (s < 0 || r_.failed()) return false;
            if (s == 0) break;
            if (!element(out.emplace_back())) return false;
        }
        r_.bump();
        r_.leave();
        return true;
    }

    // The number of elements of an array whose elements are dropped.
    bool count(std::uint64_t& out) {
        out = 0;
        if (r_.peek() != '[') return invalid_type_here("a sequence");
        r_.bump();
        if (!r_.enter()) return false;
        bool first = true;
        for (;;) {
            const int s = next_element(first);
            if (s < 0 || r_.failed()) return false;
            if (s == 0) break;
            if (!r_.skip_value()) return false;
            ++out;
        }
        r_.bump();
        r_.leave();
        return true;
    }

    // ---- enumerations

    bool workspace(std::optional<Studio>& out) {
        static constexpr std::array<std::string_view, 5> names = {"design", "pixel", "photo", "motion", "layout"};
        if (r_.peek() == 'n') {
            r_.bump();
            out.reset();
            return r_.read_ident("ull");
        }
        std::size_t i = 0;
        if (!variant(names, i, [&](std::size_t) {
                // Every studio is a unit variant: only null may follow its name.
                if (r_.peek() != 'n') return invalid_type_here("unit");
                r_.bump();
                return r_.read_ident("ull");
            }))
            return false;
        out = static_cast<Studio>(i);
        return true;
    }

    // An externally tagged enumeration in JSON text. A bare name is a unit variant, which
    // `unit_ok` tells apart; in object form `payload` reads the value after the name.
    template <std::size_t N, class P>
    bool variant(const std::array<std::string_view, N>& names, std::size_t& index, P&& payload,
                 bool unit_ok = true) {
        auto find = [&](std::string_view name) {
            for (std::size_t i = 0; i < N; ++i)
                if (names[i] == name) return i;
            return N;
        };
        auto unknown = [&](std::string_view name) {
            return r_.fail_here("unknown variant `" + std::string(name) + "`, expected " +
                                schema::name_list(std::span<const std::string_view>(names)));
        };
        int c = r_.peek();
        if (c == '"') {
            std::string name;
            bool cut = false;
            if (!r_.read_string(&name, 256, nullptr, &cut)) return false;
            index = cut ? N : find(name);
            if (index == N) return unknown(name);
            if (!unit_ok) return invalid_type("unit variant", "struct variant");
            return true;
        }
        if (c == '{') {
            r_.bump();
            if (!r_.enter()) return false;
            if (r_.peek() != '"') return invalid_type_here("variant identifier");
            std::string name;
            bool cut = false;
            if (!r_.read_string(&name, 256, nullptr, &cut)) return false;
            index = cut ? N : find(name);
            if (index == N) return unknown(name);
            if (!r_.read_colon() || !payload(index)) return false;
            c = r_.peek();
            if (c < 0) return r_.fail_here("EOF while parsing an object");
            if (c != '}') return r_.fail_peek("expected value");
            r_.bump();
            r_.leave();
            return true;
        }
        if (c < 0) return r_.fail_here("EOF while parsing a value");
        return r_.fail_peek("expected value");
    }

    // ---- layers and shapes

    bool layer(LayerHeader& out) {
        static constexpr std::array<std::string_view, 2> keys = {"name", "kind"};
        static constexpr Spec spec{"struct LayerHeader", "struct LayerHeader with 2 elements", keys, 0b10};
        return record(spec, [&](std::size_t i) { return i == 0 ? string(out.name) : kind(out.kind); });
    }

    bool kind(KindHeader& out) {
        static constexpr std::array<std::string_view, 2> names = {"Vector", "Raster"};
        std::size_t i = 0;
        return variant(
            names, i,
            [&](std::size_t v) {
                if (v == 0) {
                    static constexpr std::array<std::string_view, 1> keys = {"shapes"};
                    static constexpr Spec spec{"struct variant KindHeader::Vector",
                                               "struct variant KindHeader::Vector with 1 element", keys, 0};
                    auto& vec = out.v.emplace<KindHeader::Vector>();
                    return record(spec, [&](std::size_t) {
                        return list(vec.shapes, [&](ShapeHeader& s) { return shape(s); });
                    });
                }
                static constexpr std::array<std::string_view, 1> keys = {"pixels"};
                static constexpr Spec spec{"struct variant KindHeader::Raster",
                                           "struct variant KindHeader::Raster with 1 element", keys, 0};
                out.v.emplace<KindHeader::Raster>();
                return record(spec, [&](std::size_t) { return r_.skip_value(); });
            },
            false);
    }

    bool shape(ShapeHeader& out) {
        static constexpr std::array<std::string_view, 1> keys = {"layout"};
        static constexpr Spec spec{"struct ShapeHeader", "struct ShapeHeader with 1 element", keys, 0};
        return record(spec, [&](std::size_t) { return layout(out.layout); });
    }

    bool layout(LayoutHeader& out) {
        static constexpr std::array<std::string_view, 2> keys = {"frame", "parent"};
        static constexpr Spec spec{"struct LayoutHeader", "struct LayoutHeader with 2 elements", keys, 0};
        return record(spec, [&](std::size_t i) {
            if (i == 0) return boolean(out.frame);
            if (r_.peek() == 'n') {
                r_.bump();
                out.parent.reset();
                return r_.read_ident("ull");
            }
            std::uint64_t p = 0;
            if (!u64(p, std::numeric_limits<std::uint64_t>::max(), "u64")) return false;
            out.parent = p;
            return true;
        });
    }

    // ---- motion

    bool motion(MotionHeader& out) {
        static constexpr std::array<std::string_view, 1> keys = {"tracks"};
        static constexpr Spec spec{"struct MotionHeader", "struct MotionHeader with 1 element", keys, 0};
        return record(spec, [&](std::size_t) {
            return list(out.tracks, [&](MotionTrackHeader& t) {
                static constexpr std::array<std::string_view, 1> track_keys = {"keys"};
                static constexpr Spec track{"struct MotionTrackHeader", "struct MotionTrackHeader with 1 element",
                                            track_keys, 0};
                return record(track, [&](std::size_t) { return count(t.keys); });
            });
        });
    }

    // ---- artboards: a list of artboards, a count, or null, tried in that order. The value
    // is read as it streams, with the nesting budget counted as for buffered content; when
    // no form fits, the failure stands where the value ends.

    bool artboards(ArtboardsHeader& out) {
        const int c = r_.peek();
        if (c == 'n') {
            r_.bump();
            if (!r_.read_ident("ull")) return false;
            out.v = ArtboardsHeader::Missing{};
            return true;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            Number n;
            if (!r_.read_number(n)) return false;
            if (n.kind != Number::Kind::PosInt || n.u > std::numeric_limits<std::uint32_t>::max()) return no_artboards();
            out.v = static_cast<std::uint32_t>(n.u);
            return true;
        }
        if (c != '[') {
            if (!r_.skip_value(true)) return false;
            return no_artboards();
        }
        r_.bump();
        if (!r_.enter()) return false;
        std::vector<Artboard> list;
        bool fits = true;
        bool first = true;
        for (;;) {
            const int s = next_element(first);
            if (s < 0 || r_.failed()) return false;
            if (s == 0) break;
            if (!fits) {
                if (!r_.skip_value(true)) return false;
                continue;
            }
            Artboard a;
            if (!artboard(a, fits)) return false;
            if (fits) list.push_back(std::move(a));
        }
        r_.bump();
        r_.leave();
        if (!fits) return no_artboards();
        out.v = std::move(list);
        return true;
    }

    bool no_artboards() { return r_.fail_here("data did not match any variant of untagged enum ArtboardsHeader"); }

    // One element read as an `Artboard` would be from buffered content. A value that does not
    // fit clears `fits` and is read to its end; only malformed text fails.
    bool artboard(Artboard& a, bool& fits) {
        static constexpr std::array<std::string_view, 5> keys = {"id", "name", "origin", "size", "rotation"};
        auto field = [&](std::size_t i) {
            switch (i) {
                case 0: {
                    Number n;
                    if (!soft_number(n, fits)) return false;
                    if (fits && n.kind == Number::Kind::PosInt) a.id = n.u;
                    else fits = false;
                    return true;
                }
                case 1:
                    if (r_.peek() != '"') return soft_miss(fits);
                    return r_.read_string(&a.name, std::numeric_limits<std::size_t>::max());
                case 2: return point(a.origin, fits);
                case 3: return point(a.size, fits);
                default: {
                    Number n;
                    if (!soft_number(n, fits)) return false;
                    if (fits) a.rotation = to_f32(n);
                    return true;
                }
            }
        };
        return soft_record(keys, 0b01111, field, fits);
    }

    bool point(Pt& p, bool& fits) {
        static constexpr std::array<std::string_view, 2> keys = {"x", "y"};
        return soft_record(
            keys, 0b11,
            [&](std::size_t i) {
                Number n;
                if (!soft_number(n, fits)) return false;
                if (fits) (i == 0 ? p.x : p.y) = to_f32(n);
                return true;
            },
            fits, true);
    }

    static float to_f32(const Number& n) {
        switch (n.kind) {
            case Number::Kind::PosInt: return static_cast<float>(n.u);
            case Number::Kind::NegInt: return static_cast<float>(n.i);
            case Number::Kind::Float: return static_cast<float>(n.f);
        }
        return 0;
    }

    bool soft_miss(bool& fits) {
        fits = false;
        return r_.skip_value(true);
    }

    bool soft_number(Number& n, bool& fits) {
        const int c = r_.peek();
        if (c != '-' && (c < '0' || c > '9')) return soft_miss(fits);
        return r_.read_number(n);
    }

    // A record in map or sequence form whose mismatches clear `fits`; `exact` sequences must
    // hold every field.
    template <std::size_t N, class F>
    bool soft_record(const std::array<std::string_view, N>& keys, std::uint32_t required, F&& field, bool& fits,
                     bool exact = false) {
        const int c = r_.peek();
        if (c != '{' && c != '[') return soft_miss(fits);
        const bool map = c == '{';
        r_.bump();
        if (!r_.enter()) return false;
        std::bitset<8> seen;
        std::size_t n = 0;
        bool first = true;
        for (;;) {
            int k = r_.peek();
            if (k < 0) return r_.fail_here(map ? "EOF while parsing an object" : "EOF while parsing a list");
            if (k == (map ? '}' : ']')) break;
            if (!first) {
                if (k != ',') return r_.fail_peek(map ? "expected `,` or `}`" : "expected `,` or `]`");
                r_.bump();
                k = r_.peek();
                if (k < 0) return r_.fail_here("EOF while parsing a value");
                if (k == (map ? '}' : ']')) return r_.fail_peek("trailing comma");
            }
            first = false;
            std::size_t i = N;
            if (map) {
                if (k != '"') return r_.fail_peek("key must be a string");
                std::string key;
                bool cut = false;
                if (!r_.read_string(&key, kKeyKeep, nullptr, &cut) || !r_.read_colon()) return false;
                if (!cut)
                    for (std::size_t j = 0; j < N; ++j)
                        if (keys[j] == key) i = j;
                if (i < N && seen.test(i)) {
                    fits = false;
                    i = N;
                }
            } else {
                i = n < N ? n : N;
                if (i == N) fits = false;
            }
            ++n;
            if (i == N || !fits) {
                if (!r_.skip_value(true)) return false;
                continue;
            }
            seen.set(i);
            if (!field(i)) return false;
        }
        r_.bump();
        r_.leave();
        for (std::size_t i = 0; i < N; ++i)
            if (((required >> i & 1) || (exact && !map)) && !seen.test(i)) fits = false;
        return true;
    }

    JsonStream& r_;
};

class FileSource final : public ByteSource {
public:
    explicit FileSource(int fd) : fd_(fd) {}
    ~FileSource() override { ::close(fd_); }
    std::expected<std::size_t, std::string> read(char* buf, std::size_t n) override {
        for (;;) {
            const ssize_t got = ::read(fd_, buf, n);
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) return std::unexpected(error_text(errno));
        }
    }
    static std::string error_text(int error) {
        char buffer[256];
        return ::strerror_r(error, buffer, sizeof buffer);
    }

private:
    int fd_;
};

}  // namespace

bool read_doc_header(JsonStream& in, DocHeader& out) {
    Probe p(in);
    return p.doc_header(out);
}

std::expected<Header, std::string> read_header(ByteSource& source) {
    JsonStream in(source);
    Header h;
    Probe p(in);
    if (!p.header(h) || !in.finish()) return std::unexpected(in.error());
    if (h.version < 1 || h.version > 40) return std::unexpected(std::string(project::kUnsupportedVersion));
    return h;
}

std::expected<Header, std::string> read_header_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(FileSource::error_text(errno));
    FileSource source(fd);
    return read_header(source);
}

}  // namespace tsr::welcome
