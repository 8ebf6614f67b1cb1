# Turns a program's resource text into a C++ source holding it as
# gk_program_resources. Run as: cmake -DIN=<file> -DOUT=<source> -P embedres.cmake
file(READ ${IN} text)
string(FIND "${text}" ")gkres\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} must not contain )gkres\"")
endif()
file(WRITE ${OUT}.tmp "// Generated from ${IN}; do not edit.\nextern \"C\" const char gk_program_resources[] = R\"gkres(${text})gkres\";\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
