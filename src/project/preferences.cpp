#include "project/preferences.h"

#include "document/schema/schema.h"

namespace tsr {

const schema::EnumDesc& describe(schema::tag<StartPage>) {
    static const schema::UnitEnum<StartPage, 4> e("StartPage", {"new", "templates", "recents", "recovered"});
    return e.desc;
}

}  // namespace tsr
