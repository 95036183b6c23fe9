#pragma once
#include <cstdint>
#include <string>

#include "document/schema_decl.h"
#include "document/shared.h"
#include "geom/primitives.h"

namespace tsr {

enum class ImageFit : std::uint8_t { Cover, Contain, Stretch };

// An embedded image filling an object; copies share the encoded image.
struct ImageFill {
    Shared<std::string> data;
    ImageFit fit = ImageFit::Cover;
    Pt focal{0.5f, 0.5f};
    friend bool operator==(const ImageFill&, const ImageFill&) = default;
};

const schema::EnumDesc& describe(schema::tag<ImageFit>);
const schema::RecordDesc& describe(schema::tag<ImageFill>);

}  // namespace tsr
