#include <gtest/gtest.h>

#include "document/document_color.h"
#include "tree_cases.h"

using namespace tsr;
using tree_cases::from_tree;
using tree_cases::run;

TEST(DocumentColorFromTree, DefaultsAndForms) {
    EXPECT_EQ(from_tree<DocumentColor>("{}"), DocumentColor{});
    EXPECT_EQ(from_tree<DocumentColor>("[]"), DocumentColor{});
    EXPECT_EQ(from_tree<DocumentColor>(R"({"profile":[1]})"), DocumentColor{});
    DocumentColor cmyk;
    cmyk.model = ColorModel::Cmyk;
    EXPECT_EQ(from_tree<DocumentColor>(R"(["Cmyk"])"), cmyk);
    EXPECT_EQ(from_tree<DocumentColor>(R"({"model":{"Cmyk":null}})"), cmyk);
    DocumentColor full{ColorModel::Rgb, SampleDepth::F32, {1, 2, 255}, 7};  // intent is checked later, not here
    EXPECT_EQ(from_tree<DocumentColor>(R"(["Rgb","F32",[1,2,255],7])"), full);
    EXPECT_EQ(schema::to_text(full), R"({"model":"Rgb","depth":"F32","icc_profile":[1,2,255],"intent":7})");
    EXPECT_EQ(from_tree<SampleDepth>("\"U16\""), SampleDepth::U16);
}

TEST(DocumentColorFromTree, Errors) {
    const std::string depths = "unknown variant `U12`, expected one of `U8`, `U16`, `F32`";
    run<DocumentColor>({
        {R"(["Rgb","U8",[],0,1])", "invalid length 5, expected fewer elements in array"},
        {R"({"model":{"Cmyk":1}})", "invalid type: integer `1`, expected unit"},
        {R"({"model":{}})", "invalid value: map, expected map with a single key"},
        {R"({"model":"Lab"})", "unknown variant `Lab`, expected `Rgb` or `Cmyk`"},
        {R"({"depth":"U12"})", depths},
        {R"({"depth":"u8"})", "unknown variant `u8`, expected one of `U8`, `U16`, `F32`"},
        {R"({"intent":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"intent":1.5})", "invalid type: floating point `1.5`, expected u32"},
        {R"({"icc_profile":[256]})", "invalid value: integer `256`, expected u8"},
        {R"({"icc_profile":"x"})", "invalid type: string \"x\", expected a sequence"},
        {R"({"model":null})", "invalid type: null, expected string or map"},
        {R"({"intent":null})", "invalid type: null, expected u32"},
        {R"({"model":5,"depth":"X"})", "unknown variant `X`, expected one of `U8`, `U16`, `F32`"},
        {"7", "invalid type: integer `7`, expected struct DocumentColor"},
    });
    run<SampleDepth>({{"\"U12\"", depths}, {"3", "invalid type: integer `3`, expected string or map"}});
}
