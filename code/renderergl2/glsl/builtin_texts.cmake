# Writes the program texts of this folder into one C++ source: each
# <family>_<stage>.glsl becomes the text fallbackShader_<family>_<stage>.
# Run as: cmake -DOUTPUT=<file.cpp> -DTEXTS=<file;file...> -P builtin_texts.cmake
set(body "// Made at build time from code/renderergl2/glsl/*.glsl: do not edit.\n")
foreach(text ${TEXTS})
  get_filename_component(stem "${text}" NAME_WE)
  file(READ "${text}" glsl)
  string(FIND "${glsl}" ")glsl\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${text} holds the text's closing delimiter")
  endif()
  string(APPEND body "extern const char fallbackShader_${stem}[];\n"
                     "const char fallbackShader_${stem}[] = R\"glsl(${glsl})glsl\";\n")
endforeach()
# rewritten only when it changes, so that a rebuild compiles nothing again
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL body)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${body}")
