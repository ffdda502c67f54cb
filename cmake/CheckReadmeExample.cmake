# cmake -DREADME=<README.md> -DEXAMPLE=<examples/x.cpp> -DMARKER=<text> [-DLANGUAGE=python]
#       -P CheckReadmeExample.cmake
# Passes when the ```cpp block (```LANGUAGE) that follows the line "<!-- MARKER -->" in the README
# is the example file, character for character: the program the README shows is the one CTest
# builds and runs.
if(NOT DEFINED LANGUAGE)
  set(LANGUAGE cpp)
endif()
file(READ "${README}" readme)
file(READ "${EXAMPLE}" example)
set(open "<!-- ${MARKER} -->\n```${LANGUAGE}\n")
string(FIND "${readme}" "${open}" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${README}: no block after <!-- ${MARKER} -->")
endif()
string(LENGTH "${open}" openLength)
math(EXPR start "${start} + ${openLength}")
string(SUBSTRING "${readme}" ${start} -1 rest)
string(FIND "${rest}" "```" stop)
string(SUBSTRING "${rest}" 0 ${stop} block)
if(NOT block STREQUAL example)
  file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/readme_block.${LANGUAGE}" "${block}")
  message(FATAL_ERROR "The README's program differs from ${EXAMPLE}; the README's block is in "
                      "${CMAKE_CURRENT_BINARY_DIR}/readme_block.${LANGUAGE}")
endif()
message(STATUS "The README's program is ${EXAMPLE}")
