#include "layout/stack.h"

#include "document/records_schema.h"

namespace tsr::layout {

using namespace schema;

const EnumDesc& describe_variant(tag<GridTrackSize>) {
    static const VariantEnum<decltype(GridTrackSize::v)> e("GridTrackSize", {"Fixed", "Hug", "Fraction"});
    return e.desc;
}

const RecordDesc& describe(tag<GridTrack>) {
    static const Record r{"GridTrack", field<&GridTrack::size>("size"), field<&GridTrack::min, dflt | omit_none>("min"),
                          field<&GridTrack::max, dflt | omit_none>("max")};
    return r.desc;
}

const RecordDesc& describe(tag<AutoStack>) {
    using S = AutoStack;
    static const Record r{"AutoStack",
                          field<&S::direction>("direction"),
                          field<&S::gap>("gap"),
                          field<&S::padding>("padding"),
                          field<&S::align>("align"),
                          field<&S::flow, dflt>("flow"),
                          field<&S::justify, dflt>("justify"),
                          field<&S::cross_gap, dflt>("cross_gap"),
                          field<&S::columns, dflt>("columns"),
                          field<&S::column_tracks, dflt | omit_empty>("column_tracks"),
                          field<&S::row_tracks, dflt | omit_empty>("row_tracks")};
    return r.desc;
}

const RecordDesc& describe(tag<LayoutBreakpoint>) {
    using B = LayoutBreakpoint;
    static const Record r{"LayoutBreakpoint",
                          field<&B::max_width>("max_width"),
                          field<&B::text_size, dflt | omit_none>("text_size"),
                          field<&B::direction, dflt | omit_none>("direction"),
                          field<&B::flow, dflt | omit_none>("flow"),
                          field<&B::columns, dflt | omit_none>("columns"),
                          field<&B::gap, dflt | omit_none>("gap"),
                          field<&B::cross_gap, dflt | omit_none>("cross_gap"),
                          field<&B::padding, dflt | omit_none>("padding"),
                          field<&B::align, dflt | omit_none>("align"),
                          field<&B::justify, dflt | omit_none>("justify")};
    return r.desc;
}

}  // namespace tsr::layout
