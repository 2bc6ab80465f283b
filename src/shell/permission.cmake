# The main window's web-view permission policy. Needs the URL parser.
if(TARGET zelto_url)
  add_library(zelto_permission STATIC ${CMAKE_CURRENT_LIST_DIR}/permission.cpp)
  target_include_directories(zelto_permission PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
  target_link_libraries(zelto_permission PUBLIC zelto_url PkgConfig::WEBKIT)
endif()
