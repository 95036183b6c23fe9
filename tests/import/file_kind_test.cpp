#include <gtest/gtest.h>

#include "import/file_kind.h"

using tsr::import::classify_file_kind;
using tsr::import::FileKind;
using tsr::import::name;

TEST(FileKinds, ByExtension) {
    struct Case {
        const char* path;
        const char* kind;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"photo.NEF", "raw"}, {"photo.nef", "raw"}, {"/a/b/shot.raw", "raw"}, {"x.X3F", "raw"},
             {"scan.TIFF", "raster"}, {"a.jpeg", "raster"}, {"a.webp", "raster"}, {"page.PS", "eps"},
             {"data.json", "lottie"}, {"anim.lottie", "lottie"}, {"archive.tar.gz", "unknown"}, {"art.svgz", "svg"},
             {"sheet.psb", "psd"}, {".tsr", "unknown"}, {"name.", "unknown"}, {"/some/dir/", "unknown"},
             {"noext", "unknown"}, {"p.tsrphoto", "photo-settings"}, {"m.tsrmotion", "motion-project"},
             {"doc.tsr", "tsr"}, {"m.gltf", "model"}, {"m.STL", "model"}, {"a.af", "affinity"},
             {"a.afdesign", "affinity"}, {"a.afphoto", "affinity"}, {"a.afpub", "affinity"},
             {"a.aftemplate", "affinity"}, {"a.afpackage", "affinity"}, {"a.affinity", "affinity"},
             {"a.ai", "ai"}, {"a.idml", "idml"}, {"a.ora", "ora"}, {"a.xcf", "xcf"}, {"a.pdf", "pdf"},
             {"a.\xc3\x89PS", "unknown"}, {"a.\xff", "unknown"}}) {
        EXPECT_EQ(name(classify_file_kind(c.path)), c.kind) << c.path;
    }
}
