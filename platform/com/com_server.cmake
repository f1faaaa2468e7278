# COM servers and the programs that load them.
#
# kv_com_server(<target> SOURCES <files...>): an in-process server module (<target>.so, no prefix).
# Like the driver module it carries its own code only: the platform's symbols resolve against the
# program that loads it, and -Bsymbolic keeps the module's references to itself inside it.
function(kv_com_server target)
  cmake_parse_arguments(KV "" "" "SOURCES" ${ARGN})
  add_library(${target} MODULE ${KV_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${KV_WARNINGS})
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic)
  set_target_properties(${target} PROPERTIES PREFIX "")
endfunction()

# kv_platform_host(<target> [USES <platform libraries...>]): a program (or test) that loads modules (COM
# servers, the driver, the capture plug-in, the media library); the platform libraries are linked whole
# and exported so that the modules' platform symbols resolve against it. Without USES the whole platform
# (every platform/ folder of the layout); with USES the libraries named and those they depend on.
# The link is made at the end of the configure step, when every platform library is known.
function(kv_platform_host target)
  cmake_parse_arguments(KV "" "" "USES" ${ARGN})
  # A deferred call's arguments are read when it runs: the names are written into it now.
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL kv_platform_host_link ${target} ${KV_USES})")
endfunction()

function(kv_platform_host_link target)
  set(KV_USES ${ARGN})
  set(libs)
  if(KV_USES)
    set(todo ${KV_USES})
    while(todo)
      list(POP_FRONT todo lib)
      if(NOT lib MATCHES "^platform_" OR lib IN_LIST libs OR NOT TARGET ${lib})
        continue()
      endif()
      list(APPEND libs ${lib})
      get_target_property(deps ${lib} INTERFACE_LINK_LIBRARIES)
      if(deps)
        list(APPEND todo ${deps})
      endif()
    endwhile()
  else()
    foreach(dir IN LISTS KV_FOLDERS)
      if(dir MATCHES "^platform/([a-z0-9_]+)$" AND TARGET platform_${CMAKE_MATCH_1})
        list(APPEND libs platform_${CMAKE_MATCH_1})
      endif()
    endforeach()
  endif()
  set(whole)
  foreach(lib IN LISTS libs)
    get_target_property(type ${lib} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND whole $<TARGET_FILE:${lib}>)
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  target_link_options(${target} PRIVATE LINKER:--whole-archive ${whole} LINKER:--no-whole-archive)
  target_link_libraries(${target} PRIVATE ${libs})
endfunction()
