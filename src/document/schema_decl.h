#pragma once
// What a record header needs to declare its field table; the engine itself stays in the
// .cpp files that define the tables.

namespace tsr::schema {
template <class T>
struct tag;
struct RecordDesc;
struct EnumDesc;
}  // namespace tsr::schema
