# Window control, further windows and the second shell. Needs the URL parser
# and the page script.
if(TARGET zelto_url AND TARGET zelto_page_script)
  add_library(zelto_windows STATIC ${CMAKE_CURRENT_LIST_DIR}/window_ctl.cpp ${CMAKE_CURRENT_LIST_DIR}/open_window.cpp)
  target_include_directories(zelto_windows PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
  target_link_libraries(zelto_windows
    PUBLIC zelto_desk zelto_sys zelto_settings nlohmann_json::nlohmann_json
    PRIVATE zelto_url zelto_own_page zelto_page zelto_page_script PkgConfig::WEBKIT)
endif()
