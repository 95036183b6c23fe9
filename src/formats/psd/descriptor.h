#pragma once
// Photoshop action descriptors written as bytes (the body, without the leading version).
#include <string_view>

#include "document/psd_records.h"
#include "formats/psd/codec.h"

namespace tsr::psd::descriptor {

void write_descriptor_body(ByteList& out, const Descriptor& descriptor);
void write_value(ByteList& out, const Value& value);
// UTF-16 unit count and units, without a terminating zero unit.
void write_unicode_string(ByteList& out, std::string_view text);
// Four bytes as length 0 and the bytes; any other length as the length and the bytes.
void write_key(ByteList& out, std::string_view key);

}  // namespace tsr::psd::descriptor
