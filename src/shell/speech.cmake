# Speech commands (spd-say through the search path).
add_library(zelto_speech STATIC ${CMAKE_CURRENT_LIST_DIR}/speech.cpp)
target_include_directories(zelto_speech PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(zelto_speech PUBLIC zelto_sys nlohmann_json::nlohmann_json)
