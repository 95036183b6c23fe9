#pragma once
// Values of the start-up preferences (`preferences.json`), read and written by name.
#include <cstdint>

#include "document/schema_decl.h"

namespace tsr {

// A page of the start screen: the "page" of the "start_page" preference and the page that
// "last_page" remembers. Written in lower case.
enum class StartPage : std::uint8_t { New, Templates, Recents, Recovered };

const schema::EnumDesc& describe(schema::tag<StartPage>);

}  // namespace tsr
