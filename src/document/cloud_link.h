#pragma once
#include <string>
#include <vector>

#include "document/schema_decl.h"

namespace tsr {

// The document's link to a cloud project.
struct CloudLink {
    std::string project_id;
    std::string document_id;
    bool enabled = false;
    std::vector<std::string> collaborators;
    bool published = false;
    std::string gallery_id;

    CloudLink clone() const { return *this; }
    friend bool operator==(const CloudLink&, const CloudLink&) = default;
};

const schema::RecordDesc& describe(schema::tag<CloudLink>);

}  // namespace tsr
