// What an imported package left in the document: master spreads, their stories, layers and
// linked files, written back as they were, and the master previews that must stay unedited.
#include <algorithm>
#include <limits>

#include "document/schema/schema.h"
#include "document/source_attachment.h"
#include "formats/idml/export_state.h"

namespace tsr::idml {
namespace {

using Failure = std::unexpected<std::string>;
Failure fail(std::string text) { return Failure(std::move(text)); }

// Every ItemLayer of the text must name a retained master layer.
std::expected<void, std::string> check_item_layers(const xml::Document& parsed, const Publishing& publishing) {
    for (const xml::Node node : parsed.descendants(parsed.root())) {
        if (!node.is_element()) continue;
        for (const xml::Attribute attribute : node.attributes()) {
            if (attribute.local_name() != "ItemLayer") continue;
            const std::string_view value = attribute.value();
            if (value.empty() || value == "n") continue;
            if (!publishing.master_layers.contains(value)) {
                return fail("Missing retained master layer " + std::string(value) +
                            "; reopen the original IDML source.");
            }
        }
    }
    return {};
}

bool unsafe_asset_path(std::string_view path) {
    if (path == "mimetype" || path.starts_with('/') || path.find('\\') != std::string_view::npos) return true;
    std::size_t from = 0;
    while (true) {
        const std::size_t cut = path.find('/', from);
        const std::string_view component = path.substr(from, cut == std::string_view::npos ? cut : cut - from);
        if (component.empty() || component == "." || component == "..") return true;
        if (cut == std::string_view::npos) return false;
        from = cut + 1;
    }
}

}  // namespace

std::string invalid_retained_master(const xml::Error& error) {
    return "Invalid retained IDML master: " + error.message;
}

std::string invalid_retained_layer(const xml::Error& error) {
    return "Invalid retained IDML layer: " + error.message;
}

std::expected<std::string, std::string> layer_fingerprint(const Layer& layer) {
    const std::string json = schema::to_text(layer);
    return source_attachment::sha256_hex(std::vector<std::uint8_t>(json.begin(), json.end()));
}

bool page_has_master(const std::vector<Page>& pages, std::uint64_t page_id, const Document& document) {
    if (std::none_of(pages.begin(), pages.end(), [&](const Page& p) { return p.id == page_id; })) return false;
    const auto master = document.publishing.page_masters.find(page_id);
    return master != document.publishing.page_masters.end() && !master->second.empty() && master->second != "n";
}

bool any_page_has_master(const std::vector<Page>& pages, const Document& document) {
    return std::any_of(pages.begin(), pages.end(),
                       [&](const Page& p) { return page_has_master(pages, p.id, document); });
}

bool part_path_taken(const std::vector<Part>& parts, std::string_view path) {
    return std::any_of(parts.begin(), parts.end(), [&](const Part& p) { return p.path == path; });
}

std::expected<void, std::string> check_master_previews(const Document& document, const std::vector<Page>& pages) {
    const Publishing& publishing = document.publishing;
    const auto& inherited = publishing.inherited_layers;
    for (const Layer& layer : document.layers) {
        if (std::find(inherited.begin(), inherited.end(), layer.id) == inherited.end()) continue;
        auto fingerprint = layer_fingerprint(layer);
        if (!fingerprint) return fail(std::move(fingerprint.error()));
        const auto kept = publishing.inherited_fingerprints.find(layer.id);
        if (kept == publishing.inherited_fingerprints.end() || kept->second != *fingerprint) {
            return fail("A master preview was edited. Save .tsr to retain that edit; IDML master overrides are not "
                        "supported.");
        }
    }
    for (const std::uint64_t id : inherited) {
        const auto page = publishing.inherited_pages.find(id);
        const bool assigned = page != publishing.inherited_pages.end() ? page_has_master(pages, page->second, document)
                                                                        : any_page_has_master(pages, document);
        const bool present =
            std::any_of(document.layers.begin(), document.layers.end(), [&](const Layer& l) { return l.id == id; });
        if (assigned && !present) {
            return fail("A master preview was deleted from an assigned page. Save .tsr to retain that edit; IDML "
                        "master overrides are not supported.");
        }
    }
    return {};
}

std::expected<void, std::string> write_retained_masters(IdmlExport& state) {
    const Publishing& publishing = state.document.publishing;
    const auto check = [&](std::string_view text) -> std::expected<void, std::string> {
        auto parsed = parse_xml(text);
        if (!parsed) return fail(invalid_retained_master(parsed.error()));
        return check_item_layers(*parsed, publishing);
    };
    for (const MasterSpread& master : publishing.masters) {
        if (auto ok = check(master.xml); !ok) return ok;
    }
    for (const auto& [key, story] : publishing.master_stories) {
        if (auto ok = check(story); !ok) return ok;
    }

    std::size_t n = 0;
    for (const auto& [key, story] : publishing.master_stories) {
        add_part(state, "Stories/MasterStory_" + std::to_string(n++) + ".xml", wrap_part("Story", story),
                 "idPkg:Story");
    }
    for (const MasterSpread& master : publishing.masters) {
        if (auto parsed = parse_xml(master.xml); !parsed) return fail(invalid_retained_master(parsed.error()));
        add_part(state, "MasterSpreads/MasterSpread_" + std::to_string(state.parts.size()) + ".xml",
                 wrap_part("MasterSpread", master.xml), "idPkg:MasterSpread");
    }
    return {};
}

std::expected<std::string, std::string> retained_layer_list(const IdmlExport& state) {
    std::string out;
    for (const auto& [key, text] : state.document.publishing.master_layers) {
        auto parsed = parse_xml(text);
        if (!parsed) return fail(invalid_retained_layer(parsed.error()));
        const xml::Node root = parsed->root_element();
        const auto self = root ? root.attribute("Self") : std::nullopt;
        if (!root || root.local_name() != "Layer" || !self || *self != key) {
            return fail("Retained IDML layer has an invalid ID");
        }
        out += text;
    }
    return out;
}

std::expected<void, std::string> append_retained_assets(IdmlExport& state) {
    const auto& assets = state.document.publishing.master_assets;
    if (assets.empty()) return {};
    std::uint64_t total = 0;
    for (const Part& part : state.parts) total += part.content.size();
    for (const auto& [path, bytes] : assets) {
        const std::uint64_t size = bytes.size();
        if (size > std::numeric_limits<std::uint64_t>::max() - total) return fail("IDML export size overflow");
        total += size;
        if (size > kMaxPartBytes || total > kMaxPackageBytes) return fail(std::string(kPackageBudget));
        if (unsafe_asset_path(path) || part_path_taken(state.parts, path)) {
            return fail("Retained IDML asset has an unsafe or conflicting package path");
        }
        state.parts.push_back(Part{path, std::string(bytes.begin(), bytes.end())});
    }
    return {};
}

}  // namespace tsr::idml
