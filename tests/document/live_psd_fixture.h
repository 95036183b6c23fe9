#pragma once
// A document holding live-collaboration state and a layer with PSD smart-object and type
// data, with the exact texts their writers give.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "document/document.h"
#include "json/value.h"

namespace tsr::testing::live_psd {

inline collaboration::Replica replica() {
    using namespace collaboration;
    Replica r;
    r.session = "s1";
    r.actor = "a";
    r.project = "p";
    r.base["/name"].v = json::Value::string("Doc");
    r.base["/layers/0/pixels"].v = Cell::Pixels{2, 2, "AAAA", std::nullopt};
    r.base["/layers"].v = Cell::List{};
    r.changes.push_back(Change{{"a", 1}, 3, {{"b", 2}},
                               Edit{Edit::Write{{{"/name", Cell{json::Value::string("Live")}},
                                                 {"/layers/0/pixels", std::nullopt}}}}});
    r.changes.push_back(Change{{"b", 2}, 4, {}, Edit{Edit::Toggle{{"a", 1}, false}}});
    r.pending = {{"a", 1}};
    r.cursor = 9;
    r.device = "d";
    r.redo = {{"a", 1}};
    return r;
}

inline const std::string kReplica =
    R"({"session":"s1","actor":"a","project":"p",)"
    R"("base":{"/layers":"List","/layers/0/pixels":{"Pixels":{"w":2,"h":2,"data":"AAAA"}},"/name":{"Value":"Doc"}},)"
    R"("changes":[{"id":{"actor":"a","seq":1},"clock":3,"seen":{"b":2},"edit":{"type":"write","writes":[)"
    R"({"path":"/name","value":{"Value":"Live"}},{"path":"/layers/0/pixels","value":null}]}},)"
    R"({"id":{"actor":"b","seq":2},"clock":4,"seen":{},"edit":{"type":"toggle","target":{"actor":"a","seq":1},)"
    R"("enabled":false}}],"pending":[{"actor":"a","seq":1}],"cursor":9,"device":"d","paused":false,"undo":[],)"
    R"("redo":[{"actor":"a","seq":1}]})";

inline constexpr psd::FourCC kPixels{'#', 'P', 'x', 'l'};
inline constexpr psd::FourCC kPoints{'#', 'P', 'n', 't'};

inline SmartObject smart_object() {
    using psd::Value;
    SmartObject s;
    // Fields stay in file order, which is not the order of their keys.
    s.descriptor = psd::Descriptor{"", "null",
                                   {{"Idnt", Value{std::string("id-1")}},
                                    {"placed", Value{psd::value::Unit{kPixels, 12.5}}},
                                    {"Wdth", Value{std::int32_t{40}}}}};
    s.quad = {0, 0, 40, 0, 40, 30, 0, 30};
    s.size = {40, 30};
    s.external_link = psd::Descriptor{"link", "ExternalFileLink", {{"fullPath", Value{std::string("a.psb")}}}};
    return s;
}

inline const std::string kSmartObject =
    R"({"descriptor":{"name":"","class":"null","fields":[["Idnt",{"Text":"id-1"}],)"
    R"(["placed",{"Unit":{"unit":[35,80,120,108],"value":12.5}}],["Wdth",{"Integer":40}]]},)"
    R"("quad":[0.0,0.0,40.0,0.0,40.0,30.0,0.0,30.0],"size":[40.0,30.0],)"
    R"("preview_transform":[1.0,0.0,0.0,1.0,0.0,0.0],)"
    R"("external_link":{"name":"link","class":"ExternalFileLink","fields":[["fullPath",{"Text":"a.psb"}]]}})";

inline TypeData type_data() {
    using psd::Value;
    namespace pv = psd::value;
    TypeData t;
    const psd::Descriptor bounds{"", "bounds", {{"Left", Value{pv::UnitFloat{kPoints, 0.1f}}}}};
    t.text = psd::Descriptor{"", "TxLr",
                             {{"Txt ", Value{std::string("Hi")}},
                              {"textGridding", Value{pv::Enum{"textGridding", "None"}}},
                              {"bounds", Value{bounds}},
                              {"list", Value{std::vector<Value>{Value{true}, Value{std::int64_t{-5}}}}}}};
    t.warp = psd::Descriptor{"", "warp",
                             {{"warpStyle", Value{pv::Enum{"warpStyle", "warpNone"}}}, {"warpValue", Value{0.0}}}};
    t.bounds = {0, 0, 40.5f, 12};
    return t;
}

inline const std::string kTypeData =
    R"({"text":{"name":"","class":"TxLr","fields":[["Txt ",{"Text":"Hi"}],)"
    R"(["textGridding",{"Enum":{"class":"textGridding","value":"None"}}],)"
    R"(["bounds",{"Object":{"name":"","class":"bounds","fields":[["Left",{"UnitFloat":{"unit":[35,80,110,116],"value":0.1}}]]}}],)"
    R"(["list",{"List":[{"Bool":true},{"Large":-5}]}]]},)"
    R"("warp":{"name":"","class":"warp","fields":[["warpStyle",{"Enum":{"class":"warpStyle","value":"warpNone"}}],)"
    R"(["warpValue",{"Double":0.0}]]},"bounds":[0.0,0.0,40.5,12.0]})";

// The first layer carries both PSD attachments; the document carries the replica.
inline Document document() {
    Document doc = Document::create("Live", false, 1, false, 64, 48, 72, false);
    doc.layers.at(0).psd_smart = smart_object();
    doc.layers.at(0).psd_type = type_data();
    doc.collaboration = replica();
    return doc;
}

}  // namespace tsr::testing::live_psd
