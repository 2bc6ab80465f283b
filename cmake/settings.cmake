# Derives the panel identity from ZELTO_PANEL and writes the settings header.
# Everything here is derived again on every configure, so switching the panel
# of an existing build folder switches its whole identity.

# Sets the identity variables that settings.h.in reads, for `panel`, in the
# caller's scope. `identifier` is the identifier to use; empty derives it.
function(zelto_panel_identity panel identifier)
  if(panel STREQUAL "sorvel")
    set(path "/app/sorvel")
    set(title_en "Pelvar — Sorvel")
    set(title_fa "پلوار")
  elseif(panel STREQUAL "remote-desktop")
    set(path "/app/remote-desktop")
    set(title_en "Zelto — Remote Desktop")
    set(title_fa "زلتو — دسکتاپ راه دور")
  else()
    message(FATAL_ERROR "unknown ZELTO_PANEL '${panel}'")
  endif()
  if(identifier STREQUAL "")
    # The domain reversed + ".desktop." + panel.
    string(REPLACE "." ";" parts "${ZELTO_DOMAIN}")
    list(REVERSE parts)
    string(REPLACE ";" "." reversed "${parts}")
    set(identifier "${reversed}.desktop.${panel}")
  endif()
  set(ZELTO_PANEL "${panel}" PARENT_SCOPE)
  set(ZELTO_PANEL_PATH "${path}" PARENT_SCOPE)
  set(ZELTO_TITLE_EN "${title_en}" PARENT_SCOPE)
  set(ZELTO_TITLE_FA "${title_fa}" PARENT_SCOPE)
  set(ZELTO_PRODUCT_NAME "Zelto-${panel}" PARENT_SCOPE)
  set(ZELTO_IDENTIFIER "${identifier}" PARENT_SCOPE)
  set(ZELTO_PANEL_URL "https://${ZELTO_APP_HOST}${path}?standalone=1&sv=${PROJECT_VERSION}" PARENT_SCOPE)
  set(ZELTO_API_BASE "https://${ZELTO_APP_HOST}" PARENT_SCOPE)
endfunction()

# An explicit identifier overrides the derived one; empty (the default) means
# derived. Folders configured before this rule cached the derived identifier
# under the old description: that value was never chosen by anyone, so it is
# dropped and derived afresh.
get_property(_old_help CACHE ZELTO_IDENTIFIER PROPERTY HELPSTRING)
if(_old_help STREQUAL "Application identifier")
  unset(ZELTO_IDENTIFIER CACHE)
endif()
set(ZELTO_IDENTIFIER "" CACHE STRING "Application identifier; empty derives it from the domain and the panel")
zelto_panel_identity("${ZELTO_PANEL}" "${ZELTO_IDENTIFIER}")

# The program's version without the build number (see project() at the top).
set(ZELTO_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")
if(ZELTO_TESTING)
  set(ZELTO_TESTING_DEFINE 1)
else()
  set(ZELTO_TESTING_DEFINE 0)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/settings.h.in ${CMAKE_BINARY_DIR}/generated/zelto/settings.h @ONLY)
add_library(zelto_settings INTERFACE)
target_include_directories(zelto_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
