#include "document/replica.h"

#include "document/records_schema.h"

namespace tsr::collaboration {

using namespace schema;

bool IdOrder::operator()(const Id& a, const Id& b) const {
    // std::string compares its bytes as unsigned characters.
    if (const int c = a.actor.compare(b.actor); c != 0) return c < 0;
    return a.seq < b.seq;
}

namespace {

// Read in any order with repeats kept once; written in id order.
struct IdSetCodec {
    struct Visitor final : SeqVisitor {
        IdSet& out;
        explicit Visitor(IdSet& o) : out(o) {}
        bool element(De& de) override {
            Id id;
            if (!Codec<Id>::read(de, id)) return false;
            out.insert(std::move(id));
            return true;
        }
    };
    static bool read(De& de, IdSet& v) {
        v.clear();
        Visitor vis(v);
        return de.read_seq(vis);
    }
    static bool write(json::Emitter& e, const IdSet& v) {
        if (!e.begin_array()) return false;
        for (const Id& id : v)
            if (!Codec<Id>::write(e, id)) return false;
        return e.end_array();
    }
};

}  // namespace

const RecordDesc& describe(tag<Write>) {
    static const Record r{"Write", field<&Write::path>("path"), field<&Write::value>("value")};
    return r.desc;
}
const RecordDesc& describe(tag<Edit::Write>) {
    static const Record r{"Edit::Write", field<&Edit::Write::writes>("writes")};
    return r.desc;
}
const RecordDesc& describe(tag<Edit::Toggle>) {
    static const Record r{"Edit::Toggle", field<&Edit::Toggle::target>("target"),
                          field<&Edit::Toggle::enabled>("enabled")};
    return r.desc;
}
const EnumDesc& describe_variant(tag<Edit>) {
    static const VariantEnum<decltype(Edit::v)> e("Edit", {"write", "toggle"}, Tagging::Internal, "type");
    return e.desc;
}
const RecordDesc& describe(tag<Change>) {
    static const Record r{"Change", field<&Change::id>("id"), field<&Change::clock>("clock"),
                          field<&Change::seen>("seen"), field<&Change::edit>("edit")};
    return r.desc;
}
const RecordDesc& describe(tag<Replica>) {
    using R = Replica;
    static const Record r{"Replica",
                          field<&R::session>("session"),
                          field<&R::actor>("actor"),
                          field<&R::project, dflt>("project"),
                          field<&R::base>("base"),
                          field<&R::changes>("changes"),
                          field<&R::pending, dflt, IdSetCodec>("pending"),
                          field<&R::cursor, dflt>("cursor"),
                          field<&R::device, dflt>("device"),
                          field<&R::paused, dflt>("paused"),
                          field<&R::undo, dflt>("undo"),
                          field<&R::redo, dflt>("redo")};
    return r.desc;
}

}  // namespace tsr::collaboration
