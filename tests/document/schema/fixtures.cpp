#include "fixtures.h"

namespace fixture {
using namespace tsr::schema;

const RecordDesc& describe(tag<Sample>) {
    static const Record r{"Sample",
                          field<&Sample::id>("id"),
                          field<&Sample::name>("name"),
                          field<&Sample::opacity>("opacity"),
                          field<&Sample::weight, dflt>("weight"),
                          field<&Sample::points, dflt | omit_empty>("points"),
                          field<&Sample::hidden, dflt | omit_false>("hidden"),
                          field<&Sample::join, dflt | omit_default>("join"),
                          field<&Sample::note, omit_none>("note"),
                          field<&Sample::tags, dflt | omit_empty>("tags"),
                          field<&Sample::bytes, dflt>("bytes"),
                          field<&Sample::precise, dflt>("precise"),
                          field<&Sample::offset, dflt>("offset")};
    return r.desc;
}

const RecordDesc& describe(tag<Tail>) {
    static const Record r{"Tail", field<&Tail::a, dflt>("a"), field<&Tail::b, dflt>("b"), field<&Tail::c>("c")};
    return r.desc;
}

const RecordDesc& describe(tag<Strict>) {
    static const Record r{"Strict", RecordOptions{.refuse_unknown = true}, field<&Strict::w>("w"),
                          field<&Strict::h>("h"), field<&Strict::data>("data"), field<&Strict::native>("native")};
    return r.desc;
}

const EnumDesc& describe(tag<Paint>) {
    static const VariantEnum<Paint> e("Paint", {"None", "Solid", "Linear"});
    return e.desc;
}

const RecordDesc& describe(tag<PaintBox>) {
    static const Record r{"PaintBox", field<&PaintBox::paint>("paint")};
    return r.desc;
}

const RecordDesc& describe(tag<Write>) {
    static const Record r{"Edit::write", field<&Write::path>("path")};
    return r.desc;
}

const RecordDesc& describe(tag<Toggle>) {
    static const Record r{"Edit::toggle", field<&Toggle::path>("path"), field<&Toggle::on>("on")};
    return r.desc;
}

const EnumDesc& describe(tag<Edit>) {
    static const VariantEnum<Edit> e("Edit", {"write", "toggle"}, Tagging::Internal, "type");
    return e.desc;
}

const RecordDesc& describe(tag<EditBox>) {
    static const Record r{"EditBox", field<&EditBox::edit>("edit")};
    return r.desc;
}

const EnumDesc& describe(tag<CountOrPoints>) {
    static const VariantEnum<CountOrPoints> e("Slots", {"Count", "List"}, Tagging::Untagged);
    return e.desc;
}

const RecordDesc& describe(tag<Layout>) {
    static const Record r{"Layout", field<&Layout::slots>("slots"), field<&Layout::pages, dflt | omit_empty>("pages")};
    return r.desc;
}

}  // namespace fixture
