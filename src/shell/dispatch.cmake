# The command dispatcher; links every command body.
add_library(zelto_dispatch STATIC ${CMAKE_CURRENT_LIST_DIR}/dispatch.cpp)
target_include_directories(zelto_dispatch PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(zelto_dispatch PUBLIC zelto_desk zelto_rt zelto_sys nlohmann_json::nlohmann_json
                      PRIVATE zelto_speech zelto_own_page zelto_update zelto_remote zelto_catalogue zelto_windows zelto_signin)
