#include "document/settings_records.h"

#include "document/records_schema.h"
#include "json/text_reader.h"

namespace tsr {

using namespace schema;

namespace {
// A sorted set of texts, written as a list in ascending byte order.
struct TextSet {
    static bool read(De& de, std::set<std::string>& v) {
        std::vector<std::string> list;
        if (!Codec<std::vector<std::string>>::read(de, list)) return false;
        v = std::set<std::string>(std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
        return true;
    }
    static bool write(json::Emitter& e, const std::set<std::string>& v) {
        if (!e.begin_array()) return false;
        for (const std::string& s : v)
            if (!e.string(s)) return false;
        return e.end_array();
    }
};
}  // namespace

const EnumDesc& describe(tag<UpscaleModel>) {
    static const UnitEnum<UpscaleModel, 4> e("UpscaleModel", {"General", "Quality", "Native2", "Illustration"});
    return e.desc;
}
namespace upscale {
const RecordDesc& describe(tag<Settings>) {
    static const Record r{"Settings", field<&Settings::factor>("factor"), field<&Settings::model>("model"),
                          field<&Settings::tile>("tile")};
    return r.desc;
}
}  // namespace upscale
const EnumDesc& describe_variant(tag<ExportScope>) {
    static const VariantEnum<decltype(ExportScope::v)> e("ExportScope", {"Document", "Artboard", "Selection"});
    return e.desc;
}
const RecordDesc& describe(tag<ExportOptions>) {
    using O = ExportOptions;
    static const Record r{"ExportOptions",       field<&O::format, dflt>("format"),
                          field<&O::scale, dflt>("scale"), field<&O::embed_fonts, dflt>("embed_fonts"),
                          field<&O::ai, dflt>("ai"),       field<&O::upscale, dflt>("upscale"),
                          field<&O::scope, dflt>("scope")};
    return r.desc;
}
const RecordDesc& describe(tag<SourceIdentity>) {
    using S = SourceIdentity;
    static const Record r{"SourceIdentity", field<&S::size_bytes>("size_bytes"),
                          field<&S::modified_seconds>("modified_seconds"),
                          field<&S::modified_nanos>("modified_nanos")};
    return r.desc;
}
const RecordDesc& describe(tag<CatalogEntry>) {
    using C = CatalogEntry;
    static const Record r{"CatalogEntry",
                          field<&C::id>("id"),
                          field<&C::path>("path"),
                          field<&C::name>("name"),
                          field<&C::content_sha256>("content_sha256"),
                          field<&C::source_identity>("source_identity"),
                          field<&C::settings_path>("settings_path"),
                          field<&C::rating>("rating"),
                          field<&C::keywords, 0, TextSet>("keywords"),
                          field<&C::stack>("stack"),
                          field<&C::develop>("develop")};
    return r.desc;
}
const RecordDesc& describe(tag<Collection>) {
    static const Record r{"Collection", RecordOptions{.refuse_unknown = true}, field<&Collection::version>("version"),
                          field<&Collection::presets>("presets")};
    return r.desc;
}
const RecordDesc& describe(tag<ModelNode>) {
    using N = ModelNode;
    static const Record r{"Node",
                          field<&N::name, dflt>("name"),
                          field<&N::translation, dflt>("translation"),
                          field<&N::rotation, dflt>("rotation"),
                          field<&N::scale, dflt>("scale"),
                          field<&N::matrix, dflt>("matrix"),
                          field<&N::mesh, dflt>("mesh"),
                          field<&N::skin, dflt>("skin"),
                          field<&N::camera, dflt>("camera"),
                          field<&N::light, dflt>("light"),
                          field<&N::children, dflt>("children")};
    return r.desc;
}

namespace photo {
std::expected<void, std::string> write_catalog_entry(const CatalogEntry& entry, std::string& out) {
    // File-system paths may hold any bytes; only UTF-8 ones have a JSON form.
    if (!json::valid_utf8(entry.path) || !json::valid_utf8(entry.settings_path))
        return std::unexpected(std::string("path contains invalid UTF-8 characters"));
    out += to_text(entry);
    return {};
}
std::expected<Collection, std::string> read_collection(json::Value&& tree) { return from_value<Collection>(tree); }
}  // namespace photo

}  // namespace tsr
