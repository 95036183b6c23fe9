#include "document/live_budget.h"

#include "document/live_payload.h"

namespace tsr::collaboration {
namespace {

using Result = std::expected<void, std::string>;

constexpr std::uint64_t kMaxPayloadBytes = 536'870'912;

Result payload_size(std::uint32_t w, std::uint32_t h, const json::Value* native) {
    auto size = deep_color::decode_live_pixel_payload(w, h, native);
    if (!size) return std::unexpected(std::move(size.error()));
    if (*size > kMaxPayloadBytes) return std::unexpected(std::string("Live pixels exceed the total pixel budget"));
    return {};
}

std::optional<std::string> payload_problem(std::uint32_t w, std::uint32_t h, const json::Value* native) {
    if (auto ok = payload_size(w, h, native); !ok) return std::move(ok.error());
    return std::nullopt;
}

Result check_cell(std::string_view path, const Cell& cell) {
    if (const auto* px = std::get_if<Cell::Pixels>(&cell.v))
        return payload_size(px->w, px->h, px->native ? &*px->native : nullptr);
    if (const auto* value = std::get_if<json::Value>(&cell.v)) {
        ChangeCheck shared;
        shared.hooks.pixel_payload = &payload_problem;
        if (auto ok = check_cell_value(path, *value, 0, shared); !ok) return ok;
        if (shared.problem) return std::unexpected(std::move(*shared.problem));
    }
    return {};
}

}  // namespace

std::expected<void, std::string> check_live_pixel_budget(const Replica& replica) {
    for (const auto& [path, cell] : replica.base)
        if (auto ok = check_cell(path, cell); !ok) return ok;
    for (const Change& change : replica.changes) {
        const auto* write = std::get_if<Edit::Write>(&change.edit.v);
        if (!write) continue;
        for (const Write& w : write->writes)
            if (w.value)
                if (auto ok = check_cell(w.path, *w.value); !ok) return ok;
    }
    return {};
}

}  // namespace tsr::collaboration
