#pragma once
// Laying out a document's text again before it is written out.
#include "document/document.h"

namespace tsr::text_geometry {

// Refreshes the glyph outlines that every text object keeps, from the text modules' measures.
// An outline that cannot be made (no measures installed, or a kind of text whose layout is not
// available) leaves the kept outlines as they are; an empty text keeps none.
void relayout_document_text(Document& document);

}  // namespace tsr::text_geometry
