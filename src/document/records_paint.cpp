#include "document/records_paint.h"

#include "document/records_schema.h"
#include "document/schema/text_source.h"
#include "json/text_reader.h"

namespace tsr {

namespace {
template <class T>
std::expected<T, std::string> read_json(json::TextReader& r) {
    T v{};
    schema::TextDe de(r);
    if (!schema::Codec<T>::read(de, v)) return std::unexpected(r.error_message());
    return v;
}
}  // namespace

std::expected<std::optional<std::vector<Anchor>>, std::string> anchor::deserialize_optional_list_json(
    json::TextReader& r) {
    return read_json<std::optional<std::vector<Anchor>>>(r);
}

std::expected<std::vector<std::vector<Pt>>, std::string> read_contour_list_json(json::TextReader& r) {
    return read_json<std::vector<std::vector<Pt>>>(r);
}

}  // namespace tsr
