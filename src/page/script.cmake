# The page script: page_script.js with the platform's domain filled in, kept
# in the binary as one string, byte for byte.
set(_js_in ${CMAKE_CURRENT_LIST_DIR}/page_script.js)
set(_js_out ${CMAKE_BINARY_DIR}/generated/page_script.js)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_js_in})
configure_file(${_js_in} ${_js_out} @ONLY)
file(READ ${_js_out} ZELTO_PAGE_SCRIPT_TEXT)
string(FIND "${ZELTO_PAGE_SCRIPT_TEXT}" ")zps_js\"" _clash)
if(NOT _clash EQUAL -1)
  message(FATAL_ERROR "page_script.js holds the raw-string delimiter")
endif()
file(WRITE ${CMAKE_BINARY_DIR}/generated/page_script.cpp.in
     "#include \"page/page_script.h\"\n\nnamespace zelto {\n\nstd::string_view page_script() {\n"
     "  static constexpr char text[] = R\"zps_js(@ZELTO_PAGE_SCRIPT_TEXT@)zps_js\";\n"
     "  return {text, sizeof text - 1};\n}\n\n}  // namespace zelto\n")
configure_file(${CMAKE_BINARY_DIR}/generated/page_script.cpp.in ${CMAKE_BINARY_DIR}/generated/page_script.cpp @ONLY)
add_library(zelto_page_script STATIC ${CMAKE_BINARY_DIR}/generated/page_script.cpp)
target_include_directories(zelto_page_script PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
