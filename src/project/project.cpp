#include "project/project.h"


namespace tsr::project {

std::expected<resources::LeasedOutput, std::string> encode_two_pass_erased(schema::WriteFn write, const void* record) {
    auto counted = schema::count_project_erased(write, record);
    if (!counted) return std::unexpected(counted.error());
    auto output = resources::LeasedOutput::with_capacity(static_cast<std::size_t>(*counted));
    if (!output) return std::unexpected(output.error());
    auto bytes = output->resize_within_capacity(static_cast<std::size_t>(*counted));
    if (!bytes) return std::unexpected(bytes.error());
    auto written = schema::write_sized_erased(write, record, reinterpret_cast<char*>(bytes->data()), bytes->size());
    if (!written) return std::unexpected(written.error());
    return std::move(*output);
}


}  // namespace tsr::project
