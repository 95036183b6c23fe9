#pragma once
// The records of a live-collaboration session as a document keeps them and peers exchange
// them: a participant's replica of the shared state, its changes and their edits. The
// collaboration module gives them their behaviour.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "document/cell.h"
#include "document/records_libs.h"
#include "document/schema_decl.h"

namespace tsr::collaboration {

// Ids order by actor, byte by byte (a prefix first), then by seq.
struct IdOrder {
    bool operator()(const Id& a, const Id& b) const;
};
using IdSet = std::set<Id, IdOrder>;

// Sets or, without a value, removes the cell at one live document path.
struct Write {
    std::string path;
    std::optional<Cell> value;
    friend bool operator==(const Write&, const Write&) = default;
};

// What one change does. Stored with its kind in a "type" key: "write" or "toggle".
struct Edit {
    struct Write {
        using struct_variant_tag = void;
        std::vector<collaboration::Write> writes;
        friend bool operator==(const Write&, const Write&) = default;
    };
    // Withdraws (enabled false) or restores the change named by `target`.
    struct Toggle {
        using struct_variant_tag = void;
        Id target;
        bool enabled = false;
        friend bool operator==(const Toggle&, const Toggle&) = default;
    };
    std::variant<Write, Toggle> v;
    friend bool operator==(const Edit&, const Edit&) = default;
};

struct Change {
    Id id;
    std::uint64_t clock = 0;
    std::map<std::string, std::uint64_t, std::less<>> seen;  // actor to the highest seq seen
    Edit edit;
    friend bool operator==(const Change&, const Change&) = default;
};

// One participant's copy of a session: the cells it started from and every change since.
struct Replica {
    std::string session;
    std::string actor;
    std::string project;
    CellMap base;
    std::vector<Change> changes;
    IdSet pending;  // own changes the service has not acknowledged
    std::uint64_t cursor = 0;
    std::string device;
    bool paused = false;
    std::vector<Id> undo;
    std::vector<Id> redo;
    friend bool operator==(const Replica&, const Replica&) = default;
};

const schema::RecordDesc& describe(schema::tag<Write>);
const schema::RecordDesc& describe(schema::tag<Edit::Write>);
const schema::RecordDesc& describe(schema::tag<Edit::Toggle>);
const schema::EnumDesc& describe_variant(schema::tag<Edit>);
const schema::RecordDesc& describe(schema::tag<Change>);
const schema::RecordDesc& describe(schema::tag<Replica>);

}  // namespace tsr::collaboration
