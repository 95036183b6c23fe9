#pragma once
// An open photo as an ordinary editable document: one raster layer holding the developed image.
#include <expected>
#include <string>

#include "document/document.h"
#include "photo/photo_entry.h"

namespace tsr::import {

inline constexpr const char* kPhotoOpeningCancelled = "Photo opening cancelled.";
inline constexpr const char* kRawDocumentNotice =
    "RAW development is preserved as a floating-point pixel layer. Keep the camera original and .tsrphoto "
    "settings for RAW editing.";

// A camera RAW develops at full resolution in float and keeps that precision; any other photo
// develops to 8 bits. Cancelled through `job`; no partial document is returned.
std::expected<Document, std::string> open_photo_as_document(const PhotoEntry& entry, const JobControl& job);

}  // namespace tsr::import
