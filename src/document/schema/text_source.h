#pragma once
// The JSON text source of the record readers, for the few readers that walk text by hand
// (positional elements, integer map keys).
#include "document/schema/schema.h"

namespace tsr::json {
class TextReader;
struct Number;
}  // namespace tsr::json

namespace tsr::schema {

class TextDe final : public De {
public:
    explicit TextDe(json::TextReader& r);

    bool read_bool(bool& out) override;
    bool read_u64(std::uint64_t& out, std::uint64_t max, std::string_view expect) override;
    bool read_i64(std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view expect) override;
    bool read_f64(double& out, std::string_view expect) override;
    bool read_f32(float& out, std::string_view expect) override;
    bool read_string(std::string& out) override;
    bool read_option(bool& some) override;
    bool read_seq(SeqVisitor& v) override;
    bool read_map(MapVisitor& v) override;
    bool read_int_map(bool (*entry)(void*, std::uint64_t, De&), void* ctx) override;
    bool read_record(const RecordDesc& d, void* obj) override;
    bool read_enum(const EnumDesc& d, void* obj) override;
    bool capture(json::Content& out) override;
    bool read_any(json::Value& out) override;
    bool fail(std::string msg) override;

    // One step of a positional walk: 1 when an element follows (the reader on its first
    // byte), 0 at the end of the array (the bracket left unread), -1 on an error.
    int read_next_element(bool& first);
    // The key of a map keyed by unsigned integers; the reader stands on the opening quote.
    bool read_integer_map_key(std::uint64_t& key);

private:
    bool invalid_type_here(std::string_view expected);
    bool end_of_fixed_list();
    bool next_key(bool& first, int& state);
    template <class F>
    bool walk_object(F&& member);

    json::TextReader& r_;
    std::string scratch_;
};

}  // namespace tsr::schema
