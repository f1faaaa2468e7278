# The pages' tests host the server module, the driver module with the simulated camera and the pages'
# own code; the program exports the platform to both modules.
if(KV_TESTS AND TARGET camext_tests)
  kv_platform_host(camext_tests)
  add_dependencies(camext_tests Oplix kovrid regsvr32)
  target_compile_definitions(camext_tests PRIVATE KV_OPLIX_MODULE="$<TARGET_FILE:Oplix>"
    KV_KOVRID_MODULE="$<TARGET_FILE:kovrid>" KV_REGSVR32="$<TARGET_FILE:regsvr32>"
    KV_OUTPUT_DIR="${CMAKE_BINARY_DIR}/camext")
endif()
