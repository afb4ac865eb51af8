# The one recipe of a renderer library, and the include check of the shared
# sources beside this file.
#
# yengine_renderer_library(NAME <target> FOLDER <dir> [STATIC <target>] SOURCES <file>...)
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
  cmake_parse_arguments(R "" "NAME;FOLDER;STATIC" "SOURCES" ${ARGN})
  set(shared ${YENGINE_RENDERER_SHARED_DIR})
  yengine_check_shared_includes(${shared})
  set(sources ${R_SOURCES}
    ${shared}/tr_refapi.cpp
    ${shared}/tr_cmd_queue.cpp
    ${shared}/tr_color_tables.cpp
    ${shared}/tr_image_common.cpp
    ${shared}/tr_scene_pool.cpp
    ${shared}/tr_shader_lookup.cpp
    ${shared}/tr_shader_text.cpp
    ${shared}/tr_sky.cpp
    ${shared}/tr_skin.cpp
    ${shared}/tr_model_registry.cpp
    ${shared}/tr_md3_common.cpp
    ${shared}/tr_entity_shapes.cpp
    ${shared}/tr_world_vis.cpp
    ${shared}/tr_lod_share.cpp
    ${shared}/tr_map_file.cpp
    ${shared}/tr_screenshot.cpp
    ${shared}/tr_start_tables.cpp
    ${shared}/tr_wave.cpp
    ${shared}/tr_fog_coords.cpp
    ${shared}/tr_surface_common.cpp
    ${shared}/tr_deforms_common.cpp
    ${shared}/tr_view_math.cpp
    ${shared}/tr_light_common.cpp
    ${shared}/tr_shadow_common.cpp
    ${shared}/tr_mdr.cpp
    ${shared}/tr_iqm.cpp
    ${shared}/tr_iqm_load.cpp
    ${shared}/tr_flares.cpp
    ${shared}/tr_marks_clip.cpp
  )
  # compiled once, for the library and for its static form
  set(objects ${R_NAME}_objects)
  add_library(${objects} OBJECT ${sources})
  target_include_directories(${objects} BEFORE PRIVATE ${R_FOLDER})
  target_include_directories(${objects} PUBLIC ${CMAKE_SOURCE_DIR}/code)
  target_compile_options(${objects} PRIVATE ${YENGINE_WARNINGS} ${YENGINE_CXX_FLAGS})
  target_link_libraries(${objects} PUBLIC PkgConfig::SDL2 PkgConfig::JPEG)
  set_target_properties(${objects} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # shader times, script waves and module values reach float-to-integer
  # conversions here: the sanitizers also stop at one out of range
  if(YENGINE_SANITIZE)
    target_compile_options(${objects} PRIVATE -fsanitize=float-cast-overflow -fno-sanitize-recover=float-cast-overflow)
  endif()
  # a fuzz target may load and unload the library: no coverage counters in
  # it (the fuzz targets' static form is compiled with them, below)
  if(YENGINE_FUZZ)
    target_compile_options(${objects} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()

  add_library(${R_NAME} MODULE $<TARGET_OBJECTS:${objects}>)
  # (renderer common prints for the shared string code: one group)
  target_link_libraries(${R_NAME} PRIVATE "$<LINK_GROUP:RESCAN,renderer_common,yshared>")
  target_link_options(${R_NAME} PRIVATE -Wl,--exclude-libs,ALL
    -Wl,--version-script=${shared}/renderer_exports.map)
  set_property(TARGET ${R_NAME} APPEND PROPERTY LINK_DEPENDS ${shared}/renderer_exports.map)
  # clang's sanitizers leave their runtime to the program
  if(NOT YENGINE_SANITIZE)
    target_link_options(${R_NAME} PRIVATE -Wl,--no-undefined)
  endif()
  set_target_properties(${R_NAME} PROPERTIES PREFIX "" SUFFIX ".so" LINKER_LANGUAGE CXX
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

  # STATIC <target>: the same code as a static library that test programs
  # and fuzz targets link beside the client engine, with renderer common
  # but without its print glue (the engine prints and raises errors itself)
  # and without the shared string code (the engine has it).
  if(R_STATIC)
    set(common ${CMAKE_SOURCE_DIR}/code/renderer_common)
    if(YENGINE_FUZZ)
      add_library(${R_STATIC} STATIC ${sources})
      target_include_directories(${R_STATIC} BEFORE PRIVATE ${R_FOLDER})
    else()
      add_library(${R_STATIC} STATIC $<TARGET_OBJECTS:${objects}>)
    endif()
    target_sources(${R_STATIC} PRIVATE ${common}/sdl_glimp.cpp ${common}/ygl.cpp $<TARGET_OBJECTS:renderer_common_nogl>)
    target_include_directories(${R_STATIC} PUBLIC ${CMAKE_SOURCE_DIR}/code)
    target_compile_options(${R_STATIC} PRIVATE ${YENGINE_WARNINGS} ${YENGINE_CXX_FLAGS})
    target_link_libraries(${R_STATIC} PUBLIC PkgConfig::SDL2 PkgConfig::JPEG)
  endif()
endfunction()
