#include "document/psd_records.h"

#include "document/records_schema.h"

namespace tsr::psd {

using namespace schema;

namespace {

// A list of fixed-size tuples, each read by the codec's own visitor.
template <class Codec>
struct TupleList {
    template <class T>
    static bool read(De& de, std::vector<T>& v) {
        struct List final : SeqVisitor {
            std::vector<T>& out;
            explicit List(std::vector<T>& o) : out(o) {}
            bool element(De& de) override {
                out.emplace_back();
                typename Codec::Visitor vis(out.back());
                return de.read_seq(vis);
            }
        } list(v);
        v.clear();
        return de.read_seq(list);
    }
};

// One descriptor item: [key, value], read only from a list of exactly two.
struct FieldPair : TupleList<FieldPair> {
    using T = std::pair<std::string, Value>;
    struct Visitor final : SeqVisitor {
        T& out;
        std::size_t i = 0;
        explicit Visitor(T& o) : out(o) {
            limit = 2;
            expecting = "a tuple of size 2";
        }
        bool element(De& de) override {
            return i++ == 0 ? Codec<std::string>::read(de, out.first) : Codec<Value>::read(de, out.second);
        }
        bool end(De& de, std::size_t n) override { return n == 2 || de.fail_invalid_length(n, "a tuple of size 2"); }
    };
    static bool write(json::Emitter& e, const std::vector<T>& v) {
        if (!e.begin_array()) return false;
        for (const T& p : v)
            if (!(e.begin_array() && Codec<std::string>::write(e, p.first) && Codec<Value>::write(e, p.second) &&
                  e.end_array()))
                return false;
        return e.end_array();
    }
};

// Object-array items: [key, unit, values], read only from a list of exactly three.
struct Items : TupleList<Items> {
    using T = value::ObjectArrayItem;
    struct Visitor final : SeqVisitor {
        T& out;
        std::size_t i = 0;
        explicit Visitor(T& o) : out(o) {
            limit = 3;
            expecting = "a tuple of size 3";
        }
        bool element(De& de) override {
            switch (i++) {
                case 0: return Codec<std::string>::read(de, out.key);
                case 1: return Codec<FourCC>::read(de, out.unit);
                default: return Codec<std::vector<double>>::read(de, out.values);
            }
        }
        bool end(De& de, std::size_t n) override { return n == 3 || de.fail_invalid_length(n, "a tuple of size 3"); }
    };
    static bool write(json::Emitter& e, const std::vector<T>& v) {
        if (!e.begin_array()) return false;
        for (const T& item : v)
            if (!(e.begin_array() && Codec<std::string>::write(e, item.key) && Codec<FourCC>::write(e, item.unit) &&
                  Codec<std::vector<double>>::write(e, item.values) && e.end_array()))
                return false;
        return e.end_array();
    }
};

}  // namespace

const RecordDesc& describe(tag<Descriptor>) {
    static const Record r{"Descriptor", field<&Descriptor::name>("name"), field<&Descriptor::class_id>("class"),
                          field<&Descriptor::fields, 0, FieldPair>("fields")};
    return r.desc;
}
namespace value {
const RecordDesc& describe(tag<Unit>) {
    static const Record r{"Value::Unit", field<&Unit::unit>("unit"), field<&Unit::value>("value")};
    return r.desc;
}
const RecordDesc& describe(tag<Enum>) {
    static const Record r{"Value::Enum", field<&Enum::class_id>("class"), field<&Enum::value>("value")};
    return r.desc;
}
const RecordDesc& describe(tag<Bytes>) {
    static const Record r{"Value::Bytes", field<&Bytes::kind>("kind"), field<&Bytes::value>("value")};
    return r.desc;
}
const RecordDesc& describe(tag<Class>) {
    static const Record r{"Value::Class", field<&Class::name>("name"), field<&Class::class_id>("class")};
    return r.desc;
}
const RecordDesc& describe(tag<ObjectArray>) {
    static const Record r{"Value::ObjectArray", field<&ObjectArray::name>("name"),
                          field<&ObjectArray::class_id>("class"), field<&ObjectArray::items, 0, Items>("items")};
    return r.desc;
}
const RecordDesc& describe(tag<UnitFloat>) {
    static const Record r{"Value::UnitFloat", field<&UnitFloat::unit>("unit"), field<&UnitFloat::value>("value")};
    return r.desc;
}
}  // namespace value
const EnumDesc& describe_variant(tag<Value>) {
    static const VariantEnum<Value::Variant> e("Value", {"Object", "List", "Text", "Integer", "Large", "Double", "Unit",
                                                         "Bool", "Enum", "Bytes", "Class", "ObjectArray", "UnitFloat"});
    return e.desc;
}

}  // namespace tsr::psd
