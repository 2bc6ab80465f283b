# Configures one build folder again and again (cmake -P this file with
# -DSOURCE=<top> -DWORK=<scratch folder>) and reads the generated settings
# header after each step: the identity must follow the panel every time,
# an explicit identifier must hold until it is cleared, and a folder whose
# cache still has the derived identifier of an earlier configure must not
# keep it.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(expect step folder identifier product path)
  set(header "${folder}/generated/zelto/settings.h")
  file(READ "${header}" text)
  foreach(pair "identifier|${identifier}" "product_name|${product}" "panel_path|${path}"
               "panel_url|https://app.zelto.io${path}?standalone=1&sv=1.1.0.10")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 name)
    list(GET pair 1 want)
    string(REGEX MATCH "${name}\\[\\] = \"([^\"]*)\"" _ "${text}")
    if(NOT CMAKE_MATCH_1 STREQUAL want)
      message(SEND_ERROR "${step}: ${name} is \"${CMAKE_MATCH_1}\", expected \"${want}\"")
    endif()
  endforeach()
endfunction()

function(configure step folder)
  # Nothing but the settings is configured (no folder is wanted).
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${folder}" -G Ninja -DZELTO_DEV_ONLY=none ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${step}: configure failed:\n${out}")
  endif()
endfunction()

set(sorvel io.zelto.desktop.sorvel Zelto-sorvel /app/sorvel)
set(rd io.zelto.desktop.remote-desktop Zelto-remote-desktop /app/remote-desktop)

# One folder: sorvel, then remote-desktop, then back.
set(b "${WORK}/switch")
configure("sorvel" "${b}" -DZELTO_PANEL=sorvel)
expect("sorvel" "${b}" ${sorvel})
configure("then remote-desktop" "${b}" -DZELTO_PANEL=remote-desktop)
expect("then remote-desktop" "${b}" ${rd})
configure("again, no options" "${b}")
expect("again, no options" "${b}" ${rd})
configure("back to sorvel" "${b}" -DZELTO_PANEL=sorvel)
expect("back to sorvel" "${b}" ${sorvel})

# An explicit identifier stays through a panel switch until it is cleared.
configure("own identifier" "${b}" -DZELTO_IDENTIFIER=com.example.own)
expect("own identifier" "${b}" com.example.own Zelto-sorvel /app/sorvel)
configure("own identifier, other panel" "${b}" -DZELTO_PANEL=remote-desktop)
expect("own identifier, other panel" "${b}" com.example.own Zelto-remote-desktop /app/remote-desktop)
configure("identifier cleared" "${b}" -DZELTO_IDENTIFIER=)
expect("identifier cleared" "${b}" ${rd})

# A folder configured before the identifier was derived each time: its cache
# holds sorvel's identifier under the old description.
set(old "${WORK}/old")
file(WRITE "${WORK}/old-cache.cmake"
     "set(ZELTO_IDENTIFIER \"io.zelto.desktop.sorvel\" CACHE STRING \"Application identifier\")\n")
configure("old folder, remote-desktop" "${old}" -C "${WORK}/old-cache.cmake" -DZELTO_PANEL=remote-desktop)
expect("old folder, remote-desktop" "${old}" ${rd})

file(REMOVE_RECURSE "${WORK}")
