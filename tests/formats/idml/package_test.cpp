// The package as a whole: entry order and compression, designmap, refusals, retained data.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "document/object_id.h"
#include "formats/idml/export_state.h"
#include "formats/idml/support.h"

namespace tsr::idml {
namespace {

using namespace test;

const std::string kDecl = R"(<?xml version="1.0" encoding="UTF-8"?>)";
const std::string kNs = "http://ns.adobe.com/AdobeInDesign/idml/1.0/packaging";

std::string layer_element(const std::string& self, const std::string& name) {
    return "<Layer Self=\"" + self + "\" Name=\"" + name +
           R"(" Visible="true" Locked="false" IgnoreWrap="false" ShowGuides="true" LockGuides="false" UI="true"/>)";
}

TEST(IdmlPackage, EntriesComeInTheirFixedOrderAndEveryPartIsWellFormedXml) {
    Document doc = page_document();
    doc.artboards.push_back(Artboard::new_numbered(1, 660, 0, 612, 792));
    shapes_of(doc.layers[0]).push_back(rect_shape(10, 10, 50, 50));
    const auto entries = package_of(doc);
    EXPECT_EQ(names(entries),
              (std::vector<std::string>{"mimetype", "designmap.xml", "Spreads/Spread_0.xml", "Spreads/Spread_1.xml",
                                        "Resources/Preferences.xml", "Resources/Styles.xml", "Resources/Graphic.xml",
                                        "Resources/Fonts.xml", "META-INF/container.xml"}));
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].content, "application/vnd.adobe.indesign-idml-package");
    EXPECT_EQ(entries[0].method, 0);
    std::tm epoch{};
    epoch.tm_year = 80;
    epoch.tm_mday = 1;
    epoch.tm_isdst = -1;
    const std::time_t dos_epoch = std::mktime(&epoch);
    for (const Entry& e : entries) EXPECT_EQ(e.mtime, dos_epoch) << e.name;
    for (std::size_t i = 1; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].name);
        EXPECT_EQ(entries[i].method, 8);
        EXPECT_TRUE(well_formed(entries[i].content));
        if (entries[i].name != "META-INF/container.xml") {
            EXPECT_EQ(entries[i].content.rfind(kDecl, 0), 0u);
        }
    }
    const std::string container = part(entries, "META-INF/container.xml");
    EXPECT_EQ(container.size(), 196u);
    EXPECT_EQ(container,
              R"(<?xml version="1.0"?><container xmlns="urn:oasis:names:tc:opendocument:xmlns:container" )"
              R"(version="1.0"><rootfiles><rootfile full-path="designmap.xml" media-type="text/xml"/></rootfiles>)"
              R"(</container>)");
    EXPECT_EQ(part(entries, "Resources/Fonts.xml"),
              kDecl + "<idPkg:Fonts xmlns:idPkg=\"" + kNs + "\" DOMVersion=\"16.0\"/>");
}

TEST(IdmlPackage, DesignmapListsResourcesLayersAndIncludes) {
    Document doc = page_document();
    doc.name = "A & <B>";
    doc.artboards.push_back(Artboard::new_numbered(1, 660, 0, 612, 792));
    Layer hidden = Layer::with_name("Back \"quoted\"");
    hidden.visible = false;
    hidden.locked = true;
    doc.layers.push_back(hidden);
    const std::string first = "layer" + std::to_string(doc.layers[0].id);
    const std::string second = "layer" + std::to_string(hidden.id);
    EXPECT_EQ(part(package_of(doc), "designmap.xml"),
              kDecl +
                  R"aid(<?aid style="50" type="document" readerVersion="6.0" featureSet="257" product="16.0(1)"?>)aid"
                  R"(<Document xmlns:idPkg=")" +
                  kNs + R"(" DOMVersion="16.0" Self="d" Name="A &amp; &lt;B&gt;">)" +
                  R"(<idPkg:Preferences src="Resources/Preferences.xml"/><idPkg:Graphic src="Resources/Graphic.xml"/>)"
                  R"(<idPkg:Styles src="Resources/Styles.xml"/><idPkg:Fonts src="Resources/Fonts.xml"/>)" +
                  layer_element(first, "Layer 1") + "<Layer Self=\"" + second +
                  R"(" Name="Back &quot;quoted&quot;" Visible="false" Locked="true" IgnoreWrap="false" )"
                  R"(ShowGuides="true" LockGuides="false" UI="true"/>)"
                  R"(<idPkg:Spread src="Spreads/Spread_0.xml"/><idPkg:Spread src="Spreads/Spread_1.xml"/>)"
                  "</Document>");
}

TEST(IdmlPackage, ADocumentWithoutArtboardsIsOnePageOfItsSize) {
    Document doc = page_document();
    doc.artboards.clear();
    doc.width = 300;
    doc.height = 200.5f;
    const auto entries = package_of(doc);
    EXPECT_NE(find_entry(entries, "Spreads/Spread_0.xml"), nullptr);
    EXPECT_EQ(find_entry(entries, "Spreads/Spread_1.xml"), nullptr);
    const std::string spread = part(entries, "Spreads/Spread_0.xml");
    EXPECT_NE(spread.find(R"(Name="Artboard 1" GeometricBounds="0 0 200.5 300" ItemTransform="1 0 0 1 -150 -100.25")"),
              std::string::npos)
        << spread;
    const std::string prefs = part(entries, "Resources/Preferences.xml");
    EXPECT_NE(prefs.find(R"(<DocumentPreference PageWidth="300" PageHeight="200.5" )"), std::string::npos) << prefs;
}

TEST(IdmlPackage, RefusalsGiveTheirTextAndNoPackage) {
    const auto refused = [](const Document& doc) -> std::string {
        const auto got = write_idml(doc);
        if (got) return "exported";
        return got.error();
    };
    struct Case {
        const char* name;
        std::function<void(Document&)> change;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"duplicate layer ids", [](Document& d) { d.layers.push_back(d.layers[0]); }, "Duplicate layer identifiers"},
        {"nested composition", [](Document& d) { d.motion.compositions.emplace_back(); },
         "MotionUnsupported: IDML cannot preserve nested compositions or 3D artwork. Save .tsr or .tsrmotion, or "
         "export an explicit rendered animation."},
        {"clipped layer",
         [](Document& d) {
             d.layers.push_back(Layer::with_name("Clipped"));
             d.layers.back().clipped = true;
         },
         "LayerClippingUnsupported: IDML cannot retain layer clipping yet. Save .tsr or export PSD/PSB, PNG or "
         "TIFF."},
        {"text axis settings",
         [](Document& d) {
             TypeRun run = framed_text("wght");
             run.font_variations.push_back({});
             shapes_of(d.layers[0]).push_back(text_shape(std::move(run)));
         },
         "VariableFontUnsupported: IDML does not yet preserve editable font-axis settings"},
        {"span axis settings",
         [](Document& d) {
             TypeRun run = framed_text("wght");
             CharSpan span;
             span.end = 2;
             span.font_variations = AxisSettings{{}};
             run.spans.push_back(span);
             shapes_of(d.layers[0]).push_back(text_shape(std::move(run)));
         },
         "VariableFontUnsupported: IDML does not yet preserve editable font-axis settings"},
        {"1025 artboards",
         [](Document& d) {
             for (std::uint32_t i = 1; i < 1025; ++i) d.artboards.push_back(Artboard::new_numbered(i, 0, 0, 10, 10));
         },
         "IDML export exceeds page or item budget"},
        {"16385 layers",
         [](Document& d) {
             for (int i = 1; i < 16385; ++i) d.layers.push_back(Layer::with_name("L"));
         },
         "IDML export exceeds page or item budget"},
        {"zero width", [](Document& d) { d.artboards[0].size.x = 0; }, "IDML requires finite positive pages"},
        {"negative height", [](Document& d) { d.artboards[0].size.y = -5; }, "IDML requires finite positive pages"},
        {"infinite width",
         [](Document& d) { d.artboards[0].size.x = std::numeric_limits<float>::infinity(); },
         "IDML requires finite positive pages"},
        {"NaN height", [](Document& d) { d.artboards[0].size.y = std::nanf(""); }, "IDML requires finite positive pages"},
        {"no artboards and no width",
         [](Document& d) {
             d.artboards.clear();
             d.width = 0;
         },
         "IDML requires finite positive pages"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc = page_document();
        c.change(doc);
        EXPECT_EQ(refused(doc), c.error);
    }
}

TEST(IdmlPackage, PageAndLayerBudgetsAcceptTheirLimits) {
    Document doc = page_document(10, 10);
    for (std::uint32_t i = 1; i < 1024; ++i) doc.artboards.push_back(Artboard::new_numbered(i, 20.0f * i, 0, 10, 10));
    for (int i = 1; i < 16384; ++i) doc.layers.push_back(Layer::with_name("L"));
    const auto got = write_idml(doc);
    ASSERT_TRUE(got) << got.error();
    const auto entries = read_package(got->bytes);
    EXPECT_NE(find_entry(entries, "Spreads/Spread_1023.xml"), nullptr);
    EXPECT_EQ(count_of(part(entries, "designmap.xml"), "<Layer "), 16384u);
}

TEST(IdmlPackage, RotatedPagesExportUnrotatedWithOneNote) {
    Document doc = page_document();
    doc.artboards[0].rotation = 0.5f;
    doc.artboards.push_back(Artboard::new_numbered(1, 660, 0, 612, 792));
    doc.artboards[1].rotation = -1;
    const IdmlPackage package = written(doc);
    EXPECT_EQ(package.notes, (std::vector<std::string>{"IDML artboard rotation is exported as an unrotated page."}));
    const std::string spread = part(read_package(package.bytes), "Spreads/Spread_1.xml");
    EXPECT_NE(spread.find(R"(<Spread Self="spread1" ItemTransform="1 0 0 1 0 0" PageCount="1" BindingLocation="0" )"
                          R"(AllowPageShuffle="false"><Page Self="page)" +
                          std::to_string(doc.artboards[1].id) +
                          R"(" Name="Artboard 2" GeometricBounds="0 0 792 612" ItemTransform="1 0 0 1 -306 -396" )"
                          R"(AppliedMaster="n" MasterPageTransform="1 0 0 1 0 0" PageSide="RightHand" OverrideList=""/>)"),
              std::string::npos)
        << spread;
}

TEST(IdmlPackage, GeneratedTextThatIsNotXmlRefusesTheExport) {
    Document doc = page_document();
    doc.layers[0].name = std::string("bell\x07");
    const auto got = write_idml(doc);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().rfind("Invalid generated IDML designmap.xml: ", 0), 0u) << got.error();

    doc.layers[0].name = std::string("broken \xC3");
    const auto utf8 = write_idml(doc);
    ASSERT_FALSE(utf8);
    EXPECT_EQ(utf8.error().rfind("invalid utf-8 sequence of 1 bytes from index ", 0), 0u) << utf8.error();
}

TEST(IdmlPackage, NumbersAreShortestWithoutExponent) {
    struct Case {
        float value;
        const char* text;
    };
    for (const Case& c : {Case{612, "612"}, Case{0.5f, "0.5"}, Case{-306, "-306"}, Case{-0.0f, "0"},
                          Case{0.1f, "0.1"}, Case{1e-7f, "0.0000001"}, Case{1e20f, "100000000000000000000"},
                          Case{16777216.0f, "16777216"}, Case{-72.38576f, "-72.38576"},
                          Case{1.5e-3f, "0.0015"}, Case{123456.7f, "123456.7"}}) {
        EXPECT_EQ(number(c.value), c.text);
    }
}

// ---- Retained data ----------------------------------------------------------------------

Document retained_document() {
    Document doc = page_document();
    Publishing& p = doc.publishing;
    p.master_layers["ublayer"] = R"(<Layer Self="ublayer" Name="Master &amp; Co" Visible="true"/>)";
    p.master_stories["u9"] = R"(<Story Self="u9"><ParagraphStyleRange/></Story>)";
    p.master_stories["u1"] = R"(<Story Self="u1"/>)";
    p.masters.push_back({"uA", "A-Master", R"(<MasterSpread Self="uA"><Rectangle Self="r1" ItemLayer="ublayer"/></MasterSpread>)"});
    p.masters.push_back({"uB", "B-Master", R"(<MasterSpread Self="uB"><Oval ItemLayer="n"/><Oval ItemLayer=""/></MasterSpread>)"});
    p.page_masters[doc.artboards[0].id] = "uA";
    p.page_sides[doc.artboards[0].id] = "LeftHand";
    p.master_assets["Links/a.png"] = {1, 2, 3};
    p.master_assets["Links/sub/b.tif"] = {4, 5};
    return doc;
}

TEST(IdmlRetained, MastersStoriesLayersAndAssetsAreWrittenBack) {
    const Document doc = retained_document();
    const auto entries = package_of(doc);
    EXPECT_EQ(names(entries),
              (std::vector<std::string>{"mimetype", "designmap.xml", "Stories/MasterStory_0.xml",
                                        "Stories/MasterStory_1.xml", "MasterSpreads/MasterSpread_2.xml",
                                        "MasterSpreads/MasterSpread_3.xml", "Spreads/Spread_0.xml",
                                        "Resources/Preferences.xml", "Resources/Styles.xml", "Resources/Graphic.xml",
                                        "Resources/Fonts.xml", "META-INF/container.xml", "Links/a.png",
                                        "Links/sub/b.tif"}));
    const std::string wrap = "<idPkg:Story xmlns:idPkg=\"" + kNs + "\" DOMVersion=\"16.0\">";
    EXPECT_EQ(part(entries, "Stories/MasterStory_0.xml"), kDecl + wrap + R"(<Story Self="u1"/></idPkg:Story>)");
    EXPECT_EQ(part(entries, "MasterSpreads/MasterSpread_3.xml"),
              kDecl + "<idPkg:MasterSpread xmlns:idPkg=\"" + kNs + "\" DOMVersion=\"16.0\">" + doc.publishing.masters[1].xml +
                  "</idPkg:MasterSpread>");
    EXPECT_EQ(part(entries, "Links/a.png"), std::string("\x01\x02\x03", 3));
    const std::string designmap = part(entries, "designmap.xml");
    EXPECT_NE(designmap.find(R"(<idPkg:Fonts src="Resources/Fonts.xml"/><Layer Self="ublayer" Name="Master &amp; Co" )"
                             R"(Visible="true"/><Layer Self="layer)"),
              std::string::npos)
        << designmap;
    EXPECT_NE(designmap.find(R"(<idPkg:Story src="Stories/MasterStory_0.xml"/><idPkg:Story )"
                             R"(src="Stories/MasterStory_1.xml"/><idPkg:MasterSpread )"
                             R"(src="MasterSpreads/MasterSpread_2.xml"/><idPkg:MasterSpread )"
                             R"(src="MasterSpreads/MasterSpread_3.xml"/><idPkg:Spread src="Spreads/Spread_0.xml"/>)"
                             "</Document>"),
              std::string::npos)
        << designmap;
    const std::string spread = part(entries, "Spreads/Spread_0.xml");
    EXPECT_NE(spread.find(R"(AppliedMaster="uA" MasterPageTransform="1 0 0 1 0 0" PageSide="LeftHand")"),
              std::string::npos);
}

TEST(IdmlRetained, ALayerSelfTakenByAMasterLayerGetsUnderscores) {
    Document doc = page_document();
    doc.layers[0].id = 12;
    document::register_object_id(12);
    shapes_of(doc.layers[0]).push_back(rect_shape(1, 1, 5, 5));
    doc.publishing.master_layers["layer12"] = R"(<Layer Self="layer12"/>)";
    doc.publishing.master_layers["layer12_"] = R"(<Layer Self="layer12_"/>)";
    EXPECT_EQ(layer_self(doc, 12), "layer12__");
    EXPECT_EQ(layer_self(doc, 13), "layer13");
    const auto entries = package_of(doc);
    EXPECT_NE(part(entries, "designmap.xml").find("<Layer Self=\"layer12__\" Name=\"Layer 1\""), std::string::npos);
    EXPECT_NE(part(entries, "Spreads/Spread_0.xml").find("ItemLayer=\"layer12__\""), std::string::npos);
}

TEST(IdmlRetained, BadRetainedXmlAndPathsRefuseTheExport) {
    struct Case {
        const char* name;
        std::function<void(Publishing&)> change;
        std::string error;  // a prefix when it ends in ": "
    };
    const std::vector<Case> cases = {
        {"master not XML", [](Publishing& p) { p.masters[0].xml = "<MasterSpread>"; }, "Invalid retained IDML master: "},
        {"master story with a DTD",
         [](Publishing& p) { p.master_stories["u1"] = "<!DOCTYPE Story><Story/>"; },
         "Invalid retained IDML master: "},
        {"unknown item layer",
         [](Publishing& p) { p.masters[1].xml = R"(<MasterSpread><Oval ItemLayer="uzz"/></MasterSpread>)"; },
         "Missing retained master layer uzz; reopen the original IDML source."},
        {"unknown item layer in a story",
         [](Publishing& p) { p.master_stories["u1"] = R"(<Story><x:T xmlns:x="urn:x" x:ItemLayer="uq"/></Story>)"; },
         "Missing retained master layer uq; reopen the original IDML source."},
        {"layer not XML", [](Publishing& p) { p.master_layers["ublayer"] = "<Layer"; }, "Invalid retained IDML layer: "},
        {"layer with another Self",
         [](Publishing& p) { p.master_layers["ublayer"] = R"(<Layer Self="other"/>)"; },
         "Retained IDML layer has an invalid ID"},
        {"layer that is no Layer",
         [](Publishing& p) { p.master_layers["ublayer"] = R"(<Spread Self="ublayer"/>)"; },
         "Retained IDML layer has an invalid ID"},
        {"oversized asset",
         [](Publishing& p) { p.master_assets["Links/big.bin"] = std::vector<std::uint8_t>(33'554'433); },
         "IDML export exceeds expanded package budget"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc = retained_document();
        c.change(doc.publishing);
        const auto got = write_idml(doc);
        ASSERT_FALSE(got);
        if (c.error.ends_with(": ")) {
            EXPECT_EQ(got.error().rfind(c.error, 0), 0u) << got.error();
            EXPECT_GT(got.error().size(), c.error.size());
        } else {
            EXPECT_EQ(got.error(), c.error);
        }
    }
}

TEST(IdmlRetained, AssetPathsAreCheckedForSafetyAndConflicts) {
    for (const char* bad : {"../a.png", "/a.png", "Links//a.png", "Links\\a.png", "Links/./a.png", "mimetype",
                            "designmap.xml", "Links/", "", "Resources/Fonts.xml"}) {
        SCOPED_TRACE(bad);
        Document doc = page_document();
        doc.publishing.master_assets[bad] = {1};
        const auto got = write_idml(doc);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), "Retained IDML asset has an unsafe or conflicting package path");
    }
}

TEST(IdmlRetained, MasterPreviewsMustStayAsTheyWereRead) {
    Document doc = page_document();
    Layer preview = Layer::with_name("A-Master preview");
    shapes_of(preview).push_back(rect_shape(0, 0, 10, 10));
    doc.layers.push_back(preview);
    Publishing& p = doc.publishing;
    p.inherited_layers.push_back(preview.id);
    p.inherited_fingerprints[preview.id] = *layer_fingerprint(preview);
    p.inherited_pages[preview.id] = doc.artboards[0].id;
    p.page_masters[doc.artboards[0].id] = "uA";

    // Unchanged: exported, but left out of the layers and spreads (the master carries it).
    const auto entries = package_of(doc);
    EXPECT_EQ(part(entries, "designmap.xml").find("A-Master preview"), std::string::npos);
    EXPECT_EQ(part(entries, "Spreads/Spread_0.xml").find("<Polygon"), std::string::npos);

    const std::string kEdited =
        "A master preview was edited. Save .tsr to retain that edit; IDML master overrides are not supported.";
    const std::string kDeleted =
        "A master preview was deleted from an assigned page. Save .tsr to retain that edit; IDML master overrides are "
        "not supported.";
    Document moved = doc;
    shapes_of(moved.layers[1])[0].geom.translate(5, 0);
    EXPECT_EQ(write_idml(moved).error(), kEdited);
    Document unprinted = doc;
    unprinted.publishing.inherited_fingerprints.clear();
    EXPECT_EQ(write_idml(unprinted).error(), kEdited);

    Document deleted = doc;
    deleted.layers.pop_back();
    EXPECT_EQ(write_idml(deleted).error(), kDeleted);
    // Without a page entry, any page with a master counts.
    deleted.publishing.inherited_pages.clear();
    EXPECT_EQ(write_idml(deleted).error(), kDeleted);
    // No page has a master: the deletion exports.
    deleted.publishing.page_masters[doc.artboards[0].id] = "n";
    EXPECT_TRUE(write_idml(deleted).has_value());
    // Its page is gone or has no master.
    deleted.publishing.page_masters[doc.artboards[0].id] = "uA";
    deleted.publishing.inherited_pages[preview.id] = 999;
    EXPECT_TRUE(write_idml(deleted).has_value());
}

TEST(IdmlRetained, ADocumentThatWasNeverIdmlWritesNoRetainedParts) {
    const auto entries = package_of(page_document());
    for (const Entry& e : entries) {
        EXPECT_FALSE(e.name.starts_with("MasterSpreads/")) << e.name;
        EXPECT_FALSE(e.name.starts_with("Stories/")) << e.name;
    }
}

}  // namespace
}  // namespace tsr::idml
