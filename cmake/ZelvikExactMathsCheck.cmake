# Run by zelvik_check_exact_maths after a library is built: lists the symbols
# its objects import and fails on any inexact function of the C maths library
# (float, double and long double forms, glibc's _finite and vector variants).
execute_process(COMMAND ${NM} -u -A ${LIBRARY} OUTPUT_VARIABLE imports RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${LIBRARY}: ${err}")
endif()
set(inexact "sin|cos|tan|sincos|asin|acos|atan|atan2|sinh|cosh|tanh|asinh|acosh|atanh|exp|exp2|exp10|expm1|log|log2|log10|log1p|logb|pow|pow10|cbrt|hypot|erf|erfc|tgamma|lgamma|lgamma_r|j0|j1|jn|y0|y1|yn|sinpi|cospi")
string(REPLACE "\n" ";" lines "${imports}")
set(found "")
foreach(line ${lines})
  # "archive:object:         U name" (GNU nm -A); the symbol is the last word.
  string(REGEX MATCH "[^ \t]+$" symbol "${line}")
  string(REGEX REPLACE "@.*$" "" symbol "${symbol}")
  if(symbol MATCHES "^(__)?(${inexact})(f|l|f32|f64|f128)?(_finite)?$" OR
     symbol MATCHES "^_ZGV[A-Za-z0-9]*_(${inexact})f?$")
    string(REGEX MATCH "[^:/]+\\.o" object "${line}")
    list(APPEND found "${symbol} (${object})")
  endif()
endforeach()
if(found)
  string(REPLACE ";" ", " found "${found}")
  message(FATAL_ERROR "${TARGET} calls the C library's inexact maths, which differ between machines: ${found}. "
                      "Use mymath::sin and mymath::cos (math/trig.h).")
endif()
