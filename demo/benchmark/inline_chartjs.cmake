# Puts the chart library into the benchmark report template, so a report is one file that
# opens without a network.
#   cmake -DTEMPLATE=in.html -DCHARTJS=chart.min.js -DOUT=out.html -P inline_chartjs.cmake
foreach(v TEMPLATE CHARTJS OUT)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "inline_chartjs.cmake: ${v} is not set")
  endif()
endforeach()
file(READ "${TEMPLATE}" page)
file(READ "${CHARTJS}" library)
string(FIND "${page}" "/*@CHART_JS@*/" at)
if(at EQUAL -1)
  message(FATAL_ERROR "inline_chartjs.cmake: ${TEMPLATE} has no /*@CHART_JS@*/ marker")
endif()
# The library must not end the script element it is put into, nor look like a placeholder.
string(TOLOWER "${library}" lower)
string(FIND "${lower}" "</script" closes)
string(FIND "${library}" "{{" braces)
if(NOT closes EQUAL -1 OR NOT braces EQUAL -1)
  message(FATAL_ERROR "inline_chartjs.cmake: ${CHARTJS} cannot be inlined as it is")
endif()
string(REPLACE "/*@CHART_JS@*/" "${library}" page "${page}")
file(WRITE "${OUT}.tmp" "${page}")
file(RENAME "${OUT}.tmp" "${OUT}")
