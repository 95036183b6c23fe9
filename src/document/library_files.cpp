#include "document/library_files.h"

#include "document/records_schema.h"

namespace tsr {

using namespace schema;

const RecordDesc& describe(tag<Identity>) {
    static const Record r{"Identity", field<&Identity::email>("email"), field<&Identity::name>("name"),
                          field<&Identity::token, dflt>("token"), field<&Identity::cloud_url, dflt>("cloud_url")};
    return r.desc;
}
namespace step {
const RecordDesc& describe(tag<Duplicate>) {
    static const Record r{"Step::Duplicate", field<&Duplicate::delta>("delta")};
    return r.desc;
}
const RecordDesc& describe(tag<Flip>) {
    static const Record r{"Step::Flip", field<&Flip::horizontal>("horizontal")};
    return r.desc;
}
const RecordDesc& describe(tag<Outline>) {
    static const Record r{"Step::Outline", field<&Outline::selected>("selected")};
    return r.desc;
}
const RecordDesc& describe(tag<Move>) {
    static const Record r{"Step::Move", field<&Move::delta>("delta")};
    return r.desc;
}
}  // namespace step
const EnumDesc& describe_variant(tag<Step>) {
    static const VariantEnum<Step::Variant> e("Step", {"Duplicate", "Group", "GroupNamed", "Ungroup", "Flip", "Outline",
                                                       "Front", "Back", "Appearance", "Move", "Align"});
    return e.desc;
}

const RecordDesc& describe(tag<RecordedAction>) {
    static const Record r{"Action", field<&RecordedAction::id>("id"), field<&RecordedAction::name>("name"),
                          field<&RecordedAction::steps>("steps")};
    return r.desc;
}
const RecordDesc& describe(tag<GraphicStyle>) {
    static const Record r{"Entry", field<&GraphicStyle::id>("id"), field<&GraphicStyle::name>("name"),
                          field<&GraphicStyle::appearance>("appearance")};
    return r.desc;
}

namespace {
template <class E>
const RecordDesc& library_desc() {
    using L = Library<E>;
    static const Record r{"Library", field<&L::entries>("entries"), field<&L::next>("next")};
    return r.desc;
}
template <class E>
const RecordDesc& file_desc() {
    using F = LibraryFile<E>;
    static const Record r{"File", field<&F::version>("version"), field<&F::library>("library")};
    return r.desc;
}
}  // namespace

const RecordDesc& describe(tag<Library<RecordedAction>>) { return library_desc<RecordedAction>(); }
const RecordDesc& describe(tag<Library<GraphicStyle>>) { return library_desc<GraphicStyle>(); }
const RecordDesc& describe(tag<ActionsFile>) { return file_desc<RecordedAction>(); }
const RecordDesc& describe(tag<GraphicStylesFile>) { return file_desc<GraphicStyle>(); }

namespace library_files {
std::expected<Identity, std::string> read_identity(std::string_view bytes) { return from_text<Identity>(bytes); }
std::string write_identity(const Identity& identity) { return to_pretty_text(identity); }
std::expected<ActionsFile, std::string> read_actions(std::string_view bytes) { return from_text<ActionsFile>(bytes); }
std::expected<GraphicStylesFile, std::string> read_graphic_styles(std::string_view bytes) {
    return from_text<GraphicStylesFile>(bytes);
}
std::expected<std::string, std::string> write_actions(const ActionsFile& file) { return write_library(file); }
std::expected<std::string, std::string> write_graphic_styles(const GraphicStylesFile& file) {
    return write_library(file);
}
}  // namespace library_files

namespace projection {
const RecordDesc& describe(tag<Perspective>) {
    static const Record r{"Projection::Perspective", field<&Perspective::fov>("fov")};
    return r.desc;
}
const RecordDesc& describe(tag<Orthographic>) {
    static const Record r{"Projection::Orthographic", field<&Orthographic::height>("height")};
    return r.desc;
}
}  // namespace projection
const EnumDesc& describe_variant(tag<Projection>) {
    static const VariantEnum<decltype(Projection::v)> e("Projection", {"Perspective", "Orthographic"});
    return e.desc;
}
namespace light_kind {
const RecordDesc& describe(tag<Spot>) {
    static const Record r{"LightKind::Spot", field<&Spot::inner>("inner"), field<&Spot::outer>("outer")};
    return r.desc;
}
}  // namespace light_kind
const EnumDesc& describe_variant(tag<LightKind>) {
    static const VariantEnum<decltype(LightKind::v)> e("LightKind", {"Directional", "Point", "Spot"});
    return e.desc;
}
const RecordDesc& describe(tag<Camera>) {
    static const Record r{"Camera",
                          field<&Camera::position, dflt>("position"),
                          field<&Camera::target, dflt>("target"),
                          field<&Camera::up, dflt>("up"),
                          field<&Camera::projection, dflt>("projection"),
                          field<&Camera::near, dflt>("near"),
                          field<&Camera::far, dflt>("far")};
    return r.desc;
}
const RecordDesc& describe(tag<Gesture>) {
    static const Record r{"Gesture", field<&Gesture::points>("points"), field<&Gesture::alt>("alt"),
                          field<&Gesture::shift>("shift"), field<&Gesture::ctrl>("ctrl")};
    return r.desc;
}

}  // namespace tsr
