#pragma once
// The still export below the exchange writers: the steps every request shares and the raster
// formats' route, for callers that the exchange writers themselves depend on.
#include <expected>
#include <string>

#include "export/export.h"

namespace tsr::export_ {

// The output size, then the job's checks and the "Rendering export" status. Exchange formats
// get their base size.
std::expected<PixelSize, std::string> begin_request(const Document& document, const ExportOptions& options,
                                                    const ExportSizing& sizing, const ExportJob& job);

// The progress handle's check, then the job's cancel flag.
std::expected<void, std::string> check_job(const ExportJob& job);

// PNG, JPEG or TIFF from the rendered document, at the size begin_request gave.
std::expected<EncodedExport, std::string> encode_raster(const Document& document, const ExportOptions& options,
                                                        const ExportSizing& sizing, const ExportJob& job,
                                                        PixelSize size);

}  // namespace tsr::export_
