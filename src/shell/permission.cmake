# The main window's web-view permission policy. Needs the URL parser.
if(TARGET zelto_url)
  pkg_check_modules(ZELTO_PERMISSION_WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
  add_library(zelto_permission STATIC ${CMAKE_CURRENT_LIST_DIR}/permission.cpp)
  target_include_directories(zelto_permission PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
  target_link_libraries(zelto_permission PUBLIC zelto_url PkgConfig::ZELTO_PERMISSION_WEBKIT)
endif()
