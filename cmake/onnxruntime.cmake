# ONNX Runtime is opened at run time; the build needs only its C header, taken from Debian's
# source package by scripts/fetch-deb-source (cached outside the checkout, never committed).
execute_process(
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/fetch-deb-source onnxruntime 1.21.0+dfsg-1
  OUTPUT_VARIABLE TSR_ORT_SOURCE_DIR
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE tsr_ort_fetch_result)
set(tsr_ort_include ${TSR_ORT_SOURCE_DIR}/include/onnxruntime/core/session)
if(NOT tsr_ort_fetch_result EQUAL 0 OR NOT EXISTS ${tsr_ort_include}/onnxruntime_c_api.h)
  message(FATAL_ERROR "Could not fetch the ONNX Runtime header (scripts/fetch-deb-source onnxruntime)")
endif()
add_library(tsr_ort_headers INTERFACE)
target_include_directories(tsr_ort_headers SYSTEM INTERFACE ${tsr_ort_include})

# The library tests open (scripts/fetch-ort-library); only the tests ask for it.
function(tsr_find_test_ort_library out)
  execute_process(
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/fetch-ort-library
    OUTPUT_VARIABLE lib
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT EXISTS "${lib}")
    message(FATAL_ERROR "Could not install the ONNX Runtime test library (scripts/fetch-ort-library)")
  endif()
  set(${out} ${lib} PARENT_SCOPE)
endfunction()
