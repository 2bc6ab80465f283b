# Own-page check, gate and ready commands. Needs the URL parser.
if(TARGET zelto_url)
  add_library(zelto_own_page STATIC ${CMAKE_CURRENT_LIST_DIR}/own_page.cpp)
  target_include_directories(zelto_own_page PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
  target_link_libraries(zelto_own_page PUBLIC zelto_sys zelto_url zelto_settings
                                              nlohmann_json::nlohmann_json)
endif()
