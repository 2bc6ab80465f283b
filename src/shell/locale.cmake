# Window title and boot language. ICU: White_Space and the full lower-case
# mapping (see locale.cpp).
add_library(zelto_locale STATIC ${CMAKE_CURRENT_LIST_DIR}/locale.cpp)
target_include_directories(zelto_locale PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(zelto_locale PRIVATE PkgConfig::ICU_UC zelto_sys zelto_settings)
