# The access table: types, matcher and the framework's built-in manifests.
add_library(desk_access STATIC
  ${CMAKE_CURRENT_LIST_DIR}/src/access.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/builtin_manifests.cpp)
target_include_directories(desk_access PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(desk_access PUBLIC zelto_url zelto_sys)
