#pragma once
// Whether a record still holds its default value, field by field.
namespace tsr::defaults {

template <class T>
bool is_default_record(const T& record) {
    return record == T{};
}

}  // namespace tsr::defaults
