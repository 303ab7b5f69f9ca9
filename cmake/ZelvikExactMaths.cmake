# A match must come out the same on every machine, so the libraries it runs on
# may not call the C library's inexact maths: its sin, exp or atan2 round
# differently by CPU, version and platform. zelvik_check_exact_maths(target)
# fails the build when an object of the target imports one. sqrt, floor, fabs,
# remainder and the like are exact in IEEE 754 and allowed.
set(ZELVIK_EXACT_MATHS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/ZelvikExactMathsCheck.cmake)

function(zelvik_check_exact_maths target)
  if(NOT CMAKE_NM)
    message(FATAL_ERROR "zelvik_check_exact_maths needs nm (binutils)")
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:${target}> -DTARGET=${target}
            -P ${ZELVIK_EXACT_MATHS_SCRIPT}
    VERBATIM)
endfunction()
