# COM servers and the programs that load them.
#
# kv_com_server(<target> SOURCES <files...>): an in-process server module (<target>.so, no prefix).
# Like the driver module it carries its own code only: the platform's symbols resolve against the
# program that loads it, and -Bsymbolic keeps the module's references to itself inside it.
function(kv_com_server target)
  cmake_parse_arguments(KV "" "OUTPUT_DIRECTORY" "SOURCES" ${ARGN})
  add_library(${target} MODULE ${KV_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${KV_WARNINGS})
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic)
  set_target_properties(${target} PROPERTIES PREFIX "")
  if(KV_OUTPUT_DIRECTORY)
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${KV_OUTPUT_DIRECTORY})
  endif()
endfunction()

# kv_com_host(<target> LIBS <platform libraries...>): a program (or test) that loads servers; the
# libraries are linked whole and exported so that the servers' platform symbols resolve against it.
function(kv_com_host target)
  cmake_parse_arguments(KV "" "" "LIBS" ${ARGN})
  set(whole)
  foreach(lib IN LISTS KV_LIBS)
    list(APPEND whole $<TARGET_FILE:${lib}>)
  endforeach()
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  target_link_options(${target} PRIVATE LINKER:--whole-archive ${whole} LINKER:--no-whole-archive)
  target_link_libraries(${target} PRIVATE ${KV_LIBS})
endfunction()
