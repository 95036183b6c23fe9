// Field tables of develop settings and the records nested in them. Local adjustments, their masks and
// strokes and the lens corrections refuse keys they do not know; colour bands skip them.
#include "document/photo_records.h"

#include "document/records_schema.h"

namespace tsr {

using namespace schema;

constexpr RecordOptions kStrict{.refuse_unknown = true};

const RecordDesc& describe(tag<BrushStroke>) {
    using B = BrushStroke;
    static const Record r{"BrushStroke", kStrict, field<&B::points>("points"), field<&B::radius>("radius"),
                          field<&B::hardness>("hardness"), field<&B::flow>("flow"), field<&B::erase>("erase")};
    return r.desc;
}

namespace local_mask {
const RecordDesc& describe(tag<Radial>) {
    static const Record r{"LocalMask::Radial", kStrict, field<&Radial::center>("center"),
                          field<&Radial::radius>("radius"), field<&Radial::angle>("angle"),
                          field<&Radial::feather>("feather")};
    return r.desc;
}
const RecordDesc& describe(tag<Gradient>) {
    static const Record r{"LocalMask::Gradient", kStrict, field<&Gradient::start>("start"),
                          field<&Gradient::end>("end")};
    return r.desc;
}
const RecordDesc& describe(tag<Brush>) {
    static const Record r{"LocalMask::Brush", kStrict, field<&Brush::strokes>("strokes")};
    return r.desc;
}
}  // namespace local_mask

const EnumDesc& describe_variant(tag<LocalMask>) {
    static const VariantEnum<decltype(LocalMask::v)> e("LocalMask", {"radial", "gradient", "brush"},
                                                        Tagging::Internal, "kind");
    return e.desc;
}

const RecordDesc& describe(tag<LocalAdjustment>) {
    using L = LocalAdjustment;
    static const Record r{"LocalAdjustment",
                          kStrict,
                          field<&L::name, dflt>("name"),
                          field<&L::enabled, dflt>("enabled"),
                          field<&L::mask, dflt>("mask"),
                          field<&L::invert, dflt>("invert"),
                          field<&L::opacity, dflt>("opacity"),
                          field<&L::exposure, dflt>("exposure"),
                          field<&L::temperature, dflt>("temperature"),
                          field<&L::tint, dflt>("tint"),
                          field<&L::contrast, dflt>("contrast"),
                          field<&L::saturation, dflt>("saturation"),
                          field<&L::highlights, dflt>("highlights"),
                          field<&L::shadows, dflt>("shadows")};
    return r.desc;
}

const RecordDesc& describe(tag<LensProfile>) {
    using P = LensProfile;
    static const Record r{"LensProfile",
                          kStrict,
                          field<&P::name, dflt>("name"),
                          field<&P::camera, dflt>("camera"),
                          field<&P::lens, dflt>("lens"),
                          field<&P::focal_length, dflt>("focal_length"),
                          field<&P::aperture, dflt>("aperture"),
                          field<&P::center, dflt>("center"),
                          field<&P::distortion, dflt>("distortion"),
                          field<&P::chromatic_aberration, dflt>("chromatic_aberration"),
                          field<&P::vignette, dflt>("vignette")};
    return r.desc;
}

const RecordDesc& describe(tag<OpticalSettings>) {
    using O = OpticalSettings;
    static const Record r{"OpticalSettings",
                          kStrict,
                          field<&O::enabled, dflt>("enabled"),
                          field<&O::profile, dflt>("profile"),
                          field<&O::perspective, dflt>("perspective"),
                          field<&O::straighten, dflt>("straighten"),
                          field<&O::scale, dflt>("scale")};
    return r.desc;
}

const RecordDesc& describe(tag<HslBand>) {
    static const Record r{"HslBand", field<&HslBand::hue>("hue"), field<&HslBand::sat>("sat"),
                          field<&HslBand::luma>("luma")};
    return r.desc;
}

const RecordDesc& describe(tag<DevelopParams>) {
    using D = DevelopParams;
    static const Record r{"DevelopParams",
                          field<&D::exposure>("exposure"),
                          field<&D::temperature>("temperature"),
                          field<&D::tint>("tint"),
                          field<&D::contrast>("contrast"),
                          field<&D::highlights>("highlights"),
                          field<&D::shadows>("shadows"),
                          field<&D::whites>("whites"),
                          field<&D::blacks>("blacks"),
                          field<&D::clarity>("clarity"),
                          field<&D::saturation>("saturation"),
                          field<&D::vibrance>("vibrance"),
                          field<&D::grain>("grain"),
                          field<&D::vignette>("vignette"),
                          field<&D::dehaze>("dehaze"),
                          field<&D::hue>("hue"),
                          field<&D::split_shadow>("split_shadow"),
                          field<&D::split_highlight>("split_highlight"),
                          field<&D::split_balance>("split_balance"),
                          field<&D::curve>("curve"),
                          field<&D::hsl>("hsl"),
                          field<&D::rotate>("rotate"),
                          field<&D::crop>("crop"),
                          field<&D::optics, dflt | omit_default>("optics"),
                          field<&D::local_adjustments, dflt | omit_empty>("local_adjustments")};
    return r.desc;
}

}  // namespace tsr
