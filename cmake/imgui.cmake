# Dear ImGui 1.90.1 from Debian 13's source package, unpacked into a cache outside the
# checkout by scripts/fetch-deb-source (apt checks the digests). Only the core is built
# here; the window backends join when the window layer does.
set(TSR_IMGUI_VERSION "1.90.1+ds-1")
execute_process(
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/fetch-deb-source imgui ${TSR_IMGUI_VERSION}
  OUTPUT_VARIABLE TSR_IMGUI_DIR
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE tsr_imgui_fetch)
if(NOT tsr_imgui_fetch EQUAL 0 OR NOT EXISTS "${TSR_IMGUI_DIR}/imgui.h")
  message(FATAL_ERROR "Could not fetch the imgui ${TSR_IMGUI_VERSION} source package")
endif()

add_library(tsr_imgui STATIC
  ${TSR_IMGUI_DIR}/imgui.cpp
  ${TSR_IMGUI_DIR}/imgui_draw.cpp
  ${TSR_IMGUI_DIR}/imgui_tables.cpp
  ${TSR_IMGUI_DIR}/imgui_widgets.cpp
  ${PROJECT_SOURCE_DIR}/vendor/imgui/item_sink.cpp)
target_include_directories(tsr_imgui SYSTEM PUBLIC ${TSR_IMGUI_DIR} ${PROJECT_SOURCE_DIR}/vendor/imgui)
# Both change types and enums in the headers, so every user must see them.
# The item hooks let the headless frame driver find controls by their labels.
target_compile_definitions(tsr_imgui PUBLIC IMGUI_USE_WCHAR32 IMGUI_ENABLE_TEST_ENGINE)
# Third-party code: its own warnings are not ours to fix.
target_compile_options(tsr_imgui PRIVATE -w)
