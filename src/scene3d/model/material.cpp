#include "scene3d/model/material.h"

#include "document/records_schema.h"
#include "document/records_text.h"

namespace tsr {

using namespace schema;

const RecordDesc& describe(tag<TexRef>) {
    static const Record r{"TexRef", field<&TexRef::texture, 0, UsizeCodec>("texture"), field<&TexRef::uv_set>("uv_set")};
    return r.desc;
}

const RecordDesc& describe(tag<Material>) {
    using M = Material;
    static const Record r{"Material",
                          field<&M::name, dflt>("name"),
                          field<&M::base_color, dflt>("base_color"),
                          field<&M::base_color_tex, dflt>("base_color_tex"),
                          field<&M::metallic, dflt>("metallic"),
                          field<&M::roughness, dflt>("roughness"),
                          field<&M::metallic_roughness_tex, dflt>("metallic_roughness_tex"),
                          field<&M::normal_tex, dflt>("normal_tex"),
                          field<&M::normal_scale, dflt>("normal_scale"),
                          field<&M::occlusion_tex, dflt>("occlusion_tex"),
                          field<&M::occlusion_strength, dflt>("occlusion_strength"),
                          field<&M::emissive, dflt>("emissive"),
                          field<&M::emissive_tex, dflt>("emissive_tex"),
                          field<&M::alpha_mode, dflt>("alpha_mode"),
                          field<&M::alpha_cutoff, dflt>("alpha_cutoff"),
                          field<&M::double_sided, dflt>("double_sided"),
                          field<&M::unlit, dflt>("unlit")};
    return r.desc;
}

const RecordDesc& describe(tag<Texture>) {
    static const Record r{"Texture", field<&Texture::width>("width"), field<&Texture::height>("height"),
                          field<&Texture::data>("data"), field<&Texture::wrap>("wrap")};
    return r.desc;
}

}  // namespace tsr
