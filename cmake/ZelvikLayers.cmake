# The libraries' layers, bottom up. A library may link, and include the
# headers of, only libraries of a lower layer; zelvik_check_layers() fails the
# configure step otherwise, so that the layers the README draws stay true.
set(ZELVIK_LAYERS
  zf_base:0:base
  zf_mymath:1:mymath
  zf_rating:1:rating
  zf_appcore:1:app/core
  zf_sim:2:sim
  zf_net:2:net
  zf_platform:2:platform
  zf_audio:2:audio
  zf_record:3:record
  zf_app:3:app
  zf_play:4:play
  zf_server:4:server
  zf_render:4:render
  zf_scene:5:scene
  zf_gui:5:gui
  zf_game:6:game
  zf_main:7:app/main)

function(zelvik_check_layers)
  set(problems "")
  foreach(entry ${ZELVIK_LAYERS})
    string(REPLACE ":" ";" e ${entry})
    list(GET e 0 lib)
    list(GET e 1 layer)
    list(GET e 2 dir)
    set(layer_${lib} ${layer})
    set(lib_of_${dir} ${lib})
    list(APPEND dirs ${dir})
  endforeach()
  foreach(entry ${ZELVIK_LAYERS})
    string(REPLACE ":" ";" e ${entry})
    list(GET e 0 lib)
    list(GET e 2 dir)
    if(NOT TARGET ${lib})
      continue()
    endif()
    get_target_property(type ${lib} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${lib} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(links ${lib} LINK_LIBRARIES)
    endif()
    foreach(other ${links})
      if(DEFINED layer_${other} AND NOT layer_${other} LESS layer_${lib})
        string(APPEND problems "  ${lib} (layer ${layer_${lib}}) links ${other} (layer ${layer_${other}})\n")
      endif()
    endforeach()
    # Headers: every quoted include of a folder of src/ that belongs to another library.
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/src/${dir}/*.h)
    foreach(f ${files})
      # A deeper folder with a library of its own is that library's.
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${f})
      if(NOT dir STREQUAL "app" OR NOT rel MATCHES "^app/(core|main)/")
        file(STRINGS ${f} includes REGEX "^#include \"[a-z0-9_]+/")
        foreach(line ${includes})
          string(REGEX MATCH "\"([a-z0-9_]+)/([a-z0-9_]+/)?" m "${line}")
          set(top ${CMAKE_MATCH_1})
          set(sub "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}")
          string(REGEX REPLACE "/$" "" sub "${sub}")
          if(DEFINED lib_of_${sub})
            set(other ${lib_of_${sub}})
          elseif(DEFINED lib_of_${top})
            set(other ${lib_of_${top}})
          else()
            continue()
          endif()
          if(NOT other STREQUAL lib AND NOT layer_${other} LESS layer_${lib})
            string(APPEND problems "  ${rel} (${lib}) includes ${line} (${other})\n")
          endif()
        endforeach()
      endif()
    endforeach()
  endforeach()
  if(problems)
    message(FATAL_ERROR "A library reaches a library of its own layer or above:\n${problems}")
  endif()
endfunction()
