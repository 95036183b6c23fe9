#include "photo/settings_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "document/schema/schema.h"
#include "photo/develop_checks.h"
#include "photo/photo_entry.h"

namespace tsr::photo {

// The file's record; other keys are ignored on reading.
struct Settings {
    std::uint32_t version = 1;
    SourceIdentity source;
    DevelopParams develop;
};

const schema::RecordDesc& describe(schema::tag<Settings>) {
    using schema::field;
    static const schema::Record r{"Settings", field<&Settings::version>("version"),
                                  field<&Settings::source>("source"), field<&Settings::develop>("develop")};
    return r.desc;
}

namespace {

constexpr const char* kTooLarge = "Photo settings exceed the 2 MiB limit.";

std::string system_text(int err) { return std::generic_category().message(err); }

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

std::uint32_t version_for(const DevelopParams& develop) {
    if (!develop.local_adjustments.empty()) return 3;
    if (!lens_profile::is_default(develop.optics.profile)) return 2;
    return 1;
}

}  // namespace

std::string settings_read_error(const std::string& error) { return "Could not read photo settings: " + error; }

std::filesystem::path settings_sidecar_path(const std::filesystem::path& photo) {
    std::string bytes = photo.native();
    bytes += ".tsrphoto";
    return std::filesystem::path(std::move(bytes));
}

bool is_settings_file(const std::filesystem::path& path) {
    // std::filesystem gives a leading-dot-only name no extension, as wanted.
    const std::string ext = path.filename().extension().native();
    if (ext.size() != 9) return false;
    static constexpr char kWanted[] = ".tsrphoto";
    for (std::size_t i = 0; i < 9; ++i) {
        char c = ext[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kWanted[i]) return false;
    }
    return true;
}

std::expected<std::filesystem::path, std::string> original_for_settings_file(const std::filesystem::path& settings) {
    if (!is_settings_file(settings)) return std::unexpected(std::string("Choose a .tsrphoto settings file."));
    std::filesystem::path original = settings;
    original.replace_extension();
    std::error_code ec;
    if (std::filesystem::is_regular_file(original, ec)) return original;
    return std::unexpected("These settings need the original photo, " + raw_photo::lossy_utf8(original.filename().native()) +
                           ". Keep both files together in the same folder.");
}

std::expected<std::optional<DevelopParams>, std::string> read_settings_for_photo(const std::filesystem::path& photo,
                                                                                 const SourceIdentity& identity) {
    const std::filesystem::path settings = settings_sidecar_path(photo);
    std::error_code ec;
    const auto status = std::filesystem::status(settings, ec);
    if (status.type() == std::filesystem::file_type::not_found) return std::nullopt;
    if (ec) return std::unexpected(settings_read_error(ec.message()));
    auto read = read_settings_file(settings, identity);
    if (!read) return std::unexpected(std::move(read.error()));
    return std::optional<DevelopParams>(std::move(*read));
}

std::expected<DevelopParams, std::string> read_settings_file(const std::filesystem::path& settings,
                                                             const SourceIdentity& identity) {
    std::error_code ec;
    const auto status = std::filesystem::status(settings, ec);
    if (ec) return std::unexpected(settings_read_error(ec.message()));
    if (status.type() != std::filesystem::file_type::regular)
        return std::unexpected(std::string("Choose a regular .tsrphoto settings file."));
    const std::uint64_t size = std::filesystem::file_size(settings, ec);
    if (ec) return std::unexpected(settings_read_error(ec.message()));
    if (size > kSettingsFileLimit) return std::unexpected(std::string(kTooLarge));

    Fd file;
    file.fd = ::open(settings.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0) return std::unexpected(settings_read_error(system_text(errno)));
    // One byte past the limit shows a file that grew after its size was checked.
    std::string text(kSettingsFileLimit + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(file.fd, text.data() + got, text.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(settings_read_error(system_text(errno)));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > kSettingsFileLimit) return std::unexpected(std::string(kTooLarge));
    text.resize(got);

    auto parsed = schema::from_text<Settings>(text);
    if (!parsed) return std::unexpected(settings_read_error(parsed.error()));
    if (parsed->version < 1 || parsed->version > 3)
        return std::unexpected("Photo settings version " + std::to_string(parsed->version) + " is not supported.");
    if (parsed->source != identity) {
        return std::unexpected(std::string("Saved photo settings belong to an older or different source. Open the "
                                           "matching original photo with its settings."));
    }
    if (auto ok = develop_params::validate(parsed->develop); !ok) return std::unexpected(std::move(ok.error()));
    return std::move(parsed->develop);
}

std::expected<std::vector<std::uint8_t>, std::string> encode_settings_file(const SourceIdentity& identity,
                                                                           const DevelopParams& develop) {
    if (auto ok = develop_params::validate(develop); !ok) return std::unexpected(std::move(ok.error()));
    const Settings settings{version_for(develop), identity, develop};
    const std::string text = schema::to_pretty_text(settings);
    if (text.size() > kSettingsFileLimit) return std::unexpected(std::string(kTooLarge));
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace tsr::photo
