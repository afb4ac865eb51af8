# The one recipe of a renderer library, and the include check of the shared
# sources beside this file.
#
# yengine_renderer_library(NAME <target> FOLDER <dir> SOURCES <file>...)
# builds the MODULE <target> from the library's own sources and every shared
# source, compiled against <dir>/tr_local.h (the library's folder comes first
# on the include path, so the shared files' bare "tr_local.h" is its own).
# Hidden visibility, inlines too; the static libraries' symbols stay inside;
# unresolved names (a missing hook) fail the link outside the sanitizers;
# only GetRefAPI is exported. Built into lib/, outside the programs' folder.
#
# Run as a script (cmake -DYENGINE_CHECK_DIR=<dir> -P this file) it only
# checks the shared sources in <dir>.

# Fails when a shared source includes a renderer folder's header by path:
# each library must see its own tr_local.h there.
function(yengine_check_shared_includes dir)
  file(GLOB sources "${dir}/*.cpp" "${dir}/*.h")
  foreach(source ${sources})
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]renderergl")
    if(lines)
      message(FATAL_ERROR "${source} includes a renderer folder's header by path (${lines}); "
                          "shared sources include the bare \"tr_local.h\"")
    endif()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  yengine_check_shared_includes("${YENGINE_CHECK_DIR}")
  return()
endif()

set(YENGINE_RENDERER_SHARED_DIR "${CMAKE_CURRENT_LIST_DIR}" CACHE INTERNAL "")

function(yengine_renderer_library)
  cmake_parse_arguments(R "" "NAME;FOLDER" "SOURCES" ${ARGN})
  set(shared ${YENGINE_RENDERER_SHARED_DIR})
  yengine_check_shared_includes(${shared})
  add_library(${R_NAME} MODULE ${R_SOURCES}
    ${shared}/tr_refapi.cpp
    ${shared}/tr_cmd_queue.cpp
    ${shared}/tr_color_tables.cpp
    ${shared}/tr_scene_pool.cpp
    ${shared}/tr_shader_lookup.cpp
    ${shared}/tr_skin.cpp
    ${shared}/tr_model_registry.cpp
    ${shared}/tr_world_vis.cpp
    ${shared}/tr_point_light.cpp
    ${shared}/tr_screenshot.cpp
  )
  target_include_directories(${R_NAME} BEFORE PRIVATE ${R_FOLDER})
  target_include_directories(${R_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/code)
  target_compile_options(${R_NAME} PRIVATE ${YENGINE_WARNINGS} ${YENGINE_CXX_FLAGS})
  # (renderer common prints for the shared string code: one group)
  target_link_libraries(${R_NAME} PRIVATE "$<LINK_GROUP:RESCAN,renderer_common,yshared>")
  target_link_options(${R_NAME} PRIVATE -Wl,--exclude-libs,ALL
    -Wl,--version-script=${shared}/renderer_exports.map)
  set_property(TARGET ${R_NAME} APPEND PROPERTY LINK_DEPENDS ${shared}/renderer_exports.map)
  # clang's sanitizers leave their runtime to the program
  if(NOT YENGINE_SANITIZE)
    target_link_options(${R_NAME} PRIVATE -Wl,--no-undefined)
  endif()
  set_target_properties(${R_NAME} PROPERTIES PREFIX "" SUFFIX ".so"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  if(YENGINE_FUZZ)
    target_compile_options(${R_NAME} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
endfunction()
